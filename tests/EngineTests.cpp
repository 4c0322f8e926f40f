/*
 * Checks the audio engine from its coefficients up to whole blocks. PreCalculate turns the
 * parameters and the host rate into gains and filter coefficients, and ProcessPerSample carries
 * one stereo frame through them, keeping filter memories, delay line and last output between
 * calls. Tests that feed single frames therefore set their parameters, call PreCalculate, and then
 * run the frames, while tests that go through process leave that preparation to the block.
 * Expected values are worked out by hand or by a plain second version of the formula, and exact
 * comparisons depend on the same order of float operations.
 */
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <complex>
#include <functional>

namespace
{
TEST (PreCalculate, DefaultsAt48kHz)
{
    TestProcessor t (48000.0);
    t->PreCalculate();

    EXPECT_EQ (t->modeNumber.load(), 4);
    EXPECT_EQ (t->oversamplingFactor, 1);
    EXPECT_NEAR (t->inputGain, 0.99432f, 1e-5f);
    // The control is cubed and scaled: 0.68 cubed is 0.314432, times 3.162278 gives 0.99432.
    EXPECT_FLOAT_EQ (t->inputGain, std::pow (0.68f, 3.0f) * 3.162278f);
    // The default amount of 0.33 cubed; the delay depth uses the same number.
    EXPECT_NEAR (t->amountCubed, 0.035937f, 1e-6f);
    EXPECT_EQ (t->delayDepth, t->amountCubed);
    // (3 - 0.5 - 0.33) / 5 = 0.434, from the default tweak and amount.
    EXPECT_NEAR (t->cannonLevel, 0.434f, 1e-6f);
    // The high parameter to the eighth power plus 0.0002, with high at its default of 1.
    EXPECT_FLOAT_EQ (t->slewStep, 1.0002f);
    EXPECT_EQ (t->highCutFilter->h, 1.0f);
    EXPECT_EQ (t->highCutFilter->complement, 0.0f);
    EXPECT_EQ (t->delayScale, 1024.0f);
    // 1 - 441 / 48000, so the leak per sample shrinks as the rate grows and the decay in time
    // stays about the same.
    EXPECT_NEAR (t->leakFactor, 0.9908125f, 1e-7f);
    EXPECT_EQ (t->rememberedSampleRate.load(), 48000.0);

    // 20 Hz low cut and 30 Hz DC blocker: bilinear transform of s / (s + w) at 2 x 48000
    const auto expectHighPass = [] (const FirstOrderHighPass& f, float w)
    {
        // For the DC blocker, w is 188.49557, so b0 = 96000 / 96188.5, about 0.99804, and a1 =
        // 95811.5 / 96188.5, about 0.99608. The comparisons are exact, so the engine has to
        // multiply by the same reciprocal k instead of dividing twice.
        const float k = 1.0f / (96000.0f + w);
        EXPECT_EQ (f.b0, 96000.0f * k);
        EXPECT_EQ (f.b1, -f.b0);
        EXPECT_EQ (f.a1, (96000.0f - w) * k);
    };
    expectHighPass (*t->lowCutLeft, std::exp (2.9957323f) * 6.283186f);
    expectHighPass (*t->dcBlockerRight, 188.49557f);

    // 7.5 dB peak at 10 Hz: A = 10^(7.5 / 40)
    const auto& c = *t->cannonPreFilter;
    // In this peaking form b0 is 1 + alpha * A and a0 is 1 + alpha / A, so the quotient of the two
    // excesses is A squared and alpha drops out. The 7.5 dB come from the default tweak: 0.5
    // squared times 30.
    const double a = std::sqrt ((c.b0 - 1.0) / (c.a0 - 1.0));
    EXPECT_NEAR (a, 1.5399, 1e-4);
    EXPECT_EQ (c.b1, c.a1);
    EXPECT_NEAR (c.b1, -2.0 * std::cos (juce::MathConstants<double>::twoPi * 10.0 / 48000.0), 1e-12);
}

TEST (PreCalculate, SampleRateAndFactorRules)
{
    struct Case
    {
        double hostRate;
        float quality;
        int mode;
        int factor;
        float delayScale;
        float leak;
    };
    // The factor is 2 to the power of quality times 5, so 0.6 gives 8, and mode 13 caps it at 2
    // but still allows 1. The delay scale is 1024 samples per 48000 Hz of processing rate: 44100
    // gives 940.8, and 48000 at 8x gives 8192. A host rate of 500 is treated like no rate at all:
    // 96000 takes its place, and 2x makes that 192000.
    const Case cases[] = {
        { 44100.0, 0.0f, 4, 1, 940.8f, 0.99f },
        { 0.0, 0.0f, 4, 1, 2048.0f, (float) (1.0 - 441.0 / 96000.0) }, // no rate yet: 96000
        { 500.0, 0.2f, 4, 2, 4096.0f, (float) (1.0 - 441.0 / 192000.0) },
        { 48000.0, 0.6f, 4, 8, 8192.0f, (float) (1.0 - 441.0 / 384000.0) },
        { 48000.0, 0.6f, 13, 2, 2048.0f, (float) (1.0 - 441.0 / 96000.0) },
        { 48000.0, 1.0f, 4, 32, 32768.0f, (float) (1.0 - 441.0 / 1536000.0) },
        { 48000.0, 1.0f, 13, 2, 2048.0f, (float) (1.0 - 441.0 / 96000.0) },
        { 48000.0, 0.0f, 13, 1, 1024.0f, (float) (1.0 - 441.0 / 48000.0) },
    };
    for (const auto& c : cases)
    {
        TestProcessor t (c.hostRate);
        t.mode (c.mode).set ("quality", c.quality);
        t->PreCalculate();
        EXPECT_EQ (t->oversamplingFactor, c.factor) << c.hostRate << " " << c.quality << " " << c.mode;
        EXPECT_FLOAT_EQ (t->delayScale, c.delayScale) << c.hostRate;
        EXPECT_FLOAT_EQ (t->leakFactor, c.leak) << c.hostRate;
    }
}

TEST (PreCalculate, ModeNumbersAndHighCut)
{
    TestProcessor t (44100.0);
    // The mode number is the parameter times 19, plus 1, so the range 0 to 1 gives 1 to 20,
    // including the numbers above 14 that the editor's dial cannot reach.
    const std::pair<float, int> modes[] = { { 0.0f, 1 }, { 13.0f / 19.0f, 14 }, { 14.0f / 19.0f, 15 }, { 1.0f, 20 } };
    for (const auto& [value, number] : modes)
    {
        t.set ("mode", value);
        t->PreCalculate();
        EXPECT_EQ (t->modeNumber.load(), number);
    }

    // f_high >= 11025 Hz makes the high cut transparent at 44100 Hz
    t.set ("high", 0.872f);
    t->PreCalculate();
    // The cutoff is 200 Hz times 100 to the power of the parameter, so 0.872 gives about 11090 Hz.
    // The coefficient 4 * f / rate would then exceed 1, and it is held at 1, where the filter
    // passes its input unchanged.
    EXPECT_EQ (t->highCutFilter->h, 1.0f);
    t.set ("high", 0.5f);
    t->PreCalculate();
    // At 0.5 the cutoff is 2000 Hz, so h is 8000 / 44100, about 0.181. The complement has to add
    // up to 1 with h, or the filter would change the level of low frequencies.
    EXPECT_FLOAT_EQ (t->highCutFilter->h, 4.0f * std::exp (0.5f * 4.60517f + 5.2983174f) / 44100.0f);
    EXPECT_FLOAT_EQ (t->highCutFilter->complement, 1.0f - t->highCutFilter->h);
}

/** The gain of a first-order high pass for a sine at this frequency, measured once it has settled. */
double measuredGain (FirstOrderHighPass filter, double frequency, double rate)
{
    // One second of sine. The filter was passed by value, so running it here leaves the
    // processor's own filter memory untouched.
    const auto input = sine (1, (int) rate, frequency, rate, 1.0f);
    float in = 0.0f, out = 0.0f;
    for (int i = 0; i < input.getNumSamples(); ++i)
    {
        const float x = input.getSample (0, i);
        const float y = filter.process (x);
        // The first half second is left for the start-up transient to fade; the gain is the ratio
        // of the peaks in the second half.
        if (i >= input.getNumSamples() / 2)
        {
            in = std::max (in, std::abs (x));
            out = std::max (out, std::abs (y));
        }
    }
    return (double) out / (double) in;
}

TEST (PreCalculate, TheLowCutCornerSpansTwentyHertzToTwoKilohertz)
{
    // At its corner a first-order high pass passes 1/sqrt(2) of a sine.
    const std::pair<float, double> corners[] = { { 0.0f, 20.0 }, { 0.5f, 200.0 }, { 1.0f, 2000.0 } };
    // The corner is 20 Hz times 100 to the power of the parameter, so the middle of the dial is
    // the geometric mean, 200 Hz.
    for (const auto& [value, hertz] : corners)
    {
        TestProcessor t (48000.0);
        t.set ("low", value);
        t->PreCalculate();
        EXPECT_NEAR (measuredGain (*t->lowCutLeft, hertz, 48000.0), std::sqrt (0.5), 0.005) << hertz;
        // Four times above the corner the ideal gain is 4 / sqrt(17), about 0.970, which rules out
        // a filter that is merely quieter everywhere.
        EXPECT_GT (measuredGain (*t->lowCutLeft, hertz * 4.0, 48000.0), 0.96) << hertz;
    }
}

// The low cut, the DC blocker and the high cut run at the processing rate, the host rate times
// the factor: their coefficients follow that rate, and their corners stay where they are heard.
TEST (PreCalculate, TheFiltersAreDesignedForTheProcessingRate)
{
    struct Row
    {
        double hostRate;
        float quality;
        int mode, factor;
    };
    // The rows cover all six factors, and the last asks for 32x in mode 13, where the cap leaves
    // 2x.
    const Row rows[] = { { 48000.0, 0.0f, 4, 1 }, { 48000.0, 0.2f, 4, 2 },  { 48000.0, 0.4f, 4, 4 },
                         { 44100.0, 0.6f, 4, 8 }, { 48000.0, 0.8f, 4, 16 }, { 48000.0, 1.0f, 4, 32 },
                         { 96000.0, 1.0f, 13, 2 } };
    const float vLow = 0.3f, vHigh = 0.5f;
    const float lowCutHz = std::exp (vLow * 4.6051702f + 2.9957323f); // about 79.6 Hz
    const float highCutHz = std::exp (vHigh * 4.60517f + 5.2983174f); // 2 kHz

    for (const auto& row : rows)
    {
        TestProcessor t (row.hostRate);
        t.mode (row.mode).set ("quality", row.quality).set ("low", vLow).set ("high", vHigh);
        t->PreCalculate();
        // The expected coefficients below are computed from this factor, so a wrong one ends the
        // test here instead of causing a string of misleading failures.
        ASSERT_EQ (t->oversamplingFactor, row.factor);

        const double rate = row.hostRate * row.factor;
        // Kept in float and doubled by addition, so that the exact comparisons below see the same
        // rounding as the engine.
        const float u = (float) rate, twiceRate = u + u;
        const auto expectHighPass = [&] (const FirstOrderHighPass& f, float w, const char* name)
        {
            const float k = 1.0f / (twiceRate + w);
            EXPECT_EQ (f.b0, twiceRate * k) << name << " at " << rate << " Hz";
            EXPECT_EQ (f.b1, -f.b0) << name << " at " << rate << " Hz";
            EXPECT_EQ (f.a1, (twiceRate - w) * k) << name << " at " << rate << " Hz";
        };
        expectHighPass (*t->dcBlockerLeft, 188.49557f, "DC blocker");
        expectHighPass (*t->dcBlockerRight, 188.49557f, "DC blocker");
        expectHighPass (*t->lowCutLeft, lowCutHz * 6.283186f, "low cut");
        expectHighPass (*t->lowCutRight, lowCutHz * 6.283186f, "low cut");
        // At 48000 Hz this is 8000 / 48000, about 0.167. At 32x it falls to about 0.0052, which
        // keeps the cutoff at the same 2 kHz.
        EXPECT_EQ (t->highCutFilter->h, 4.0f * highCutHz / u) << rate;

        // At their corners, measured at the processing rate, they pass 1/sqrt(2) of a sine.
        EXPECT_NEAR (measuredGain (*t->lowCutLeft, lowCutHz, rate), std::sqrt (0.5), 0.005) << rate;
        EXPECT_NEAR (measuredGain (*t->dcBlockerLeft, 30.0, rate), std::sqrt (0.5), 0.005) << rate;
    }
}

TEST (PreCalculate, CannonBoostAndLevelFollowTheTweak)
{
    // The peaking filter's gain at 10 Hz is (tweak^2 x 30) dB; the level is (3 - tweak - amount) / 5.
    struct Case
    {
        float tweak, amount;
        double boostDb;
        float level;
    };
    // The second row by hand: 0.25 squared times 30 is 1.875 dB, and (3 - 0.25 - 0.5) / 5 is 0.45.
    // With a tweak of 0 the filter has to be flat, with numerator and denominator equal.
    const Case cases[] = {
        { 0.0f, 0.0f, 0.0, 0.6f },
        { 0.25f, 0.5f, 1.875, 0.45f },
        { 0.5f, 0.33f, 7.5, 0.434f },
        { 1.0f, 0.0f, 30.0, 0.4f },
    };
    for (const auto& c : cases)
    {
        TestProcessor t (48000.0);
        t.set ("tweak", c.tweak).set ("amount", c.amount);
        t->PreCalculate();
        const auto& f = *t->cannonPreFilter;
        const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * 10.0 / 48000.0); // z^-1 at 10 Hz
        // Evaluates the transfer function on the unit circle. The coefficients are not divided by
        // a0, so a0 has to stand in the denominator.
        const double gain = std::abs ((f.b0 + f.b1 * z + f.b2 * z * z) / (f.a0 + f.a1 * z + f.a2 * z * z));
        EXPECT_NEAR (20.0 * std::log10 (gain), c.boostDb, 1e-6) << c.tweak;
        EXPECT_NEAR (t->cannonLevel, c.level, 1e-6f) << c.tweak << " " << c.amount;
    }
}

