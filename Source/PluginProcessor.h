#pragma once

#include "AudioParameterFloatBrakmor.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <memory>

namespace juce
{

/** A processor that runs its effect one stereo sample at a time, at 1 to 32 times the host
    rate. Each block is raised to the processing rate by a half-band oversampler, walked
    sample by sample through ProcessPerSample, and lowered back into the host's buffer.
    PreCalculate refreshes the effect's coefficients inside that walk: on request, and
    after every 262143 processed samples.
*/
class AudioProcessorBrakmor : public AudioProcessor
{
public:
    struct StereoSample
    {
        float left;
        float right;
    };

    explicit AudioProcessorBrakmor (const BusesProperties& buses);
    ~AudioProcessorBrakmor() override;

    void processBlock (AudioBuffer<float>& buffer, MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    /** Recomputes everything that depends on the parameters and the sample rate. */
    virtual void PreCalculate() = 0;

    /** Shapes one sample frame at the processing rate. */
    virtual StereoSample ProcessPerSample (StereoSample in) = 0;

    /** Called once per block before any sample; count is the block length at the processing rate. */
    virtual void ProcessPerBuffer (AudioBuffer<float>& buffer, int count);

    static_assert (std::atomic<double>::is_always_lock_free, "shared with the audio thread without a lock");
    std::atomic<double> rememberedSampleRate { 96000.0 };
    int recalculationCounter = 0;
    std::atomic<bool> recalculationPending { true };
    float activeOversamplingFactor = 1.0f;
    uint64 oversamplerMaxBlock = 32768;
    std::unique_ptr<dsp::Oversampling<float>> oversampler;
    int oversamplingFactor = 1;

private:
    void rebuildOversampler (int numChannels);
    void runSampleLoop (float* const* channels, int numChannels, int numSamples);

    int oversamplerChannels = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorBrakmor)
};

} // namespace juce

//==============================================================================
/** y = b0 x + b1 x[-1] + a1 y[-1]: the DC blockers and the low cut. */
struct FirstOrderHighPass
{
    float b0 = 0.0f, b1 = 0.0f, a1 = 0.0f;
    float previousInput = 0.0f, previousOutput = 0.0f;

    float Process (float x) noexcept
    {
        const float y = (b0 * x + b1 * previousInput) + a1 * previousOutput;
        previousInput = x;
        previousOutput = y;
        return y;
    }
};

/** y = h x + (1 - h) y[-1] on both channels: the high cut. */
struct OnePoleLowPass
{
    float h = 1.0f, complement = 0.0f;
    float stateLeft = 0.0f, stateRight = 0.0f;
};

/** A direct-form I biquad on both channels, kept in 64-bit: the cannon filters sit at 10 Hz,
    where single precision puts a pole on the unit circle at high processing rates.
*/
struct StereoBiquad
{
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a0 = 0.0, a1 = 0.0, a2 = 0.0;

    struct Channel
    {
        double x0 = 0.0, x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };
    Channel left, right;

    void SetCoefficients (double newB0, double newB1, double newB2, double newA0, double newA1, double newA2) noexcept;
    double Process (Channel& c, double input) const noexcept;

private:
    // The quotients by a0, formed once per coefficient change rather than at every step.
    double nb0 = 0.0, nb1 = 0.0, nb2 = 0.0, na1 = 0.0, na2 = 0.0;
};

//==============================================================================
class MainAudioProcessor : public juce::AudioProcessorBrakmor
{
public:
    MainAudioProcessor();
    ~MainAudioProcessor() override;

    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    bool hasEditor() const override;
    juce::AudioProcessorEditor* createEditor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    void PreCalculate() override;
    StereoSample ProcessPerSample (StereoSample in) override;
    void ProcessPerBuffer (juce::AudioBuffer<float>& buffer, int count) override;

    static constexpr int delayLength = 32768;

    // Engine state: written by the audio thread; modeNumber is also read by the editor.
    std::atomic<int> modeNumber { 0 };
    StereoSample lastOutput {};
    StereoSample history {};
    StereoSample shaperState {};
    float inputGain = 0.0f;
    float amountValue = 0.0f;
    float amountCubed = 0.0f;
    float delayScale = 0.0f;
    float delayDepth = 0.0f;
    float cannonLevel = 0.0f;
    float slewStep = 0.0f;
    float leakFactor = 0.0f;

    juce::AudioParameterFloatBrakmor* inputGainParam = nullptr;
    juce::AudioParameterFloatBrakmor* amountParam = nullptr;
    juce::AudioParameterFloatBrakmor* modeParam = nullptr;
    juce::AudioParameterFloatBrakmor* lowCutParam = nullptr;
    juce::AudioParameterFloatBrakmor* tweakParam = nullptr;
    juce::AudioParameterFloatBrakmor* highCutParam = nullptr;
    juce::AudioParameterFloatBrakmor* qualityParam = nullptr;

    std::array<float, 21> modeGain {};
    std::array<float, delayLength> delayLeft {};
    std::array<float, delayLength> delayRight {};
    int delayWriteIndex = 0;

    std::unique_ptr<FirstOrderHighPass> dcBlockerLeft;
    std::unique_ptr<FirstOrderHighPass> dcBlockerRight;
    std::unique_ptr<StereoBiquad> cannonPreFilter;
    std::unique_ptr<StereoBiquad> cannonPostFilter;
    std::unique_ptr<OnePoleLowPass> highCutFilter;
    std::unique_ptr<FirstOrderHighPass> lowCutLeft;
    std::unique_ptr<FirstOrderHighPass> lowCutRight;

private:
    // Each mode's whole chain as one function, so that the shaper and the routing of the mode
    // are compiled in; ProcessPerSample selects it by the mode number.
    template <int mode>
    StereoSample Process (StereoSample in) noexcept;
    using Chain = StereoSample (MainAudioProcessor::*) (StereoSample) noexcept;
    template <int... mode>
    static constexpr std::array<Chain, sizeof...(mode)> makeChains (std::integer_sequence<int, mode...>);
    template <int mode>
    StereoSample Shape (StereoSample y, StereoSample p) noexcept;
    StereoSample Delay (float modulation, StereoSample y) noexcept;
    StereoSample HighCut (StereoSample z) noexcept;
    std::array<float, 7> ReadParameterValues() const noexcept;

    // 0.1 / (amount + 0.1), the scale of the arc-tangent curves of modes 4, 8 and 9, formed
    // once per refresh instead of once per sample.
    float atanScale = 0.0f;

    // 0.5 * amount in 64-bit for mode 1: a * (0.5 * r) and (0.5 * a) * r are both the exact
    // product, since a float times a float fits a double.
    double halfAmount = 0.0;

    // The parameter values that the last PreCalculate used; a block that finds any of them
    // changed asks for a refresh, so that automation and restored settings act at once.
    std::array<float, 7> preparedValues {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAudioProcessor)
};
