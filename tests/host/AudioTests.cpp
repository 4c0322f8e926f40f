#include "HostileStates.h"
#include "PluginHost.h"

#include <gtest/gtest.h>

namespace
{
TEST (HostAudio, LatencyFollowsTheOversamplingFactor)
{
    auto plugin = PluginHost::start();
    ASSERT_NE (plugin, nullptr);
    for (int stages : { 0, 1, 2, 3, 4, 5, 0 })
    {
        PluginHost::parameter (*plugin, quality).setValueNotifyingHost ((float) stages / 5.0f);
        auto buffer = sine (2, 2048, 440.0, 48000.0, 0.5f);
        PluginHost::process (*plugin, buffer, 512); // the change is prepared in one block, built at the next
        EXPECT_TRUE (allFinite (buffer));
        EXPECT_EQ (PluginHost::latencyOnceTold (*plugin, referenceLatency (stages)), referenceLatency (stages))
            << (1 << stages) << "x";
    }
}

/** Where a channel's largest magnitude lies. */
int peakIndex (const juce::AudioBuffer<float>& b, int channel)
{
    const float* s = b.getReadPointer (channel);
    return (
        int) (std::max_element (s, s + b.getNumSamples(), [] (float x, float y) { return std::abs (x) < std::abs (y); })
              - s);
}

// A host that bypasses the plug-in (the VST3 bypass parameter) still delays every other track by
// the reported latency: the bypassed input arrives that late, exactly, and an impulse leaves at
// the same place whether bypassed or processed. Switching to bypass in the middle of the audio
// plays on without a gap, since the plug-in remembers its latest input while it processes.
TEST (HostAudio, BypassKeepsTime)
{
    for (const int stages : { 0, 1, 3, 5 })
    {
        auto plugin = PluginHost::start();
        ASSERT_NE (plugin, nullptr);
        ASSERT_NE (plugin->getBypassParameter(), nullptr);
        PluginHost::parameter (*plugin, mode).setValueNotifyingHost (modeValue (15)); // the filters alone
        PluginHost::parameter (*plugin, quality).setValueNotifyingHost ((float) stages / 5.0f);
        juce::AudioBuffer<float> silence (2, 1024);
        silence.clear();
        PluginHost::process (*plugin, silence, 512);
        const int latency = PluginHost::latencyOnceTold (*plugin, referenceLatency (stages));
        EXPECT_EQ (latency, referenceLatency (stages));

        juce::AudioBuffer<float> processed (2, 1024), bypassed (2, 1024);
        for (auto* b : { &processed, &bypassed })
        {
            b->clear();
            b->setSample (0, 100, 0.5f);
            b->setSample (1, 100, 0.5f);
        }
        PluginHost::process (*plugin, processed, 512);
        juce::MidiBuffer midi;
        plugin->processBlockBypassed (bypassed, midi);

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ (peakIndex (bypassed, channel), 100 + latency) << (1 << stages) << "x";
            EXPECT_EQ (bypassed.getSample (channel, 100 + latency), 0.5f) << (1 << stages) << "x";
            EXPECT_EQ (peak (bypassed), 0.5f);
            EXPECT_NEAR (peakIndex (processed, channel), 100 + latency, 1) << (1 << stages) << "x";
        }

        // Processing, then bypass: the bypassed blocks carry on from the processed blocks' input.
        const auto input = noise (2, 2048, 0.5f);
        juce::AudioBuffer<float> first (2, 1024), second (2, 1024);
        for (int channel = 0; channel < 2; ++channel)
        {
            first.copyFrom (channel, 0, input, channel, 0, 1024);
            second.copyFrom (channel, 0, input, channel, 1024, 1024);
        }
        PluginHost::process (*plugin, first, 512);
        plugin->processBlockBypassed (second, midi);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 1024; ++i)
                ASSERT_EQ (second.getSample (channel, i), input.getSample (channel, 1024 + i - latency))
                    << (1 << stages) << "x, sample " << i;
    }
}

