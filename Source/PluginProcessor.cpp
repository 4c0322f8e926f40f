#include "PluginProcessor.h"

#include "PluginEditor.h"

#include <cmath>
#include <ctime>

namespace juce
{

AudioProcessorBrakmor::AudioProcessorBrakmor (const BusesProperties& buses)
    : AudioProcessor (buses)
{
}

AudioProcessorBrakmor::~AudioProcessorBrakmor() = default;

void AudioProcessorBrakmor::ProcessPerBuffer (AudioBuffer<float>&, int) {}

void AudioProcessorBrakmor::rebuildOversampler (int numChannels)
{
    activeOversamplingFactor = (float) oversamplingFactor;
    oversampler.reset();

    // Only this rebuild may allocate on the audio thread.
    oversamplerChannels = jmax (1, numChannels);
    oversampler = std::make_unique<dsp::Oversampling<float>> ((size_t) oversamplerChannels);

    using Filter = dsp::Oversampling<float>::FilterType;
    if (oversamplingFactor == 1)
        oversampler->addDummyOversamplingStage();

    for (int stage = 0; (2 << stage) <= oversamplingFactor; ++stage)
    {
        if (stage == 0)
            oversampler->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.05f, -90.0f, 0.06f, -75.0f);
        else
            oversampler->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.1f,
                                               -90.0f + 10.0f * (float) stage, 0.12f, -75.0f + 10.0f * (float) stage);
    }

    oversampler->reset();
    oversampler->initProcessing ((size_t) oversamplerMaxBlock);

    const int latency = (int) oversampler->getLatencyInSamples();
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void AudioProcessorBrakmor::processBlock (AudioBuffer<float>& buffer, MidiBuffer&)
{
    ScopedNoDenormals noDenormals;

    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int n = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();

    if (oversamplingFactor != (int) activeOversamplingFactor
        || (oversamplingFactor > 1 && bufferChannels > oversamplerChannels))
        rebuildOversampler (bufferChannels);

    // The factor may change inside the loop below; the oversampler follows at the next block.
    const int factor = oversamplingFactor;
    const int count = (int) std::min<int64> ((int64) factor * n, 524288);

    for (int channel = ins; channel < jmin (outs, bufferChannels); ++channel)
        buffer.clear (channel, 0, n);

    ProcessPerBuffer (buffer, count);

    const int loopChannels = jmin (bufferChannels, outs > 1 ? 2 : 1);
    if (n == 0 || loopChannels == 0)
        return;

    if (factor == 1)
    {
        runSampleLoop (buffer.getArrayOfWritePointers(), loopChannels, n);
        return;
    }

    // The oversampler holds at most oversamplerMaxBlock host samples; longer blocks go
    // through it in slices, which gives the same output as one long block.
    dsp::AudioBlock<float> hostBlock (buffer);
    const int sliceLength = (int) oversamplerMaxBlock;
    for (int start = 0; start < n; start += sliceLength)
    {
        auto slice = hostBlock.getSubBlock ((size_t) start, (size_t) jmin (sliceLength, n - start));
        auto raised = oversampler->processSamplesUp (slice);

        float* channels[2] = { raised.getChannelPointer (0), raised.getChannelPointer ((size_t) (loopChannels - 1)) };
        runSampleLoop (channels, loopChannels, (int) raised.getNumSamples());

        oversampler->processSamplesDown (slice);
    }
}

void AudioProcessorBrakmor::runSampleLoop (float* const* channels, int numChannels, int numSamples)
{
    // A sample that is not a number or infinite would stay in the effect's filter memories
    // for good, so it enters as silence.
    const auto finite = [] (float x) { return std::isfinite (x) ? x : 0.0f; };

    const auto refreshIfDue = [this]
    {
        recalculationCounter = (recalculationCounter + 1) & 262143;
        if (recalculationPending.load() || recalculationCounter == 0)
        {
            recalculationCounter = 1;
            recalculationPending.store (false);
            PreCalculate();
        }
    };

    float* left = channels[0];

    if (numChannels > 1)
    {
        float* right = channels[1];
        for (int i = 0; i < numSamples; ++i)
        {
            const float l = jlimit (-30.0f, 20.0f, finite (left[i]));
            const float r = jlimit (-20.0f, 20.0f, finite (right[i]));
            refreshIfDue();
            const auto out = ProcessPerSample ({ l, r });
            left[i] = out.left;
            right[i] = out.right;
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float x = jlimit (-30.0f, 20.0f, finite (left[i]));
            refreshIfDue();
            left[i] = ProcessPerSample ({ x, x }).left;
        }
    }
}

} // namespace juce

