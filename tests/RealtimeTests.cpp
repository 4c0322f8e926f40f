// Interposes the C library's allocation functions (or, where a sanitizer owns them, listens to
// its allocation hooks) and its locking and blocking calls, to count what happens inside
// processBlock. The framework's buffers allocate with malloc, and operator new ends in malloc
// too, so counting malloc and its relatives sees every allocation.

#include "TestProcessor.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
std::atomic<long> allocations { 0 };
std::atomic<long> blockingCalls { 0 };
thread_local bool counting = false;

void countAllocation() noexcept
{
    if (counting)
        ++allocations;
}

/** The C library's own function of that name, behind the interposed one. */
template <typename Function>
Function next (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}
} // namespace

#ifdef VESK_SANITIZED
// The sanitizer runtime's hooks (it owns malloc and operator new), declared here: GCC does not
// ship the header that declares them.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*onMalloc) (const volatile void*, size_t),
                                                          void (*onFree) (const volatile void*));

namespace
{
void onMalloc (const volatile void*, size_t)
{
    countAllocation();
}
void onFree (const volatile void* p)
{
    if (p != nullptr)
        countAllocation();
}
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onMalloc, onFree);
} // namespace
#else
// glibc's allocator under its internal names, so that these need no lookup (dlsym itself allocates).
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void __libc_free (void*);

extern "C" void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}
extern "C" void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}
extern "C" void* realloc (void* p, size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}
extern "C" int posix_memalign (void** p, size_t alignment, size_t size)
{
    countAllocation();
    if (alignment % sizeof (void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    *p = __libc_memalign (alignment, size);
    return *p != nullptr ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}
extern "C" void free (void* p)
{
    if (p != nullptr)
        countAllocation();
    __libc_free (p);
}
#endif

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

/** A processor that allocates in every block, as a careless change to the plug-in might. */
struct AllocatingProcessor : MainAudioProcessor
{
    void ProcessPerBuffer (juce::AudioBuffer<float>& buffer, int count) override
    {
        allocate();
        MainAudioProcessor::ProcessPerBuffer (buffer, count);
    }

    std::function<void()> allocate;
};

void* volatile escaped = nullptr; // keeps the compiler from leaving out an allocation it can see through

TEST (RealTime, TheDetectorSeesEveryWayToAllocate)
{
    const std::pair<const char*, std::function<void()>> ways[] = {
        { "AudioBuffer",
          []
          {
              juce::AudioBuffer<float> b (2, 64);
              escaped = b.getWritePointer (0);
          } },
        { "HeapBlock",
          []
          {
              juce::HeapBlock<float> h (64);
              escaped = h.get();
          } },
        { "MemoryBlock",
          []
          {
              juce::MemoryBlock m (64);
              escaped = m.getData();
          } },
        { "std::vector",
          []
          {
              std::vector<float> v (64);
              escaped = v.data();
          } },
        { "malloc",
          []
          {
              escaped = std::malloc (64);
              std::free (escaped);
          } },
        { "calloc",
          []
          {
              escaped = std::calloc (16, 4);
              std::free (escaped);
          } },
        { "realloc",
          []
          {
              escaped = std::realloc (nullptr, 64);
              std::free (escaped);
          } },
        { "posix_memalign",
          []
          {
              void* p = nullptr;
              if (posix_memalign (&p, 64, 64) == 0)
                  escaped = p;
              std::free (p);
          } },
        { "aligned_alloc",
          []
          {
              escaped = std::aligned_alloc (64, 64);
              std::free (escaped);
          } },
    };
    for (const auto& [name, way] : ways)
    {
        AllocatingProcessor p;
        p.allocate = [] {};
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        countedProcessBlock (p, buffer); // the first refresh
        EXPECT_EQ (countedProcessBlock (p, buffer), 0) << "the fixture itself is quiet";
        p.allocate = way;
        EXPECT_GT (countedProcessBlock (p, buffer), 0) << name;
    }
}

// Once the host has prepared the processor, no block allocates, locks or blocks: not a refresh,
// not a mode change, not a change of the oversampling factor (every factor's oversampler was
// prepared), in any mode, from any factor to any other.
TEST (RealTime, NoBlockAllocatesLocksOrBlocksOnceTheHostHasPrepared)
{
    for (int mode = 1; mode <= 20; ++mode)
    {
        TestProcessor t (48000.0);
        t->prepareToPlay (48000.0, 512);
        t.mode (mode).set ("amount", 0.6f);
        auto buffer = noise (2, 512, 0.8f, mode);

        blockingCalls = 0; // counted across all the blocks below
        long allocated = 0, blocks = 0;
        for (int from = 0; from <= 5; ++from)
            for (int to = 0; to <= 5; ++to)
            {
                t.set ("quality", (float) from / 5.0f);
                allocated += countedProcessBlock (*t.processor, buffer); // the refresh requests the factor ...
                allocated += countedProcessBlock (*t.processor, buffer); // ... and this block switches to it
                t.set ("quality", (float) to / 5.0f).set ("amount", (float) to / 5.0f);
                allocated += countedProcessBlock (*t.processor, buffer);
                allocated += countedProcessBlock (*t.processor, buffer);
                blocks += 4;
            }
        EXPECT_EQ (allocated, 0) << "mode " << mode << ", over " << blocks << " blocks";
        EXPECT_EQ (blockingCalls.load(), 0) << "mode " << mode << ", over " << blocks << " blocks";
    }
}

// A host that never prepares the processor has its oversamplers prepared in the first block: the
// one block that allocates. Nothing after it does, factor changes included.
TEST (RealTime, OnlyTheFirstBlockOfAnUnpreparedProcessorAllocates)
{
    for (const bool mono : { false, true })
    {
        TestProcessor t (48000.0, mono);
        auto buffer = noise (mono ? 1 : 2, 512, 0.8f);
        EXPECT_GT (countedProcessBlock (*t.processor, buffer), 0) << "the detector sees the preparation";

        long later = 0;
        for (int stages : { 3, 5, 0, 1, 4, 2 })
        {
            t.set ("quality", (float) stages / 5.0f);
            later += countedProcessBlock (*t.processor, buffer);
            later += countedProcessBlock (*t.processor, buffer);
        }
        EXPECT_EQ (later, 0) << (mono ? "mono" : "stereo");
    }
}

// The host's bypass delays the input through a delay line of fixed size: nothing to allocate or wait for.
TEST (RealTime, BypassNeitherAllocatesNorBlocks)
{
    for (int stages = 0; stages <= 5; ++stages)
    {
        TestProcessor t (48000.0);
        t.set ("quality", (float) stages / 5.0f);
        auto buffer = noise (2, 512, 0.8f);
        countedProcessBlock (*t.processor, buffer);
        countedProcessBlock (*t.processor, buffer); // the factor's first block

        juce::MidiBuffer midi;
        allocations = 0;
        blockingCalls = 0;
        counting = true;
        for (int block = 0; block < 10; ++block)
            t->processBlockBypassed (buffer, midi);
        counting = false;
        EXPECT_EQ (allocations.load(), 0) << "factor " << (1 << stages);
        EXPECT_EQ (blockingCalls.load(), 0) << "factor " << (1 << stages);
    }
}
} // namespace