// A project saved bypassed loads bypassed: its blocks are bypassed from the first, and the host
// still sees the latency of the saved factor, delays the bypassed input by it, and keeps it when
// the bypass ends (the track does not move). A factor changed while bypassed is followed too.
TEST (HostAudio, BypassedFromTheStartReportsTheSettingsLatency)
{
    for (const int stages : { 3, 5 })
    {
        auto plugin = PluginHost::start();
        ASSERT_NE (plugin, nullptr);
        PluginHost::parameter (*plugin, mode).setValueNotifyingHost (modeValue (15));
        PluginHost::parameter (*plugin, quality).setValueNotifyingHost ((float) stages / 5.0f);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 512);
        block.clear();
        plugin->processBlockBypassed (block, midi);
        const int latency = referenceLatency (stages);
        EXPECT_EQ (PluginHost::latencyOnceTold (*plugin, latency), latency) << (1 << stages) << "x";

        block.clear();
        block.setSample (0, 100, 0.5f);
        block.setSample (1, 100, 0.5f);
        plugin->processBlockBypassed (block, midi);
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (block.getSample (channel, 100 + latency), 0.5f) << (1 << stages) << "x";

        block.clear();
        plugin->processBlock (block, midi);
        EXPECT_EQ (PluginHost::latencyOnceTold (*plugin, latency), latency) << (1 << stages) << "x, the bypass ended";

        PluginHost::parameter (*plugin, quality).setValueNotifyingHost (0.2f); // 2x
        plugin->processBlockBypassed (block, midi);
        EXPECT_EQ (PluginHost::latencyOnceTold (*plugin, referenceLatency (1)), referenceLatency (1))
            << "changed while bypassed";
    }
}

TEST (HostAudio, AutomationIsHeardInTheNextBlock)
{
    auto plugin = PluginHost::start();
    ASSERT_NE (plugin, nullptr);
    auto first = sine (2, 512, 440.0, 48000.0, 0.5f);
    PluginHost::process (*plugin, first, 512);

    // Amount to 0 in mode 4 silences the output: heard in the very next block.
    PluginHost::parameter (*plugin, amount).setValueNotifyingHost (0.0f);
    auto second = sine (2, 512, 440.0, 48000.0, 0.5f);
    PluginHost::process (*plugin, second, 512);
    EXPECT_GT (peak (first), 0.05f);
    EXPECT_EQ (peak (second), 0.0f);
}

