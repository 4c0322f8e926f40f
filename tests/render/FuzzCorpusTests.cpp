// The built LV2 bundle replays the state fuzzer's inputs, through the same host side as the
// fuzzer (Lv2StateHost.h): its seeds and, once the fuzzer has run, every input it kept.

#include "FuzzCorpora.h"
#include "HostileStates.h"
#include "Lv2StateHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
/** The built bundle's library, opened as a host opens it. */
struct Lv2Library
{
    Lv2Library()
    {
        const auto library = juce::File (VESK_LV2_BUNDLE).getChildFile ("libBraKMOR Vesk Distortion.so");
        handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            descriptor = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (handle, "lv2_descriptor"));
    }

    ~Lv2Library()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    const LV2_Descriptor* (*descriptor) (uint32_t) = nullptr;
};

const std::string pluginUri = "https://brakmor.example/plugins/vesk-distortion";

TEST (FuzzCorpus, TheLv2BundleReplaysEveryInput)
{
    const Lv2Library library;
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
    const Lv2Library library;
    ASSERT_NE (library.descriptor, nullptr) << dlerror();
    const Lv2StateHost::Instance instance (library.descriptor (0), pluginUri);
    ASSERT_TRUE (instance.isValid());

    const auto settings = intactSettings().toBase64Encoding().toStdString(); // amount 0.875
    const std::pair<std::string, bool> rows[] = {
        { "no count before a dot", false },
        { "-4." + settings.substr (settings.find ('.') + 1), false },
        { "999999." + settings.substr (settings.find ('.') + 1), false },
        { juce::MemoryBlock ("foreign bytes", 13).toBase64Encoding().toStdString(), false },
        { settings, true },
        { withTrailer (bypassTree(), 0x7fffffff).toBase64Encoding().toStdString(), true },
    };
    for (const auto& [text, restores] : rows)
    {
        const auto before = instance.storedState();
        EXPECT_EQ (instance.restoreText (text), restores ? LV2_STATE_SUCCESS : LV2_STATE_ERR_UNKNOWN) << text;
        std::string error;
        const auto values = savedValues (instance.storedState(), error);
        if (restores)
            EXPECT_EQ (values["amount"].getDoubleValue(), (double) 0.875f) << text;
        else
            EXPECT_EQ (values, savedValues (before, error)) << text;
        EXPECT_EQ (error, "") << text;
    }
}
} // namespace
