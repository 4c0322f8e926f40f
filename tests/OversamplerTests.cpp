// The framework's half-band FIR oversampler, as the processor builds it for each factor, against
// the plain form of its filters: the output must be the same to the bit with every kernel the
// CPU can run, over blocks of every length, with the filter state carried from block to block.

#include "PlainOversampler.h"
#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
using Kernel = juce::dsp::OversamplingFIRKernel;

/** Music-like noise and a sine, with a stretch of denormal samples and a stretch of loud ones. */
juce::AudioBuffer<float> testSignal (int length)
{
    auto signal = sine (2, length, 997.0, 48000.0, 0.7f, 0.5);
    const auto hiss = noise (2, length, 0.3f, 7);
    for (int c = 0; c < 2; ++c)
    {
        signal.addFrom (c, 0, hiss, c, 0, length);
        for (int i = length / 3; i < length / 3 + 700; ++i)
            signal.setSample (c, i, signal.getSample (c, i) * 1.0e-38f);
        for (int i = length / 2; i < length / 2 + 300; ++i)
            signal.setSample (c, i, signal.getSample (c, i) * 1.0e4f);
    }
    return signal;
}

/** What the processor's sample loop might do between raising and lowering: a curve, so that
    the lowering filters see something other than what the raising filters gave. */
float bend (float x)
{
    return x - x * x * x * 0.25f;
}

struct KernelSelection
{
    explicit KernelSelection (Kernel::Kind kind) { EXPECT_TRUE (Kernel::select (kind)); }
    ~KernelSelection() { Kernel::select (Kernel::getFastestAvailable()); }
};

TEST (Oversampler, EveryKernelFiltersAsThePlainFormulaToTheBit)
{
    // Up to the length the processor prepares its oversamplers for; longer blocks reach them in pieces.
    const int blockLengths[] = { 1, 2, 3, 7, 255, 256, 64, 200 };
    static_assert (juce::AudioProcessorBrakmor::preparedBlock == 256);
    const int length = 6000;
    const auto input = testSignal (length);

    for (const auto kind : kernelsOfThisCpu())
        for (int stages = 1; stages <= 5; ++stages)
            for (const bool flushDenormals : { true, false })
            {
                const KernelSelection selection (kind);
                TestProcessor t (48000.0);
                t.set ("quality", (float) stages / 5.0f).mode (1);
                t->prepareToPlay (48000.0, 512);
                t->PreCalculate();
                juce::AudioBuffer<float> empty (2, 0);
                juce::MidiBuffer midi;
                t->processBlock (empty, midi); // selects the factor's oversampler
                auto& oversampler = *t->oversampler;
                ASSERT_EQ ((int) oversampler.getOversamplingFactor(), 1 << stages);

                PlainOversampler plain (stages, 2);
                auto fast = input, reference = input;
                std::optional<juce::ScopedNoDenormals> noDenormals;
                if (flushDenormals)
                    noDenormals.emplace();

                int start = 0;
                for (int block = 0; start < length; ++block)
                {
                    const int n = std::min (blockLengths[block % std::size (blockLengths)], length - start);
                    juce::dsp::AudioBlock<float> piece (fast.getArrayOfWritePointers(), 2, (size_t) start, (size_t) n);
                    auto raised = oversampler.processSamplesUp (piece);
                    for (size_t c = 0; c < 2; ++c)
                        for (size_t i = 0; i < raised.getNumSamples(); ++i)
                            raised.setSample ((int) c, (int) i, bend (raised.getSample ((int) c, (int) i)));
                    oversampler.processSamplesDown (piece);

                    for (int c = 0; c < 2; ++c)
                    {
                        float* r = plain.up (c, reference.getReadPointer (c, start), n);
                        for (int i = 0; i < (n << stages); ++i)
                            r[i] = bend (r[i]);
                        plain.down (c, reference.getWritePointer (c, start), n);
                    }
                    start += n;
                }

                EXPECT_TRUE (identical (fast, reference)) << Kernel::getName (kind) << " at " << (1 << stages)
                                                          << "x, denormals " << (flushDenormals ? "flushed" : "kept");
            }
}

TEST (Oversampler, TheFastestKernelIsSelectedByDefault)
{
    EXPECT_EQ (Kernel::getSelected(), Kernel::getFastestAvailable());
#if defined(__x86_64__)
    EXPECT_GE (Kernel::getFastestAvailable(), Kernel::sse2);
    EXPECT_EQ (Kernel::getFastestAvailable() == Kernel::avx2, __builtin_cpu_supports ("avx2") != 0);
    EXPECT_FALSE (Kernel::isAvailable (Kernel::neon));
#elif defined(__aarch64__)
    EXPECT_EQ (Kernel::getFastestAvailable(), Kernel::neon);
    EXPECT_FALSE (Kernel::select (Kernel::sse2));
#endif
    EXPECT_TRUE (Kernel::isAvailable (Kernel::plain));
    EXPECT_STREQ (Kernel::getName (Kernel::avx2), "AVX2");
    EXPECT_STREQ (Kernel::getName (Kernel::neon), "NEON");
}
} // namespace
