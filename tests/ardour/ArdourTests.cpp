// Both builds in Ardour, the DAW that Linux musicians use every day, scripted without a screen:
// Session.lua builds a session on Ardour's "None (Dummy)" backend and reports what Ardour sees;
// these tests judge it against the plug-in itself.

#include "PresetValues.h"
#include "RunProgram.h"
#include "TestProcessor.h"
#include "WindowPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
const std::array<const char*, 7> ids { "inputgain", "amount", "mode", "low", "tweak", "high", "quality" };

/** The values that each session row sets, in host order: a feedback mode (2) at 8x, a delay mode (11)
    at 1x, mode 13 at 2x, and mode 13 asking for 32x, which it limits to 2x. */
const std::vector<std::array<float, 7>> rows {
    { 0.5f, 0.9f, 1.0f / 19.0f, 0.25f, 0.75f, 0.6f, 3.0f / 5.0f },
    { 0.8f, 0.4f, 10.0f / 19.0f, 0.5f, 0.25f, 0.9f, 0.0f },
    { 0.6f, 0.7f, 12.0f / 19.0f, 0.1f, 1.0f, 0.3f, 1.0f / 5.0f },
    { 0.7f, 0.2f, 12.0f / 19.0f, 0.0f, 0.6f, 0.5f, 1.0f },
};
const std::array<const char*, 2> formats { "VST3", "LV2" };
const std::array<const char*, 2> layouts { "stereo", "mono" };

/** The tracks that Session.lua makes: one per format, row and layout, named "<format> <row> <layout>". */
std::vector<std::pair<juce::String, size_t>> tracks()
{
    std::vector<std::pair<juce::String, size_t>> result;
    for (auto* format : formats)
        for (size_t r = 0; r < rows.size(); ++r)
            for (auto* layout : layouts)
                result.emplace_back (juce::String (format) + " " + juce::String (r + 1) + " " + layout, r);
    return result;
}

struct Finished
{
    int exitCode = -1;
    juce::StringArray lines;
};

/** Runs a program with HOME set to the given folder and the desktop's own configuration folders
    unset, so that Ardour reads and writes nothing else. It gets two minutes, or the time given: a
    run still going then (or holding its output open) is ended with every process it started, and
    reports exit code -1. */
