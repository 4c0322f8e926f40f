#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>

// Signals and buffer checks shared by the tests, the benchmarks and the picture tools.

/** A sine on every channel, each channel's phase ahead of the previous one's by phaseStep radians. */
inline juce::AudioBuffer<float> sine (int channels, int length, double frequency, double rate, float amplitude,
                                      double phaseStep = 0.0)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (
                c, i,
                amplitude
                    * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate + phaseStep * c));
    return b;
}

/** White noise, uniform in -amplitude..amplitude, the same for the same seed. */
inline juce::AudioBuffer<float> noise (int channels, int length, float amplitude, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

/** True when both buffers hold the same samples, bit for bit. */
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

inline bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (c, i)))
                return false;
    return true;
}

/** The largest magnitude on any channel from sample `from` on. */
inline float peak (const juce::AudioBuffer<float>& b, int from = 0)
{
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < b.getNumSamples(); ++i)
            p = std::max (p, std::abs (b.getSample (c, i)));
    return p;
}

/** The normalised value of "mode" that selects a mode number (1 to 20). */
inline float modeValue (int number)
{
    return (float) (number - 1) / 19.0f;
}
