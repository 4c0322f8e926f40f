// The longest block at a change of the oversampling factor, through the built VST3 bundle in
// a small host: the host announces 8192 samples and sends blocks of 32 to 256 at 48 kHz,
// stereo, turning the factor from every value to every other while audio runs.

#include "PluginHost.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int announced = 8192;

double millisecondsOf (juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& block)
{
    juce::MidiBuffer midi;
    const auto start = std::chrono::steady_clock::now();
    plugin.processBlock (block, midi);
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}
} // namespace

int main()
{
    juce::ScopedJuceInitialiser_GUI framework;
    auto plugin = PluginHost::start (sampleRate, announced);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "cannot load %s\n", PluginHost::bundle().getFullPathName().toRawUTF8());
        return 1;
    }
    auto& quality = PluginHost::parameter (*plugin, ParameterIndex::quality);

    std::printf ("a factor change through the VST3 bundle, 48 kHz stereo, %d samples announced,\n", announced);
    std::printf ("over every ordered pair of factors (budget: the block's duration)\n\n");
    std::printf ("%-6s %10s %14s %18s %12s\n", "block", "budget ms", "steady ms", "longest at change", "of budget");

    for (const int length : { 32, 64, 128, 256 })
    {
        const auto input = noise (2, length, 0.5f);
        juce::AudioBuffer<float> block (2, length);
        std::vector<double> steady;
        double longest = 0.0;

        for (int from = 0; from <= 5; ++from)
            for (int to = 0; to <= 5; ++to)
            {
                if (from == to)
                    continue;
                quality.setValue ((float) from / 5.0f);
                for (int i = 0; i < 16; ++i) // settles at the first factor
                {
                    block.makeCopyOf (input, true);
                    steady.push_back (millisecondsOf (*plugin, block));
                }
                // The block that takes the value refreshes and asks for the factor; the next one switches.
                quality.setValue ((float) to / 5.0f);
                for (int i = 0; i < 3; ++i)
                {
                    block.makeCopyOf (input, true);
                    longest = std::max (longest, millisecondsOf (*plugin, block));
                }
            }

        std::nth_element (steady.begin(), steady.begin() + (long) steady.size() / 2, steady.end());
        const double budget = 1000.0 * length / sampleRate;
        std::printf ("%-6d %10.2f %14.3f %18.3f %11.0f%%\n", length, budget, steady[steady.size() / 2], longest,
                     100.0 * longest / budget);
    }
    return 0;
}
