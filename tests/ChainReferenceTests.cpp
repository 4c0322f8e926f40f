// The per-sample chain against a plain reference: input gain, low cut, the twenty shapers, the
// routing of the four mode groups, DC blocker, high cut and the final limit, written out once
// more in their order of evaluation, one channel at a time. The reference takes the
// coefficients that PreCalculate derived (they have tests of their own) and keeps its own state.
// At every factor, the whole block frame is checked too: the plain oversampler's raising, the
// reference chain at the processing rate and the plain oversampler's lowering.

#include "PlainOversampler.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
float limit (float lo, float hi, float x)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

float sgnsqrt (float x)
{
    const float root = std::sqrt (std::abs (x));
    return x < 0.0f ? -root : root;
}

struct HighPass
{
    float x1 = 0.0f, y1 = 0.0f;
    float step (const FirstOrderHighPass& c, float x)
    {
        const float y = (c.b0 * x + c.b1 * x1) + c.a1 * y1;
        x1 = x;
        y1 = y;
        return y;
    }
};

struct Biquad
{
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    double step (const StereoBiquad& c, double x0)
    {
        const double out =
            ((c.b0 / c.a0 * x0 + c.b1 / c.a0 * x1) + c.b2 / c.a0 * x2) - c.a1 / c.a0 * y1 - c.a2 / c.a0 * y2;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = out;
        return out;
    }
};

/** One channel's memories; the delay lines and their write position are shared. */
struct Channel
{
    float last = 0.0f, history = 0.0f, state = 0.0f, highCut = 0.0f;
    HighPass lowCut, dcBlocker;
    Biquad cannonPre, cannonPost;
    std::vector<float> line = std::vector<float> (32768, 0.0f);
};

struct ReferenceChain
{
    /** One frame in mode m, with the constants of the processor's last PreCalculate. */
    std::array<float, 2> process (const MainAudioProcessor& k, int m, std::array<float, 2> in)
    {
        if (m == 0)
            return in;

        const bool feedback = m == 1 || m == 2 || m == 3 || m == 12;
        const bool rectifying = m == 6 || m == 14;
        std::array<float, 2> y {}, p {};
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[(size_t) c];
            p[(size_t) c] = ch.last;
            if (feedback)
                ch.history = ch.last;
            y[(size_t) c] = ch.lowCut.step (c == 0 ? *k.lowCutLeft : *k.lowCutRight, k.inputGain * in[(size_t) c]);
        }

        std::array<float, 2> v {};
        if (m == 11 || m == 12)
            v = delay (k, m == 11 ? y[1] + y[0] : (y[1] - p[1]) + (y[0] - p[0]), y);
        else
            for (int c = 0; c < 2; ++c)
                v[(size_t) c] = shape (k, m, channels[(size_t) c], y[(size_t) c], p[(size_t) c]);

        std::array<float, 2> out {};
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = channels[(size_t) c];
            const auto& dc = c == 0 ? *k.dcBlockerLeft : *k.dcBlockerRight;
            const float gain = k.modeGain[(size_t) m];
            float z = v[(size_t) c];
            if (feedback)
            {
                ch.state = limit (-1.0f, 1.0f, z);
                z = ch.dcBlocker.step (dc, ch.state * gain);
            }
            else if (rectifying)
                z = ch.dcBlocker.step (dc, z) * gain;
            else
                z = z * gain;

            if (m != 8)
                z = ch.highCut = k.highCutFilter->h * z + (1.0f - k.highCutFilter->h) * ch.highCut;

