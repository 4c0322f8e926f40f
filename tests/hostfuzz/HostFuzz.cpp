/*
 * Runs random sequences of steps, each in a forked child, so that a crash or a sanitizer's abort
 * ends that child and the fuzzer goes on. The child sends its counts and finding back through a
 * pipe, and the parent joins them with the exit status into one outcome. A failing sequence is cut
 * down by running shorter copies for as long as the outcome stays the same, then replayed with its
 * steps described. The remaining functions serve the formats' own runs: they judge output blocks
 * against recent input, split a length into uneven blocks and check where a bypassed impulse
 * lands.
 */
#include "HostFuzz.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace HostFuzz
{
namespace
{
/** How a child ended: its exit status or signal, and the finding it reported. */
struct Outcome
{
    int status = 0; // 0: passed; an exit status; or 1000 + a signal's number
    std::string finding;
    Counts counts;

    bool failed() const { return status != 0; }
    // The counts are left out, since a shortened sequence runs fewer steps. The finding must match
    // to the letter, including any channel and sample number in its text.
    bool sameAs (const Outcome& other) const { return status == other.status && finding == other.finding; }
};

/** Runs the steps in a child process. Its standard error is kept only when quiet is false (a
    sanitizer's report goes there). */
Outcome runInChild (const Format& format, const std::vector<Step>& steps, bool describe, bool quiet)
{
    int channel[2];
    if (pipe (channel) != 0)
        return { 2000, "cannot make a pipe", {} };
    // Text still buffered here would be copied into the child and printed a second time when the
    // child flushes.
    std::fflush (nullptr);
    const pid_t child = fork();
    if (child == 0)
    {
        close (channel[0]);
        if (quiet)
        {
            const int null = open ("/dev/null", O_WRONLY);
            dup2 (null, STDERR_FILENO);
            dup2 (null, STDOUT_FILENO);
        }
        Counts counts;
        const auto finding = format.run (steps, describe, counts);
        // For example "12 340", a newline, then the finding. It is sent only after the run
        // returns, so a child that crashes midway sends nothing and its counts stay 0.
        const std::string report = std::to_string (counts.steps) + " " + std::to_string (counts.calls) + "\n" + finding;
        [[maybe_unused]] const auto written = write (channel[1], report.data(), report.size());
        std::fflush (nullptr);
        std::exit (finding.empty() ? 0 : 3); // exit, not _exit: the leak sanitizer checks at exit
    }
    // While the parent held this end open, the read loop below would never see the end of the
    // pipe.
    close (channel[1]);
    std::string report;
    char buffer[4096];
    // Reads to the end before waiting: a child whose report overfills the pipe blocks in its
    // write, and waiting for it first would hang both.
    for (ssize_t n; (n = read (channel[0], buffer, sizeof buffer)) > 0;)
        report.append (buffer, (size_t) n);
    close (channel[0]);

    int status = 0;
    waitpid (child, &status, 0);
    Outcome outcome;
    // Exit statuses stay below 256, so the offset keeps signals apart: exit 3 gives 3, signal 11
    // gives 1011.
    outcome.status = WIFEXITED (status) ? WEXITSTATUS (status) : 1000 + WTERMSIG (status);
    const auto newline = report.find ('\n');
    if (newline != std::string::npos)
    {
        std::sscanf (report.c_str(), "%lu %lu", &outcome.counts.steps, &outcome.counts.calls);
        outcome.finding = report.substr (newline + 1);
    }
    // Reached when the child died before reporting, or reported no finding and then failed while
    // exiting, as on a leak.
    if (outcome.finding.empty() && outcome.failed())
        outcome.finding = outcome.status >= 1000 ? "killed by signal " + std::to_string (outcome.status - 1000)
                                                 : "ended with status " + std::to_string (outcome.status)
                                                       + " (a sanitizer's report, above)";
    return outcome;
}

/** The shortest sequence found that fails as the given one does: chunks of steps are left out,
    from halves down to single steps, while the failure stays. */
std::vector<Step> minimise (const Format& format, std::vector<Step> steps, const Outcome& failure, int budget)
{
    // Ten steps are tried in chunks of 5, 2 and 1. The budget counts child runs across all sizes,
    // and a sequence of one step comes back as it is.
    for (size_t chunk = steps.size() / 2; chunk >= 1 && budget > 0; chunk /= 2)
    {
        for (size_t start = 0; start < steps.size() && budget > 0;)
        {
            auto shorter = steps;
            shorter.erase (shorter.begin() + (std::ptrdiff_t) start,
                           shorter.begin() + (std::ptrdiff_t) std::min (steps.size(), start + chunk));
            --budget;
            // After a successful cut the start stays put, because the steps that followed have
            // moved down to it.
            if (const auto outcome = runInChild (format, shorter, false, true); outcome.sameAs (failure))
                steps = std::move (shorter);
            else
                start += chunk;
        }
        if (chunk == 1)
            break;
    }
    return steps;
}
} // namespace

void OutputCheck::remember (int64_t samples, float peak, bool notFinite, bool bypassed)
{
    recent.push_front ({ samples, peak, notFinite, bypassed });
    int64_t kept = 0;
    for (const auto& b : recent)
        kept += b.samples;
    // Drops the oldest block only while the others still cover more than 8192 samples beyond the
    // newest. With blocks of 4096 the bound is 12288, so four stay.
    while (recent.size() > 1 && kept - recent.back().samples > 8192 + samples)
    {
        kept -= recent.back().samples;
        recent.pop_back();
    }
}

// Names the first bad sample, or returns an empty string. Bypass anywhere in the remembered blocks
// excuses what the input may have caused: with a remembered peak of 80, an output of 75 passes and
// 81 fails, while without bypass 75 fails too.
std::string OutputCheck::check (const float* output, int64_t samples, int channel) const
{
    constexpr float limit = 60.0f;
    bool bypassed = false, notFinite = false;
    float peak = 0.0f;
    for (const auto& b : recent)
    {
        bypassed = bypassed || b.bypassed;
        notFinite = notFinite || b.notFinite;
        peak = std::max (peak, b.peak);
    }
    for (int64_t i = 0; i < samples; ++i)
    {
        const float y = output[i];
        const auto where = " (channel " + std::to_string (channel) + ", sample " + std::to_string (i) + ")";
        if (! std::isfinite (y) && ! (bypassed && notFinite))
            return "the output is not finite" + where;
        if (std::isfinite (y) && std::abs (y) > limit && ! (bypassed && std::abs (y) <= peak))
            return "the output " + std::to_string (y) + " is past the limits" + where;
    }
    return {};
}

std::vector<int32_t> unevenBlocks (Random& random, int32_t total, int32_t longest)
{
    std::vector<int32_t> blocks;
    for (int32_t sum = 0; sum < total;)
    {
        // Only blocks after the first may be empty; they add nothing to the sum.
        const int32_t tiny = (sum > 0 ? 0 : 1) + pick (random, 3);
        // The cut to what is left makes the blocks add up to the total exactly: with 8 of 10 done,
        // a draw of 5 becomes 2.
        const int32_t n = std::min<int32_t> (total - sum, chance (random, 0.3) ? tiny : 1 + pick (random, longest));
        blocks.push_back (n);
        sum += n;
    }
    return blocks;
}

std::string checkBypassedImpulse (const std::vector<float>& response, int latency, float height)
{
    size_t peak = 0;
    for (size_t i = 0; i < response.size(); ++i)
        if (std::abs (response[i]) > std::abs (response[peak]))
            peak = i;
    // The height must match exactly, with no rounding allowed. The range tests come first, so an
    // empty response fails without being indexed.
    if (latency < 0 || (size_t) latency >= response.size() || response[(size_t) latency] != height
        || peak != (size_t) latency)
        return "a bypassed impulse arrives at sample " + std::to_string (peak) + ", the latency is "
               + std::to_string (latency);
    return {};
}

int fuzz (const Format& format, const Options& options)
{
    const auto started = std::chrono::steady_clock::now();
    const auto elapsed = [&]
    { return std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count(); };

    Counts total;
    int findings = 0, sequences = 0;
    // A limit of 0 is no limit. Time is looked at only between sequences, so shortening a failure
    // can run past it.
    for (; (options.sequences == 0 || sequences < options.sequences)
           && (options.seconds <= 0 || elapsed() < options.seconds);
         ++sequences)
    {
        // Each sequence has its own seed: from 7, the third uses 9, so starting at the printed
        // seed draws from the same random state.
        const uint64_t seed = options.seed + (uint64_t) sequences;
        Random random (seed);
        std::vector<Step> steps ((size_t) options.stepsPerSequence);
        for (auto& step : steps)
            step = format.draw (random);

        const auto outcome = runInChild (format, steps, false, false);
        total.steps += outcome.counts.steps;
        total.calls += outcome.counts.calls;
        if (! outcome.failed())
            continue;

        ++findings;
        std::printf ("\n%s host fuzzer: FINDING in sequence seed %lu: %s\n", format.name, seed,
                     outcome.finding.c_str());
        const auto shortest = minimise (format, steps, outcome, options.minimiseBudget);
        std::printf ("the shortest sequence that still fails so has %zu of its %zu steps; replayed:\n", shortest.size(),
                     steps.size());
        const auto replay = runInChild (format, shortest, true, false);
        std::printf ("replay: %s\n", replay.finding.c_str());
    }
    std::printf ("%s host fuzzer: %d sequences from seed %lu, %lu steps, %lu calls, %d findings, %.0f s\n", format.name,
                 sequences, options.seed, total.steps, total.calls, findings, elapsed());
    return findings;
}
} // namespace HostFuzz