TEST (PreCalculate, LeavesFilterMemoriesAlone)
{
    TestProcessor t (48000.0);
    t->PreCalculate();
    // Runs enough frames to leave non-zero values in the filter memories, since a reset would go
    // unnoticed if they were still zero.
    for (int i = 0; i < 100; ++i)
        t->ProcessPerSample ({ 0.3f, -0.2f });
    // A copy of the whole filter, taken before the coefficients change. Clearing the memories on a
    // parameter change would put a jump into the sound.
    const auto before = *t->lowCutLeft;
    t.set ("low", 0.8f);
    t->PreCalculate();
    EXPECT_EQ (t->lowCutLeft->previousInput, before.previousInput);
    EXPECT_EQ (t->lowCutLeft->previousOutput, before.previousOutput);
    // Shows that the second PreCalculate really redesigned the filter; otherwise the two checks
    // above would prove nothing.
    EXPECT_NE (t->lowCutLeft->b0, before.b0);
}

//==============================================================================
/** The shared chain written out plainly: gain, 20 Hz low cut, and for the unshaped modes
    nothing else (the high cut is transparent at these settings). */
TEST (SignalChain, UnshapedModesAreGainAndLowCut)
{
    for (int mode = 15; mode <= 20; ++mode)
    {
        TestProcessor t (44100.0);
        t.mode (mode).set ("inputgain", 1.0f);
        t->PreCalculate();
        // Noise of amplitude 12 times the full input gain of 3.162278 reaches about 38, so some
        // samples run into the limit of 30. The mode number doubles as the random seed.
        const auto input = noise (2, 2000, 12.0f, mode);

        const float g = t->inputGain;
        const float b0 = t->lowCutLeft->b0, b1 = t->lowCutLeft->b1, a1 = t->lowCutLeft->a1;
        float xPrev[2] = {}, yPrev[2] = {};
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const auto out = t->ProcessPerSample ({ input.getSample (0, i), input.getSample (1, i) });
            const float got[2] = { out.left, out.right };
            for (int c = 0; c < 2; ++c)
            {
                const float x = g * input.getSample (c, i);
                // Has to be added in this order, because float sums depend on grouping and the
                // result is compared exactly.
                const float y = (b0 * x + b1 * xPrev[c]) + a1 * yPrev[c];
                xPrev[c] = x;
                yPrev[c] = y;
                // The limit applies to the output alone. The reference keeps the unlimited y as
                // its filter memory, so an engine that fed the limited value back would drift away
                // from it after the first clipped sample.
                ASSERT_EQ (got[c], juce::jlimit (-30.0f, 30.0f, y)) << "mode " << mode << " sample " << i;
            }
        }
    }
}