            out[(size_t) c] = ch.last = limit (-30.0f, 30.0f, z);
        }
        return out;
    }

    static float shape (const MainAudioProcessor& k, int m, Channel& ch, float y, float p)
    {
        const float a = k.amountValue, a3 = k.amountCubed, d = y - p, s = ch.state;
        switch (m)
        {
            case 1:
                return (float) ((double) a * (0.5 * (double) sgnsqrt (d)) + (double) s);
            case 2:
                return ((a * std::sin ((d * 3.141593f) * 24.0f)) * 0.5f) + s;
            case 3:
                return ((a * std::atan ((d * 3.141593f) * 12.0f)) * 0.15f) + s;
            case 4:
                return std::atan ((y * a3) * 1024.0f) * (0.1f / (a + 0.1f));
            case 5:
                return (a * sgnsqrt (y)) + ((1.0f - a) * y);
            case 6:
                return limit (-1.0f, 1.0f, std::abs (y * 40.0f) * a3);
            case 7:
            {
                const float u = ((y * a3) * 16.0f) + 1.0f;
                return limit (-0.6f, 0.6f, u < 0.1f ? 9.0f : (1.0f / u) - 1.0f);
            }
            case 8:
            {
                const float e = std::atan ((y * a3) * 1024.0f) * (0.1f / (a + 0.1f));
                const float w = ((a * e) * 4.0f) + 1.0f;
                const float t = ((1.0f / std::max (0.1f, w)) - 1.0f) * 0.4f;
                if (t > ch.state)
                    ch.state = std::min (t, ch.state + k.slewStep);
                else if (ch.state > t)
                    ch.state = std::max (t, ch.state - k.slewStep);
                return ch.state;
            }
            case 9:
            {
                const float e = std::atan (((ch.history - y) * a3) * 2048.0f) * (0.1f / (a + 0.1f));
                ch.state = limit (-10.0f, 10.0f, (ch.state + e) * k.leakFactor);
                ch.history = y;
                return ch.state * (0.06f / (a + 0.2f));
            }
            case 10:
                return std::sin ((y * 200.0f) * a3);
            case 13:
            {
                const float q = (float) ch.cannonPre.step (*k.cannonPreFilter, y);
                const float r = limit (-1.5707964f, 1.5707964f, (a3 * q) * 240.0f);
                const float m13 = k.cannonLevel * std::sin (r);
                return limit (-10.0f, 10.0f, (float) ch.cannonPost.step (*k.cannonPostFilter, m13));
            }
            case 14:
            {
                const float e = limit (-1.5707964f, 1.5707964f, a3 * ((y * y) * 20.0f));
                return std::sin (e) + std::sin (e);
            }
            default:
                return y;
        }
    }

    std::array<float, 2> delay (const MainAudioProcessor& k, float modulation, std::array<float, 2> y)
    {
        for (int c = 0; c < 2; ++c)
            channels[(size_t) c].line[(size_t) writeIndex] = y[(size_t) c];
        writeIndex = writeIndex == 32767 ? 0 : writeIndex + 1;
        const int n = writeIndex;

        const float length = std::min (32765.0f, std::max (1.0f, ((modulation * k.delayDepth) + 1.0f) * k.delayScale));
        const int whole = (int) length;
        const float f = length - (float) whole;
        const auto i0 = (size_t) (((n - whole) % 32768 + 32768) % 32768);
        const auto i1 = (size_t) (((n - whole - 1) % 32768 + 32768) % 32768);

        std::array<float, 2> v {};
        for (int c = 0; c < 2; ++c)
            v[(size_t) c] = channels[(size_t) c].line[i1] * f + channels[(size_t) c].line[i0] * (1.0f - f);
        return v;
    }

    std::array<Channel, 2> channels;
    int writeIndex = 0;
};

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

/** The plain block frame on frames [start, start + n) of a buffer, in place: the plain oversampler's
    raising, the reference chain in one mode at the processing rate on the input pair limited as the
    block frame limits it, and the lowering. */
void referenceBlock (ReferenceChain& reference, PlainOversampler& plain, const MainAudioProcessor& k, int mode,
                     int stages, juce::AudioBuffer<float>& buffer, int start, int n)
{
    float* raised[2] = { plain.up (0, buffer.getReadPointer (0, start), n),
                         plain.up (1, buffer.getReadPointer (1, start), n) };
    for (int i = 0; i < (n << stages); ++i)
    {
        const auto y =
            reference.process (k, mode, { limit (-30.0f, 20.0f, raised[0][i]), limit (-20.0f, 20.0f, raised[1][i]) });
        raised[0][i] = y[0];
        raised[1][i] = y[1];
    }
    for (int c = 0; c < 2; ++c)
        plain.down (c, buffer.getWritePointer (c, start), n);
}

// Modes follow each other in one instance, so the state that modes share (the last result, the
// shaper state, the filter memories, the delay lines) carries over as it does in a session;
// 4 after 8 checks that the high cut resumes from the memory it had.
TEST (ChainReference, EveryModeMatchesTheReferenceSampleForSample)
{
    struct Setting
    {
        double rate;
        float inputGain, amount, low, tweak, high;
    };
    const Setting settings[] = { { 48000.0, 0.68f, 0.33f, 0.0f, 0.5f, 1.0f },
                                 { 44100.0, 1.0f, 0.6f, 0.3f, 0.9f, 0.6f },
                                 { 192000.0, 0.9f, 1.0f, 0.1f, 0.2f, 0.3f },
                                 { 48000.0, 0.5f, 0.0f, 0.7f, 1.0f, 0.0f } };
    std::vector<int> modes;
    for (int m = 1; m <= 20; ++m)
        modes.push_back (m);
    modes.insert (modes.end(), { 4, 8, 4, 12, 1 });

    const int framesPerMode = 2500;
    const int length = framesPerMode * (int) modes.size();
    auto input = sine (2, length, 220.0, 48000.0, 1.5f, 0.3);
    const auto hiss = noise (2, length, 0.4f);
    for (int c = 0; c < 2; ++c)
        input.addFrom (c, 0, hiss, c, 0, length);

    for (const auto& setting : settings)
    {
        TestProcessor t (setting.rate);
        t.set ("inputgain", setting.inputGain).set ("amount", setting.amount).set ("low", setting.low);
        t.set ("tweak", setting.tweak).set ("high", setting.high);
        ReferenceChain reference;

        for (size_t segment = 0; segment < modes.size(); ++segment)
        {
            const int mode = modes[segment];
            t.mode (mode);
            t->PreCalculate();
            ASSERT_EQ (t->modeNumber.load(), mode);

            for (int i = (int) segment * framesPerMode; i < ((int) segment + 1) * framesPerMode; ++i)
            {
                const float l = input.getSample (0, i), r = input.getSample (1, i);
                const auto out = t->ProcessPerSample ({ l, r });
                const auto expected = reference.process (*t.processor, mode, { l, r });
                ASSERT_TRUE (sameBits (out.left, expected[0]) && sameBits (out.right, expected[1]))
                    << "rate " << setting.rate << ", amount " << setting.amount << ", mode " << mode << ", frame " << i
                    << ": " << out.left << ", " << out.right << " instead of " << expected[0] << ", " << expected[1];
            }
        }
    }
}

