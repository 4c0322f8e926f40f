// The factory presets where the LV2 build's hosts and vesk-render's users pick them: lilv's preset
// listing and state loading (as jalv and Ardour use them), and vesk-render --preset and --list.

#include "Lv2Host.h"
#include "PresetValues.h"
#include "RunProgram.h"
#include "TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <set>

namespace
{
const std::string pluginUri = JucePlugin_LV2URI;

ProgramRun render (const juce::StringArray& arguments)
{
    juce::StringArray command { VESK_RENDER };
    command.addArray (arguments);
    return runProgram (command, 60000);
}

std::set<std::string> factoryNames()
{
    std::set<std::string> names;
    for (const auto& preset : FactoryPresets::all())
        names.insert (preset.name.toStdString());
    return names;
}
} // namespace

// lilv lists exactly the factory presets, each with its name: no nameless entry for the plug-in's
// one program, which the framework's manifest used to offer.
TEST (Lv2Presets, LilvListsEachFactoryPresetByNameAndNoOther)
{
    Lv2Host host (juce::File (VESK_LV2_BUNDLE), pluginUri.c_str(), 48000.0, 64);
    ASSERT_TRUE (host.isLoaded());
    std::set<std::string> labels;
    for (const auto& [uri, label] : host.presets())
        labels.insert (label);
    EXPECT_EQ (labels, factoryNames());
}

// Each preset's state, restored as a host applies a preset, sets every value to its document's,
// and the plug-in tells its host those values (which the host's controls then show).
TEST (Lv2Presets, EachPresetRestoresItsDocumentsValues)
{
    juce::AudioBuffer<float> block (2, 64);
    for (const float before : { 0.0f, 1.0f })
    {
        Lv2Host host (juce::File (VESK_LV2_BUNDLE), pluginUri.c_str(), 48000.0, 64);
        ASSERT_TRUE (host.isLoaded());
        for (const auto& [uri, label] : host.presets())
        {
            const auto* preset = FactoryPresets::find (label);
            ASSERT_NE (preset, nullptr) << label;
            for (const auto& [id, value] : presetValues (*preset))
                host.setParameter (pluginUri + ":" + id.toStdString(), before);
            host.process (block);

            auto* state = host.presetState (uri);
            ASSERT_NE (state, nullptr) << label;
            host.restoreState (state);
            lilv_state_free (state);
            host.process (block);
            for (const auto& [id, value] : presetValues (*preset))
            {
                const auto announced = host.announced().find (pluginUri + ":" + id.toStdString());
                ASSERT_NE (announced, host.announced().end()) << label << ", " << id;
                EXPECT_EQ (announced->second, value) << label << ", " << id;
            }
        }
    }
}

// --preset NAME (in any case) starts from the preset: the settings saved are its document's values,
// and the audio is what the same document as a settings file renders.
TEST (RenderPresets, EachPresetRendersAsItsDocument)
{
    juce::TemporaryFile folderName;
    const auto folder = folderName.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto path = [&] (const juce::String& name) { return folder.getChildFile (name).getFullPathName(); };

    juce::WavAudioFormat wav;
    {
        auto stream = std::make_unique<juce::FileOutputStream> (folder.getChildFile ("in.wav"));
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        stream.release();
        const auto input = pinkNoise (2, 9600, -18.0);
        writer->writeFromAudioSampleBuffer (input, 0, input.getNumSamples());
    }
    const auto samples = [&] (const juce::String& name)
    {
        juce::MemoryBlock bytes;
        folder.getChildFile (name).loadFileAsData (bytes);
        return bytes;
    };

    for (const auto& preset : FactoryPresets::all())
    {
        SCOPED_TRACE (preset.name.toStdString());
        ASSERT_TRUE (folder.getChildFile ("preset.xml").replaceWithText (preset.document));
        const auto byName = render ({ path ("in.wav"), path ("by-name.wav"), "--bits", "32f", "--preset",
                                      preset.name.toUpperCase(), "--save-settings", path ("saved.xml") });
        ASSERT_EQ (byName.exitCode, 0) << byName.output;
        const auto byFile =
            render ({ path ("in.wav"), path ("by-file.wav"), "--bits", "32f", "--settings", path ("preset.xml") });
        ASSERT_EQ (byFile.exitCode, 0) << byFile.output;
        EXPECT_EQ (samples ("by-name.wav"), samples ("by-file.wav"));

        const auto saved = juce::parseXML (folder.getChildFile ("saved.xml"));
        ASSERT_NE (saved, nullptr);
        for (const auto& [id, value] : presetValues (preset))
            EXPECT_EQ ((float) saved->getDoubleAttribute (id, -1.0), value) << id;
    }
    folder.deleteRecursively();
}

TEST (RenderPresets, ListNamesEveryPresetAndAnUnknownNameIsRefused)
{
    const auto list = render ({ "--list" });
    ASSERT_EQ (list.exitCode, 0) << list.output;
    const auto presetLines = list.output.fromFirstOccurrenceOf ("presets (--preset NAME):\n", false, false);
    std::set<std::string> listed;
    for (const auto& line : juce::StringArray::fromLines (presetLines.trimEnd()))
        listed.insert (line.substring (2, 20).trimEnd().toStdString());
    EXPECT_EQ (listed, factoryNames()) << list.output;

    const struct
    {
        juce::StringArray arguments;
        int exitCode;
        const char* says;
    } refused[] = {
        { { "--list", "--preset", "Warm crus" }, 1, "no preset named \"Warm crus\"; the presets are Warm crust, " },
        { { "--list", "--preset", "warm  crust" }, 1, "no preset named \"warm  crust\"" },
        { { "--list", "--preset", "Warm crust", "--settings", "any.xml" }, 2, "give one" },
        { { "--list", "--preset" }, 2, "--preset needs a value" },
    };
    for (const auto& r : refused)
    {
        const auto result = render (r.arguments);
        EXPECT_EQ (result.exitCode, r.exitCode) << r.arguments.joinIntoString (" ");
        EXPECT_TRUE (result.output.contains (r.says)) << result.output;
    }
}