TEST (SignalChain, ModeZeroReturnsTheInputUntouched)
{
    // Without a PreCalculate the mode number is still 0. The frame then passes without gain, and
    // lastOutput is not written either.
    TestProcessor t;
    const auto out = t->ProcessPerSample ({ 0.7f, -3.5f });
    EXPECT_EQ (out.left, 0.7f);
    EXPECT_EQ (out.right, -3.5f);
    EXPECT_EQ (t->lastOutput.left, 0.0f);
}

// Feeds the input frame by frame at the current settings and returns the largest magnitude on
// either channel. It does not call PreCalculate, so the caller has to do that first; the output
// buffer is resized to fit.
float runMode (TestProcessor& t, const juce::AudioBuffer<float>& in, juce::AudioBuffer<float>& out)
{
    float peak = 0.0f;
    out.setSize (2, in.getNumSamples());
    for (int i = 0; i < in.getNumSamples(); ++i)
    {
        const auto o = t->ProcessPerSample ({ in.getSample (0, i), in.getSample (1, i) });
        out.setSample (0, i, o.left);
        out.setSample (1, i, o.right);
        peak = std::max ({ peak, std::abs (o.left), std::abs (o.right) });
    }
    return peak;
}

/** One frame through a mode's shaper alone: the gain, the filters and the mode's output gain around
    it are made transparent, so the frame's output is the shaper's. */
