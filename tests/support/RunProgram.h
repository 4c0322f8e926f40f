#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

extern char** environ;

/** What a program printed (standard output and error together) and how it ended: its exit status,
    128 and the signal's number when a signal ended it (as a shell reports it, so that a crash is
    never read as success), or -1 when it could not start or did not finish in time. */
struct ProgramRun
{
    int exitCode;
    juce::String output;
};

/** Runs a program to its end, as a user at a terminal does, in a process group of its own. One
    that has not ended when the time is up (or that left something holding its output open) is
    killed with everything it started, and its run says so. */
inline ProgramRun runProgram (const juce::StringArray& command, int timeoutMilliseconds = 120000)
{
    std::vector<std::string> arguments;
    for (const auto& word : command)
        arguments.push_back (word.toStdString());
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    int output[2];
    if (argv.size() < 2 || pipe2 (output, O_CLOEXEC) != 0)
        return { -1, "cannot start " + command[0] };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, output[1], STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup (&attributes, 0);
    pid_t child = -1;
    const int spawned = posix_spawnp (&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    close (output[1]);
    if (spawned != 0)
    {
        close (output[0]);
        return { -1, "cannot start " + command[0] };
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMilliseconds);
    const auto millisecondsLeft = [&]
    {
        return (int) std::max<std::chrono::milliseconds::rep> (
            0, std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now())
                   .count());
    };
    std::string text;
    for (;;)
    {
        pollfd readable { output[0], POLLIN, 0 };
        const auto ready = poll (&readable, 1, millisecondsLeft());
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break; // the time is up
        char chunk[4096];
        const auto n = read (output[0], chunk, sizeof (chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // every process of the run has closed its output
        text.append (chunk, (size_t) n);
    }
    close (output[0]);
    const auto printed = juce::String::fromUTF8 (text.data(), (int) text.size());

    int status = 0;
    bool ended = false;
    while (! ended && millisecondsLeft() > 0)
    {
        ended = waitpid (child, &status, WNOHANG) == child;
        if (! ended)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    if (! ended)
    {
        kill (-child, SIGKILL); // the run, and what it left holding its output
        while (waitpid (child, &status, 0) < 0 && errno == EINTR)
        {
        }
        return { -1, command[0] + " did not finish within " + juce::String (timeoutMilliseconds) + " ms: " + printed };
    }
    return { WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status), printed };
}
