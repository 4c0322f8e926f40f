#pragma once

// What reading one input may allocate. A reader that checks every count against the bytes left can
// still make far more of a state in memory than the state takes (a byte a value, four bytes a tree
// node with its allocations): a state of a hundred megabytes would then take gigabytes. The
// fuzzers' inputs are too short to reach that by size, but not by ratio: the bytes allocated on
// the reading thread while one input is read are counted, and more than its budget is a finding,
// as a crash is.

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>

namespace AllocationBudget
{
/** The bytes an input may allocate, counting every allocation while it is read, freed or not:
    its own copies (the host's stream, the envelope, base64 and UTF-8 conversions, the document's
    text) take a few times its size, a reader's growing buffers as much again; 64 times leaves room
    for those and none for a reader that multiplies memory by hundreds. The constant is what a
    short state costs anyway: a processor saved and restored once more, with the messages that
    follow. */
constexpr size_t bytesPerInputByte = 64;
constexpr size_t constantBytes = 1 << 20;

inline thread_local bool counting = false;
inline thread_local size_t allocated = 0;

inline void onAllocation (const volatile void*, size_t size)
{
    if (counting)
        allocated += size;
}

inline void onRelease (const volatile void*) {}

/** Runs read (one input's reading) with what it allocates on this thread counted, and aborts,
    naming the figures, when that passes the input's budget: bytesPerInputByte times its size and
    a constant, constantBytes unless a reader's fixed state needs more. */
template <typename Read>
void check (size_t inputSize, Read&& read, size_t constant = constantBytes)
{
    [[maybe_unused]] static const int installed = __sanitizer_install_malloc_and_free_hooks (onAllocation, onRelease);
    allocated = 0;
    counting = true;
    read();
    counting = false;

    const size_t budget = bytesPerInputByte * inputSize + constant;
    if (allocated > budget)
    {
        std::fprintf (stderr, "an input of %zu bytes allocated %zu bytes while it was read (budget %zu)\n", inputSize,
                      allocated, budget);
        std::abort();
    }
}
} // namespace AllocationBudget