struct ShaperRow
{
    int mode;
    // The value y is fed in as the frame. The other three are planted in lastOutput, shaperState
    // and history before the frame runs, because several shapers work on the difference from an
    // earlier value.
    float amount, y, previousOutput, shaperState, history;
    double expected;
    const char* meaning;
};

TEST (Modes, ShapersGiveTheirHandWorkedValues)
{
    const double pi = juce::MathConstants<double>::pi;
    // The first row in full: the step from 0.25 to 0.5 is 0.25, its root is 0.5, half the amount
    // is 0.25, and 0.25 * 0.5 plus the state of 0.1 gives 0.225. In the mode 10 row, 25 * pi / 150
    // is pi / 6, whose sine is 0.5. In the last row, 20 * 4 = 80 is held at pi / 2, so the result
    // is twice 1.
    const ShaperRow rows[] = {
        { 1, 0.5f, 0.5f, 0.25f, 0.1f, 0.0f, 0.225, "half the amount times the root of the step, plus the state" },
        { 1, 1.0f, 0.0f, 0.25f, 0.0f, 0.0f, -0.25, "a falling step roots with its sign" },
        { 2, 0.5f, 1.0f / 16, 1.0f / 24, 0.1f, 0.0f, 0.35,
          "a step of 1/48 is a quarter turn: half the amount, plus the state" },
        { 3, 1.0f, (float) (1.0 / (12.0 * pi)), 0.0f, 0.0f, 0.0f, 0.15 * pi / 4.0, "arc tangent of 1, times 0.15" },
        { 5, 0.5f, 0.25f, 0.0f, 0.0f, 0.0f, 0.375, "half the root plus half the input" },
        { 5, 0.5f, -0.25f, 0.0f, 0.0f, 0.0f, -0.375, "the same, mirrored" },
        { 9, 1.0f, 0.5f, 0.0f, 0.0f, 0.5f + 1.0f / 2048, (pi / 4.0 / 11.0) * (1.0 - 441.0 / 48000.0) * 0.05,
          "arc tangent of 1 scaled by 1/11, leaked, times 0.06 / 1.2" },
        { 10, 0.5f, (float) (pi / 150.0), 0.0f, 0.0f, 0.0f, 0.5, "sine of 25 y: a twelfth of a turn" },
        { 14, 1.0f, (float) std::sqrt (pi / 120.0), 0.0f, 0.0f, 0.0f, 1.0, "twice the sine of 20 y^2: twice a half" },
        { 14, 1.0f, 2.0f, 0.0f, 0.0f, 0.0f, 2.0, "held at a quarter turn: twice one" },
    };
    for (const auto& row : rows)
    {
        TestProcessor t (48000.0);
        t.mode (row.mode).set ("amount", row.amount);
        t->PreCalculate();
        // These overrides have to follow PreCalculate, which would write the gain and the
        // coefficients anew.
        t->inputGain = 1.0f;
        // A b0 of 1 with the other coefficients and both memories at 0 makes the output equal the
        // input, starting with the first frame.
        for (auto* f : { t->lowCutLeft.get(), t->lowCutRight.get(), t->dcBlockerLeft.get(), t->dcBlockerRight.get() })
            *f = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
        t->highCutFilter->h = 1.0f;
        t->highCutFilter->complement = 0.0f;
        t->modeGain[(size_t) row.mode] = 1.0f;
        t->lastOutput = { row.previousOutput, row.previousOutput };
        t->shaperState = { row.shaperState, row.shaperState };
        t->history = { row.history, row.history };

        // One frame is enough, and a second would no longer match, because the frame itself
        // changes the planted state. Both channels start alike, so they also have to end alike.
        const auto out = t->ProcessPerSample ({ row.y, row.y });
        EXPECT_NEAR (out.left, row.expected, 1e-6) << "mode " << row.mode << ": " << row.meaning;
        EXPECT_EQ (out.left, out.right);
    }
}

