#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace juce
{

/** The plug-in's input, delayed by the latency that it reports to the host, for the bypassed
    path: a host that bypasses the plug-in still delays every other track by that latency, so
    the bypassed signal must arrive as late as the processed one.

    It remembers the last `capacity` input samples of two channels, also while the plug-in
    processes, so that switching to bypass plays on without a gap. Fixed in size: nothing is
    allocated on the audio thread.
*/
class LatencyDelay
{
public:
    /** More than the oversampler's latency at any factor (the block frame checks it). */
    static constexpr int capacity = 256;

    /** Remembers the block's first two channels as the latest input. */
    void write (const AudioBuffer<float>& buffer, int numChannels) noexcept
    {
        const int n = buffer.getNumSamples();
        const int skipped = jmax (0, n - capacity); // older samples would be overwritten anyway

        for (int channel = 0; channel < jmin (numChannels, maxChannels); ++channel)
        {
            const float* in = buffer.getReadPointer (channel);
            int w = (writeIndex + skipped) & mask;
            for (int i = skipped; i < n; ++i, w = (w + 1) & mask)
                history[(size_t) channel][(size_t) w] = in[i];
        }

        writeIndex = (writeIndex + n) & mask;
    }

    /** Replaces the block's first two channels with the input of `latency` samples ago
        (0 <= latency < capacity), and remembers the block as the latest input. */
    void process (AudioBuffer<float>& buffer, int numChannels, int latency) noexcept
    {
        jassert (isPositiveAndBelow (latency, capacity));
        const int n = buffer.getNumSamples();

        for (int channel = 0; channel < jmin (numChannels, maxChannels); ++channel)
        {
            auto& line = history[(size_t) channel];
            float* samples = buffer.getWritePointer (channel);
            for (int i = 0, w = writeIndex; i < n; ++i, w = (w + 1) & mask)
            {
                line[(size_t) w] = samples[i];
                samples[i] = line[(size_t) ((w - latency) & mask)];
            }
        }

        writeIndex = (writeIndex + n) & mask;
    }

private:
    static constexpr int maxChannels = 2;
    static constexpr int mask = capacity - 1;
    static_assert ((capacity & mask) == 0, "a power of two, for the wrap-around mask");

    std::array<std::array<float, capacity>, maxChannels> history {};
    int writeIndex = 0;
};

} // namespace juce
