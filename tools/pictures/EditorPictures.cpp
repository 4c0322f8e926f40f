// Renders the editor window into PNG files, for the README, and the standalone program's icon:
// the editor's amount dial on its dark background.

#include "PluginEditor.h"
#include "WritePng.h"

#include <cstdio>
#include <tuple>

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    MainAudioProcessor processor;
    processor.getParameters()[1]->setValue (0.62f); // amount in its yellow zone
    processor.getParameters()[0]->setValue (0.74f);
    processor.getParameters()[3]->setValue (0.18f);
    processor.getParameters()[5]->setValue (0.8f);
    processor.getParameters()[6]->setValue (0.4f);

    // The two square sizes, and a window as Ardour gives it, widened for its toolbar.
    for (const auto& [width, height, name] :
         { std::tuple { 410, 410, "editor-410" }, std::tuple { 720, 720, "editor-720" },
           std::tuple { 462, 410, "editor-462x410" } })
    {
        MainAudioProcessorEditor editor (processor);
        editor.setSize (width, height);
        editor.UpdateAllParameters();
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
        if (! writePng (image, folder.getChildFile (juce::String (name) + ".png")))
            return 1;
    }

    MainAudioProcessorEditor editor (processor);
    editor.UpdateAllParameters();
    constexpr int iconSize = 256;
    juce::Image icon (juce::Image::ARGB, iconSize, iconSize, true);
    {
        juce::Graphics g (icon);
        g.setColour (juce::Colour (0xff282828));
        g.fillRoundedRectangle (icon.getBounds().toFloat(), iconSize / 8.0f);
        auto& dial = editor.amountSlider;
        const auto rotary = dial.getRotaryParameters();
        constexpr int inset = iconSize / 16;
        editor.editorLookAndFeel.drawRotarySlider (g, inset, inset, iconSize - 2 * inset, iconSize - 2 * inset,
                                                   (float) dial.valueToProportionOfLength (dial.getValue()),
                                                   rotary.startAngleRadians, rotary.endAngleRadians, dial);
    }
    return writePng (icon, folder.getChildFile ("icon-" + juce::String (iconSize) + ".png")) ? 0 : 1;
}
