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
    jassert (latency < LatencyDelay::capacity);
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

    // The input is remembered for a host that switches to bypass (processBlockBypassed).
    bypassDelay.write (buffer, jmin (ins, bufferChannels));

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

void AudioProcessorBrakmor::processBlockBypassed (AudioBuffer<float>& buffer, MidiBuffer&)
{
    const int ins = getTotalNumInputChannels();
    const int outs = getTotalNumOutputChannels();
    const int bufferChannels = buffer.getNumChannels();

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
