#pragma once

#include "AudioParameterFloatBrakmor.h"
#include "AudioProcessorBrakmor.h"
#include "EngineFilters.h"

#include <array>
#include <atomic>
#include <memory>

/** The distortion plug-in: seven parameters, the engine's coefficients and state, and the
    settings document. Its engine lives in DistortionEngine.cpp, its settings in SettingsDocument.
*/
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

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    /** Applies the settings document in a host's bytes; false, changing nothing, when they hold none. */
    bool restoreStateInformation (const void* data, int sizeInBytes) override;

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
    SilenceGate silenceGate;

private:
    // Each mode's whole chain as one function, so that the shaper and the routing of the mode
    // are compiled in; ProcessPerSample selects it by the mode number.
    template <int mode>
    StereoSample processChain (StereoSample in) noexcept;
    using Chain = StereoSample (MainAudioProcessor::*) (StereoSample) noexcept;
    template <int... mode>
    static constexpr std::array<Chain, sizeof...(mode)> makeChains (std::integer_sequence<int, mode...>);
    template <int mode>
    StereoSample shape (StereoSample y, StereoSample p) noexcept;
    StereoSample delay (float modulation, StereoSample y) noexcept;
    StereoSample highCut (StereoSample z) noexcept;
    StereoSample endSelfOscillation (SilenceGate::Verdict verdict, StereoSample out) noexcept;
    std::array<float, 7> readParameterValues() const noexcept;

    // 0.1 / (amount + 0.1), the scale of the arc-tangent curves of modes 4, 8 and 9, formed
    // once per refresh instead of once per sample.
    float atanScale = 0.0f;

    // 0.5 * amount in 64-bit for mode 1: a * (0.5 * r) and (0.5 * a) * r are both the exact
    // product, since a float times a float fits a double.
    double halfAmount = 0.0;

    // The parameter values and the host rate that the last PreCalculate used; a block that finds
    // any of them changed asks for a refresh, so that automation, restored settings and a new
    // session rate act at once.
    std::array<float, 7> preparedValues {};
    double preparedHostRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainAudioProcessor)
};
