#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "LatencyDelay.h"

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

    The oversamplers of every factor are built where the host prepares the processor, so
    that a factor change on the audio thread only selects one and clears its filter memories.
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

    /** Builds every factor's oversampler for the buses' channels and pieces of preparedBlock
        host samples, whatever length the host announces: longer blocks are processed in pieces. */
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;

    /** Keeps the oversamplers, for a host that plays again without preparing first. */
    void releaseResources() override;

    void processBlock (AudioBuffer<float>& buffer, MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    /** The host's bypass: the input, delayed by the reported latency, which still follows the
        settings' factor. */
    void processBlockBypassed (AudioBuffer<float>& buffer, MidiBuffer& midi) override;
    using AudioProcessor::processBlockBypassed;

    /** Recomputes everything that depends on the parameters and the sample rate. */
    virtual void PreCalculate() = 0;

    /** Shapes one sample frame at the processing rate. */
    virtual StereoSample ProcessPerSample (StereoSample in) = 0;

    /** Called once per block before any sample; count is the number of frames the block will
        process at the processing rate (the block length times the factor, at most 524288), or 0
        for a bypassed block. */
    virtual void ProcessPerBuffer (AudioBuffer<float>& buffer, int count);

    static_assert (std::atomic<double>::is_always_lock_free, "shared with the audio thread without a lock");
    std::atomic<double> rememberedSampleRate { 96000.0 };
    int recalculationCounter = 0;
    std::atomic<bool> recalculationPending { true };
    float activeOversamplingFactor = 1.0f;
    /** The longest block, in host samples, that the oversamplers take at once (0 before they
        are first prepared). */
    uint64 oversamplerMaxBlock = 0;
    /** The oversampler of the active factor; none at factor 1, where blocks are processed in place. */
    dsp::Oversampling<float>* oversampler = nullptr;
    int oversamplingFactor = 1;

    /** The piece length for which the oversamplers are prepared. Short enough that the five
        oversamplers of a stereo instance hold about a third of a megabyte, whatever the host
        announces; long enough that a piece's fixed costs are lost in its filtering. */
    static constexpr int preparedBlock = 256;

private:
    static constexpr int numFactors = 6; // 1x to 32x

    void prepareOversamplers (int numChannels);
    void selectOversampler();
    /** Prepares the oversamplers if the host has not, and selects the settings' factor. */
    void followFactor (int numChannels);
    void runSampleLoop (float* const* channels, int numChannels, int numSamples);

    // Indexed by the number of 2x stages; index 0 stays empty (1x needs no oversampler).
    std::array<std::unique_ptr<dsp::Oversampling<float>>, numFactors> oversamplers;
    int oversamplerChannels = 0;
    LatencyDelay bypassDelay;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioProcessorBrakmor)
};

} // namespace juce
