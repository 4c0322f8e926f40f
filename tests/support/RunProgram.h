#pragma once

#include <juce_core/juce_core.h>

/** What a program printed (standard output and error together) and how it ended. */
struct ProgramRun
{
    int exitCode;
    juce::String output;
};

/** Runs a program to its end, as a user at a terminal does. */
inline ProgramRun runProgram (const juce::StringArray& command, int timeoutMilliseconds = 120000)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "cannot start " + command[0] };
    const auto text = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMilliseconds))
        return { -1, command[0] + " did not finish: " + text };
    return { (int) process.getExitCode(), text };
}
