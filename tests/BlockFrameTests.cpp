#include "PlainFrameProcessor.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
/** Records what the block frame asks of an effect; the effect itself only scales by 0.5. */
struct ProbeProcessor : PlainFrameProcessor
{
    using PlainFrameProcessor::PlainFrameProcessor;

    void PreCalculate() override
    {
        refreshes.push_back (processed);
        oversamplingFactor = requestedFactor;
    }

    StereoSample ProcessPerSample (StereoSample in) override
    {
        ++processed;
        inputs.push_back (in);
        return { in.left * 0.5f, in.right * 0.5f };
    }

    void ProcessPerBuffer (juce::AudioBuffer<float>&, int count) override { bufferCounts.push_back (count); }

    void process (int channels, int length)
    {
        juce::AudioBuffer<float> buffer (channels, length);
        buffer.clear();
        juce::MidiBuffer midi;
        processBlock (buffer, midi);
    }

    int requestedFactor = 1;
    long processed = 0;
    std::vector<long> refreshes;
    std::vector<int> bufferCounts;
    std::vector<StereoSample> inputs;
};

TEST (BlockFrame, RefreshesFirstOnRequestAndEvery262143Samples)
{
    ProbeProcessor probe;
    for (int i = 0; i < 1100; ++i)
        probe.process (2, 500); // 550000 samples, across block boundaries

    ASSERT_GE (probe.refreshes.size(), 3u);
    EXPECT_EQ (probe.refreshes[0], 0);
    EXPECT_EQ (probe.refreshes[1], 262143);
    EXPECT_EQ (probe.refreshes[2], 2 * 262143);

    probe.recalculationPending = true; // a request restarts the count
    probe.process (2, 10);
    const long requested = probe.refreshes.back();
    EXPECT_EQ (requested, 550000);
    for (int i = 0; i < 600; ++i)
        probe.process (2, 500);
    EXPECT_EQ (probe.refreshes.back(), requested + 262143);
}

TEST (BlockFrame, FactorChangesTakeEffectAtTheNextBlockWithItsLatency)
{
    ProbeProcessor probe;
    probe.requestedFactor = 4;

    probe.process (2, 512); // refreshed inside this block: still at the host rate
    EXPECT_EQ (probe.processed, 512);
    EXPECT_EQ (probe.getLatencySamples(), 0);

    probe.process (2, 512);
    EXPECT_EQ (probe.processed, 512 + 4 * 512);
    ASSERT_NE (probe.oversampler, nullptr);
    EXPECT_EQ (probe.oversampler->getOversamplingFactor(), 4u);
    EXPECT_EQ (probe.getLatencySamples(), (int) probe.oversampler->getLatencyInSamples());
    EXPECT_GT (probe.getLatencySamples(), 0);

    probe.requestedFactor = 1;
    probe.recalculationPending = true;
    probe.process (2, 512); // refresh sets factor 1; this block still runs at 4x
    EXPECT_EQ (probe.processed, 512 + 2 * 4 * 512);
    probe.process (2, 512);
    EXPECT_EQ (probe.getLatencySamples(), 0);
    EXPECT_EQ (probe.processed, 512 + 2 * 4 * 512 + 512);
}

TEST (BlockFrame, CountsAndStagesPerFactor)
{
    for (int stages = 0; stages <= 5; ++stages)
    {
        const int factor = 1 << stages;
        ProbeProcessor probe;
        probe.requestedFactor = factor;
        probe.process (2, 16); // sets the factor
        probe.bufferCounts.clear();
        const long before = probe.processed;
        probe.process (2, 512);
        EXPECT_EQ (probe.processed - before, 512 * factor) << factor;
        EXPECT_EQ (probe.bufferCounts, std::vector<int> { 512 * factor }) << factor;
        if (factor > 1)
        {
            EXPECT_EQ (probe.oversampler->getOversamplingFactor(), (size_t) factor);
        }
    }
}

TEST (BlockFrame, EmptyBlockOnlyRebuildsAndReportsCountZero)
{
    ProbeProcessor probe;
    probe.process (2, 0);
    EXPECT_TRUE (probe.refreshes.empty());
    EXPECT_EQ (probe.bufferCounts, std::vector<int> { 0 });
}

TEST (BlockFrame, LimitsTheInputAndTakesNonFiniteSamplesAsSilence)
{
    ProbeProcessor probe;
    juce::AudioBuffer<float> buffer (2, 6);
    const float left[] = { -25.0f, 50.0f, 1.5f, NAN, INFINITY, -INFINITY };
    const float right[] = { -25.0f, 50.0f, -1.5f, 0.25f, 1.0f, NAN };
    buffer.copyFrom (0, 0, left, 6);
    buffer.copyFrom (1, 0, right, 6);
    juce::MidiBuffer midi;
    probe.processBlock (buffer, midi);

    const float expectedLeft[] = { -25.0f, 20.0f, 1.5f, 0.0f, 0.0f, 0.0f };
    const float expectedRight[] = { -20.0f, 20.0f, -1.5f, 0.25f, 1.0f, 0.0f };
    ASSERT_EQ (probe.inputs.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (probe.inputs[(size_t) i].left, expectedLeft[i]) << i;
        EXPECT_EQ (probe.inputs[(size_t) i].right, expectedRight[i]) << i;
        EXPECT_EQ (buffer.getSample (0, i), expectedLeft[i] * 0.5f);
    }
}

