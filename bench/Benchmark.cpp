// Cost of the plug-in per host frame, for every mode at every oversampling factor, at 48 kHz
// stereo in 512-sample blocks, next to the bare oversampler's cost at the same factor: with each
// kernel this CPU has, and in the plain form of the same filters (one output at a time, the
// state moved along every sample), as the framework computed them before.

#include "PlainFrameProcessor.h"
#include "PlainOversampler.h"
#include "TestProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <malloc.h>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> makeInput (int length)
{
    juce::Random random (1);
    juce::AudioBuffer<float> b (2, length);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            b.setSample (c, i, 0.5f * (float) std::sin (0.0575 * i + c) + 0.1f * (random.nextFloat() - 0.5f));
    return b;
}

/** The least over repeats of the nanoseconds per host frame that body() takes for frames frames:
    on a shared or virtual machine the other figures mostly measure the neighbours. */
template <typename Body>
double nanosecondsPerFrame (int frames, int repeats, Body&& body)
{
    double least = std::numeric_limits<double>::max();
    for (int r = 0; r < repeats; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        least = std::min (least, std::chrono::duration<double, std::nano> (end - start).count() / frames);
    }
    return least;
}

/** The processor in a mode at 2^stages oversampling with the amount at 0.6, already warmed up. */
struct Instance : TestProcessor
{
    Instance (int mode, int stages, double rate = sampleRate)
        : TestProcessor (rate)
    {
        this->mode (mode).set ("quality", (float) stages / 5.0f).set ("amount", 0.6f);
        juce::AudioBuffer<float> warmUp (2, blockSize * 4);
        warmUp.clear();
        process (warmUp, blockSize);
    }
};

/** The block frame with an effect that returns its input: what the frame itself costs. */
struct FrameOnly final : PlainFrameProcessor
{
    explicit FrameOnly (int factor)
        : requestedFactor (factor)
    {
        setRateAndBufferSizeDetails (sampleRate, ::blockSize);
        prepareToPlay (sampleRate, ::blockSize);
    }

    void PreCalculate() override { oversamplingFactor = requestedFactor; }
    StereoSample ProcessPerSample (StereoSample in) override { return in; }

    const int requestedFactor;
};

/** The heap bytes that glibc's allocator has handed out, small blocks and mapped ones. */
size_t heapInUse()
{
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/** What one instance holds once it has played a block at 2^stages oversampling after the host
    announced blocks of the given length. */
size_t instanceMemory (int stages, int announced)
{
    juce::AudioBuffer<float> block (2, announced); // the host's buffer, not the instance's
    block.clear();
    const size_t before = heapInUse();
    Instance instance (1, stages);
    instance->prepareToPlay (sampleRate, announced);
    instance.process (block, announced);
    return heapInUse() - before; // measured before the instance is freed
}
} // namespace

