#pragma once

#include "SettingsDocument.h"

#include <string>

/** The parameter values that a state saved by the plug-in names (its settings envelope first).
    Sets error when there are no settings, or a value lies outside 0..1. */
inline juce::StringPairArray savedValues (const juce::MemoryBlock& state, std::string& error)
{
    juce::StringPairArray values;
    const auto settings = SettingsDocument::read (state.getData(), (int) state.getSize());
    if (settings == nullptr)
    {
        error = "a saved state holds no settings";
        return values;
    }
    for (int i = 0; i < settings->getNumAttributes(); ++i)
    {
        const auto name = settings->getAttributeName (i);
        if (name == "plugin" || name == "date" || name == "samplerate")
            continue;
        const double value = settings->getAttributeValue (i).getDoubleValue();
        if (! (value >= 0.0 && value <= 1.0))
            error = "a saved value is outside 0..1: " + name.toStdString();
        values.set (name, settings->getAttributeValue (i));
    }
    return values;
}
