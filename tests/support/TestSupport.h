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

/** Pink noise (white noise through Paul Kellet's three-pole filter, flat to 0.05 dB from 10 Hz up at
    44.1 kHz and above), each channel its own, scaled to the given RMS level in dBFS. */
inline juce::AudioBuffer<float> pinkNoise (int channels, int length, double rmsDb, juce::int64 seed = 1)
{
    auto b = noise (channels, length, 1.0f, seed);
    for (int c = 0; c < channels; ++c)
    {
        double b0 = 0, b1 = 0, b2 = 0;
        auto* x = b.getWritePointer (c);
        for (int i = 0; i < length; ++i)
        {
            const double white = x[i];
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            x[i] = (float) (b0 + b1 + b2 + white * 0.1848);
        }
    }
    double sum = 0;
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    const auto rms = std::sqrt (sum / ((double) channels * length));
    b.applyGain ((float) (juce::Decibels::decibelsToGain (rmsDb) / rms));
    return b;
}

/** The RMS level in dBFS over every channel from sample `from` on. */
inline double rmsDb (const juce::AudioBuffer<float>& b, int from = 0)
{
    double sum = 0;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < b.getNumSamples(); ++i)
            sum += (double) b.getSample (c, i) * b.getSample (c, i);
    return 10.0 * std::log10 (sum / ((double) b.getNumChannels() * (b.getNumSamples() - from)) + 1.0e-30);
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
