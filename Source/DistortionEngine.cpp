/*
 * Turns seven parameter values and the host rate into coefficients, and distorts the sound one
 * stereo frame at a time. ProcessPerBuffer compares the live values with those of the last
 * PreCalculate and requests a new one, which the base class runs just before the next frame, or at
 * once in a bypassed block. PreCalculate also stores the mode number, by which ProcessPerSample
 * finds a chain compiled for that mode. Between frames the chains share lastOutput, shaperState,
 * history, the delay lines and the filter memories, so the order of reads and writes within a
 * frame matters.
 */
#include "PluginProcessor.h"

#include <cmath>

// The distortion engine: PreCalculate turns the parameters and the rate into coefficients;
// ProcessPerSample runs one frame through the current mode's chain (input gain, low cut,
// shaper, output gain with DC blocking, high cut, output limits).

namespace
{
// The route from a mode's shaper to the output, chosen at compile time in processChain.
enum class ModeGroup
{
    // The shaper's result is limited to -1..1 and kept as shaperState before gain, DC blocker and
    // high cut.
    feedback,
    direct,
    // These shapers give no negative values, so the DC blocker comes first to remove their offset.
    rectifying,
    // Gain alone: the high cut parameter acts through slewStep instead of through the filter.
    slew
};

/** What follows each mode's shaper, by mode number 0 to 20. */
constexpr ModeGroup modeGroups[21] = { ModeGroup::direct,     ModeGroup::feedback, ModeGroup::feedback,
                                       ModeGroup::feedback,   ModeGroup::direct,   ModeGroup::direct,
                                       ModeGroup::rectifying, ModeGroup::direct,   ModeGroup::slew,
                                       ModeGroup::direct,     ModeGroup::direct,   ModeGroup::direct,
                                       ModeGroup::feedback,   ModeGroup::direct,   ModeGroup::rectifying,
                                       ModeGroup::direct,     ModeGroup::direct,   ModeGroup::direct,
                                       ModeGroup::direct,     ModeGroup::direct,   ModeGroup::direct };

constexpr float pi = 3.141593f;
constexpr float halfPi = 1.5707964f;

/** The square root of |x| with the sign of x. */
float signedSqrt (float x) noexcept
{
    const float root = std::sqrt (std::abs (x));
    return x < 0.0f ? -root : root;
}

/** Applies a per-channel curve to both channels; the curve takes one value of each pair. */
template <typename Curve, typename... Pairs>
juce::AudioProcessorBrakmor::StereoSample each (Curve&& curve, Pairs... pairs) noexcept
{
    return { curve (pairs.left...), curve (pairs.right...) };
}

// b1 is the negative of b0, so a constant input settles to zero. a1 is added, not subtracted, by
// FirstOrderHighPass::process. At 48000 Hz with w = 188.49557, b0 is about 0.998 and a1 about
// 0.996.
void setHighPass (FirstOrderHighPass& filter, float twiceRate, float w) noexcept
{
    // Bilinear transform, without pre-warping, of s / (s + w).
    const float k = 1.0f / (twiceRate + w);
    filter.b0 = twiceRate * k;
    filter.b1 = -filter.b0;
    filter.a1 = (twiceRate - w) * k;
}
} // namespace

//==============================================================================
std::array<float, 7> MainAudioProcessor::readParameterValues() const noexcept
{
    return { inputGainParam->get(), amountParam->get(),  modeParam->get(),   lowCutParam->get(),
             tweakParam->get(),     highCutParam->get(), qualityParam->get() };
}

void MainAudioProcessor::ProcessPerBuffer (juce::AudioBuffer<float>&, int)
{
    // An exact comparison is enough, as PreCalculate stores the very values it read. The flag is
    // only raised here; the coefficients change in the sample loop.
    if (readParameterValues() != preparedValues || getSampleRate() != preparedHostRate)
        recalculationPending = true;
}

