#include "TestProcessor.h"

#include <gtest/gtest.h>

namespace
{
TEST (PreCalculate, DefaultsAt48kHz)
{
    TestProcessor t (48000.0);
    t->PreCalculate();

    EXPECT_EQ (t->modeNumber.load(), 4);
    EXPECT_EQ (t->oversamplingFactor, 1);
    EXPECT_NEAR (t->inputGain, 0.99432f, 1e-5f);
    EXPECT_FLOAT_EQ (t->inputGain, std::pow (0.68f, 3.0f) * 3.162278f);
    EXPECT_NEAR (t->amountCubed, 0.035937f, 1e-6f);
    EXPECT_EQ (t->delayDepth, t->amountCubed);
    EXPECT_NEAR (t->cannonLevel, 0.434f, 1e-6f);
    EXPECT_FLOAT_EQ (t->slewStep, 1.0002f);
    EXPECT_EQ (t->highCutFilter->h, 1.0f);
    EXPECT_EQ (t->highCutFilter->complement, 0.0f);
    EXPECT_EQ (t->delayScale, 1024.0f);
    EXPECT_NEAR (t->leakFactor, 0.9908125f, 1e-7f);
    EXPECT_EQ (t->rememberedSampleRate.load(), 48000.0);

    // 20 Hz low cut and 30 Hz DC blocker: bilinear transform of s / (s + w) at 2 x 48000
    const auto expectHighPass = [] (const FirstOrderHighPass& f, float w)
    {
        const float k = 1.0f / (96000.0f + w);
        EXPECT_EQ (f.b0, 96000.0f * k);
        EXPECT_EQ (f.b1, -f.b0);
        EXPECT_EQ (f.a1, (96000.0f - w) * k);
    };
    expectHighPass (*t->lowCutLeft, std::exp (2.9957323f) * 6.283186f);
    expectHighPass (*t->dcBlockerRight, 188.49557f);

    // 7.5 dB peak at 10 Hz: A = 10^(7.5 / 40)
    const auto& c = *t->cannonPreFilter;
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
    EXPECT_EQ (t->highCutFilter->h, 1.0f);
    t.set ("high", 0.5f);
    t->PreCalculate();
    EXPECT_FLOAT_EQ (t->highCutFilter->h, 4.0f * std::exp (0.5f * 4.60517f + 5.2983174f) / 44100.0f);
    EXPECT_FLOAT_EQ (t->highCutFilter->complement, 1.0f - t->highCutFilter->h);
}

TEST (PreCalculate, LeavesFilterMemoriesAlone)
{
    TestProcessor t (48000.0);
    t->PreCalculate();
    for (int i = 0; i < 100; ++i)
        t->ProcessPerSample ({ 0.3f, -0.2f });
    const auto before = *t->lowCutLeft;
    t.set ("low", 0.8f);
    t->PreCalculate();
    EXPECT_EQ (t->lowCutLeft->previousInput, before.previousInput);
    EXPECT_EQ (t->lowCutLeft->previousOutput, before.previousOutput);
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
                const float y = (b0 * x + b1 * xPrev[c]) + a1 * yPrev[c];
                xPrev[c] = x;
                yPrev[c] = y;
                ASSERT_EQ (got[c], juce::jlimit (-30.0f, 30.0f, y)) << "mode " << mode << " sample " << i;
            }
        }
    }
}

TEST (SignalChain, ModeZeroReturnsTheInputUntouched)
{
    TestProcessor t;
    const auto out = t->ProcessPerSample ({ 0.7f, -3.5f });
    EXPECT_EQ (out.left, 0.7f);
    EXPECT_EQ (out.right, -3.5f);
    EXPECT_EQ (t->lastOutput.left, 0.0f);
}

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

TEST (Modes, AmountZeroSilencesTheDriveModes)
{
    for (int mode : { 4, 6, 7, 10, 13, 14 })
    {
        TestProcessor t (48000.0);
        t.mode (mode).set ("amount", 0.0f);
        t->PreCalculate();
        juce::AudioBuffer<float> out;
        EXPECT_EQ (runMode (t, sine (2, 4800, 440.0, 48000.0, 0.9f), out), 0.0f) << "mode " << mode;
    }
}

TEST (Modes, AmountZeroMakesTheDelayModesAPlainDelay)
{
    for (int mode : { 11, 12 })
    {
        TestProcessor t (48000.0);
        t.mode (mode).set ("amount", 0.0f).set ("low", 0.0f);
        t->PreCalculate();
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
        EXPECT_EQ (peakAt, 10 + delay) << "mode " << mode;
        EXPECT_EQ (out.getSample (0, 10 + delay - 1), 0.0f);
    }
}

