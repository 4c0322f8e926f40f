#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The factory presets: the settings documents in the source tree's presets/ folder, compiled in.
    Each is a "settings" element as a host stores it, with every parameter's normalised value and
    the preset's name in the attribute "preset" (which the plug-in's reader ignores). */
namespace FactoryPresets
{
struct Preset
{
    juce::String name;     // as the hosts' preset menus show it, "Warm crust"
    juce::String fileName; // the document's file name without its extension, "01-warm-crust"
    juce::String document; // the document's text
    std::unique_ptr<juce::XmlElement> settings() const;
};

/** Every factory preset, in the order of their file names. */
const std::vector<Preset>& all();

/** The preset with this name, compared without regard to case, or nullptr. */
const Preset* find (const juce::String& name);

} // namespace FactoryPresets