// The block frame at every factor, in blocks of every length (longer ones than the oversamplers
// are prepared for too), with the modes that keep state from sample to sample: the processor's
// output is the reference's to the bit. Each mode's first block refreshes the coefficients at its
// first sample, as a request from the editor does. Its tail decays into the denormal range, where
// the reference flushes as the block frame does.
TEST (ChainReference, EveryFactorMatchesTheReferenceThroughThePlainOversampler)
{
    const int blockLengths[] = { 1, 2, 3, 7, 511, 512, 1500, 64 };
    const int framesPerMode = 1200;
    const juce::ScopedNoDenormals noDenormals; // as the block frame computes

    for (int stages = 0; stages <= 5; ++stages)
    {
        // Mode 13 runs at 2x at most, so it changes the factor only where it is 2x or less.
        std::vector<int> modes = { 1, 4, 8, 9, 11, 14, 20 };
        if (stages <= 1)
            modes.push_back (13);

        const int length = framesPerMode * (int) modes.size();
        auto input = sine (2, length, 220.0, 48000.0, 1.5f, 0.3);
        const auto hiss = noise (2, length, 0.4f, stages + 1);
        for (int c = 0; c < 2; ++c)
            input.addFrom (c, 0, hiss, c, 0, length);

        TestProcessor t (48000.0);
        t.set ("quality", (float) stages / 5.0f).set ("amount", 0.6f).set ("low", 0.3f).set ("high", 0.6f);
        t->PreCalculate(); // the factor, which the first block builds its oversampler for
        auto output = input;
        auto expected = input;
        ReferenceChain reference;
        PlainOversampler plain (stages, 2);
        juce::MidiBuffer midi;
        int block = 0;

        for (size_t segment = 0; segment < modes.size(); ++segment)
        {
            const int mode = modes[segment];
            t.mode (mode);
            t->recalculationPending = true;
            const int end = ((int) segment + 1) * framesPerMode;

            for (int start = (int) segment * framesPerMode; start < end; ++block)
            {
                const int n = std::min (blockLengths[block % (int) std::size (blockLengths)], end - start);
                juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, start, n);
                t->processBlock (piece, midi);
                ASSERT_EQ ((int) t->activeOversamplingFactor, 1 << stages);

                referenceBlock (reference, plain, *t.processor, mode, stages, expected, start, n);
                start += n;
            }

            const juce::AudioBuffer<float> got (output.getArrayOfWritePointers(), 2, (int) segment * framesPerMode,
                                                framesPerMode);
            const juce::AudioBuffer<float> want (expected.getArrayOfWritePointers(), 2, (int) segment * framesPerMode,
                                                 framesPerMode);
            ASSERT_TRUE (identical (got, want)) << (1 << stages) << "x, mode " << mode;
        }
    }
}
} // namespace

namespace
{
/** The block frame's output and the reference's (through the plain oversampler) for one mode at
    one factor, in blocks of 512 frames. */
std::pair<juce::AudioBuffer<float>, juce::AudioBuffer<float>> renderBoth (int mode, int stages, float amount,
                                                                          const juce::AudioBuffer<float>& input)
{
    const juce::ScopedNoDenormals noDenormals; // as the block frame computes
    TestProcessor t (48000.0);
    t.set ("quality", (float) stages / 5.0f).set ("amount", amount).mode (mode);
    t->PreCalculate();
    auto output = input, expected = input;
    ReferenceChain reference;
    PlainOversampler plain (stages, 2);
    juce::MidiBuffer midi;
    for (int start = 0; start < input.getNumSamples(); start += 512)
    {
        const int n = std::min (512, input.getNumSamples() - start);
        juce::AudioBuffer<float> piece (output.getArrayOfWritePointers(), 2, start, n);
        t->processBlock (piece, midi);
        referenceBlock (reference, plain, *t.processor, mode, stages, expected, start, n);
    }
    return { std::move (output), std::move (expected) };
}

/** The largest step from one sample to the next in [from, to): a click shows as a large one. */
float largestStep (const juce::AudioBuffer<float>& b, int from, int to)
{
    float step = 0.0f;
    for (int c = 0; c < b.getNumChannels(); ++c)
        for (int i = std::max (1, from); i < to; ++i)
            step = std::max (step, std::abs (b.getSample (c, i) - b.getSample (c, i - 1)));
    return step;
}
} // namespace

