#pragma once

// The host-behaviour fuzzer's frame: sequences of host calls drawn from a seed, each sequence run
// in a child process of its own (so that a crash, or a sanitizer's report, ends only the child),
// and a failing sequence cut down to the shortest one that still fails the same way.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace HostFuzz
{
/** One thing a host does: which call (op, a format's own numbering) and the seed that draws the
    call's arguments. */
struct Step
{
    int op = 0;
    uint64_t seed = 0;
};

/** What a run of steps did. */
struct Counts
{
    uint64_t steps = 0; // steps whose call the state allowed and which ran
    uint64_t calls = 0; // calls into the plug-in
};

/** The random source of one step or one sequence. */
using Random = std::mt19937_64;

inline int pick (Random& random, int count)
{
    return (int) std::uniform_int_distribution<int> (0, count - 1) (random);
}

inline double uniform (Random& random, double low, double high)
{
    return std::uniform_real_distribution<double> (low, high) (random);
}

inline bool chance (Random& random, double p)
{
    return uniform (random, 0.0, 1.0) < p;
}

/** Draws an index with the given weights. */
inline int drawWeighted (Random& random, const int* weights, int count)
{
    int total = 0;
    for (int i = 0; i < count; ++i)
        total += weights[i];
    int r = pick (random, total), index = 0;
    while (r >= weights[index])
        r -= weights[index++];
    return index;
}

/** A host's side of its calls: counts them, tells each when describing (before it is made, as
    it may end the process), and keeps the first finding. */
class Calls
{
public:
    Calls (bool describeCalls, Counts& countsToKeep)
        : describe (describeCalls),
          counts (countsToKeep)
    {
    }

    template <typename... Args>
    void say (const char* format, Args... args)
    {
        ++counts.calls;
        if (describe)
        {
            std::printf ("  ");
            if constexpr (sizeof...(Args) == 0)
                std::fputs (format, stdout); // a text, not a format
            else
                std::printf (format, args...);
            std::printf ("\n");
            std::fflush (stdout);
        }
    }

    void fail (const std::string& what)
    {
        if (error.empty())
            error = what;
    }

    const std::string& finding() const { return error; }

protected:
    const bool describe;
    Counts& counts;

private:
    std::string error;
};

/** What a plug-in's output may be: finite and within its limits (the shaper's final limit of 30
    and the oversampler's filters' ringing), but where the plug-in was bypassed lately, which
    passes the host's own signal on, whatever it was. */
class OutputCheck
{
public:
    void clear() { recent.clear(); }

    /** A block's input: its length, its largest magnitude, whether it held a sample that is not
        finite, and whether the plug-in was bypassed during it. */
    void remember (int64_t samples, float peak, bool notFinite, bool bypassed);

    /** What is wrong with one channel of the block's output, or nothing. */
    std::string check (const float* output, int64_t samples, int channel) const;

private:
    struct Block
    {
        int64_t samples;
        float peak;
        bool notFinite, bypassed;
    };
    std::deque<Block> recent; // the last 8192 samples' blocks and the current one
};

/** Block lengths that add up to the total, up to the longest: some of 0 to 2 samples among them,
    but the first has one sample at least. */
std::vector<int32_t> unevenBlocks (Random& random, int32_t total, int32_t longest);

/** What is wrong with a bypassed impulse's response (an impulse of the given height at its first
    sample) given the latency the plug-in reports, or nothing. */
std::string checkBypassedImpulse (const std::vector<float>& response, int latency, float height);

/** Runs the steps through a host (run (step) and finish(), each giving a finding or nothing). */
template <typename Host>
std::string runSteps (Host& host, const std::vector<Step>& steps, bool describe, const char* const* opNames)
{
    for (const auto& step : steps)
    {
        if (describe)
        {
            std::printf ("%s\n", opNames[step.op]);
            std::fflush (stdout);
        }
        if (auto finding = host.run (step); ! finding.empty())
            return finding;
    }
    return host.finish();
}

/** A format: how to draw a step, and how to run steps in this process. run() returns what went
    wrong (a finding), or nothing; with describe, it prints each call it makes. */
struct Format
{
    const char* name;
    std::function<Step (Random&)> draw;
    std::function<std::string (const std::vector<Step>&, bool describe, Counts&)> run;
};

/** Settings of a fuzzing run. */
struct Options
{
    uint64_t seed = 1;
    int sequences = 0;  // how many sequences to run (0: until the time is up)
    double seconds = 0; // how long to run (0: no limit)
    int stepsPerSequence = 200;
    int minimiseBudget = 400; // child runs spent cutting a finding down
};

/** Runs the options' sequences, each in a child; prints every finding with its seed and its
    shortest failing sequence, and the totals. Returns the number of findings. */
int fuzz (const Format& format, const Options& options);
} // namespace HostFuzz