// The user changes the session's rate: the host prepares the same instance again, and from the
// next block the filters work at the new rate (mode 15 leaves only the filters in the chain).
TEST (HostAudio, ANewSessionRateIsHeardInTheNextBlock)
{
    auto moved = PluginHost::start (44100.0, 512);
    auto fresh = PluginHost::start (96000.0, 512);
    ASSERT_TRUE (moved != nullptr && fresh != nullptr);
    for (auto* plugin : { moved.get(), fresh.get() })
    {
        PluginHost::parameter (*plugin, mode).setValueNotifyingHost (modeValue (15));
        PluginHost::parameter (*plugin, lowCut).setValueNotifyingHost (0.5f); // 200 Hz
    }
    auto second = sine (2, 44100, 300.0, 44100.0, 0.5f);
    PluginHost::process (*moved, second, 512);
    moved->releaseResources();
    moved->prepareToPlay (96000.0, 512);

    auto a = sine (2, 48000, 300.0, 96000.0, 0.5f);
    auto b = a;
    PluginHost::process (*moved, a, 512);
    PluginHost::process (*fresh, b, 512);

    // Once the filter memories have forgotten the old rate's signal (a tenth of a second), the two agree.
    float difference = 0.0f;
    for (int c = 0; c < 2; ++c)
        for (int i = 9600; i < a.getNumSamples(); ++i)
            difference = std::max (difference, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    EXPECT_LT (difference, 1e-4f);
    EXPECT_GT (peak (b, 9600), 0.1f);
}

TEST (HostAudio, RecoversFromNonFiniteInput)
{
    for (int modeNumber = 1; modeNumber <= 20; ++modeNumber)
    {
        auto plugin = PluginHost::start();
        ASSERT_NE (plugin, nullptr);
        PluginHost::parameter (*plugin, mode).setValueNotifyingHost (modeValue (modeNumber));
        auto bad = sine (2, 512, 440.0, 48000.0, 0.5f);
        bad.setSample (0, 17, NAN);
        bad.setSample (1, 99, INFINITY);
        PluginHost::process (*plugin, bad, 512);
        auto good = sine (2, 9600, 440.0, 48000.0, 0.5f);
        PluginHost::process (*plugin, good, 512);
        EXPECT_TRUE (allFinite (bad)) << "mode " << modeNumber;
        EXPECT_TRUE (allFinite (good)) << "mode " << modeNumber;
    }
}

TEST (HostAudio, CannonStaysFiniteAndFallsSilentAtHighRates)
{
    for (double rate : { 176400.0, 192000.0 })
    {
        auto plugin = PluginHost::start (rate, 1024);
        ASSERT_NE (plugin, nullptr);
        PluginHost::parameter (*plugin, mode).setValueNotifyingHost (modeValue (13));
        PluginHost::parameter (*plugin, quality).setValueNotifyingHost (0.4f); // 4x, held at 2x in this mode
        PluginHost::parameter (*plugin, tweak).setValueNotifyingHost (1.0f);
        auto loud = sine (2, (int) rate * 3, 40.0, rate, 0.9f);
        PluginHost::process (*plugin, loud, 1024);
        juce::AudioBuffer<float> quiet (2, (int) rate * 10);
        quiet.clear();
        PluginHost::process (*plugin, quiet, 1024);
        EXPECT_TRUE (allFinite (loud));
        EXPECT_TRUE (allFinite (quiet));
        EXPECT_GT (peak (loud), 0.01f);
        EXPECT_LT (peak (quiet, quiet.getNumSamples() - (int) rate), 1e-4f) << rate;
    }
}

TEST (HostAudio, FuzzedSettingsRatesAndBlockSizesGiveFiniteBoundedOutput)
{
    juce::Random random (20261212);
    const double rates[] = { 8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0, 384000.0 };
    for (int run = 0; run < 24; ++run)
    {
        const double rate = rates[random.nextInt (7)];
        const int blockSize = 1 << random.nextInt (17); // 1 to 65536
        auto plugin = PluginHost::start (rate, blockSize);
        ASSERT_NE (plugin, nullptr);
        for (int i = 0; i < 7; ++i)
            PluginHost::parameter (*plugin, i).setValueNotifyingHost (random.nextFloat());
        PluginHost::parameter (*plugin, mode).setValueNotifyingHost ((float) random.nextInt (20) / 19.0f);
        PluginHost::parameter (*plugin, quality).setValueNotifyingHost ((float) random.nextInt (6) / 5.0f);

        juce::AudioBuffer<float> buffer (2, std::max (4 * blockSize, 8192));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 40.0f * (random.nextFloat() - 0.5f));
        PluginHost::process (*plugin, buffer, blockSize);

        ASSERT_TRUE (allFinite (buffer)) << "run " << run;
        // The engine limits to 30; the down-sampling filters can ring beyond it on hard-limited
        // noise, by at most the sum of their taps' magnitudes.
        PluginHost::serveRunLoop (20);
        EXPECT_LE (peak (buffer), plugin->getLatencySamples() == 0 ? 30.0f : 60.0f) << "run " << run;
    }
}
} // namespace