void MainAudioProcessor::PreCalculate()
{
    // Needed here as well, because processBlockBypassed calls this without setting it.
    juce::ScopedNoDenormals noDenormals;

    // Taken before anything is computed: a parameter that moves during the calculation then
    // differs from this copy, and the next block asks for another pass.
    preparedValues = readParameterValues();
    preparedHostRate = getSampleRate();
    const float vIn = preparedValues[0];
    const float vAmt = preparedValues[1];
    const float vLow = preparedValues[3];
    const float vTw = preparedValues[4];
    const float vHigh = preparedValues[5];

    // Choice index 0 is mode 1. The limit keeps the number inside the 21-entry tables it indexes;
    // mode 0 is left for the time before the first call.
    const int mode = juce::jlimit (1, 20, 1 + modeParam->GetChoiceIndex());
    modeNumber.store (mode, std::memory_order_relaxed);

    // The choice is a power of two: 0 gives 1x and 5 gives 32x, the largest factor stagesOf
    // accepts. Mode 13 never goes above 2x.
    int q = juce::jlimit (0, 5, qualityParam->GetChoiceIndex());
    if (mode == 13 && q >= 1)
        q = 1;
    oversamplingFactor = 1 << q;

    cannonLevel = std::max (0.0f, (((1.0f - vTw) - vAmt) + 2.0f) * 0.2f);
    amountValue = vAmt;
    // Lowers the arctangent's level as its drive rises: 1 at amount 0, about 0.09 at amount 1.
    atanScale = 0.1f / (vAmt + 0.1f);
    halfAmount = 0.5 * (double) vAmt;
    // From silence at 0 to +10 dB at 1; a value of 0.5 gives 0.125 * 3.162278, about 0.395 or -8
    // dB.
    inputGain = std::pow (vIn, 3.0f) * 3.162278f;
    amountCubed = delayDepth = (vAmt * vAmt) * vAmt;
    // The largest move per processed frame in mode 8. The added 0.0002 keeps the output moving
    // even when the parameter is 0.
    slewStep = std::pow (vHigh, 8.0f) + 0.0002f;

    // A rate outside the accepted range, such as 0 before the host has set one, is replaced by the
    // last accepted rate, or by 96000 if there was none.
    double rate = preparedHostRate;
    if (rate > 999.0 && rate < 10000000001.0)
        rememberedSampleRate = rate;
    else
        rate = rememberedSampleRate;
    const double processingRate = rate * oversamplingFactor;

    // Equals 1 - 441 / rate, for example 0.99 at 44100 Hz, so mode 9's sum drains at about the
    // same speed in time at every rate.
    leakFactor = (float) (1.0 + 1.0 / (processingRate / -441.0));
    // 100 ms of silence in before the feedback modes' own tone fades, over 10 ms.
    silenceGate.hold = (long long) (processingRate * 0.1);
    silenceGate.fadeStep = (float) (100.0 / processingRate);
    // The unmodulated delay in frames, about 21.3 ms: 1024 at 48000 Hz, and 32768 at 32 times
    // that, which delay limits to 32765.
    delayScale = (float) (processingRate / 46.875);

    // Exponential sweeps: 200 Hz to 20 kHz for the high cut, 20 Hz to 2 kHz for the low cut.
    const float highCutHz = std::exp (vHigh * 4.60517f + 5.2983174f);
    const float lowCutHz = std::exp (vLow * 4.6051702f + 2.9957323f);

    const float u = (float) processingRate;
    const float twiceRate = u + u;

    setHighPass (*dcBlockerLeft, twiceRate, 188.49557f);
    setHighPass (*dcBlockerRight, twiceRate, 188.49557f);
    setHighPass (*lowCutLeft, twiceRate, lowCutHz * 6.283186f);
    setHighPass (*lowCutRight, twiceRate, lowCutHz * 6.283186f);

    // At 48000 Hz a 200 Hz cutoff gives h of about 0.017. From a quarter of the rate upwards h is
    // 1 and the filter passes its input unchanged.
    const float h = juce::jlimit (0.0f, 1.0f, 4.0f * highCutHz / u);
    highCutFilter->h = h;
    highCutFilter->complement = 1.0f - h;

    // Cannon filters: RBJ peaking equaliser at 10 Hz, 5 octaves wide, in 64-bit.
    const float boost = 1.0f - (1.0f - vTw);
    const double gainDb = (double) ((boost * boost) * 30.0f);
    const double w0 = juce::MathConstants<double>::twoPi * 10.0 / processingRate;
    const double sn = std::sin (w0);
    const double cs = std::cos (w0);
    const double alpha = std::min (1.5, sn * std::sinh (std::log (2.0) / 2.0 * 5.0 * w0 / sn));
    // The square root of the peak gain: alpha * a above and alpha / a below make a * a at the
    // centre. At 30 dB a is about 5.62; at 0 dB it is 1 and both halves match, so the filter
    // changes nothing.
    const double a = std::pow (10.0, gainDb / 40.0);
    for (auto* filter : { cannonPreFilter.get(), cannonPostFilter.get() })
        filter->setCoefficients (1.0 + alpha * a, -2.0 * cs, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cs,
                                 1.0 - alpha / a);
}

