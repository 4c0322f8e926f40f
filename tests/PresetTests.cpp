// The factory presets as documents, and through the processor's own state: every named mode has
// one, and each sets every parameter to its document's value.

#include "PresetValues.h"
#include "SettingsDocument.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
/** Hands a fresh processor, every value set to `before`, these bytes as its state, and expects
    each of the preset's values. */
void expectLoadsTo (const juce::MemoryBlock& state, const FactoryPresets::Preset& preset, float before)
{
    TestProcessor t;
    for (auto* parameter : t->getParameters())
        parameter->setValueNotifyingHost (before);
    t->setStateInformation (state.getData(), (int) state.getSize());
    for (const auto& [id, value] : presetValues (preset))
        EXPECT_EQ (t.parameter (id).get(), value) << preset.name << ", " << id;
}
} // namespace

TEST (FactoryPresets, EveryNamedModeHasOneAndEachIsACompleteNamedDocument)
{
    std::set<juce::String> names;
    std::set<int> modes;
    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.fileName.toStdString());
        ASSERT_NE (preset.settings(), nullptr) << "not a settings document the plug-in reads";
        EXPECT_TRUE (preset.name.isNotEmpty());
        EXPECT_TRUE (names.insert (preset.name.toLowerCase()).second) << "a second " << preset.name;
        for (const auto& [id, value] : presetValues (preset))
            EXPECT_TRUE (value >= 0.0f && value <= 1.0f) << id << " missing or outside 0..1";

        TestProcessor t;
        SettingsDocument::apply (*preset.settings(), t->getParameters());
        modes.insert (t.parameter ("mode").GetChoiceIndex() + 1);
    }
    for (int mode = 1; mode <= 14; ++mode)
        EXPECT_EQ (modes.count (mode), 1u) << "no preset plays mode " << mode;
    EXPECT_EQ (FactoryPresets::find ("WARM CRUST"), FactoryPresets::find ("Warm crust"));
    EXPECT_EQ (FactoryPresets::find ("Warm crus"), nullptr);
}

// Loaded as a host hands a state back (and as the standalone program's "Load a saved state..."
// hands it a preset's .state file), each preset sets all seven values, whatever they were.
TEST (FactoryPresets, EachSetsEveryValueThroughTheProcessorsState)
{
    for (const auto& preset : FactoryPresets::all())
    {
        juce::MemoryBlock state;
        juce::AudioProcessor::copyXmlToBinary (*preset.settings(), state);
        for (const auto& before : { 0.0f, 1.0f })
            expectLoadsTo (state, preset, before);
    }
}

// The files the build writes for the standalone program hold exactly those states.
TEST (FactoryPresets, TheStandaloneProgramsFilesLoadToTheirDocumentsValues)
{
    const juce::File folder (VESK_PRESET_FOLDER "/standalone");
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), (int) FactoryPresets::all().size());
    for (const auto& preset : FactoryPresets::all())
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile (preset.name + ".state").loadFileAsData (bytes)) << preset.name;
        expectLoadsTo (bytes, preset, 0.0f);
    }
}