TEST (Modes, ShatterReadsTheLineAsFarBackAsTheStepsSay)
{
    // With the amount at 0.5 the depth is 1/8: a step of 1/256 on both channels together gives a
    // length of (1 + 1/2048) x 1024 = 1024.5, a delay of 1023.5 samples. On a line holding a ramp
    // (sample k holds k / 32768) that reads halfway between the samples 1023 and 1024 behind.
    TestProcessor t (48000.0);
    t.mode (12).set ("amount", 0.5f);
    t->PreCalculate();
    t->inputGain = 1.0f;
    *t->lowCutLeft = *t->lowCutRight = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    *t->dcBlockerLeft = *t->dcBlockerRight = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    t->highCutFilter->h = 1.0f;
    t->highCutFilter->complement = 0.0f;
    t->modeGain[12] = 1.0f;
    // The ramp makes each stored value tell its own position, so the output shows directly where
    // the line was read, fractions included.
    for (size_t k = 0; k < t->delayLeft.size(); ++k)
        t->delayLeft[k] = t->delayRight[k] = (float) k / 32768.0f;
    // With the write position at 0, reading 1023.5 samples back wraps round the end of the line to
    // position 31744.5, halfway between two stored samples.
    t->delayWriteIndex = 0;
    t->lastOutput = { 0.0f, 0.0f };

    const auto out = t->ProcessPerSample ({ 1.0f / 512, 1.0f / 512 });
    EXPECT_FLOAT_EQ (out.left, (32768.0f - 1023.5f) / 32768.0f);
}

