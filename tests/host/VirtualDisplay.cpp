#include "VirtualDisplay.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** A desktop's window manager has named these atoms before any application starts; on a bare
    server the framework would send them as 0 and the server would refuse its windows. */
bool internWindowManagerAtoms()
{
    ::Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    for (const char* name :
         { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_PING",
           "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL" })
        XInternAtom (display, name, False);
    XSync (display, False);
    XCloseDisplay (display);
    return true;
}

/** Reads the display number that Xvfb writes, followed by a newline, once it accepts clients. */
std::string readDisplayNumber (int fd)
{
    std::string number;
    for (;;)
    {
        pollfd ready { fd, POLLIN, 0 };
        if (poll (&ready, 1, 10000) <= 0)
            return {};
        char c;
        const auto got = read (fd, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        if (c == '\n')
            return number;
        number += c;
    }
}
} // namespace

/** Starts Xvfb on a display number that the server picks itself (-displayfd: it binds the first
    free number's socket, so two test programs never share a server) and waits until it accepts
    clients: false when the server cannot start. */
bool VirtualDisplay::start()
{
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return false;

    // -noreset keeps the atoms named above when their client disconnects.
    const auto fdText = std::to_string (pipeEnds[1]);
    const char* arguments[] = { "Xvfb",         "-displayfd", fdText.c_str(), "-screen",  "0",
                                "1280x1024x24", "-nolisten",  "tcp",          "-noreset", nullptr };
    // The server ends with the test program, whatever ends it (a crash too): none is left behind
    // holding the output pipe of the suite that ran the test.
    const pid_t parent = getpid();
    server = fork();
    if (server == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (1);
        close (pipeEnds[0]);
        // Quiet: the server tells of every number it finds taken on its way to a free one.
        if (const int nowhere = open ("/dev/null", O_WRONLY); nowhere >= 0)
            dup2 (nowhere, STDERR_FILENO);
        execvp ("Xvfb", const_cast<char**> (arguments));
        _exit (127);
    }
    const bool spawned = server > 0;
    close (pipeEnds[1]);

    const auto number = spawned ? readDisplayNumber (pipeEnds[0]) : std::string();
    close (pipeEnds[0]);
    if (! spawned)
        server = -1;
    if (! number.empty())
    {
        setenv ("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }

    stop();
    return false;
}

VirtualDisplay::VirtualDisplay()
{
    running = start() && internWindowManagerAtoms();
}

VirtualDisplay::~VirtualDisplay()
{
    stop();
}

/** Asks the server to end, which removes its socket; one that has not ended after five seconds
    is killed (a server that takes its number later replaces the socket it leaves). */
void VirtualDisplay::stop()
{
    if (server <= 0)
        return;
    kill (server, SIGTERM);
    int status = 0;
    bool ended = false;
    for (int waited = 0; ! ended && waited < 500; ++waited)
    {
        ended = waitpid (server, &status, WNOHANG) == server;
        if (! ended)
            usleep (10000);
    }
    if (! ended)
    {
        kill (server, SIGKILL);
        while (waitpid (server, &status, 0) < 0 && errno == EINTR)
        {
        }
    }
    server = -1;
}