// At high amounts the feedback shapers of modes 1 to 3 keep up a tone of their own after the input
// stops (the reference shows it). Digital silence after a note ends in digital silence, faded out
// without a click, at every factor; a note followed by noise at -90 dBFS, which is not silence, is
// the reference's to the bit.
TEST (ChainReference, TheFeedbackModesEndInSilenceAfterANoteAndChangeNothingWhileThereIsSound)
{
    const int noteLength = 7200, length = 28800, checked = 4800; // 150 ms, 600 ms, the last 100 ms
    auto note = sine (2, length, 220.0, 48000.0, 0.9f, 0.0);
    for (int c = 0; c < 2; ++c)
        note.applyGainRamp (c, 0, noteLength, 1.0f, 0.3f);
    auto quiet = note;
    const auto hiss = noise (2, length - noteLength, 3.2e-5f); // -90 dBFS
    for (int c = 0; c < 2; ++c)
    {
        note.clear (c, noteLength, length - noteLength);
        quiet.copyFrom (c, noteLength, hiss, c, 0, length - noteLength);
    }

    int droning = 0;
    for (int stages = 0; stages <= 5; ++stages)
        for (int mode = 1; mode <= 3; ++mode)
            for (const float amount : { 0.6f, 0.9f })
            {
                const auto where = [&] {
                    return std::to_string (1 << stages) + "x, mode " + std::to_string (mode) + ", amount "
                           + std::to_string (amount);
                };
                const auto [afterSilence, reference] = renderBoth (mode, stages, amount, note);
                const auto first = [] (const juce::AudioBuffer<float>& b, int frames)
                { return juce::AudioBuffer<float> (const_cast<float**> (b.getArrayOfReadPointers()), 2, 0, frames); };
                EXPECT_TRUE (identical (first (afterSilence, noteLength), first (reference, noteLength)))
                    << where() << ": the note itself changed";
                // The hold is 100 ms at every factor: nothing fades before it has passed.
                EXPECT_TRUE (identical (first (afterSilence, noteLength + 4800), first (reference, noteLength + 4800)))
                    << where() << ": the first 100 ms of silence changed";
                EXPECT_EQ (peak (afterSilence, length - checked), 0.0f) << where() << ": no silence at the end";
                EXPECT_LE (largestStep (afterSilence, noteLength, length),
                           largestStep (reference, noteLength, length) * 1.05f + 1.0e-6f)
                    << where() << ": a click";
                droning += peak (reference, length - checked) > 0.01f;

                const auto [afterNoise, noiseReference] = renderBoth (mode, stages, amount, quiet);
                EXPECT_TRUE (identical (afterNoise, noiseReference)) << where() << ": quiet noise changed";
            }
    EXPECT_GT (droning, 0) << "the fixture never showed a tone that keeps going";
}

// Only unbroken silence counts towards the hold: a steady tone with exact zeros in it (a 1 kHz sine
// in 16 bits at 48 kHz crosses zero exactly every 24 frames, 2.4 s of them more zeros than the hold
// has frames) is the reference's to the bit, at every factor.
TEST (ChainReference, ZerosWithinSoundNeverAddUpToTheSilenceGatesHold)
{
    const int length = 3 * 48000;
    auto tone = sine (2, length, 1000.0, 48000.0, 0.5f, 0.0);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            tone.setSample (c, i, std::round (tone.getSample (c, i) * 32768.0f) / 32768.0f);
    int zeros = 0;
    for (int i = 0; i < length; ++i)
        zeros += tone.getSample (0, i) == 0.0f && tone.getSample (1, i) == 0.0f;
    ASSERT_GT (zeros, 4800) << "the fixture's zeros are fewer than the hold's frames at 1x";

    for (int stages = 0; stages <= 5; ++stages)
        for (int mode = 1; mode <= 3; ++mode)
        {
            const auto [output, reference] = renderBoth (mode, stages, 0.9f, tone);
            EXPECT_TRUE (identical (output, reference)) << (1 << stages) << "x, mode " << mode << ": the tone changed";
        }
}