Finished runWithHome (const juce::File& home, const juce::StringArray& command,
                      std::chrono::minutes allowed = std::chrono::minutes (2))
{
    juce::StringArray withHome { "env" };
    for (const auto* name :
         { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR" })
        withHome.addArray ({ "-u", name });
    withHome.add ("HOME=" + home.getFullPathName());
    withHome.addArray (command);
    const auto run = runProgram (withHome, (int) std::chrono::milliseconds (allowed).count());
    Finished finished;
    finished.exitCode = run.exitCode;
    finished.lines.addLines (run.output);
    return finished;
}

/** What Ardour reported: "<fact>\t<track>\t<more>..." lines, by fact and track. */
struct Report
{
    explicit Report (const juce::StringArray& lines)
    {
        for (const auto& line : lines)
        {
            juce::StringArray fields;
            fields.addTokens (line, "\t", {});
            if (fields.size() >= 2)
                facts[fields[0]].push_back (fields);
        }
    }

    bool finished() const { return facts.count ("done") == 1 && facts.count ("error") == 0; }

    /** The value of one control of one track, or NaN when Ardour did not report it. */
    double control (const juce::String& fact, const juce::String& track, const juce::String& id) const
    {
        for (const auto& fields : find (fact))
            if (fields.size() == 4 && fields[1] == track && fields[2] == id && fields[3] != "missing")
                return fields[3].getDoubleValue();
        return std::numeric_limits<double>::quiet_NaN();
    }

    /** The fields after the track of a per-track fact ("latency", "streams"). */
    juce::StringArray of (const juce::String& fact, const juce::String& track) const
    {
        for (const auto& fields : find (fact))
            if (fields[1] == track)
                return juce::StringArray (fields.strings.begin() + 2, fields.size() - 2);
        return {};
    }

    std::vector<juce::StringArray> find (const juce::String& fact) const
    {
        const auto found = facts.find (fact);
        return found == facts.end() ? std::vector<juce::StringArray> {} : found->second;
    }

    std::map<juce::String, std::vector<juce::StringArray>> facts;
};

juce::String rowsArgument()
{
    juce::StringArray text;
    for (const auto& row : rows)
    {
        juce::StringArray values;
        for (auto v : row)
            values.add (juce::String ((double) v, 9));
        text.add (values.joinIntoString (","));
    }
    return text.joinIntoString (";");
}

/** The latency that the plug-in itself reports once it plays a row at 48 kHz. */
int expectedLatency (const std::array<float, 7>& row)
{
    TestProcessor reference;
    for (size_t i = 0; i < ids.size(); ++i)
        reference.set (ids[i], row[i]);
    reference->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 1024);
    buffer.clear();
    reference.process (buffer, 512);
    return reference->getLatencySamples();
}

/** The parameter values held by the plug-in's own settings, read back by a fresh instance. */
std::array<float, 7> valuesOfSettings (const void* data, int size)
{
    TestProcessor reader;
    for (auto* id : ids)
        reader.set (id, 0.0123f); // a value that no row holds: a setting that is not read shows
    reader->setStateInformation (data, size);
    return reader.values();
}

/** The plug-in's settings inside an Ardour session file: the VST3 build's are inside the processor's
    chunk (a block that starts "VC2!" and its size), the LV2 build's in the state file of the
    processor's state folder. */
std::optional<std::array<float, 7>> savedSettings (const juce::File& sessionFolder, const juce::XmlElement& processor)
{
    if (auto* vst3 = processor.getChildByName ("vst3"))
    {
        juce::MemoryOutputStream chunk;
        if (auto* node = vst3->getChildByName ("chunk");
            node == nullptr || ! juce::Base64::convertFromBase64 (chunk, node->getAllSubText().trim()))
            return {};
        const auto* begin = static_cast<const char*> (chunk.getData());
        const auto* end = begin + chunk.getDataSize();
        const std::string magic = "VC2!";
        const auto* block = std::search (begin, end, magic.begin(), magic.end());
        if (end - block < 8)
            return {};
        const auto size = (int) juce::ByteOrder::littleEndianInt (block + 4);
        if (end - block - 8 < size)
            return {};
        return valuesOfSettings (block, 8 + size);
    }
    if (auto* lv2 = processor.getChildByName ("lv2"))
    {
        const auto state = sessionFolder.getChildFile ("plugins")
                               .getChildFile (processor.getStringAttribute ("id"))
                               .getChildFile (lv2->getStringAttribute ("state-dir"))
                               .getChildFile ("state.ttl")
                               .loadFileAsString();
        const auto text =
            state.fromFirstOccurrenceOf (":StateString> \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
        juce::MemoryBlock block;
        if (text.isEmpty() || ! block.fromBase64Encoding (text))
            return {};
        return valuesOfSettings (block.getData(), (int) block.getSize());
    }
    return {};
}

/** Damages every plug-in state of a session past reading, as a project from a broken copy holds it:
    the VST3 build's settings lose their envelope's magic number, the LV2 build's state string is
    not base64. Returns how many it damaged. */
int damagePluginStates (const juce::File& sessionFolder, const juce::String& snapshot)
{
    const auto file = sessionFolder.getChildFile (snapshot + ".ardour");
    const auto document = juce::parseXML (file);
    if (document == nullptr)
        return 0;
    int damaged = 0;
    for (auto* routes : document->getChildWithTagNameIterator ("Routes"))
        for (auto* route : routes->getChildWithTagNameIterator ("Route"))
            for (auto* processor : route->getChildWithTagNameIterator ("Processor"))
            {
                if (processor->getStringAttribute ("name") != "BraKMOR Vesk Distortion")
                    continue;
                auto* vst3 = processor->getChildByName ("vst3");
                if (auto* chunk = vst3 != nullptr ? vst3->getChildByName ("chunk") : nullptr)
                {
                    juce::MemoryOutputStream bytes;
                    juce::Base64::convertFromBase64 (bytes, chunk->getAllSubText().trim());
                    auto text = bytes.getMemoryBlock();
                    auto* data = static_cast<char*> (text.getData());
                    const auto* magic = std::search (data, data + text.getSize(), "VC2!", "VC2!" + 4);
                    if (magic == data + text.getSize())
                        continue;
                    data[magic - data + 3] = '?';
                    chunk->deleteAllTextElements();
                    chunk->addTextElement (juce::Base64::toBase64 (text.getData(), text.getSize()));
                    ++damaged;
                }
                if (auto* lv2 = processor->getChildByName ("lv2"))
                {
                    const auto state = sessionFolder.getChildFile ("plugins")
                                           .getChildFile (processor->getStringAttribute ("id"))
                                           .getChildFile (lv2->getStringAttribute ("state-dir"))
                                           .getChildFile ("state.ttl");
                    const auto text = state.loadFileAsString();
                    const auto value = text.fromFirstOccurrenceOf (":StateString> \"", false, false)
                                           .upToFirstOccurrenceOf ("\"", false, false);
                    if (value.isNotEmpty() && state.replaceWithText (text.replace (value, "not base64")))
                        ++damaged;
                }
            }
    return document->writeTo (file) ? damaged : 0;
}

/** One session for the whole suite: made, saved, closed and opened again by Ardour. */
struct ArdourSession : testing::Test
{
    static void SetUpTestSuite()
    {
        const auto home = folder.getChildFile ("home");
        home.getChildFile (".vst3").createDirectory();
        home.getChildFile (".lv2").createDirectory();
        for (const auto& [bundle, into] :
             { std::pair { VESK_VST3_BUNDLE, ".vst3" }, std::pair { VESK_LV2_BUNDLE, ".lv2" } })
            juce::File (bundle).createSymbolicLink (
                home.getChildFile (into).getChildFile (juce::File (bundle).getFileName()), true);

        // Ardour's window runs its VST3 scanner when it meets a new bundle; the scripting tool only
        // reads the scanner's cache, so the test runs the scanner as the window would.
        const auto vst3 = home.getChildFile (".vst3").getChildFile (juce::File (VESK_VST3_BUNDLE).getFileName());
        scan = std::make_unique<Finished> (
            runWithHome (home, { "LD_LIBRARY_PATH=/usr/lib/ardour7", "/usr/lib/ardour7/ardour-vst3-scanner", "-q",
                                 vst3.getFullPathName() }));
        const auto session = folder.getChildFile ("session").getFullPathName();
        created = std::make_unique<Report> (
            runWithHome (home, { "ardour7-lua", VESK_ARDOUR_SCRIPT, "create", session, "vesk", rowsArgument() }).lines);
        reloaded = std::make_unique<Report> (
            runWithHome (home, { "ardour7-lua", VESK_ARDOUR_SCRIPT, "reload", session, "vesk" }).lines);

        // A copy whose plug-in states are damaged past reading, opened again.
        const auto copy = folder.getChildFile ("refused");
        folder.getChildFile ("session").copyDirectoryTo (copy);
        damagedStates = damagePluginStates (copy, "vesk");
        refused = std::make_unique<Report> (
            runWithHome (home, { "ardour7-lua", VESK_ARDOUR_SCRIPT, "reload", copy.getFullPathName(), "vesk" }).lines);

        // The factory presets: the LV2 build's are in its bundle, the VST3 build's files go where
        // make installs them, the folder in which Ardour looks for a VST3 plug-in's preset files.
        const auto vst3Presets = home.getChildFile (".vst3/presets/BraKMOR/BraKMOR Vesk Distortion");
        vst3Presets.createDirectory();
        juce::StringArray labels;
        for (const auto& preset : FactoryPresets::all())
        {
            juce::File (VESK_PRESET_FOLDER "/vst3")
                .getChildFile (preset.name + ".vstpreset")
                .copyFileTo (vst3Presets.getChildFile (preset.name + ".vstpreset"));
            labels.add (preset.name);
        }
        presets = std::make_unique<Report> (runWithHome (home, { "ardour7-lua", VESK_ARDOUR_SCRIPT, "presets",
                                                                 folder.getChildFile ("presets").getFullPathName(),
                                                                 "vesk", labels.joinIntoString (";") })
                                                .lines);

        // Ardour's own window, with a configuration of its own (Window.sh writes it).
        const auto window = folder.getChildFile ("window");
        window.createDirectory();
        home.getChildFile (".config/ardour7").deleteRecursively();
        windowRun = std::make_unique<Finished> (runWithHome (
            home,
            { VESK_WITH_DISPLAY, "sh", VESK_ARDOUR_WINDOW, window.getFullPathName(), labels.joinIntoString (";") },
            std::chrono::minutes (4)));
        juce::StringArray lines;
        lines.addLines (window.getChildFile ("report").loadFileAsString());
        windowReport = std::make_unique<Report> (lines);
    }

    static void TearDownTestSuite() { folder.deleteRecursively(); }

    static inline juce::File folder = juce::File::createTempFile ("ardour");
    static inline std::unique_ptr<Finished> scan, windowRun;
    static inline std::unique_ptr<Report> created, reloaded, refused, presets, windowReport;
    static inline int damagedStates = 0;
};

TEST_F (ArdourSession, ScriptsRanToTheEnd)
{
    EXPECT_EQ (scan->exitCode, 0) << scan->lines.joinIntoString ("\n");
    for (auto* report : { created.get(), reloaded.get(), presets.get() })
    {
        juce::StringArray errors;
        for (const auto& fields : report->find ("error"))
            errors.add (fields.joinIntoString (" "));
        EXPECT_TRUE (report->finished()) << errors.joinIntoString ("\n");
    }
}

TEST_F (ArdourSession, ListsBothBuildsAsDistortionsWithTwoInputsAndTwoOutputs)
{
    const std::map<juce::String, juce::String> categories { { "VST3", "Fx|Distortion" },
                                                            { "LV2", "Distortion Plugin" } };
    const auto listed = created->find ("plugin");
    ASSERT_EQ (listed.size(), categories.size());
    for (const auto& fields : listed)
    {
        ASSERT_EQ (fields.size(), 7) << fields.joinIntoString (" ");
        ASSERT_EQ (categories.count (fields[1]), 1u) << fields[1];
        EXPECT_EQ (fields[2], "BraKMOR Vesk Distortion");
        EXPECT_EQ (fields[3], "BraKMOR");
        EXPECT_EQ (fields[4], categories.at (fields[1]));
        EXPECT_EQ (fields[5], "2") << fields[1] << " inputs";
        EXPECT_EQ (fields[6], "2") << fields[1] << " outputs";
    }
}

// Ardour's scripted controls for the LV2 build's parameters (patch properties) hold only what the
// host itself set: the values that the plug-in announces reach Ardour's plug-in object and its
// editor window, not these controls, and Ardour drops them when it saves. So the controls are
// compared for the VST3 build alone; RenderTests checks the LV2 build's announcements, and the last
// test here the values that the LV2 build restores.
bool controlsFollowThePlugin (const juce::String& track)
{
    return track.startsWith ("VST3");
}

TEST_F (ArdourSession, ControlsStartAtThePluginsDefaults)
{
    TestProcessor reference;
    for (const auto& [track, row] : tracks())
        for (size_t i = 0; i < ids.size() && controlsFollowThePlugin (track); ++i)
            EXPECT_NEAR (created->control ("default", track, ids[i]), reference.values()[i], 1.0e-6)
                << track << " " << ids[i];
}

TEST_F (ArdourSession, ControlsHoldWhatTheSessionSetsAndFindItAgainAfterReloading)
{
    for (const auto& [track, row] : tracks())
        for (size_t i = 0; i < ids.size(); ++i)
        {
            EXPECT_NEAR (created->control ("set", track, ids[i]), rows[row][i], 1.0e-6) << track << " " << ids[i];
            if (controlsFollowThePlugin (track))
            {
                EXPECT_NEAR (reloaded->control ("reloaded", track, ids[i]), rows[row][i], 1.0e-6)
                    << "reloaded: " << track << " " << ids[i];
            }
        }
}

// The track's latency is the oversampler's at the row's factor: 0 at 1x, and mode 13's limit to 2x
// holds through the host.
TEST_F (ArdourSession, TracksReportTheOversamplersLatencyBeforeAndAfterReloading)
{
    std::vector<int> latencies;
    for (const auto& row : rows)
        latencies.push_back (expectedLatency (row));
    EXPECT_EQ (latencies[0], 64); // 8x, the figure a user sees in Ardour
    EXPECT_EQ (latencies[1], 0);
    EXPECT_EQ (latencies[3], latencies[2]);
    for (auto* report : { created.get(), reloaded.get() })
        for (const auto& [track, row] : tracks())
        {
            const auto latency = juce::String (latencies[row]);
            EXPECT_EQ (report->of ("latency", track), juce::StringArray (latency, latency))
                << track << ": insert, track";
            const auto inputs = track.endsWith ("mono") ? "1" : "2";
            EXPECT_EQ (report->of ("streams", track), juce::StringArray (inputs, "2")) << track << ": in, out";
        }
}

/** The plug-in's own settings of each track in a snapshot of a session folder: by default the
    "reloaded" snapshot, which the reopened instances saved. */
std::map<juce::String, std::optional<std::array<float, 7>>>
settingsAfterReloading (const juce::File& sessionFolder, const juce::String& snapshot = "reloaded")
{
    std::map<juce::String, std::optional<std::array<float, 7>>> settings;
    const auto document = juce::parseXML (sessionFolder.getChildFile (snapshot + ".ardour"));
    if (document == nullptr)
        return settings;
    if (auto* routes = document->getChildByName ("Routes"))
        for (auto* route : routes->getChildWithTagNameIterator ("Route"))
            for (auto* processor : route->getChildWithTagNameIterator ("Processor"))
                if (processor->getStringAttribute ("name") == "BraKMOR Vesk Distortion")
                    settings[route->getStringAttribute ("name")] = savedSettings (sessionFolder, *processor);
    return settings;
}

// What the plug-in saved in the session, after the session was opened again and saved by the
// reopened instances, holds each row.
TEST_F (ArdourSession, ThePluginsOwnSettingsHoldEachRowAfterReloading)
{
    const auto settings = settingsAfterReloading (folder.getChildFile ("session"));
    for (const auto& [track, row] : tracks())
    {
        ASSERT_EQ (settings.count (track), 1u) << track;
        const auto& values = settings.at (track);
        ASSERT_TRUE (values.has_value()) << track;
        for (size_t i = 0; i < ids.size(); ++i)
            EXPECT_NEAR ((*values)[i], rows[row][i], 1.0e-6) << track << " " << ids[i];
    }
}
// A session whose plug-in states the plug-in refuses (and tells Ardour so) still opens, with every
// plug-in at its defaults: its controls show them, and the plug-in saves them again.
TEST_F (ArdourSession, ASessionWithStatesThePluginRefusesOpensWithThePluginsAtTheirDefaults)
{
    EXPECT_EQ (damagedStates, (int) tracks().size());
    juce::StringArray errors;
    for (const auto& fields : refused->find ("error"))
        errors.add (fields.joinIntoString (" "));
    EXPECT_TRUE (refused->finished()) << errors.joinIntoString ("\n");

    TestProcessor reference;
    const auto settings = settingsAfterReloading (folder.getChildFile ("refused"));
    for (const auto& [track, row] : tracks())
    {
        ASSERT_EQ (settings.count (track), 1u) << track;
        ASSERT_TRUE (settings.at (track).has_value()) << track;
        for (size_t i = 0; i < ids.size(); ++i)
        {
            EXPECT_NEAR ((*settings.at (track))[i], reference.values()[i], 1.0e-6) << track << " " << ids[i];
            if (controlsFollowThePlugin (track))
            {
                EXPECT_NEAR (refused->control ("reloaded", track, ids[i]), reference.values()[i], 1.0e-6)
                    << track << " " << ids[i];
            }
        }
    }
}

// Both builds' preset menus in Ardour hold every factory preset by its name and none without a
// name (the framework's manifest offered the LV2 build's one program as such), the VST3 build's
// from the preset files where make installs them: Ardour 7 reads that folder. Applying a preset
// sets the plug-in to it, without Ardour waiting for ever on the VST3 build's answer: the VST3
// build's controls show it, and what each build saves in the session holds it.
TEST_F (ArdourSession, FindsAndAppliesEveryFactoryPresetInBothBuilds)
{
    const auto saved = settingsAfterReloading (folder.getChildFile ("presets"), "vesk");
    for (auto* format : formats)
        for (const auto& preset : FactoryPresets::all())
        {
            const auto track = juce::String (format) + " " + preset.name;
            EXPECT_EQ (presets->of ("nameless", track), juce::StringArray ("none")) << track;
            EXPECT_NE (presets->of ("preset", track), juce::StringArray ("missing")) << track;
            EXPECT_EQ (presets->of ("applied", track), juce::StringArray ("true")) << track;
            ASSERT_EQ (saved.count (track), 1u) << track;
            ASSERT_TRUE (saved.at (track).has_value()) << track;
            const auto values = presetValues (preset);
            for (size_t i = 0; i < values.size(); ++i)
            {
                EXPECT_EQ ((*saved.at (track))[i], values[i].second) << track << " saved " << values[i].first;
                if (controlsFollowThePlugin (track))
                {
                    EXPECT_NEAR (presets->control ("preset", track, values[i].first), values[i].second, 1.0e-6)
                        << track << " " << values[i].first;
                }
            }
        }
}

// Ardour's own window, as a user has it: its GUI on a display, the mixer, both builds' editors open
// (Ardour then serves the VST3 build's run loop on its GUI thread, where a restart from inside
// setComponentState waited for ever for the lock that Ardour holds while it loads a preset). Every
// factory preset is loaded in turn into both builds from Ardour's GUI thread, as the preset menu
// of a plug-in's window loads it: Ardour answers to the end, the VST3 build's controls show each
// preset, the session that Ardour saves at the end holds the last one in both builds, and Ardour
// quits cleanly from its menu at the very end.
TEST_F (ArdourSession, ItsWindowWithTheEditorsOpenLoadsEveryFactoryPresetAndKeepsAnswering)
{
    const auto editors = windowReport->find ("editors");
    ASSERT_EQ (editors.size(), 1u) << windowRun->lines.joinIntoString ("\n");
    EXPECT_TRUE (editors[0].size() == 3 && editors[0][1].isNotEmpty() && editors[0][2].isNotEmpty())
        << "the VST3 and the LV2 editor's windows: " << editors[0].joinIntoString (" ");
    for (const auto& fields : windowReport->find ("no window"))
        ADD_FAILURE() << "no window " << fields[1];
    for (const auto& fields : windowReport->find ("no answer"))
        ADD_FAILURE() << "the window never showed " << fields[1];
    EXPECT_TRUE (windowReport->finished()) << "Ardour's GUI thread stopped answering";
    // Then quit from its menu, as a user quits it, after every step of the window test.
    const auto quit = windowReport->find ("quit");
    EXPECT_TRUE (quit.size() == 1 && quit[0][1] == "0")
        << "Ardour did not quit cleanly (its exit status, 134 for an abort): "
        << (quit.empty() ? juce::String ("it never ended") : quit[0].joinIntoString (" "));

    for (auto* format : formats)
        for (const auto& preset : FactoryPresets::all())
        {
            int applied = 0;
            for (const auto& fields : windowReport->find ("applied"))
                applied += fields.size() == 4 && fields[1] == format && fields[2] == preset.name && fields[3] == "true";
            EXPECT_EQ (applied, 1) << format << " " << preset.name;
            if (! controlsFollowThePlugin (format))
                continue;
            for (const auto& [id, value] : presetValues (preset))
            {
                double shown = std::numeric_limits<double>::quiet_NaN();
                for (const auto& fields : windowReport->find ("control"))
                    if (fields.size() == 5 && fields[1] == format && fields[2] == preset.name && fields[3] == id)
                        shown = fields[4].getDoubleValue();
                EXPECT_NEAR (shown, value, 1.0e-6) << format << " " << preset.name << " " << id;
            }
        }

    const auto saved = settingsAfterReloading (folder.getChildFile ("window/session"), "vesk");
    const auto last = presetValues (FactoryPresets::all().back());
    for (auto* format : formats)
    {
        ASSERT_EQ (saved.count (format), 1u) << format;
        ASSERT_TRUE (saved.at (format).has_value()) << format;
        for (size_t i = 0; i < last.size(); ++i)
            EXPECT_EQ ((*saved.at (format))[i], last[i].second) << format << " saved " << last[i].first;
    }
}

// The editors in Ardour's window at the sizes a user gives it: widened, as Ardour widens it for a
// long preset name (477 by 444), wider still, and taller; then the LV2 editor closed and opened
// again, which Ardour restores at the size it was left at. Each time the plug-in's own window fills
// the window that holds it, and the LV2 editor shows exactly what the VST3 editor shows at the same
// size (the same preset): the square layout in the window's smaller side, nothing cut off.
TEST_F (ArdourSession, ItsEditorWindowsOfAnySizeShowBothEditorsWholeAndAlike)
{
    const auto editors = windowReport->find ("editor");
    const auto pictureOf = [&] (const juce::String& name,
                                const juce::String& format) -> std::optional<juce::StringArray>
    {
        for (const auto& fields : editors)
            if (fields.size() == 6 && fields[1] == name && fields[2] == format)
                return fields;
        return std::nullopt;
    };
    for (const auto& [name, vst3Name] : { std::pair { "477x444", "477x444" },
                                          { "700x444", "700x444" },
                                          { "610x644", "610x644" },
                                          { "reopened", "610x644" } })
    {
        const auto lv2 = pictureOf (name, "LV2"), vst3 = pictureOf (vst3Name, "VST3");
        ASSERT_TRUE (lv2.has_value() && vst3.has_value()) << name << ": " << windowRun->lines.joinIntoString ("\n");
        EXPECT_EQ ((*vst3)[3], (*vst3)[4]) << name << ": the VST3 editor's window, and the one that holds it";
        EXPECT_EQ ((*lv2)[3], (*lv2)[4]) << name << ": the LV2 editor's window, and the one that holds it";
        const auto lv2Picture = WindowPicture::load ((*lv2)[5]), vst3Picture = WindowPicture::load ((*vst3)[5]);
        ASSERT_GT (vst3Picture.width, 0) << (*vst3)[5];
        EXPECT_TRUE (lv2Picture == vst3Picture) << name << ": the LV2 editor (" << lv2Picture.width << " by "
                                                << lv2Picture.height << ") does not show what the VST3 editor shows ("
                                                << vst3Picture.width << " by " << vst3Picture.height << ")";
    }
}
} // namespace