TEST (Modes, ScarredInvertsAndLimits)
{
    // A large positive drive gives -0.6, a large negative one 0.6, times the mode gain of 2.
    const std::pair<float, float> cases[] = { { 5.0f, -1.2f }, { -5.0f, 1.2f }, { 0.0f, 0.0f } };
    for (const auto& [input, expected] : cases)
    {
        TestProcessor t (48000.0);
        t.mode (7).set ("amount", 1.0f).set ("inputgain", 1.0f);
        t->PreCalculate();
        EXPECT_FLOAT_EQ (t->ProcessPerSample ({ input, input }).left, expected) << input;
    }
}

TEST (Modes, BruisesSlewsAtTheHighParameterRate)
{
    TestProcessor t (48000.0);
    t.mode (8).set ("amount", 1.0f).set ("high", 0.0f).set ("inputgain", 1.0f);
    t->PreCalculate();
    float previous = 0.0f;
    float maxStep = 0.0f;
    for (int i = 0; i < 400; ++i)
    {
        const float out = t->ProcessPerSample ({ 1.0f, 1.0f }).left;
        maxStep = std::max (maxStep, std::abs (out - previous));
        previous = out;
    }
    EXPECT_NEAR (maxStep, 0.0002f, 1e-7f);
    EXPECT_NEAR (std::abs (previous), 400 * 0.0002f, 1e-4f); // still travelling
}

TEST (Modes, RectifyingModesComeOutWithoutOffset)
{
    for (int mode : { 6, 14 })
    {
        TestProcessor t (48000.0);
        t.mode (mode).set ("amount", 1.0f);
        t->PreCalculate();
        juce::AudioBuffer<float> out;
        runMode (t, sine (2, 96000, 220.0, 48000.0, 0.1f), out);
        double mean = 0.0, energy = 0.0;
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

TEST (Modes, SilenceInDecaysToSilenceOut)
{
    // Every mode, after a loud passage; modes 1 to 3 only where their feedback settles
    // (at high amounts they keep a tone at half the processing rate).
    for (int mode = 1; mode <= 20; ++mode)
    {
        TestProcessor t (48000.0);
        t.mode (mode).set ("amount", mode <= 3 ? 0.2f : 0.8f);
        t->PreCalculate();
        juce::AudioBuffer<float> out;
        runMode (t, noise (2, 24000, 1.0f, mode), out);
        juce::AudioBuffer<float> silence (2, 480000);
        silence.clear();
        runMode (t, silence, out);
        float tail = 0.0f;
        for (int i = 470000; i < 480000; ++i)
            tail = std::max ({ tail, std::abs (out.getSample (0, i)), std::abs (out.getSample (1, i)) });
        EXPECT_LT (tail, 1e-3f) << "mode " << mode;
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
        auto in = noise (2, 20000, 20.0f, mode);
        runMode (t, in, out);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
            {
                const float x = out.getSample (c, i);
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
        t.mode (13).set ("tweak", 1.0f).set ("amount", 0.6f).set ("quality", 0.2f);
        auto loud = sine (2, (int) rate * 2, 55.0, rate, 0.8f);
        t.process (loud, 512);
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

TEST (Automation, AChangedParameterIsHeardInTheNextBlock)
{
    TestProcessor t (48000.0);
    auto a = sine (2, 512, 440.0, 48000.0, 0.5f);
    t.process (a, 512);
    EXPECT_EQ (t->modeNumber.load(), 4);

    t->getParameters()[2]->setValue (9.0f / 19.0f); // as a host writes it: no editor request
    auto b = sine (2, 512, 440.0, 48000.0, 0.5f);
    t.process (b, 512);
    EXPECT_EQ (t->modeNumber.load(), 10);
}

TEST (Automation, AnInstanceRecoversFromNonFiniteInput)
{
    for (int mode = 1; mode <= 20; ++mode)
    {
        TestProcessor t (48000.0);
        t.mode (mode).set ("amount", 0.5f);
        auto bad = noise (2, 512, 1.0f, mode);
        bad.setSample (0, 100, NAN);
        bad.setSample (1, 200, INFINITY);
        bad.setSample (0, 300, -INFINITY);
        t.process (bad, 512);
        auto good = sine (2, 4800, 440.0, 48000.0, 0.5f);
        t.process (good, 512);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4800; ++i)
                ASSERT_TRUE (std::isfinite (good.getSample (c, i))) << "mode " << mode;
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
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), accepted)
            << in.getDescription() << " -> " << out.getDescription();
    }
}
} // namespace
