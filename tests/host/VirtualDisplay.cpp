#include "VirtualDisplay.h"

#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

VirtualDisplay::VirtualDisplay()
{
    int pipeEnds[2];
    if (pipe (pipeEnds) != 0)
        return;

    // -displayfd lets the server take the first free number and tell it; -noreset keeps the
    // atoms named above when their client disconnects.
    const auto fdText = std::to_string (pipeEnds[1]);
    const char* arguments[] = { "Xvfb",         "-displayfd", fdText.c_str(), "-screen",  "0",
                                "1280x1024x24", "-nolisten",  "tcp",          "-noreset", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclose (&actions, pipeEnds[0]);
    const auto spawned = posix_spawnp (&server, "Xvfb", &actions, nullptr, const_cast<char**> (arguments), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);

    const auto number = spawned == 0 ? readDisplayNumber (pipeEnds[0]) : std::string();
    close (pipeEnds[0]);
    if (spawned != 0)
        server = -1;
    if (number.empty())
        return;

    setenv ("DISPLAY", (":" + number).c_str(), 1);
    running = internWindowManagerAtoms();
}

VirtualDisplay::~VirtualDisplay()
{
    if (server <= 0)
        return;
    kill (server, SIGTERM);
    int status = 0;
    while (waitpid (server, &status, 0) < 0 && errno == EINTR)
    {
    }
}
