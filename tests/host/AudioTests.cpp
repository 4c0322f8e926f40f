#include "PluginHost.h"

namespace
{
juce::AudioBuffer<float> sine (int channels, int length, double frequency, double rate, float amplitude)
{
    juce::AudioBuffer<float> b (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i,
                         amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / rate));
    return b;
}

float peak (const juce::AudioBuffer<float>& b, int from = 0)
{
    float p = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = from; i < b.getNumSamples(); ++i)
            p = std::max (p, std::abs (b.getSample (c, i)));
    return p;
}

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
        EXPECT_EQ (plugin->getLatencySamples(), referenceLatency (stages)) << (1 << stages) << "x";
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
    bool same = true;
    for (int c = 0; c < 2; ++c)
        same = same && std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * 48000) == 0;
    EXPECT_TRUE (same);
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
} // namespace
