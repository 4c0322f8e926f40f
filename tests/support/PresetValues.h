#pragma once

#include "FactoryPresets.h"
#include "PluginProcessor.h"

#include <map>

/** Each parameter's value as a factory preset's document writes it, read as a number and rounded
    to the parameter's 32 bits, by parameter id in the processor's order: what a door that loads
    the preset must set. */
inline std::vector<std::pair<juce::String, float>> presetValues (const FactoryPresets::Preset& preset)
{
    const auto settings = juce::parseXML (preset.document);
    std::vector<std::pair<juce::String, float>> values;
    MainAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
    {
        const auto id = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
        values.emplace_back (id, settings != nullptr ? (float) settings->getDoubleAttribute (id, -1.0) : -1.0f);
    }
    return values;
}