TEST (Modes, AmountZeroSilencesTheDriveModes)
{
    // In these modes the amount scales the shaped signal, so at 0 the output has to be exactly
    // zero on both channels, not just very quiet.
    for (int mode : { 4, 6, 7, 10, 13, 14 })
    {
        TestProcessor t (48000.0);
        t.mode (mode).set ("amount", 0.0f);
        t->PreCalculate();
        juce::AudioBuffer<float> out;
        EXPECT_EQ (runMode (t, sine (2, 4800, 440.0, 48000.0, 0.9f, 0.3), out), 0.0f) << "mode " << mode;
    }
}

TEST (Modes, AmountZeroMakesTheDelayModesAPlainDelay)
{
    for (int mode : { 11, 12 })
    {
        TestProcessor t (48000.0);
        t.mode (mode).set ("amount", 0.0f).set ("low", 0.0f);
        t->PreCalculate();
        // A zero amount leaves the delay length unmodulated, so the pulse at sample 10 has to
        // appear at 10 + 1023 = 1033.
        const int delay = (int) t->delayScale - 1; // 1023 samples at 48 kHz
        juce::AudioBuffer<float> in (2, 3000), out;
        in.clear();
        in.setSample (0, 10, 1.0f);
        in.setSample (1, 10, -1.0f);
        runMode (t, in, out);

        int peakAt = 0;
        for (int i = 1; i < out.getNumSamples(); ++i)
            if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, peakAt)))
                peakAt = i;
        // The strict comparison above keeps the earliest of equal peaks. The low cut adds just a
        // small tail behind the pulse, so the pulse itself stays the largest sample.
        EXPECT_EQ (peakAt, 10 + delay) << "mode " << mode;
        // The sample before the pulse has to be exactly zero: a whole-number delay must not smear
        // the pulse forward through interpolation.
        EXPECT_EQ (out.getSample (0, 10 + delay - 1), 0.0f);
    }
}

TEST (Modes, ScarredInvertsAndLimits)
{
    // A large positive drive gives -0.6, a large negative one 0.6, times the mode gain of 2.
    const std::pair<float, float> cases[] = { { 5.0f, -1.2f }, { -5.0f, 1.2f }, { 0.0f, 0.0f } };
    for (const auto& [input, expected] : cases)
    {
        // A new processor for each input means the first frame meets empty filter memories, so the
        // result does not depend on the order of the cases.
        TestProcessor t (48000.0);
        t.mode (7).set ("amount", 1.0f).set ("inputgain", 1.0f);
        t->PreCalculate();
        EXPECT_FLOAT_EQ (t->ProcessPerSample ({ input, input }).left, expected) << input;
    }
}

TEST (Modes, BruisesSlewsAtTheHighParameterRate)
{
    // One step per sample of high^8 + 0.0002 towards the shaped target, which lies far below.
    const std::pair<float, float> steps[] = { { 0.0f, 0.0002f }, { 0.5f, 0.00410625f } };
    // With high at 0.5 the eighth power is 0.00390625, and adding 0.0002 gives 0.00410625. At 0
    // the small constant remains, so the output keeps moving.
    for (const auto& [high, step] : steps)
    {
        TestProcessor t (48000.0);
        t.mode (8).set ("amount", 1.0f).set ("high", high).set ("inputgain", 1.0f);
        t->PreCalculate();
        float previous = 0.0f;
        float maxStep = 0.0f;
        for (int i = 0; i < 20; ++i)
        {
            const float out = t->ProcessPerSample ({ 1.0f, 1.0f }).left;
            maxStep = std::max (maxStep, std::abs (out - previous));
            previous = out;
        }
        EXPECT_NEAR (maxStep, step, 1e-7f) << high;
        // After 20 frames at 0.00410625 the output stands at about -0.0821. Checking the position
        // as well as the largest step shows that each frame moved by the full step in the same
        // direction.
        EXPECT_NEAR (previous, -20.0f * step, 1e-5f) << high; // still travelling, one step a sample
    }
}

