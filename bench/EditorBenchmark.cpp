// Time of one full repaint of the editor window, rendered into an image, at 410 and 720 pixels.
// The editor's 200 ms timer repaints it five times a second in every open instance.

#include "PluginEditor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    juce::ScopedJuceInitialiser_GUI juce;
    MainAudioProcessor processor;

    for (int size : { 410, 720 })
    {
        MainAudioProcessorEditor editor (processor);
        editor.setSize (size, size);
        juce::Image image (juce::Image::ARGB, size, size, true);

        std::vector<double> milliseconds;
        for (int i = 0; i < 200; ++i)
        {
            processor.getParameters()[1]->setValue ((float) (i % 100) / 100.0f); // something to redraw
            editor.UpdateAllParameters();
            const auto start = std::chrono::steady_clock::now();
            {
                juce::Graphics g (image);
                editor.paintEntireComponent (g, true);
            }
            milliseconds.push_back (
                std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count());
        }
        std::sort (milliseconds.begin(), milliseconds.end());
        std::printf ("editor repaint at %d px: median %.2f ms, 90th percentile %.2f ms (%zu repaints)\n", size,
                     milliseconds[milliseconds.size() / 2], milliseconds[milliseconds.size() * 9 / 10],
                     milliseconds.size());
    }
    return 0;
}
