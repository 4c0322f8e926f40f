#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "LatencyDelay.h"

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

    /** The host's bypass: the input, delayed by the reported latency. */
    void processBlockBypassed (AudioBuffer<float>& buffer, MidiBuffer& midi) override;
    using AudioProcessor::processBlockBypassed;

    /** Recomputes everything that depends on the parameters and the sample rate. */
    virtual void PreCalculate() = 0;

    /** Shapes one sample frame at the processing rate. */
    virtual StereoSample ProcessPerSample (StereoSample in) = 0;

    /** Called once per block before any sample; count is the number of frames the block will
        process at the processing rate (the block length times the factor, at most 524288). */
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
    LatencyDelay bypassDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorBrakmor)
};

} // namespace juce
