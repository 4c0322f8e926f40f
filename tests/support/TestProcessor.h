#pragma once

#include "PluginProcessor.h"
#include "TestSupport.h"

#include <array>
#include <stdexcept>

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

    juce::AudioParameterFloatBrakmor& parameter (const juce::String& id)
    {
        for (auto* p : processor->getParameters())
            if (auto* b = dynamic_cast<juce::AudioParameterFloatBrakmor*> (p); b != nullptr && b->paramID == id)
                return *b;
        throw std::runtime_error ("no parameter " + id.toStdString());
    }

    TestProcessor& set (const juce::String& id, float value)
    {
        parameter (id).setValueNotifyingHost (value);
        return *this;
    }

    TestProcessor& mode (int number) { return set ("mode", modeValue (number)); }

    /** The normalised values of the seven parameters, in host order. */
    std::array<float, 7> values() const
    {
        std::array<float, 7> v {};
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = processor->getParameters()[(int) i]->getValue();
        return v;
    }

    /** Runs the buffer through processBlock in blocks of the given length. */
    void process (juce::AudioBuffer<float>& buffer, int blockLength)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockLength)
        {
            const int n = std::min (blockLength, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            processor->processBlock (block, midi);
        }
    }

    std::unique_ptr<MainAudioProcessor> processor = std::make_unique<MainAudioProcessor>();
    MainAudioProcessor* operator->() { return processor.get(); }
};
