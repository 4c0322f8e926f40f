// Cost of the plug-in per host frame, for every mode at every oversampling factor, at 48 kHz
// stereo in 512-sample blocks, next to the bare oversampler's cost at the same factor.

#include "TestProcessor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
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

/** Median over repeats of the nanoseconds per host frame that body() takes for frames frames. */
template <typename Body>
double nanosecondsPerFrame (int frames, int repeats, Body&& body)
{
    std::vector<double> results;
    for (int r = 0; r < repeats; ++r)
    {
        const auto start = std::chrono::steady_clock::now();
        body();
        const auto end = std::chrono::steady_clock::now();
        results.push_back (std::chrono::duration<double, std::nano> (end - start).count() / frames);
    }
    std::nth_element (results.begin(), results.begin() + repeats / 2, results.end());
    return results[(size_t) repeats / 2];
}

/** The processor in a mode at 2^stages oversampling with the amount at 0.6, already warmed up. */
struct Instance : TestProcessor
{
    Instance (int mode, int stages)
        : TestProcessor (sampleRate)
    {
        this->mode (mode).set ("quality", (float) stages / 5.0f).set ("amount", 0.6f);
        juce::AudioBuffer<float> warmUp (2, blockSize * 4);
        warmUp.clear();
        process (warmUp, blockSize);
    }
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
    const size_t before = heapInUse();
    Instance instance (1, stages);
    instance->prepareToPlay (sampleRate, announced);
    juce::AudioBuffer<float> block (2, announced);
    block.clear();
    instance.process (block, announced);
    return heapInUse() - before; // measured before the instance and the block are freed
}
} // namespace

int main()
{
    const int frames = blockSize * 96; // about a second of audio
    const auto input = makeInput (frames);
    auto work = input;

    std::vector<double> bare (6, 0.0);
    std::vector<std::vector<double>> cost (21, std::vector<double> (6, 0.0));

    for (int stages = 1; stages <= 5; ++stages)
    {
        // The processor's own oversampler, doing only its up- and down-sampling.
        Instance instance (4, stages);
        auto& oversampler = *instance->oversampler;
        const int repeats = stages >= 4 ? 5 : 9;
        bare[(size_t) stages] = nanosecondsPerFrame (frames, repeats,
                                                     [&]
                                                     {
                                                         juce::dsp::AudioBlock<float> whole (work);
                                                         for (int start = 0; start < frames; start += blockSize)
                                                         {
                                                             auto block =
                                                                 whole.getSubBlock ((size_t) start, (size_t) blockSize);
                                                             oversampler.processSamplesUp (block);
                                                             oversampler.processSamplesDown (block);
                                                         }
                                                     });
    }

    for (int mode = 1; mode <= 20; ++mode)
        for (int stages = 0; stages <= 5; ++stages)
        {
            Instance instance (mode, stages);
            const int repeats = stages >= 4 ? 5 : 9;
            cost[(size_t) mode][(size_t) stages] = nanosecondsPerFrame (frames, repeats,
                                                                        [&]
                                                                        {
                                                                            work.makeCopyOf (input, true);
                                                                            instance.process (work, blockSize);
                                                                        });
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

    std::printf ("\nbare oversampler, ns per host frame:");
    for (int stages = 1; stages <= 5; ++stages)
        std::printf ("  %dx %.1f", 1 << stages, bare[(size_t) stages]);
    std::printf ("\n\ncost at F / (bare oversampler at F + F x cost at 1x), per mode (target <= 1.15):\n%-6s", "mode");
    for (int stages = 1; stages <= 5; ++stages)
        std::printf ("%8dx", 1 << stages);
    std::printf ("\n");
    for (int mode = 1; mode <= 20; ++mode)
    {
        std::printf ("%-6d", mode);
        for (int stages = 1; stages <= 5; ++stages)
            std::printf ("%9.2f", cost[(size_t) mode][(size_t) stages]
                                      / (bare[(size_t) stages] + (1 << stages) * cost[(size_t) mode][0]));
        std::printf ("\n");
    }

    std::printf ("\n");
    for (const int announced : { 512, 8192, 32768 })
        for (int stages = 0; stages <= 5; ++stages)
            std::printf ("instance memory at %dx, %d announced: %zu bytes\n", 1 << stages, announced,
                         instanceMemory (stages, announced));
    return 0;
}
