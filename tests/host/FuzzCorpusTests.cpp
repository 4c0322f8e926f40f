// The built VST3 bundle's component fed as the state fuzzer feeds its own (Vst3StateHost.h): the
// fuzzer's seeds and, once it has run, every input it kept; and a whole state through every way
// a host's stream may behave.

#include "BuiltModule.h"
#include "FuzzCorpora.h"
#include "HostileStates.h"
#include "Vst3StateHost.h"

#include <gtest/gtest.h>

namespace
{
TEST (FuzzCorpus, TheVst3BundleReplaysEveryInput)
{
    const BuiltModule module;
    ASSERT_TRUE (module.entered) << dlerror();
    const Vst3StateHost::Component component (module.getFactory());
    ASSERT_TRUE (component.isValid());

    const int replayed = replayFuzzCorpora (juce::File (VESK_FUZZ_SEEDS), juce::File (VESK_FUZZ_CORPUS),
                                            [&] (const juce::MemoryBlock& input, const juce::File& file) {
                                                EXPECT_EQ (component.feed (input.getData(), input.getSize()), "")
                                                    << file.getFullPathName();
                                            });
    EXPECT_GT (replayed, 0) << "no input in " << VESK_FUZZ_SEEDS;
}

/** The bypass that a saved state's trailer holds. */
bool bypassIn (const juce::MemoryBlock& state)
{
    constexpr size_t identifier = 15; // "JUCEPrivateData"
    if (state.getSize() < identifier + 8)
        return false;
    const auto end = state.getSize() - identifier - 8;
    const auto size = (size_t) juce::ByteOrder::littleEndianInt64 (juce::addBytesToPointer (state.getData(), end));
    if (size > end)
        return false;
    const auto tree = juce::ValueTree::readFromData (juce::addBytesToPointer (state.getData(), end - size), size);
    return (bool) tree.getProperty ("Bypass");
}

// However a host's stream hands the state over (in short reads, with a size that is wrong, that
// fails or that it does not offer at all, with a read that fails), the component loads the whole
// state; where it cannot seek to the start, where every pass ends in a failing read, or where a
// read claims more bytes than it was asked for, it loads nothing. Never a part, nor bytes that
// were not in the state.
TEST (HostStream, EveryBehaviourGivesTheWholeStateOrNoChange)
{
    const BuiltModule module;
    ASSERT_TRUE (module.entered) << dlerror();
    const auto state = withTrailer (bypassTree()); // amount 0.875 and the bypass on

    struct Row
    {
        const char* name;
        std::array<juce::uint8, 4> behaviour; // as a fuzzer's input chooses it
        bool loads;
        juce::int32 overclaim = 0;
        bool endFails = false;
    };
    const Row rows[] = {
        { "one read", { 0, 0, 0, 0 }, true },
        { "reads of 7 bytes", { 0, 7, 0, 0 }, true },
        { "reads of 1 byte", { 0, 1, 0, 0 }, true },
        { "a size 3 short", { 0, 0, 0xfd, 0 }, true },
        { "a size 40 long", { 0, 0, 20, 1 }, true },
        { "a size that fails", { 2, 5, 0, 0 }, true },
        { "no size", { 1, 0, 0, 0 }, true },
        { "no size, reads of 1 byte", { 1, 1, 0, 0 }, true },
        { "the second read failing (read again from the start)", { 2 << 3, 7, 0, 0 }, true },
        { "a failing seek", { 4, 0, 0, 0 }, false },
        { "reads claiming 5000 bytes more", { 0, 0, 0, 0 }, false, 5000 },
        { "no size, reads claiming one byte more", { 1, 7, 0, 0 }, false, 1 },
        { "the end told by a failing read", { 0, 0, 0, 0 }, false, 0, true },
        { "no size, the end told by a failing short read", { 1, 7, 0, 0 }, false, 0, true },
    };
    for (const auto& row : rows)
    {
        const Vst3StateHost::Component component (module.getFactory());
        ASSERT_TRUE (component.isValid());
        auto behaviour = Vst3StateHost::HostStream::Behaviour::fromBytes (row.behaviour.data());
        behaviour.overclaim = row.overclaim;
        behaviour.endFails = row.endFails;
        EXPECT_EQ (component.feed (behaviour, state.getData(), state.getSize()), "") << row.name;

        const auto saved = component.save();
        const auto settings = SettingsDocument::read (saved.getData(), (int) saved.getSize());
        ASSERT_NE (settings, nullptr) << row.name;
        EXPECT_NEAR (settings->getDoubleAttribute ("amount"), row.loads ? 0.875 : 0.33, 1e-6) << row.name;
        EXPECT_EQ (bypassIn (saved), row.loads) << row.name;
    }
}
// A host is told whether the plug-in could use a state, so that it can tell its user that a
// plug-in's settings could not be loaded: every hostile state whose settings are intact says so
// (a damaged trailer after them costs nothing), every other says it was not loaded.
TEST (HostStream, TheHostIsToldWhetherTheStateWasUsed)
{
    const BuiltModule module;
    ASSERT_TRUE (module.entered) << dlerror();
    const Vst3StateHost::Component component (module.getFactory());
    ASSERT_TRUE (component.isValid());
    const char junk[] = "definitely not a plug-in state";
    const HostileState more[] = {
        { "foreign bytes", juce::MemoryBlock (junk, sizeof (junk)), false, false },
        { "the settings alone", intactSettings(), true, false },
    };
    auto states = hostileStates();
    states.insert (states.end(), std::begin (more), std::end (more));
    for (const auto& state : states)
        EXPECT_EQ (component.restore (state.bytes), state.settings ? Steinberg::kResultTrue : Steinberg::kResultFalse)
            << state.name;
}
} // namespace
