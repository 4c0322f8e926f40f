// The built LV2 bundle replays the state fuzzer's inputs, through the same host side as the
// fuzzer (Lv2StateHost.h): its seeds and, once the fuzzer has run, every input it kept.

#include "BuiltLv2Library.h"
#include "FuzzCorpora.h"
#include "HostileStates.h"
#include "Lv2StateHost.h"

#include <gtest/gtest.h>

namespace
{
const std::string pluginUri = "https://brakmor.example/plugins/vesk-distortion";

TEST (FuzzCorpus, TheLv2BundleReplaysEveryInput)
{
    const BuiltLv2Library library;
    ASSERT_NE (library.handle, nullptr) << dlerror();
    const auto descriptor = library.descriptor;
    ASSERT_NE (descriptor, nullptr);

    int replayed = 0;
    {
        const Lv2StateHost::Instance instance (descriptor (0), pluginUri);
        ASSERT_TRUE (instance.isValid());
        replayed = replayFuzzCorpora (juce::File (VESK_FUZZ_SEEDS), juce::File (VESK_FUZZ_CORPUS),
                                      [&] (const juce::MemoryBlock& input, const juce::File& file) {
                                          EXPECT_EQ (instance.feed (input.getData(), input.getSize()), "")
                                              << file.getFullPathName();
                                      });
    }
    EXPECT_GT (replayed, 0) << "no input in " << VESK_FUZZ_SEEDS;
}

// A session's state string that is not the framework's base64, or whose bytes hold no settings,
// holds no state: the host is told (so that it can tell its user), and the plug-in keeps what it
// had. A whole one restores, also with a damaged trailer after its settings.
TEST (Lv2State, ARefusedStateIsToldAndChangesNothing)
{
    const BuiltLv2Library library;
    ASSERT_NE (library.descriptor, nullptr) << dlerror();
    const Lv2StateHost::Instance instance (library.descriptor (0), pluginUri);
    ASSERT_TRUE (instance.isValid());

    const auto base64 = [] (const juce::MemoryBlock& bytes) { return bytes.toBase64Encoding().toStdString(); };
    const auto settings = base64 (intactSettings()); // amount 0.875
    const struct
    {
        std::string name, text;
        bool restores;
    } rows[] = {
        { "no count", "no count before a dot", false },
        { "a negative count", "-4." + settings.substr (settings.find ('.') + 1), false },
        { "a count beyond the text", "999999." + settings.substr (settings.find ('.') + 1), false },
        { "foreign bytes", base64 (juce::MemoryBlock ("foreign bytes", 13)), false },
        { "the settings", settings, true },
        { "a damaged trailer", base64 (withTrailer (bypassTree(), 0x7fffffff)), true },
        { "the largest state", base64 (paddedSettings (largestState)), true },
        { "one byte more", base64 (paddedSettings (largestState + 1)), false },
    };
    for (const auto& row : rows)
    {
        const auto before = instance.storedState();
        EXPECT_EQ (instance.restoreText (row.text), row.restores ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN)
            << row.name;
        std::string error;
        const auto values = savedValues (instance.storedState(), error);
        if (row.restores)
            EXPECT_EQ (values["amount"].getDoubleValue(), (double) 0.875f) << row.name;
        else
            EXPECT_EQ (values, savedValues (before, error)) << row.name;
        EXPECT_EQ (error, "") << row.name;
    }
}
} // namespace
