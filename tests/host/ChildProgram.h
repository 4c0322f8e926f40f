#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstring>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

/** A program run beside the test, as a user starts it from a desktop: the test's environment
    but for the variables given. Still running when it goes out of scope, it is interrupted as
    with Ctrl-C (a server then unregisters itself), and killed if it does not end. */
class ChildProgram
{
public:
    ChildProgram (std::vector<std::string> arguments, const std::map<std::string, std::string>& variables)
    {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry (*e);
            if (variables.count (entry.substr (0, entry.find ('='))) == 0)
                environment.push_back (entry);
        }
        for (const auto& [name, value] : variables)
            environment.push_back (name + "=" + value);

        std::vector<char*> argv, envp;
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        if (posix_spawnp (&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            child = -1;
    }

    ~ChildProgram()
    {
        if (started() && interrupt (5000) < 0)
        {
            kill (child, SIGKILL);
            waitForExit (5000);
        }
    }

    bool started() const { return child > 0; }
    bool isRunning() { return started() && status < 0 && waitForExit (0) < 0; }

    /** Waits up to the given time for the program to end; its exit status (128 and the signal's
        number for a signal), or -1 while it runs. */
    int waitForExit (int milliseconds)
    {
        for (int waited = 0; status < 0 && child > 0; waited += 20)
        {
            int s = 0;
            if (waitpid (child, &s, WNOHANG) == child)
                status = WIFEXITED (s) ? WEXITSTATUS (s) : 128 + WTERMSIG (s);
            else if (waited >= milliseconds)
                break;
            else
                juce::Thread::sleep (20);
        }
        return status;
    }

    /** Breaks the program with Ctrl-C and waits for it to end; its exit status, or -1. */
    int interrupt (int milliseconds = 20000)
    {
        if (isRunning())
            kill (child, SIGINT);
        return waitForExit (milliseconds);
    }

private:
    pid_t child = -1;
    int status = -1;
};
