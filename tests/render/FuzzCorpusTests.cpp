// The built LV2 bundle replays the state fuzzer's inputs, through the same host side as the
// fuzzer (Lv2StateHost.h): its seeds and, once the fuzzer has run, every input it kept.

#include "FuzzCorpora.h"
#include "Lv2StateHost.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace
{
TEST (FuzzCorpus, TheLv2BundleReplaysEveryInput)
{
    const auto library = juce::File (VESK_LV2_BUNDLE).getChildFile ("libBraKMOR Vesk Distortion.so");
    void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (handle, nullptr) << dlerror();
    auto descriptor = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (handle, "lv2_descriptor"));
    ASSERT_NE (descriptor, nullptr);

    int replayed = 0;
    {
        const Lv2StateHost::Instance instance (descriptor (0), "https://brakmor.example/plugins/vesk-distortion");
        ASSERT_TRUE (instance.isValid());
        replayed = replayFuzzCorpora (juce::File (VESK_FUZZ_SEEDS), juce::File (VESK_FUZZ_CORPUS),
                                      [&] (const juce::MemoryBlock& input, const juce::File& file) {
                                          EXPECT_EQ (instance.feed (input.getData(), input.getSize()), "")
                                              << file.getFullPathName();
                                      });
    }
    EXPECT_GT (replayed, 0) << "no input in " << VESK_FUZZ_SEEDS;
    dlclose (handle);
}
} // namespace