//==============================================================================
void StereoBiquad::SetCoefficients (double newB0, double newB1, double newB2, double newA0, double newA1,
                                    double newA2) noexcept
{
    b0 = newB0;
    b1 = newB1;
    b2 = newB2;
    a0 = newA0;
    a1 = newA1;
    a2 = newA2;
    nb0 = b0 / a0;
    nb1 = b1 / a0;
    nb2 = b2 / a0;
    na1 = a1 / a0;
    na2 = a2 / a0;
}

double StereoBiquad::Process (Channel& c, double input) const noexcept
{
    c.x0 = input;
    const double out = ((nb0 * c.x0 + nb1 * c.x1) + nb2 * c.x2) - na1 * c.y1 - na2 * c.y2;
    c.x2 = c.x1;
    c.x1 = c.x0;
    c.y2 = c.y1;
    c.y1 = out;
    return out;
}

//==============================================================================
namespace
{
constexpr const char* pluginName = "BraKMOR Vesk Distortion";

enum class ModeGroup
{
    feedback,
    direct,
    rectifying,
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

float limit (float lo, float hi, float x) noexcept
{
    return x < lo ? lo : (x > hi ? hi : x);
}

/** The square root of |x| with the sign of x. */
float signedSqrt (float x) noexcept
{
    const float root = std::sqrt (std::abs (x));
    return x < 0.0f ? -root : root;
}

/** True when the bytes open more than maxDepth XML elements inside each other. */
bool nestsDeeperThan (const void* data, int sizeInBytes, int maxDepth) noexcept
{
    const auto* text = static_cast<const char*> (data);
    int depth = 0;
    for (int i = 0; i + 1 < sizeInBytes; ++i)
    {
        const char next = text[i + 1];
        if (text[i] == '<' && next != '/' && next != '?' && next != '!' && ++depth > maxDepth)
            return true;
        if ((text[i] == '<' && next == '/') || (text[i] == '/' && next == '>'))
            --depth;
    }
    return false;
}

/** Strict UTF-8 up to a terminator or the length: every lead byte followed by its continuation
    bytes, no overlong forms, surrogates or code points beyond U+10FFFF. */
bool isValidUtf8 (const unsigned char* text, int length) noexcept
{
    for (int i = 0; i < length;)
    {
        const unsigned lead = text[i];
        if (lead == 0)
            return true;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        const int extra = (lead & 0xe0) == 0xc0 ? 1 : (lead & 0xf0) == 0xe0 ? 2 : (lead & 0xf8) == 0xf0 ? 3 : 0;
        if (extra == 0 || i + extra >= length)
            return false;

        unsigned codePoint = lead & (0x3fu >> extra);
        for (int k = 1; k <= extra; ++k)
        {
            if ((text[i + k] & 0xc0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (text[i + k] & 0x3fu);
        }
        const unsigned smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (codePoint < smallest[extra] || codePoint > 0x10ffff || (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

/** True when the text inside the framework's binary XML envelope (a magic number, a length,
    then the text) is not valid UTF-8. */
bool holdsInvalidText (const void* data, int sizeInBytes) noexcept
{
    if (sizeInBytes <= 8)
        return false;
    const auto declared = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const int length = std::min (sizeInBytes - 8, declared);
    return length > 0 && ! isValidUtf8 (static_cast<const unsigned char*> (data) + 8, length);
}

/** The framework's number reader, with exponents of more than four digits cut to 9999: longer
    ones overflow the reader's integer, and once the value is limited to 0..1 none differs. */
double readLeadingNumber (const juce::String& text)
{
    juce::String safe;
    auto p = text.getCharPointer();
    while (! p.isEmpty())
    {
        const auto c = p.getAndAdvance();
        safe << juce::String::charToString (c);
        if (c != 'e' && c != 'E')
            continue;
        if (*p == '+' || *p == '-')
            safe << juce::String::charToString (p.getAndAdvance());
        while (*p == '0')
            ++p;
        juce::String digits;
        while (p.isDigit())
            digits << juce::String::charToString (p.getAndAdvance());
        safe << (digits.length() > 4 ? juce::String ("9999") : digits.isEmpty() ? juce::String ("0") : digits);
    }
    auto reader = safe.getCharPointer();
    return juce::CharacterFunctions::readDoubleValue (reader);
}

void setHighPass (FirstOrderHighPass& filter, float twiceRate, float w) noexcept
{
    // Bilinear transform, without pre-warping, of s / (s + w).
    const float k = 1.0f / (twiceRate + w);
    filter.b0 = twiceRate * k;
    filter.b1 = -filter.b0;
    filter.a1 = (twiceRate - w) * k;
}
} // namespace

MainAudioProcessor::MainAudioProcessor()
    : AudioProcessorBrakmor (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::stereo(), false)
                                 .withOutput ("Output", juce::AudioChannelSet::stereo(), false)),
      dcBlockerLeft (std::make_unique<FirstOrderHighPass>()),
      dcBlockerRight (std::make_unique<FirstOrderHighPass>()),
      cannonPreFilter (std::make_unique<StereoBiquad>()),
      cannonPostFilter (std::make_unique<StereoBiquad>()),
      highCutFilter (std::make_unique<OnePoleLowPass>()),
      lowCutLeft (std::make_unique<FirstOrderHighPass>()),
      lowCutRight (std::make_unique<FirstOrderHighPass>())
{
    using P = juce::AudioParameterFloatBrakmor;

    const std::vector<std::string> modeNames { "Red crust",  "Phobos",  "Deimos",  "Cratered", "God of iron",
                                               "Battle axe", "Scarred", "Bruises", "Rusty",    "Steel pain",
                                               "Crunch",     "Shatter", "Cannon",  "Halberd" };
    const std::vector<std::string> qualityNames { "1x", "2x", "4x", "8x", "16x" };

    const auto add = [this] (P* parameter)
    {
        addParameter (parameter);
        return parameter;
    };

    inputGainParam = add (new P ("inputgain", "Input gain", 0.0f, 10.0f, 0.68f, juce::CubicGain10dB, "dB"));
    amountParam = add (new P ("amount", "Amount", 0.0f, 100.0f, 0.33f, juce::Percent, "%"));
    modeParam = add (new P ("mode", "Mode", 3, modeNames, 20));
    lowCutParam = add (new P ("low", "Low cut", 20.0f, 2000.0f, 0.0f, juce::Frequency, "Hz"));
    tweakParam = add (new P ("tweak", "Cannon", -10.0f, 10.0f, 0.5f, juce::Bipolar, ""));
    highCutParam = add (new P ("high", "High cut", 200.0f, 20000.0f, 1.0f, juce::Frequency, "Hz"));
    qualityParam = add (new P ("quality", "Oversampling", 0, qualityNames, 6));

    modeGain = { 1.0f,  0.35f, 0.18f, 0.89f, 0.71f, 1.12f, 1.41f, 2.0f, 1.0f, 1.78f, 0.63f,
                 1.78f, 1.78f, 0.63f, 1.0f,  1.0f,  1.0f,  1.0f,  1.0f, 1.0f, 1.0f };
}

MainAudioProcessor::~MainAudioProcessor() = default;

const juce::String MainAudioProcessor::getName() const
{
    return pluginName;
}
double MainAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool MainAudioProcessor::acceptsMidi() const
{
    return false;
}
bool MainAudioProcessor::producesMidi() const
{
    return false;
}
bool MainAudioProcessor::isMidiEffect() const
{
    return false;
}
bool MainAudioProcessor::hasEditor() const
{
    return true;
}
juce::AudioProcessorEditor* MainAudioProcessor::createEditor()
{
    return new MainAudioProcessorEditor (*this);
}

void MainAudioProcessor::prepareToPlay (double, int) {}
void MainAudioProcessor::releaseResources() {}

bool MainAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

int MainAudioProcessor::getNumPrograms()
{
    return 1;
}
int MainAudioProcessor::getCurrentProgram()
{
    return 0;
}
void MainAudioProcessor::setCurrentProgram (int) {}
const juce::String MainAudioProcessor::getProgramName (int)
{
    return {};
}
void MainAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
std::array<float, 7> MainAudioProcessor::ReadParameterValues() const noexcept
{
    return { inputGainParam->get(), amountParam->get(),  modeParam->get(),   lowCutParam->get(),
             tweakParam->get(),     highCutParam->get(), qualityParam->get() };
}

void MainAudioProcessor::ProcessPerBuffer (juce::AudioBuffer<float>&, int)
{
    if (ReadParameterValues() != preparedValues)
        recalculationPending = true;
}

void MainAudioProcessor::PreCalculate()
{
    juce::ScopedNoDenormals noDenormals;

    preparedValues = ReadParameterValues();
    const float vIn = preparedValues[0];
    const float vAmt = preparedValues[1];
    const float vLow = preparedValues[3];
    const float vTw = preparedValues[4];
    const float vHigh = preparedValues[5];

    const int mode = juce::jlimit (1, 20, 1 + modeParam->GetChoiceIndex());
    modeNumber.store (mode, std::memory_order_relaxed);

    int q = juce::jlimit (0, 5, qualityParam->GetChoiceIndex());
    if (mode == 13 && q >= 1)
        q = 1;
    oversamplingFactor = 1 << q;

    cannonLevel = std::max (0.0f, (((1.0f - vTw) - vAmt) + 2.0f) * 0.2f);
    amountValue = vAmt;
    atanScale = 0.1f / (vAmt + 0.1f);
    halfAmount = 0.5 * (double) vAmt;
    inputGain = std::pow (vIn, 3.0f) * 3.162278f;
    amountCubed = delayDepth = (vAmt * vAmt) * vAmt;
    slewStep = std::pow (vHigh, 8.0f) + 0.0002f;

    double rate = getSampleRate();
    if (rate > 999.0 && rate < 10000000001.0)
        rememberedSampleRate = rate;
    else
        rate = rememberedSampleRate;
    const double processingRate = rate * oversamplingFactor;

    leakFactor = (float) (1.0 + 1.0 / (processingRate / -441.0));
    delayScale = (float) (processingRate / 46.875);

    const float highCutHz = std::exp (vHigh * 4.60517f + 5.2983174f);
    const float lowCutHz = std::exp (vLow * 4.6051702f + 2.9957323f);

    const float u = (float) processingRate;
    const float twiceRate = u + u;

    setHighPass (*dcBlockerLeft, twiceRate, 188.49557f);
    setHighPass (*dcBlockerRight, twiceRate, 188.49557f);
    setHighPass (*lowCutLeft, twiceRate, lowCutHz * 6.283186f);
    setHighPass (*lowCutRight, twiceRate, lowCutHz * 6.283186f);

    const float h = std::max (0.0f, std::min (1.0f, 4.0f * highCutHz / u));
    highCutFilter->h = h;
    highCutFilter->complement = 1.0f - h;

    // Cannon filters: RBJ peaking equaliser at 10 Hz, 5 octaves wide, in 64-bit.
    const float boost = 1.0f - (1.0f - vTw);
    const double gainDb = (double) ((boost * boost) * 30.0f);
    const double w0 = juce::MathConstants<double>::twoPi * 10.0 / processingRate;
    const double sn = std::sin (w0);
    const double cs = std::cos (w0);
    const double alpha = std::min (1.5, sn * std::sinh (std::log (2.0) / 2.0 * 5.0 * w0 / sn));
    const double a = std::pow (10.0, gainDb / 40.0);
    for (auto* filter : { cannonPreFilter.get(), cannonPostFilter.get() })
        filter->SetCoefficients (1.0 + alpha * a, -2.0 * cs, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cs,
                                 1.0 - alpha / a);
}

//==============================================================================
template <int... mode>
constexpr std::array<MainAudioProcessor::Chain, sizeof...(mode)>
MainAudioProcessor::makeChains (std::integer_sequence<int, mode...>)
{
    return { &MainAudioProcessor::Process<mode>... };
}

MainAudioProcessor::StereoSample MainAudioProcessor::ProcessPerSample (StereoSample in)
{
    static constexpr auto chains = makeChains (std::make_integer_sequence<int, 21>());
    return (this->*chains[(size_t) modeNumber.load (std::memory_order_relaxed)]) (in);
}

template <int mode>
MainAudioProcessor::StereoSample MainAudioProcessor::Process (StereoSample in) noexcept
{
    if constexpr (mode == 0) // no PreCalculate has run yet
        return in;

    constexpr ModeGroup group = modeGroups[mode];
    const StereoSample p = lastOutput;
    if constexpr (group == ModeGroup::feedback)
        history = p;

    const StereoSample x { inputGain * in.left, inputGain * in.right };
    const StereoSample y { lowCutLeft->Process (x.left), lowCutRight->Process (x.right) };
    const StereoSample v = Shape<mode> (y, p);
    const float gain = modeGain[(size_t) mode];

    StereoSample z {};
    if constexpr (group == ModeGroup::feedback)
    {
        const StereoSample limited { limit (-1.0f, 1.0f, v.left), limit (-1.0f, 1.0f, v.right) };
        shaperState = limited;
        z = HighCut ({ dcBlockerLeft->Process (limited.left * gain), dcBlockerRight->Process (limited.right * gain) });
    }
    else if constexpr (group == ModeGroup::direct)
    {
        z = HighCut ({ v.left * gain, v.right * gain });
    }
    else if constexpr (group == ModeGroup::rectifying)
    {
        z = HighCut ({ dcBlockerLeft->Process (v.left) * gain, dcBlockerRight->Process (v.right) * gain });
    }
    else
    {
        z = { v.left * gain, v.right * gain };
    }

    const StereoSample out { limit (-30.0f, 30.0f, z.left), limit (-30.0f, 30.0f, z.right) };
    lastOutput = out;
    return out;
}

MainAudioProcessor::StereoSample MainAudioProcessor::HighCut (StereoSample z) noexcept
{
    auto& f = *highCutFilter;
    f.stateLeft = f.h * z.left + f.complement * f.stateLeft;
    f.stateRight = f.h * z.right + f.complement * f.stateRight;
    return { f.stateLeft, f.stateRight };
}

template <int mode>
MainAudioProcessor::StereoSample MainAudioProcessor::Shape (StereoSample y, StereoSample p) noexcept
{
    const float a = amountValue;
    const float a3 = amountCubed;

    // Applies a per-channel curve to both channels.
    const auto each = [] (auto&& curve, StereoSample s1, StereoSample s2, StereoSample s3) -> StereoSample {
        return { curve (s1.left, s2.left, s3.left), curve (s1.right, s2.right, s3.right) };
    };

    switch (mode)
    {
        case 1: // Red crust
            return each ([this] (float yc, float pc, float s)
                         { return (float) (halfAmount * (double) signedSqrt (yc - pc) + (double) s); },
                         y, p, shaperState);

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
            return each ([a3, k] (float yc, float, float) { return std::atan ((yc * a3) * 1024.0f) * k; }, y, p, p);
        }

        case 5: // God of iron
            return each ([a] (float yc, float, float) { return (a * signedSqrt (yc)) + ((1.0f - a) * yc); }, y, p, p);

        case 6: // Battle axe
            return each ([a3] (float yc, float, float) { return limit (-1.0f, 1.0f, std::abs (yc * 40.0f) * a3); }, y,
                         p, p);

        case 7: // Scarred
            return each (
                [a3] (float yc, float, float)
                {
                    const float u = ((yc * a3) * 16.0f) + 1.0f;
                    return limit (-0.6f, 0.6f, u < 0.1f ? 9.0f : (1.0f / u) - 1.0f);
                },
                y, p, p);

        case 8: // Bruises
        {
            const float k = atanScale;
            const float step = slewStep;
            shaperState = each (
                [a, a3, k, step] (float yc, float, float s)
                {
                    const float e = std::atan ((yc * a3) * 1024.0f) * k;
                    const float w = ((a * e) * 4.0f) + 1.0f;
                    const float target = ((1.0f / std::max (0.1f, w)) - 1.0f) * 0.4f;
                    // One step towards the target, stopping on it. Written as a min and a max,
                    // which give the same value as the if-else form (the step is positive), so
                    // that the direction of a noisy signal costs no mispredicted branch.
                    const float up = s + step;
                    const float down = s - step;
                    const float notAbove = target < up ? target : up;
                    return notAbove < down ? down : notAbove;
                },
                y, p, shaperState);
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
                    return limit (-10.0f, 10.0f, (s + e) * leak);
                },
                y, history, shaperState);
            history = y;
            const float scale = 0.06f / (a + 0.2f);
            return { shaperState.left * scale, shaperState.right * scale };
        }

        case 10: // Steel pain
            return each ([a3] (float yc, float, float) { return std::sin ((yc * 200.0f) * a3); }, y, p, p);

        case 11: // Crunch
            return Delay (y.right + y.left, y);

        case 12: // Shatter
            return Delay ((y.right - p.right) + (y.left - p.left), y);

        case 13: // Cannon
        {
            const float level = cannonLevel;
            const auto cannon = [&, level] (StereoBiquad::Channel& pre, StereoBiquad::Channel& post, float yc)
            {
                const float q = (float) cannonPreFilter->Process (pre, yc);
                const float r = limit (-halfPi, halfPi, (a3 * q) * 240.0f);
                const float m = level * std::sin (r);
                return limit (-10.0f, 10.0f, (float) cannonPostFilter->Process (post, m));
            };
            return { cannon (cannonPreFilter->left, cannonPostFilter->left, y.left),
                     cannon (cannonPreFilter->right, cannonPostFilter->right, y.right) };
        }

        case 14: // Halberd
            return each (
                [a3] (float yc, float, float)
                {
                    const float e = limit (-halfPi, halfPi, a3 * ((yc * yc) * 20.0f));
                    return std::sin (e) + std::sin (e);
                },
                y, p, p);

        default: // 15 to 20: no shaping of their own
            return y;
    }
}

MainAudioProcessor::StereoSample MainAudioProcessor::Delay (float modulation, StereoSample y) noexcept
{
    delayLeft[(size_t) delayWriteIndex] = y.left;
    delayRight[(size_t) delayWriteIndex] = y.right;
    delayWriteIndex = (delayWriteIndex + 1) & (delayLength - 1);
    const int n = delayWriteIndex;

    const float length = std::min (32765.0f, std::max (1.0f, ((modulation * delayDepth) + 1.0f) * delayScale));
    const int whole = (int) length;
    const float fraction = length - (float) whole;
    const auto i0 = (size_t) ((n - whole) & (delayLength - 1));
    const auto i1 = (size_t) ((n - whole - 1) & (delayLength - 1));

    return { delayLeft[i1] * fraction + delayLeft[i0] * (1.0f - fraction),
             delayRight[i1] * fraction + delayRight[i0] * (1.0f - fraction) };
}

//==============================================================================
void MainAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement settings ("settings");
    settings.setAttribute ("plugin", pluginName);

    const std::time_t now = std::time (nullptr);
    std::tm utc {};
    char date[50] = {};
    if (gmtime_r (&now, &utc) != nullptr)
        std::strftime (date, sizeof (date), "%FT%TZ", &utc);
    settings.setAttribute ("date", date);

    double rate = getSampleRate();
    if (! (rate > 0.0) || rate > 1.0e8)
        rate = rememberedSampleRate;
    rate = juce::jlimit (0.0, 1.0e7, rate);
    rememberedSampleRate = rate;
    settings.setAttribute ("samplerate", juce::String ((juce::int64) rate));

    for (auto* entry : getParameters())
        if (auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (entry))
            settings.setAttribute (parameter->paramID, (double) parameter->getValue());

    copyXmlToBinary (settings, destData);
}

void MainAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The framework's XML reader recurses once per nesting level, so a deeply nested foreign
    // document could exhaust the host thread's stack (settings documents have no children),
    // and it reads past the end of text that is not valid UTF-8.
    if (data == nullptr || sizeInBytes <= 0 || nestsDeeperThan (data, sizeInBytes, 64)
        || holdsInvalidText (data, sizeInBytes))
        return;

    const auto settings = getXmlFromBinary (data, sizeInBytes);
    if (settings == nullptr || ! settings->getTagName().equalsIgnoreCase ("settings"))
        return;

    for (auto* entry : getParameters())
    {
        auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (entry);
        if (parameter == nullptr)
            continue;

        float value = parameter->getValue();
        for (int i = 0; i < settings->getNumAttributes(); ++i)
        {
            if (settings->getAttributeName (i) == parameter->paramID)
            {
                value = (float) readLeadingNumber (settings->getAttributeValue (i));
                break;
            }
        }
        parameter->setValue (std::isnan (value) ? 0.0f : juce::jlimit (0.0f, 1.0f, value));
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MainAudioProcessor();
}
