#pragma once

// The host-behaviour fuzzer's frame: sequences of host calls drawn from a seed, each sequence run
// in a child process of its own (so that a crash, or a sanitizer's report, ends only the child),
// and a failing sequence cut down to the shortest one that still fails the same way.

#include <cstdint>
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
