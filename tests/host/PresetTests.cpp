// The VST3 preset files as a host loads them: through the framework's VST3 hosting, which reads
// them with the VST3 SDK's own preset file class, into the built bundle.

#include "PluginHost.h"
#include "PresetValues.h"

#include <gtest/gtest.h>

namespace
{
const juce::File presetFolder (VESK_PRESET_FOLDER "/vst3");

juce::MemoryBlock presetFile (const FactoryPresets::Preset& preset)
{
    juce::MemoryBlock bytes;
    presetFolder.getChildFile (preset.name + ".vstpreset").loadFileAsData (bytes);
    return bytes;
}

} // namespace

// One file per preset, named as the preset, and each sets every value of a running instance to
// its document's, from any values before.
TEST (Vst3Presets, EachFileLoadsToItsDocumentsValues)
{
    EXPECT_EQ (presetFolder.getNumberOfChildFiles (juce::File::findFiles), (int) FactoryPresets::all().size());
    auto instance = PluginHost::start();
    ASSERT_NE (instance, nullptr);
    for (const auto& preset : FactoryPresets::all())
    {
        for (const auto& before : { 0.0f, 1.0f })
        {
            for (auto* parameter : instance->getParameters())
                parameter->setValueNotifyingHost (before);
            ASSERT_TRUE (PluginHost::loadPresetFile (*instance, presetFile (preset))) << preset.name;
            const auto values = presetValues (preset);
            for (size_t i = 0; i < values.size(); ++i)
                EXPECT_EQ (PluginHost::values (*instance)[i], values[i].second)
                    << preset.name << ", " << values[i].first;
        }
    }
}

// The file names the plug-in's processor class: the SDK's reader refuses a preset of another
// plug-in, so a wrong class in ours would leave every host's preset menu without effect.
TEST (Vst3Presets, AFileOfAnotherClassIsRefused)
{
    auto instance = PluginHost::start();
    ASSERT_NE (instance, nullptr);
    auto bytes = presetFile (FactoryPresets::all().front());
    ASSERT_GT (bytes.getSize(), 48u);
    auto& lastDigit = static_cast<char*> (bytes.getData())[8 + 31]; // of the class identifier
    lastDigit = lastDigit == '0' ? '1' : '0';
    EXPECT_FALSE (PluginHost::loadPresetFile (*instance, bytes));
}