//==============================================================================
// Until the first PreCalculate the mode number is 0, and the frame passes through.
template <>
MainAudioProcessor::StereoSample MainAudioProcessor::processChain<0> (StereoSample in) noexcept
{
    return in;
}

template <int... mode>
constexpr std::array<MainAudioProcessor::Chain, sizeof...(mode)>
MainAudioProcessor::makeChains (std::integer_sequence<int, mode...>)
{
    return { &MainAudioProcessor::processChain<mode>... };
}

// The mode is looked up for every frame, since PreCalculate may change it between two frames of a
// block. A further mode needs an entry in modeGroups and modeGain, a longer sequence here and a
// higher limit in PreCalculate.
MainAudioProcessor::StereoSample MainAudioProcessor::ProcessPerSample (StereoSample in)
{
    static constexpr auto chains = makeChains (std::make_integer_sequence<int, 21>());
    return (this->*chains[(size_t) modeNumber.load (std::memory_order_relaxed)]) (in);
}

template <int mode>
MainAudioProcessor::StereoSample MainAudioProcessor::processChain (StereoSample in) noexcept
{
    constexpr ModeGroup group = modeGroups[mode];
    const StereoSample p = lastOutput;
    if constexpr (group == ModeGroup::feedback)
        history = p;

    const StereoSample x { inputGain * in.left, inputGain * in.right };
    const StereoSample y { lowCutLeft->process (x.left), lowCutRight->process (x.right) };
    const StereoSample v = shape<mode> (y, p);
    const float gain = modeGain[(size_t) mode];

    StereoSample z {};
    if constexpr (group == ModeGroup::feedback)
    {
        // Modes 1 to 3 add to shaperState on each frame, so this limit is what keeps their sum
        // from growing without bound.
        const StereoSample limited { juce::jlimit (-1.0f, 1.0f, v.left), juce::jlimit (-1.0f, 1.0f, v.right) };
        shaperState = limited;
        z = highCut ({ dcBlockerLeft->process (limited.left * gain), dcBlockerRight->process (limited.right * gain) });
    }
    else if constexpr (group == ModeGroup::direct)
    {
        z = highCut ({ v.left * gain, v.right * gain });
    }
    else if constexpr (group == ModeGroup::rectifying)
    {
        z = highCut ({ dcBlockerLeft->process (v.left) * gain, dcBlockerRight->process (v.right) * gain });
    }
    else
    {
        z = { v.left * gain, v.right * gain };
    }

    const StereoSample out { juce::jlimit (-30.0f, 30.0f, z.left), juce::jlimit (-30.0f, 30.0f, z.right) };
    // Stored before any fade, so the feedback of the next frame works on the full-level output.
    lastOutput = out;
    // Silence is judged after the input gain, so a gain of 0 counts as silence too.
    if constexpr (mode >= 1 && mode <= 3)
        if (const auto verdict = silenceGate.advance (x.left == 0.0f && x.right == 0.0f);
            verdict != SilenceGate::Verdict::pass)
            return endSelfOscillation (verdict, out);
    return out;
}