TEST (Modes, RectifyingModesComeOutWithoutOffset)
{
    for (int mode : { 6, 14 })
    {
        TestProcessor t (48000.0);
        t.mode (mode).set ("amount", 1.0f);
        t->PreCalculate();
        juce::AudioBuffer<float> out;
        // Two seconds of sine; the first lets the DC blocker settle.
        runMode (t, sine (2, 96000, 220.0, 48000.0, 0.1f, 0.3), out);
        double mean = 0.0, energy = 0.0;
        // The second second holds exactly 220 cycles, so the tone and its harmonics average out
        // and the mean shows just the offset that rectifying would leave.
        for (int i = 48000; i < 96000; ++i)
        {
            mean += out.getSample (0, i);
            energy += out.getSample (0, i) * out.getSample (0, i);
        }
        mean /= 48000.0;
        EXPECT_LT (std::abs (mean), 1e-3) << "mode " << mode;
        EXPECT_GT (energy / 48000.0, 1e-4) << "mode " << mode; // and there is a signal
    }
}

// Every mode at every factor, through the block frame, after a loud passage at a high amount:
// digital silence in ends in silence out within a second (below -120 dBFS; where the feedback of
// modes 1 to 3 would keep a tone up on its own, the chain ends it).
TEST (Modes, SilenceInDecaysToSilenceOut)
{
    // 2400 samples are 50 ms of noise, followed by one second of silence, of which the last 100 ms
    // are checked.
    const int noteLength = 2400, length = 2400 + 48000, checked = 4800;
    auto input = noise (2, length, 1.0f, 3);
    for (int c = 0; c < 2; ++c)
        input.clear (c, noteLength, length - noteLength);
    // Stage n sets quality to n / 5 and so asks for a factor of 2 to the power n, from 1x to 32x.
    for (int stages = 0; stages <= 5; ++stages)
        for (int mode = 1; mode <= 20; ++mode)
        {
            TestProcessor t (48000.0);
            t.mode (mode).set ("amount", 0.8f).set ("quality", (float) stages / 5.0f);
            // The block is processed in place, so each combination works on its own copy of the
            // input.
            auto output = input;
            t.process (output, 512);
            EXPECT_LT (peak (output, length - checked), 1.0e-6f) << (1 << stages) << "x, mode " << mode;
        }
}

TEST (Modes, OutputStaysWithinLimitsAndFiniteForExtremeInput)
{
    for (int mode = 1; mode <= 20; ++mode)
    {
        TestProcessor t (44100.0);
        t.mode (mode).set ("amount", 1.0f).set ("inputgain", 1.0f).set ("tweak", 1.0f).set ("high", 0.0f);
        t->PreCalculate();
        juce::AudioBuffer<float> out;
        // Amplitude 20 times the full input gain of 3.162278 is about 63, roughly twice the output
        // limit of 30.
        auto in = noise (2, 20000, 20.0f, mode);
        runMode (t, in, out);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float x = out.getSample (c, i);
                // Tests for finite values as well as range, and stops at the first bad sample,
                // since one would probably be followed by thousands.
                ASSERT_TRUE (std::isfinite (x) && std::abs (x) <= 30.0f) << "mode " << mode << " " << x;
            }
    }
}

TEST (Modes, CannonStaysStableAtHighProcessingRates)
{
    // 176.4 and 192 kHz at 2x: in single precision the 10 Hz filters would blow up or stick.
    for (double rate : { 176400.0, 192000.0, 384000.0 })
    {
        TestProcessor t (rate);
        // The tweak at 1 asks for the largest boost, 30 dB, and a quality of 0.2 doubles the rate,
        // so the highest case runs its filters at 768000 Hz.
        t.mode (13).set ("tweak", 1.0f).set ("amount", 0.6f).set ("quality", 0.2f);
        auto loud = sine (2, (int) rate * 2, 55.0, rate, 0.8f, 0.3);
        t.process (loud, 512);
        // Two seconds of loud tone are followed by eight seconds of silence without a reset, so
        // what is left at the very end is the filters' own remaining state.
        juce::AudioBuffer<float> quiet (2, (int) rate * 8);
        quiet.clear();
        t.process (quiet, 512);
        float tail = 0.0f;
        for (int i = quiet.getNumSamples() - 4800; i < quiet.getNumSamples(); ++i)
        {
            ASSERT_TRUE (std::isfinite (quiet.getSample (0, i)));
            tail = std::max (tail, std::abs (quiet.getSample (0, i)));
        }
        EXPECT_LT (tail, 1e-3f) << rate;
    }
}

