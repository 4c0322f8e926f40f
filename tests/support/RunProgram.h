#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <juce_core/juce_core.h>

/** What a program printed (standard output and error together) and how it ended. */
struct ProgramRun
{
    int exitCode;
    juce::String output;
};

/** Runs a program to its end, as a user at a terminal does. One that has not ended when the time
    is up is killed (reading its output would otherwise wait for it for ever), and its run says so. */
inline ProgramRun runProgram (const juce::StringArray& command, int timeoutMilliseconds = 120000)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "cannot start " + command[0] };

    std::mutex lock;
    std::condition_variable ended;
    bool finished = false, killed = false;
    std::thread watchdog (
        [&]
        {
            std::unique_lock<std::mutex> held (lock);
            if (! ended.wait_for (held, std::chrono::milliseconds (timeoutMilliseconds), [&] { return finished; }))
            {
                killed = true;
                process.kill();
            }
        });
    const auto text = process.readAllProcessOutput();
    {
        const std::lock_guard<std::mutex> held (lock);
        finished = true;
    }
    ended.notify_one();
    watchdog.join();
    if (killed || ! process.waitForProcessToFinish (timeoutMilliseconds))
        return { -1, command[0] + " did not finish within " + juce::String (timeoutMilliseconds) + " ms: " + text };
    return { (int) process.getExitCode(), text };
}
