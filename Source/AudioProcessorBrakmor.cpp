#include "AudioProcessorBrakmor.h"

#include <cmath>

namespace juce
{

AudioProcessorBrakmor::AudioProcessorBrakmor (const BusesProperties& buses)
    : AudioProcessor (buses)
{
}

AudioProcessorBrakmor::~AudioProcessorBrakmor() = default;

void AudioProcessorBrakmor::ProcessPerBuffer (AudioBuffer<float>&, int) {}

namespace
{
/** The number of 2x stages of a factor: 0 for 1x up to 5 for 32x. */
int stagesOf (int factor) noexcept
{
    jassert (isPowerOfTwo (factor) && factor <= 32);
    int stages = 0;
    while ((2 << stages) <= factor)
        ++stages;
    return stages;
}

/** An oversampler of 2^stages (stages >= 1), ready for blocks of up to maximumBlock samples. */
std::unique_ptr<dsp::Oversampling<float>> makeOversampler (int stages, int numChannels, int maximumBlock)
{
    auto oversampler = std::make_unique<dsp::Oversampling<float>> ((size_t) numChannels);
    using Filter = dsp::Oversampling<float>::FilterType;

    for (int stage = 0; stage < stages; ++stage)
    {
        if (stage == 0)
            oversampler->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.05f, -90.0f, 0.06f, -75.0f);
        else
            oversampler->addOversamplingStage (Filter::filterHalfBandFIREquiripple, 0.1f,
                                               -90.0f + 10.0f * (float) stage, 0.12f, -75.0f + 10.0f * (float) stage);
    }

    oversampler->initProcessing ((size_t) maximumBlock);
    jassert ((int) oversampler->getLatencyInSamples() < LatencyDelay::capacity);
    return oversampler;
}
} // namespace

void AudioProcessorBrakmor::prepareToPlay (double, int)
{
    prepareOversamplers (jmax (getTotalNumInputChannels(), getTotalNumOutputChannels()));
}

void AudioProcessorBrakmor::releaseResources() {}

void AudioProcessorBrakmor::prepareOversamplers (int numChannels)
{
    const int channels = jlimit (1, 2, numChannels);
    if (oversamplerMaxBlock != 0 && channels == oversamplerChannels)
        return; // prepared as asked: the active oversampler keeps its filter memories

    oversamplerMaxBlock = preparedBlock;
    oversamplerChannels = channels;
    for (int stages = 1; stages < numFactors; ++stages)
        oversamplers[(size_t) stages] = makeOversampler (stages, channels, preparedBlock);

    oversampler = oversamplers[(size_t) stagesOf ((int) activeOversamplingFactor)].get();
}

void AudioProcessorBrakmor::selectOversampler()
{
    activeOversamplingFactor = (float) oversamplingFactor;
    oversampler = oversamplers[(size_t) stagesOf (oversamplingFactor)].get();

    // Fresh filter memories, as a newly built oversampler has. Only the filters' short
    // histories are cleared (the framework's reset is patched to leave the scratch buffers,
    // cleared where they were prepared): nothing in proportion to the capacity.
    if (oversampler != nullptr)
        oversampler->reset();

    const int latency = oversampler != nullptr ? (int) oversampler->getLatencyInSamples() : 0;
    if (latency != getLatencySamples())
        setLatencySamples (latency);
}

void AudioProcessorBrakmor::followFactor (int numChannels)
{
    // A host that never prepared the processor, or that sends more channels than it announced,
    // has the oversamplers prepared here: the one block that may allocate.
    if (oversamplerMaxBlock == 0 || numChannels > oversamplerChannels)
        prepareOversamplers (numChannels);

    if (oversamplingFactor != (int) activeOversamplingFactor)
        selectOversampler();
}

void AudioProcessorBrakmor::processBlock (AudioBuffer<float>& buffer, MidiBuffer&)
{
    ScopedNoDenormals noDenormals;

    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int n = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();
    const int loopChannels = jmin (bufferChannels, outs > 1 ? 2 : 1);

    // The input is remembered for a host that switches to bypass (processBlockBypassed).
    bypassDelay.write (buffer, jmin (ins, bufferChannels));

    followFactor (loopChannels);

    // The factor may change inside the loop below; the oversampler follows at the next block.
    const int factor = oversamplingFactor;
    const int count = (int) std::min<int64> ((int64) factor * n, 524288);

    for (int channel = ins; channel < jmin (outs, bufferChannels); ++channel)
        buffer.clear (channel, 0, n);

    ProcessPerBuffer (buffer, count);

    if (n == 0 || loopChannels == 0)
        return;

    if (factor == 1)
    {
        runSampleLoop (buffer.getArrayOfWritePointers(), loopChannels, n);
        return;
    }

    // Blocks longer than the oversamplers were prepared for go through them in pieces, which
    // gives the same output as one long block.
    dsp::AudioBlock<float> hostBlock (buffer.getArrayOfWritePointers(), (size_t) loopChannels, (size_t) n);
    const int pieceLength = (int) oversamplerMaxBlock;
    for (int start = 0; start < n; start += pieceLength)
    {
        auto piece = hostBlock.getSubBlock ((size_t) start, (size_t) jmin (pieceLength, n - start));
        auto raised = oversampler->processSamplesUp (piece);

        float* channels[2] = { raised.getChannelPointer (0), raised.getChannelPointer ((size_t) (loopChannels - 1)) };
        runSampleLoop (channels, loopChannels, (int) raised.getNumSamples());

        oversampler->processSamplesDown (piece);
    }
}

void AudioProcessorBrakmor::processBlockBypassed (AudioBuffer<float>& buffer, MidiBuffer&)
{
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int bufferChannels = buffer.getNumChannels();

    // The factor follows the settings while bypassed too: the host keeps seeing the latency they
    // give (a project loaded bypassed at 8x reports 8x's), and ending the bypass moves nothing.
    ProcessPerBuffer (buffer, 0);
    if (recalculationPending.exchange (false))
    {
        recalculationCounter = 1;
        PreCalculate();
    }
    followFactor (jmin (bufferChannels, outs > 1 ? 2 : 1));

    bypassDelay.process (buffer, jmin (ins, bufferChannels), getLatencySamples());

    for (int channel = ins; channel < jmin (outs, bufferChannels); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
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