// Takes the low-cut input y and the last output p. Modes 1 to 3 only read shaperState, which
// processChain updates after limiting; modes 8 and 9 write it themselves.
template <int mode>
MainAudioProcessor::StereoSample MainAudioProcessor::shape (StereoSample y, StereoSample p) noexcept
{
    const float a = amountValue;
    const float a3 = amountCubed;

    switch (mode)
    {
        case 1: // Red crust
            return each ([this] (float yc, float pc, float s)
                         { return (float) (halfAmount * (double) signedSqrt (yc - pc) + (double) s); },
                         y, p, shaperState);

        // The sine turns the step around as the difference grows: 1/48 gives the full step up,
        // 1/24 none, and 1/16 the full step down.
        case 2: // Phobos
            return each ([a] (float yc, float pc, float s)
                         { return ((a * std::sin (((yc - pc) * pi) * 24.0f)) * 0.5f) + s; },
                         y, p, shaperState);

        case 3: // Deimos
            return each ([a] (float yc, float pc, float s)
                         { return ((a * std::atan (((yc - pc) * pi) * 12.0f)) * 0.15f) + s; },
                         y, p, shaperState);

        case 4: // Cratered
        {
            const float k = atanScale;
            return each ([a3, k] (float yc) { return std::atan ((yc * a3) * 1024.0f) * k; }, y);
        }

        // Blends the input with its signed root: at amount 0.5, an input of 0.25 becomes 0.25 +
        // 0.125 = 0.375.
        case 5: // God of iron
            return each ([a] (float yc) { return (a * signedSqrt (yc)) + ((1.0f - a) * yc); }, y);

        case 6: // Battle axe
            return each ([a3] (float yc) { return juce::jlimit (-1.0f, 1.0f, std::abs (yc * 40.0f) * a3); }, y);

        case 7: // Scarred
            return each (
                [a3] (float yc)
                {
                    // The curve has a pole at u = 0. Below 0.1 the value is held at 9, which is
                    // what 1 / 0.1 - 1 gives, so there is no jump.
                    const float u = ((yc * a3) * 16.0f) + 1.0f;
                    return juce::jlimit (-0.6f, 0.6f, u < 0.1f ? 9.0f : (1.0f / u) - 1.0f);
                },
                y);

        case 8: // Bruises
        {
            const float k = atanScale;
            const float step = slewStep;
            shaperState = each (
                [a, a3, k, step] (float yc, float s)
                {
                    const float e = std::atan ((yc * a3) * 1024.0f) * k;
                    const float w = ((a * e) * 4.0f) + 1.0f;
                    const float target = ((1.0f / std::max (0.1f, w)) - 1.0f) * 0.4f;
                    // One step towards the target, stopping on it. Written as a min and a max,
                    // which give the same value as the if-else form (the step is positive), so
                    // that the direction of a noisy signal costs no mispredicted branch.
                    const float up = s + step;
                    const float down = s - step;
                    // With s = 0 and a step of 0.01, a target of 0.5 gives 0.01, one of 0.005 is
                    // reached exactly, and one of -0.5 gives -0.01.
                    const float notAbove = target < up ? target : up;
                    return notAbove < down ? down : notAbove;
                },
                y, shaperState);
            return shaperState;
        }

        case 9: // Rusty
        {
            const float k = atanScale;
            const float leak = leakFactor;
            shaperState = each (
                [a3, k, leak] (float yc, float h, float s)
                {
                    const float e = std::atan (((h - yc) * a3) * 2048.0f) * k;
                    return juce::jlimit (-10.0f, 10.0f, (s + e) * leak);
                },
                y, history, shaperState);
            // Set only after both channels have used the previous input, since the curve works on
            // the change from one frame to the next.
            history = y;
            const float scale = 0.06f / (a + 0.2f);
            return { shaperState.left * scale, shaperState.right * scale };
        }

        case 10: // Steel pain
            return each ([a3] (float yc) { return std::sin ((yc * 200.0f) * a3); }, y);

        case 11: // Crunch
            return delay (y.right + y.left, y);

        case 12: // Shatter
            return delay ((y.right - p.right) + (y.left - p.left), y);

        case 13: // Cannon
        {
            const float level = cannonLevel;
            const auto cannon = [&, level] (StereoBiquad::Channel& pre, StereoBiquad::Channel& post, float yc)
            {
                const float q = (float) cannonPreFilter->process (pre, yc);
                // The limit stops the sine at its peak, so loud input saturates; in mode 10 the
                // sine has no such limit and folds back.
                const float r = juce::jlimit (-halfPi, halfPi, (a3 * q) * 240.0f);
                const float m = level * std::sin (r);
                return juce::jlimit (-10.0f, 10.0f, (float) cannonPostFilter->process (post, m));
            };
            return { cannon (cannonPreFilter->left, cannonPostFilter->left, y.left),
                     cannon (cannonPreFilter->right, cannonPostFilter->right, y.right) };
        }

        case 14: // Halberd
            return each (
                [a3] (float yc)
                {
                    const float e = juce::jlimit (-halfPi, halfPi, a3 * ((yc * yc) * 20.0f));
                    return std::sin (e) + std::sin (e);
                },
                y);

        default: // 15 to 20: no shaping of their own
            return y;
    }
}