// A host writes parameters without asking for a refresh, and changes the rate by preparing
// again: each change reaches the coefficients in the very next block.
TEST (Automation, EveryParameterAndTheRateAreHeardInTheNextBlock)
{
    // A change to make, and one engine value that has to differ once the next block has run.
    struct Case
    {
        const char* name;
        std::function<void (TestProcessor&)> change;
        std::function<double (TestProcessor&)> observe;
    };
    // Calls setValue through the base class, which changes the parameter without notifying
    // listeners, so the engine has to notice the new value by itself. The returned function
    // captures the id and the value by copy.
    const auto setByHost = [] (const char* id, float value)
    {
        return [id, value] (TestProcessor& t)
        { static_cast<juce::AudioProcessorParameter&> (t.parameter (id)).setValue (value); };
    };
    // Each observed value depends on the parameter that its row changes: raising the tweak from
    // 0.5 to 0.9, for example, lowers the cannon level from 0.434 to 0.354, and 96000 Hz doubles
    // the delay scale from 1024 to 2048.
    const Case cases[] = {
        { "inputgain", setByHost ("inputgain", 0.3f), [] (TestProcessor& t) { return (double) t->inputGain; } },
        { "amount", setByHost ("amount", 0.9f), [] (TestProcessor& t) { return (double) t->amountValue; } },
        { "mode", setByHost ("mode", modeValue (10)), [] (TestProcessor& t) { return (double) t->modeNumber.load(); } },
        { "low", setByHost ("low", 0.5f), [] (TestProcessor& t) { return (double) t->lowCutLeft->b0; } },
        { "tweak", setByHost ("tweak", 0.9f), [] (TestProcessor& t) { return (double) t->cannonLevel; } },
        { "high", setByHost ("high", 0.5f), [] (TestProcessor& t) { return (double) t->highCutFilter->h; } },
        { "quality", setByHost ("quality", 0.6f), [] (TestProcessor& t) { return (double) t->oversamplingFactor; } },
        { "rate", [] (TestProcessor& t) { t->setRateAndBufferSizeDetails (96000.0, 512); },
          [] (TestProcessor& t) { return (double) t->delayScale; } },
    };
    for (const auto& c : cases)
    {
        TestProcessor t (48000.0);
        auto first = sine (2, 512, 440.0, 48000.0, 0.5f, 0.3);
        // The signal is 512 samples long, the same as the block size, so each call is a single
        // block. The first one settles the coefficients at the defaults before the reference value
        // is read.
        t.process (first, 512);
        const double before = c.observe (t);

        c.change (t);
        auto second = sine (2, 512, 440.0, 48000.0, 0.5f, 0.3);
        t.process (second, 512);
        EXPECT_NE (c.observe (t), before) << c.name;
    }
}

TEST (Automation, AnInstanceRecoversFromNonFiniteInput)
{
    for (bool mono : { false, true })
        for (int stages : { 0, 1, 3, 5 })
            for (int mode = 1; mode <= 20; ++mode)
            {
                // In stereo the positive infinity goes into the right channel and the other bad
                // samples into the left; in mono, channels - 1 is 0 and all three share the one
                // channel.
                const int channels = mono ? 1 : 2;
                TestProcessor t (48000.0, mono);
                t.mode (mode).set ("amount", 0.5f).set ("quality", (float) stages / 5.0f);
                // Two blocks of 512: the NaN falls in the first and both infinities in the second,
                // so the last block before the clean signal is still a bad one.
                auto bad = noise (channels, 1024, 1.0f, mode);
                bad.setSample (0, 100, NAN);
                bad.setSample (channels - 1, 600, INFINITY);
                bad.setSample (0, 900, -INFINITY);
                t.process (bad, 512);
                auto good = sine (channels, 2400, 440.0, 48000.0, 0.5f, 0.3);
                t.process (good, 512);
                // The clean signal has to be finite from its first sample, with no new preparation
                // in between. One NaN left in a filter memory or the delay line would feed back
                // and show up here.
                ASSERT_TRUE (allFinite (good))
                    << "mode " << mode << ", " << (1 << stages) << "x" << (mono ? ", mono" : ", stereo");
            }
}
} // namespace

namespace
{
TEST (Identity, AnswersTheFrameworkQuestions)
{
    MainAudioProcessor p;
    EXPECT_EQ (p.getName(), "BraKMOR Vesk Distortion");
    EXPECT_FALSE (p.acceptsMidi() || p.producesMidi() || p.isMidiEffect());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    p.setCurrentProgram (0);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getProgramName (0), "");

    using Set = juce::AudioChannelSet;
    // An accepted layout has the same mono or stereo set on both sides. Matching alone is not
    // enough, as the disabled and 5.1 pairs show, and neither is a mix of mono and stereo.
    const std::tuple<Set, Set, bool> layouts[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };
    for (const auto& [in, out, accepted] : layouts)
    {
        // Built with exactly one input and one output bus, so the answer depends on the channel
        // sets alone.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), accepted)
            << in.getDescription() << " -> " << out.getDescription();
    }
}
} // namespace
