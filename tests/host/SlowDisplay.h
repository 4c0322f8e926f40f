#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

/** A display that answers its first client late, as a loaded X server does: a socket of its own
    on the first free display number, served by a child process that passes the first client on
    to the current DISPLAY only after a delay, and later ones at once. It sets DISPLAY to itself.

    The framework's Linux VST3 wrapper starts a message thread that opens the display as a host
    creates the first instance, and the host's thread must not go on before that thread is ready:
    within the ten seconds it is given, the instance is made; past them, refused. A relay, not a thread:
    the fuzzer forks its sequences, and a sanitizer does not let a forked child of a threaded
    process start threads. */
class SlowDisplay
{
public:
    explicit SlowDisplay (double delaySeconds);
    ~SlowDisplay();

    /** Whether the relay serves: one that could not start, or ended early, left its clients
        without a display, and a run without one proves nothing about a slow one. */
    bool isRelaying() const;

private:
    std::vector<int> claim (int number);

    pid_t relay = -1;
    std::string socketPath, lockPath;
};
