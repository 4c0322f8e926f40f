/*
 * Drives a MainAudioProcessor without a host and supplies the signals and the comparison that
 * tests need. Construction fixes the bus layout, rate and a block size of 512 but does not call
 * prepareToPlay, so a test that needs preparation calls it through operator-> before process.
 * Parameter changes go through one lookup by id, and audio is processed in place in the caller's
 * buffer.
 */
#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <vector>

/** A MainAudioProcessor on a stereo (or mono) bus at a given host rate, with its parameters
    set by id, as a host would drive it. */
struct TestProcessor
{
    explicit TestProcessor (double sampleRate = 48000.0, bool mono = false)
    {
        const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
        processor->setRateAndBufferSizeDetails (sampleRate, 512);
    }

    /* Throws on an unknown id, so a misspelt one ends the test instead of yielding a null pointer. */
    juce::AudioParameterFloatBrakmor& parameter (const juce::String& id)
    {
        for (auto* p : processor->getParameters())
            if (auto* b = dynamic_cast<juce::AudioParameterFloatBrakmor*> (p); b != nullptr && b->paramID == id)
                return *b;
        throw std::runtime_error ("no parameter " + id.toStdString());
    }

    /* The value is normalised, 0 to 1; returning the object lets calls be chained. */
    TestProcessor& set (const juce::String& id, float value)
    {
        parameter (id).setValueNotifyingHost (value);
        return *this;
    }

    /* Modes count from 1 to 20: mode 13 becomes 12/19, about 0.632. */
    TestProcessor& mode (int number) { return set ("mode", (float) (number - 1) / 19.0f); }

    /** Runs the buffer through processBlock in blocks of the given length. */
    void process (juce::AudioBuffer<float>& buffer, int blockLength)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockLength)
        {
            /* The last block may be shorter: 1000 samples in blocks of 512 run as 512 and 488. A
               blockLength of 0 would never advance start. */
            const int n = std::min (blockLength, buffer.getNumSamples() - start);
            /* Refers to the caller's samples without copying them, so the output replaces the
               input. */
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor->processBlock (block, midi);
        }
    }

    std::unique_ptr<MainAudioProcessor> processor = std::make_unique<MainAudioProcessor>();
    MainAudioProcessor* operator->() { return processor.get(); }
};

/* Each channel starts 0.3 radians after the previous one, so swapped or merged channels show. */
inline juce::AudioBuffer<float> sine (int channels, int length, double frequency, double rate, float amplitude)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i,
                         amplitude
                             * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate + 0.3 * c));
    return b;
}

/* The same seed repeats the same samples, from -amplitude up to amplitude. */
inline juce::AudioBuffer<float> noise (int channels, int length, float amplitude, juce::int64 seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

/* Compares bits, not values: 0.0 and -0.0 differ, while NaNs with equal bits match. */
inline bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