TEST (BlockFrame, MonoPassesOneSampleInBothFieldsAndWritesChannelZero)
{
    ProbeProcessor probe (juce::AudioChannelSet::mono());
    juce::AudioBuffer<float> buffer (1, 3);
    const float in[] = { 0.5f, -40.0f, 0.25f };
    buffer.copyFrom (0, 0, in, 3);
    juce::MidiBuffer midi;
    probe.processBlock (buffer, midi);

    ASSERT_EQ (probe.inputs.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (probe.inputs[(size_t) i].left, probe.inputs[(size_t) i].right);
    EXPECT_EQ (probe.inputs[1].left, -30.0f);
    EXPECT_EQ (buffer.getSample (0, 0), 0.25f);
    EXPECT_EQ (buffer.getSample (0, 1), -15.0f);
}

TEST (BlockFrame, SplitBlocksGiveTheSameOutputAsOneBlock)
{
    // At 1x and at 4x, through the whole plug-in, including a block longer than the
    // oversamplers were prepared for (the test never prepares: the first block does).
    for (float quality : { 0.0f, 0.4f })
    {
        const auto input = noise (2, 70000, 0.8f);
        auto whole = input;
        auto split = input;

        TestProcessor a, b;
        for (auto* t : { &a, &b })
            t->mode (11).set ("amount", 0.7f).set ("quality", quality);

        auto primer = noise (2, 64, 0.5f, 3); // settles the factor the same way for both
        a.process (primer, 64);
        primer = noise (2, 64, 0.5f, 3);
        b.process (primer, 64);

        a.process (whole, 70000);
        juce::Random random (7);
        juce::MidiBuffer midi;
        for (int start = 0; start < split.getNumSamples();)
        {
            const int n = std::min (1 + random.nextInt (3000), split.getNumSamples() - start);
            juce::AudioBuffer<float> block (split.getArrayOfWritePointers(), 2, start, n);
            b->processBlock (block, midi);
            start += n;
        }
        EXPECT_TRUE (identical (whole, split)) << "quality " << quality;
    }
}
// However long the blocks the host announced and however long those it sends, the output is
// the same: longer blocks go through the oversamplers in pieces, and every factor's oversampler
// is prepared alike. The factor changes between blocks, as the oversampling dial turns.
TEST (BlockFrame, TheAnnouncedBlockLengthDoesNotChangeTheOutput)
{
    const auto input = noise (2, 120000, 0.8f, 5);
    juce::AudioBuffer<float> reference;

    for (const int announced : { 0, 1, 512, 5000, 16384, 100000 }) // 0: never prepared
    {
        TestProcessor t;
        t.mode (11).set ("amount", 0.7f);
        if (announced > 0)
            t->prepareToPlay (48000.0, announced);

        auto output = input;
        juce::Random random (11);
        juce::MidiBuffer midi;
        int block = 0;
        for (int start = 0; start < output.getNumSamples(); ++block)
        {
            const int n = std::min (block % 5 == 4 ? 20000 + random.nextInt (20000) : 1 + random.nextInt (3000),
                                    output.getNumSamples() - start);
            if (block % 3 == 0)
                t.set ("quality", 0.2f * (float) random.nextInt (6));
            juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, start, n);
            t->processBlock (piece, midi);
            start += n;
        }

        if (reference.getNumSamples() == 0)
            reference = output;
        EXPECT_TRUE (identical (output, reference)) << "announced " << announced;
    }
}

// Switching to a factor clears that oversampler's filter memories: the first block at the new
// factor sounds as it does from an instance that starts at that factor.
TEST (BlockFrame, AFactorChangeSoundsLikeAFreshOversampler)
{
    const auto firstAtFactor = [] (int factor, const juce::AudioBuffer<float>& input)
    {
        ProbeProcessor fresh;
        fresh.prepareToPlay (48000.0, 512);
        fresh.requestedFactor = factor;
        fresh.process (2, 512); // requests the factor
        auto output = input;
        juce::MidiBuffer midi;
        fresh.processBlock (output, midi);
        return output;
    };

    ProbeProcessor probe;
    probe.prepareToPlay (48000.0, 512);
    juce::MidiBuffer midi;
    int seed = 0;
    for (const int factor : { 4, 8, 4, 32, 2, 1, 16 })
    {
        probe.requestedFactor = factor;
        probe.recalculationPending = true;
        auto playing = noise (2, 512, 0.5f, ++seed);
        probe.processBlock (playing, midi); // leaves the old factor's filters full of signal

        const auto input = noise (2, 512, 0.5f, ++seed);
        auto output = input;
        probe.processBlock (output, midi);
        EXPECT_TRUE (identical (output, firstAtFactor (factor, input))) << factor << "x";
    }
}

// Bypassed, the frame gives its input delayed by the latency it reports, at every factor, in
// blocks of any length (longer than the delay too); a mono bus passes its one channel.
TEST (BlockFrame, BypassDelaysTheInputByTheReportedLatency)
{
    for (const auto& set : { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() })
    {
        for (const int factor : { 1, 2, 4, 8, 16, 32 })
        {
            ProbeProcessor p (set);
            p.requestedFactor = factor;
            p.process (set.size(), 16); // the factor is requested ...
            p.process (set.size(), 16); // ... and built
            const int latency = p.getLatencySamples();
            EXPECT_LT (latency, juce::LatencyDelay::capacity) << factor << "x";

            const auto input = noise (set.size(), 3000, 0.5f);
            auto output = input;
            juce::MidiBuffer midi;
            int start = 0;
            for (const int length : { 1, 100, 0, 7, 1000, 1892 })
            {
                juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), set.size(), start, length);
                p.processBlockBypassed (block, midi);
                start += length;
            }
            for (int channel = 0; channel < set.size(); ++channel)
                for (int i = 0; i < input.getNumSamples(); ++i)
                    ASSERT_EQ (output.getSample (channel, i),
                               i < latency ? 0.0f : input.getSample (channel, i - latency))
                        << factor << "x, channel " << channel << ", sample " << i;
        }
    }
}
} // namespace
