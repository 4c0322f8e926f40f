#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "TestSupport.h"

/** Loads the built VST3 bundle (VESK_VST3_BUNDLE) through JUCE's VST3 hosting, as a DAW does. */
struct PluginHost
{
    static juce::File bundle() { return juce::File (VESK_VST3_BUNDLE); }

    static std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512,
                                                            const juce::File& from = bundle())
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, from.getFullPathName());
        if (types.isEmpty())
            return nullptr;
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        return instance;
    }

    /** Loads, activates a stereo (or mono) layout and prepares, as a host starting playback. */
    static std::unique_ptr<juce::AudioPluginInstance> start (double sampleRate = 48000.0, int blockSize = 512,
                                                             bool mono = false, const juce::File& from = bundle())
    {
        auto instance = load (sampleRate, blockSize, from);
        if (instance == nullptr)
            return nullptr;
        const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        instance->setBusesLayout (layout);
        instance->enableAllBuses();
        instance->prepareToPlay (sampleRate, blockSize);
        return instance;
    }

    static juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, int index)
    {
        return *instance.getParameters()[index];
    }

    /** Hands the plug-in these bytes as its saved state, as a host restoring a project does. */
    static void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& componentState)
    {
        juce::XmlElement project ("VST3PluginState");
        project.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
        juce::MemoryBlock bytes;
        juce::AudioProcessor::copyXmlToBinary (project, bytes);
        instance.setStateInformation (bytes.getData(), (int) bytes.getSize());
    }

    /** Loads a VST3 preset file into the instance, as a host's preset menu does (the framework
        reads it with the VST3 SDK's preset file class): whether the plug-in took it. */
    static bool loadPresetFile (juce::AudioPluginInstance& instance, const juce::MemoryBlock& file)
    {
        struct Visitor : juce::ExtensionsVisitor
        {
            explicit Visitor (const juce::MemoryBlock& f)
                : bytes (f)
            {
            }
            void visitVST3Client (const VST3Client& client) override { taken = client.setPreset (bytes); }
            const juce::MemoryBlock& bytes;
            bool taken = false;
        } visitor (file);
        instance.getExtensions (visitor);
        serveRunLoop (50);
        return visitor.taken;
    }

    /** Serves the host's run loop for a while, as its UI thread does: the plug-in tells its host of
        new values and a new latency from there, once the call or the block that changed them is
        over, and the host reads them then. */
    static void serveRunLoop (int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
    }

    /** The latency that the host sees once the plug-in has told it: waits for the expected figure,
        within reason. */
    static int latencyOnceTold (juce::AudioPluginInstance& instance, int expected)
    {
        for (int waited = 0; waited < 10000 && instance.getLatencySamples() != expected; waited += 5)
            serveRunLoop (5);
        return instance.getLatencySamples();
    }

    static std::array<float, 7> values (juce::AudioPluginInstance& instance)
    {
        std::array<float, 7> v {};
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = instance.getParameters()[(int) i]->getValue();
        return v;
    }

    static void process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer, int blockLength)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += blockLength)
        {
            const int n = std::min (blockLength, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            instance.processBlock (block, midi);
        }
    }
};

enum ParameterIndex
{
    inputGain,
    amount,
    mode,
    lowCut,
    tweak,
    highCut,
    quality
};

/** The latency of 2^stages oversampling: the framework's maximum-quality equiripple
    oversampler (up to 16x), with one more stage of the same series for 32x. */
inline int referenceLatency (int stages)
{
    if (stages == 0)
        return 0;
    juce::dsp::Oversampling<float> reference (2, (size_t) std::min (stages, 4),
                                              juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true);
    if (stages == 5)
        reference.addOversamplingStage (juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, 0.1f, -50.0f,
                                        0.12f, -35.0f);
    return (int) reference.getLatencyInSamples();
}
