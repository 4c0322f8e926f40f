// Replaces the global allocation functions, and interposes the locking and blocking calls of
// the C library, to count what happens inside processBlock.

#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <new>

namespace
{
std::atomic<long> allocations { 0 };
std::atomic<long> blockingCalls { 0 };
thread_local bool counting = false;

/** The C library's own function of that name, behind the interposed one. */
template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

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

void* operator new (std::size_t size)
{
    return allocate (size);
}
void* operator new[] (std::size_t size)
{
    return allocate (size);
}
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
void operator delete (void* p) noexcept
{
    release (p);
}
void operator delete[] (void* p) noexcept
{
    release (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    release (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    release (p);
}

// Every call that takes a lock or may block the thread is counted while counting is on.
#define VESK_INTERPOSE(result, name, parameters, arguments)                                                            \
    extern "C" result name parameters                                                                                  \
    {                                                                                                                  \
        if (counting)                                                                                                  \
            ++blockingCalls;                                                                                           \
        static const auto real = next<result (*) parameters> (#name);                                                  \
        return real arguments;                                                                                         \
    }

VESK_INTERPOSE (int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
VESK_INTERPOSE (int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
VESK_INTERPOSE (int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
VESK_INTERPOSE (int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
VESK_INTERPOSE (int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
VESK_INTERPOSE (int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
                (c, m, t))
VESK_INTERPOSE (int, sem_wait, (sem_t * s), (s))
VESK_INTERPOSE (int, nanosleep, (const struct timespec* r, struct timespec* rem), (r, rem))
VESK_INTERPOSE (int, usleep, (useconds_t u), (u))
VESK_INTERPOSE (int, sched_yield, (), ())
VESK_INTERPOSE (ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
VESK_INTERPOSE (ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n))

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

/** Lock and blocking calls made by one call to processBlock. */
long blockingCallsOfProcessBlock (MainAudioProcessor& p, juce::AudioBuffer<float>& buffer)
{
    blockingCalls = 0;
    countedProcessBlock (p, buffer);
    return blockingCalls.load();
}

TEST (RealTime, TheInterposedCallsAreCounted)
{
    // The detector itself: a lock taken while counting is seen.
    std::mutex mutex;
    blockingCalls = 0;
    counting = true;
    mutex.lock();
    mutex.unlock();
    counting = false;
    EXPECT_GT (blockingCalls.load(), 0);
}

TEST (RealTime, NoLockOrBlockingCallOutsideTheOversamplerRebuild)
{
    for (int mode = 1; mode <= 20; ++mode)
    {
        for (int stages = 0; stages <= 5; ++stages)
        {
            TestProcessor t (48000.0);
            t.mode (mode).set ("quality", (float) stages / 5.0f);
            auto buffer = noise (2, 512, 0.8f, mode);
            countedProcessBlock (*t.processor, buffer);
            countedProcessBlock (*t.processor, buffer); // the rebuild

            long calls = 0;
            for (int block = 0; block < 10; ++block)
            {
                t.set ("amount", (float) block / 10.0f); // a refresh in every block
                calls += blockingCallsOfProcessBlock (*t.processor, buffer);
            }
            EXPECT_EQ (calls, 0) << "mode " << mode << ", factor " << (1 << stages);
        }
    }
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