// Both channels are read at one shared, modulated distance. The index moves on after the write, so
// a distance of 1 is the frame just stored; a length of 1.25 mixes 0.75 of it with 0.25 of the one
// before. The mask needs delayLength to be a power of two, and also wraps negative positions.
MainAudioProcessor::StereoSample MainAudioProcessor::delay (float modulation, StereoSample y) noexcept
{
    delayLeft[(size_t) delayWriteIndex] = y.left;
    delayRight[(size_t) delayWriteIndex] = y.right;
    delayWriteIndex = (delayWriteIndex + 1) & (delayLength - 1);
    const int n = delayWriteIndex;

    const float length = juce::jlimit (1.0f, 32765.0f, ((modulation * delayDepth) + 1.0f) * delayScale);
    const int whole = (int) length;
    const float fraction = length - (float) whole;
    const auto i0 = (size_t) ((n - whole) & (delayLength - 1));
    const auto i1 = (size_t) ((n - whole - 1) & (delayLength - 1));

    return { delayLeft[i1] * fraction + delayLeft[i0] * (1.0f - fraction),
             delayRight[i1] * fraction + delayRight[i0] * (1.0f - fraction) };
}

// The shapers of modes 1 to 3 add to what they gave last a curve of the input less the last
// output: at high amounts that loop sounds on its own after the input stops. The feedback runs on
// untouched; only what leaves the chain fades, and the memories are cleared once it is silent.
MainAudioProcessor::StereoSample MainAudioProcessor::endSelfOscillation (SilenceGate::Verdict verdict,
                                                                         StereoSample out) noexcept
{
    if (verdict == SilenceGate::Verdict::fade)
        return { out.left * silenceGate.gain, out.right * silenceGate.gain };
    lastOutput = history = shaperState = {};
    // These and the high cut are all the filters modes 1 to 3 run through; the delay lines and
    // cannon filters play no part there.
    for (auto* filter : { lowCutLeft.get(), lowCutRight.get(), dcBlockerLeft.get(), dcBlockerRight.get() })
        filter->previousInput = filter->previousOutput = 0.0f;
    highCutFilter->stateLeft = highCutFilter->stateRight = 0.0f;
    return {};
}

// The state is both memory and result. The two weights add up to 1, so a steady level passes
// unchanged.
MainAudioProcessor::StereoSample MainAudioProcessor::highCut (StereoSample z) noexcept
{
    auto& f = *highCutFilter;
    f.stateLeft = f.h * z.left + f.complement * f.stateLeft;
    f.stateRight = f.h * z.right + f.complement * f.stateRight;
    return { f.stateLeft, f.stateRight };
}
