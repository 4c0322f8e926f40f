// Replaces the global allocation functions to count what happens inside processBlock.

#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace
{
std::atomic<long> allocations { 0 };
thread_local bool counting = false;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    if (counting && p != nullptr)
        ++allocations;
    std::free (p);
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }

namespace
{
/** Allocations and frees made by one call to processBlock. */
long countedProcessBlock (MainAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    allocations = 0;
    counting = true;
    p.processBlock (buffer, midi);
    counting = false;
    return allocations.load();
}

TEST (RealTime, NothingAllocatesOutsideTheOversamplerRebuild)
{
    for (int mode = 1; mode <= 20; ++mode)
    {
        for (int stages = 0; stages <= 5; ++stages)
        {
            TestProcessor t (48000.0);
            t.mode (mode).set ("amount", 0.6f).set ("quality", (float) stages / 5.0f);
            auto buffer = noise (2, 512, 0.8f, mode);

            countedProcessBlock (*t.processor, buffer); // prepares the coefficients and the factor
            const long rebuild = countedProcessBlock (*t.processor, buffer);
            if (t->oversamplingFactor > 1)
            {
                EXPECT_GT (rebuild, 0) << "the rebuild is the one block that may allocate";
            }

            long steady = 0;
            for (int block = 0; block < 20; ++block)
            {
                auto fresh = noise (2, 512, 0.8f, block);
                steady += countedProcessBlock (*t.processor, fresh);
            }
            // A parameter change refreshes the coefficients without allocating either.
            t.set ("amount", 0.9f).set ("low", 0.3f);
            steady += countedProcessBlock (*t.processor, buffer);
            t->recalculationPending = true;
            steady += countedProcessBlock (*t.processor, buffer);

            EXPECT_EQ (steady, 0) << "mode " << mode << ", factor " << (1 << stages);
        }
    }
}
} // namespace
