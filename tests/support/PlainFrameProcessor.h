#pragma once

#include "AudioProcessorBrakmor.h"

/** The block frame on one input and one output bus of the same layout, with the framework's
    other questions answered for a processor that has no programs, state or editor: the base of
    the effects that tests and benchmarks put in the frame to see what it does and costs. */
struct PlainFrameProcessor : juce::AudioProcessorBrakmor
{
    explicit PlainFrameProcessor (juce::AudioChannelSet set = juce::AudioChannelSet::stereo())
        : AudioProcessorBrakmor (BusesProperties().withInput ("Input", set, true).withOutput ("Output", set, true))
    {
    }

    const juce::String getName() const override { return "frame"; }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};