// With --oversampler, only the bare oversampler's table.
int main (int argc, char** argv)
{
    const bool oversamplerOnly = argc > 1 && juce::String (argv[1]) == "--oversampler";
    const int frames = blockSize * 96; // about a second of audio
    const auto input = makeInput (frames);
    auto work = input;

    using Kernel = juce::dsp::OversamplingFIRKernel;
    const auto kernels = kernelsOfThisCpu();

    // bare[kernel][stages]: the processor's own oversampler, doing only its up- and down-sampling.
    // The plain formula and the kernels are timed in turn, round after round, so that a slow
    // spell of the machine falls on all of them.
    std::vector<std::vector<double>> bare (kernels.size(), std::vector<double> (6, 0.0));
    std::vector<double> plainCost (6, 0.0);
    for (int stages = 1; stages <= 5; ++stages)
    {
        std::vector<std::unique_ptr<Instance>> instances;
        for (auto kind : kernels)
        {
            Kernel::select (kind);
            instances.push_back (std::make_unique<Instance> (4, stages));
        }
        Kernel::select (Kernel::getFastestAvailable());
        PlainOversampler plain (stages, 2);

        std::vector<std::function<void()>> variants;
        variants.push_back (
            [&]
            {
                for (int start = 0; start < frames; start += blockSize)
                    for (int c = 0; c < 2; ++c)
                    {
                        plain.up (c, work.getReadPointer (c, start), blockSize);
                        plain.down (c, work.getWritePointer (c, start), blockSize);
                    }
            });
        for (auto& instance : instances)
            variants.push_back (
                [&work, &oversampler = *(*instance)->oversampler]
                {
                    // in the pieces that the processor hands it
                    constexpr int piece = juce::AudioProcessorBrakmor::preparedBlock;
                    juce::dsp::AudioBlock<float> whole (work);
                    for (int start = 0; start < frames; start += piece)
                    {
                        auto block = whole.getSubBlock ((size_t) start, (size_t) piece);
                        oversampler.processSamplesUp (block);
                        oversampler.processSamplesDown (block);
                    }
                });

        std::vector<double> least (variants.size(), std::numeric_limits<double>::max());
        for (int round = 0; round < 15; ++round)
            for (size_t v = 0; v < variants.size(); ++v)
                least[v] = std::min (least[v], nanosecondsPerFrame (frames, 1, variants[v]));

        plainCost[(size_t) stages] = least[0];
        for (size_t k = 0; k < kernels.size(); ++k)
            bare[k][(size_t) stages] = least[k + 1];
    }
    const auto& fastest = bare.back();

    std::printf ("bare oversampler (up + down), ns per stereo host frame; the plugin uses %s\n%-22s",
                 Kernel::getName (Kernel::getFastestAvailable()), "");
    for (int stages = 1; stages <= 5; ++stages)
        std::printf ("%16dx", 1 << stages);
    std::printf ("\n%-22s", "plain formula");
    for (int stages = 1; stages <= 5; ++stages)
        std::printf ("%17.1f", plainCost[(size_t) stages]);
    for (size_t k = 0; k < kernels.size(); ++k)
    {
        std::printf ("\n%-22s", (juce::String (Kernel::getName (kernels[k])) + " kernel (ratio)").toRawUTF8());
        for (int stages = 1; stages <= 5; ++stages)
            std::printf ("%9.1f (%5.3f)", bare[k][(size_t) stages],
                         bare[k][(size_t) stages] / plainCost[(size_t) stages]);
    }
    std::printf ("\n\n");
    if (oversamplerOnly)
        return 0;

    // Every mode at every factor, timed in turn round after round like the oversampler above.
    std::vector<std::vector<double>> cost (21, std::vector<double> (6, std::numeric_limits<double>::max()));
    std::vector<std::unique_ptr<Instance>> instances;
    for (int mode = 1; mode <= 20; ++mode)
        for (int stages = 0; stages <= 5; ++stages)
            instances.push_back (std::make_unique<Instance> (mode, stages));

    for (int round = 0; round < 7; ++round)
        for (int mode = 1; mode <= 20; ++mode)
            for (int stages = 0; stages <= 5; ++stages)
            {
                auto& instance = *instances[(size_t) ((mode - 1) * 6 + stages)];
                auto& least = cost[(size_t) mode][(size_t) stages];
                least = std::min (least, nanosecondsPerFrame (frames, 1,
                                                              [&]
                                                              {
                                                                  work.makeCopyOf (input, true);
                                                                  instance.process (work, blockSize);
                                                              }));
            }

    const double framePeriod = 1.0e9 / sampleRate;
    std::printf ("ns per stereo host frame at 48 kHz, 512-sample blocks (x real time in brackets)\n\n");
    std::printf ("%-6s", "mode");
    for (int stages = 0; stages <= 5; ++stages)
        std::printf ("%18dx", 1 << stages);
    std::printf ("\n");
    for (int mode = 1; mode <= 20; ++mode)
    {
        std::printf ("%-6d", mode);
        for (int stages = 0; stages <= 5; ++stages)
        {
            const double ns = cost[(size_t) mode][(size_t) stages];
            std::printf ("%9.1f (%6.0fx)", ns, framePeriod / ns);
        }
        std::printf ("\n");
    }

    // The frame alone: the sample loop's limits, refresh count and virtual call, per processed sample.
    std::printf ("\nthe block frame alone (an effect that returns its input), ns per processed stereo sample:\n");
    for (int stages = 0; stages <= 5; ++stages)
    {
        FrameOnly frame (1 << stages);
        juce::MidiBuffer midi;
        const double ns = nanosecondsPerFrame (frames, 9,
                                               [&]
                                               {
                                                   work.makeCopyOf (input, true);
                                                   for (int start = 0; start < frames; start += blockSize)
                                                   {
                                                       juce::AudioBuffer<float> block (work.getArrayOfWritePointers(),
                                                                                       2, start, blockSize);
                                                       frame.processBlock (block, midi);
                                                   }
                                               });
        std::printf ("  %dx %.2f", 1 << stages, (ns - (stages > 0 ? fastest[(size_t) stages] : 0.0)) / (1 << stages));
    }

    // A mode's cost per sample depends on the samples it shapes and on its coefficients (the library
    // calls take paths of their own): each mode at 1x with a host rate of 32 x 48 kHz, fed the input
    // raised 32 times, does the work of the 32x loop without the oversampler.
    PlainOversampler raise (5, 2);
    juce::AudioBuffer<float> raised (2, frames * 32);
    for (int c = 0; c < 2; ++c)
        std::copy_n (raise.up (c, input.getReadPointer (c), frames), frames * 32, raised.getWritePointer (c));
    auto raisedWork = raised;
    std::printf ("\n\nns per processed stereo sample: at 1x, at 1x at 1536 kHz on the input raised 32 times, and "
                 "inside 32x (32x less the bare oversampler, over 32)\n");
    for (int mode = 1; mode <= 20; ++mode)
    {
        Instance instance (mode, 0, sampleRate * 32.0);
        const double onRaised = nanosecondsPerFrame (frames * 32, 5,
                                                     [&]
                                                     {
                                                         raisedWork.makeCopyOf (raised, true);
                                                         instance.process (raisedWork, blockSize);
                                                     });
        std::printf ("%-6d%9.1f%9.1f%9.1f\n", mode, cost[(size_t) mode][0], onRaised,
                     (cost[(size_t) mode][5] - fastest[5]) / 32.0);
    }

    std::printf ("\ncost at F / (bare oversampler at F + F x cost at 1x), per mode (target <= 1.15):\n%-6s", "mode");
    for (int stages = 1; stages <= 5; ++stages)
        std::printf ("%8dx", 1 << stages);
    std::printf ("\n");
    for (int mode = 1; mode <= 20; ++mode)
    {
        std::printf ("%-6d", mode);
        for (int stages = 1; stages <= 5; ++stages)
            std::printf ("%9.2f", cost[(size_t) mode][(size_t) stages]
                                      / (fastest[(size_t) stages] + (1 << stages) * cost[(size_t) mode][0]));
        std::printf ("\n");
    }

    std::printf ("\n");
    for (const int announced : { 512, 8192, 32768 })
        for (int stages = 0; stages <= 5; ++stages)
            std::printf ("instance memory at %dx, %d announced: %zu bytes\n", 1 << stages, announced,
                         instanceMemory (stages, announced));
    return 0;
}