namespace
{
TEST (HostState, ASavedProjectLoadsIntoAFreshInstanceAndSoundsTheSame)
{
    auto original = PluginHost::start();
    ASSERT_NE (original, nullptr);
    const float settings[] = { 0.8f, 0.71f, modeValue (9), 0.2f, 0.3f, 0.77f, 0.2f };
    for (int i = 0; i < 7; ++i)
        PluginHost::parameter (*original, i).setValueNotifyingHost (settings[i]);
    juce::MemoryBlock project;
    original->getStateInformation (project);

    auto restored = PluginHost::start();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (project.getData(), (int) project.getSize());
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ (PluginHost::parameter (*restored, i).getValue(), PluginHost::parameter (*original, i).getValue())
            << i;

    // Both have the same history from here: the same input gives the same bits.
    auto a = sine (2, 48000, 220.0, 48000.0, 0.7f);
    auto b = a;
    PluginHost::process (*original, a, 512);
    PluginHost::process (*restored, b, 512);
    EXPECT_TRUE (identical (a, b));
    EXPECT_GT (peak (a), 0.01f);
}

TEST (HostState, ForeignBytesLeaveTheInstanceAsItWas)
{
    auto plugin = PluginHost::start();
    ASSERT_NE (plugin, nullptr);
    PluginHost::parameter (*plugin, amount).setValueNotifyingHost (0.9f);
    const char junk[] = "definitely not a plug-in state";
    plugin->setStateInformation (junk, (int) sizeof (junk));
    EXPECT_NEAR (PluginHost::parameter (*plugin, amount).getValue(), 0.9f, 1e-7f);
    auto buffer = sine (2, 4800, 440.0, 48000.0, 0.5f);
    PluginHost::process (*plugin, buffer, 512);
    EXPECT_TRUE (allFinite (buffer));
}

// A project file is shared and downloaded: none built to overflow the reader's stack or to make
// it quadratic takes the host down, and only a valid document applies its values.
TEST (HostState, HostileProjectsTakeNothingDown)
{
    auto plugin = PluginHost::start();
    ASSERT_NE (plugin, nullptr);
    for (const auto& document : hostileDocuments())
    {
        PluginHost::parameter (*plugin, amount).setValueNotifyingHost (0.25f);
        auto expected = PluginHost::values (*plugin);
        if (document.valid)
            expected[amount] = 0.875f;

        PluginHost::restore (*plugin, wrap (document.text));
        const auto loaded = PluginHost::values (*plugin);
        for (size_t i = 0; i < loaded.size(); ++i)
            EXPECT_NEAR (loaded[i], expected[i], 1e-7f) << document.name << ", parameter " << i;

        auto buffer = sine (2, 1024, 440.0, 48000.0, 0.5f);
        PluginHost::process (*plugin, buffer, 512);
        EXPECT_TRUE (allFinite (buffer)) << document.name;
    }
}

// In a VST3 project the wrapper reads its own trailer (the bypass, in a tree of the framework's)
// before the settings reader sees the plug-in's bytes. No state built to overflow, stall or fool
// it takes the host down; a damaged trailer leaves the bypass as it was and costs none of the
// settings in front of it; a whole one sets the bypass.
TEST (HostState, HostileComponentStatesTakeNothingDown)
{
    auto plugin = PluginHost::start();
    ASSERT_NE (plugin, nullptr);
    auto* bypass = plugin->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    juce::MidiBuffer midi;

    for (const auto& state : hostileStates())
    {
        for (const float bypassBefore : { 0.0f, 1.0f })
        {
            PluginHost::parameter (*plugin, amount).setValueNotifyingHost (0.25f);
            bypass->setValueNotifyingHost (bypassBefore);
            juce::AudioBuffer<float> delivery (2, 64); // the block that hands the values to the plug-in
            delivery.clear();
            plugin->processBlock (delivery, midi);

            auto expected = PluginHost::values (*plugin);
            if (state.settings)
                expected[amount] = 0.875f;

            PluginHost::restore (*plugin, state.bytes);
            const auto loaded = PluginHost::values (*plugin);
            for (size_t i = 0; i < loaded.size(); ++i)
                EXPECT_NEAR (loaded[i], expected[i], 1e-7f) << state.name << ", parameter " << i;
            EXPECT_EQ (bypass->getValue(), state.bypassOn ? 1.0f : bypassBefore) << state.name;

            auto buffer = sine (2, 1024, 440.0, 48000.0, 0.5f);
            PluginHost::process (*plugin, buffer, 512);
            EXPECT_TRUE (allFinite (buffer)) << state.name;
        }
    }
}
} // namespace
