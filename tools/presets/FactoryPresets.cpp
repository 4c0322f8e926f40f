/*
 * Turns the preset documents compiled into the program into one sorted list, built on the first
 * call of all() and shared by later ones. Building it parses each document once for its name, and
 * find() searches the finished list. settings() parses the text anew on each call and gives the
 * caller its own element.
 */
#include "FactoryPresets.h"

#include "SettingsDocument.h"
#include "VeskPresetData.h"

#include <algorithm>

namespace FactoryPresets
{
std::unique_ptr<juce::XmlElement> Preset::settings() const
{
    return SettingsDocument::parse (document.toRawUTF8(), (int) document.getNumBytesAsUTF8());
}

const std::vector<Preset>& all()
{
    static const auto presets = []
    {
        std::vector<Preset> result;
        for (int i = 0; i < VeskPresetData::namedResourceListSize; ++i)
        {
            int size = 0;
            const auto* data = VeskPresetData::getNamedResource (VeskPresetData::namedResourceList[i], size);
            Preset preset;
            preset.fileName =
                juce::String (VeskPresetData::originalFilenames[i]).upToLastOccurrenceOf (".", false, false);
            preset.document = juce::String::fromUTF8 (data, size);
            // A document that does not parse stays in the list, with an empty name.
            if (const auto settings = preset.settings())
                preset.name = settings->getStringAttribute ("preset");
            result.push_back (std::move (preset));
        }
        std::sort (result.begin(), result.end(),
                   [] (const Preset& a, const Preset& b) { return a.fileName < b.fileName; });
        return result;
    }();
    return presets;
}

const Preset* find (const juce::String& name)
{
    for (const auto& preset : all())
        if (preset.name.equalsIgnoreCase (name))
            return &preset;
    return nullptr;
}
} // namespace FactoryPresets
