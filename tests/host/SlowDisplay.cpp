#include "SlowDisplay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

std::string displaySocket (int number)
{
    return "/tmp/.X11-unix/X" + std::to_string (number);
}

sockaddr_un socketAddress (const std::string& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

/** Writes all of the bytes, as the relay passes them on: false when the peer has gone. */
bool writeAll (int fd, const char* data, ssize_t size)
{
    while (size > 0)
    {
        const auto written = write (fd, data, (size_t) size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

/** A client and, once its delay is over, its connection to the real server. */
struct Link
{
    int client = -1, server = -1;
    Clock::time_point due;
};

/** The relay's loop, in its own process until it is ended: accepts clients on the listening
    socket, connects the first to the server after the delay and the others at once, then copies
    bytes both ways. */
[[noreturn]] void relayClients (int listening, const std::string& serverPath, Clock::duration delay)
{
    std::vector<Link> links;
    for (;;)
    {
        std::vector<pollfd> ready { { listening, POLLIN, 0 } };
        auto timeout = -1;
        const auto now = Clock::now();
        for (auto& link : links)
        {
            if (link.server < 0 && link.due <= now)
            {
                link.server = socket (AF_UNIX, SOCK_STREAM, 0);
                const auto address = socketAddress (serverPath);
                if (connect (link.server, reinterpret_cast<const sockaddr*> (&address), sizeof address) != 0)
                    _exit (2);
            }
            if (link.server < 0)
            {
                const auto wait = std::chrono::ceil<std::chrono::milliseconds> (link.due - now).count();
                timeout = timeout < 0 ? (int) wait : std::min (timeout, (int) wait);
                continue;
            }
            ready.push_back ({ link.client, POLLIN, 0 });
            ready.push_back ({ link.server, POLLIN, 0 });
        }
        if (poll (ready.data(), ready.size(), timeout) < 0 && errno != EINTR)
            _exit (2);
        if ((ready[0].revents & POLLIN) != 0)
        {
            const auto client = accept (listening, nullptr, nullptr);
            if (client >= 0)
            {
                links.push_back ({ client, -1, Clock::now() + delay });
                delay = Clock::duration::zero();
            }
        }

        // Copies what each side sent; a link whose either side has gone is closed.
        std::size_t next = 1;
        for (auto link = links.begin(); link != links.end();)
        {
            auto open = true;
            if (link->server >= 0)
            {
                for (const auto& [from, to] :
                     { std::pair { link->client, link->server }, std::pair { link->server, link->client } })
                {
                    if (next >= ready.size() || ready[next++].revents == 0 || ! open)
                        continue;
                    char buffer[65536];
                    const auto got = read (from, buffer, sizeof buffer);
                    open = (got > 0 || (got < 0 && errno == EINTR)) && writeAll (to, buffer, got < 0 ? 0 : got);
                }
            }
            if (open)
            {
                ++link;
                continue;
            }
            close (link->client);
            close (link->server);
            link = links.erase (link);
        }
    }
}
} // namespace

/** Takes the display number as an X server does, with its lock file (so that a server starting
    beside this one skips the number) and its socket: the listening socket, or -1 when the
    number is taken. */
int SlowDisplay::claim (int number)
{
    const auto lock = "/tmp/.X" + std::to_string (number) + "-lock";
    const auto fd = open (lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0444);
    if (fd < 0)
        return -1;
    char pid[16];
    std::snprintf (pid, sizeof pid, "%10d\n", (int) getpid());
    const auto written = write (fd, pid, 11) == 11;
    close (fd);

    const auto path = displaySocket (number);
    const auto listening = socket (AF_UNIX, SOCK_STREAM, 0);
    const auto address = socketAddress (path);
    if (! written || bind (listening, reinterpret_cast<const sockaddr*> (&address), sizeof address) != 0
        || listen (listening, 16) != 0)
    {
        close (listening);
        unlink (lock.c_str());
        return -1;
    }
    lockPath = lock;
    socketPath = path;
    return listening;
}

SlowDisplay::SlowDisplay (double delaySeconds)
{
    const auto* current = std::getenv ("DISPLAY");
    if (current == nullptr || current[0] != ':')
        return;
    const auto serverPath = displaySocket (std::atoi (current + 1));
    const auto delay = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (delaySeconds));

    for (int number = 99; number < 99 + 400; ++number)
    {
        const auto listening = claim (number);
        if (listening < 0)
            continue;
        std::fflush (nullptr);
        relay = fork();
        if (relay == 0)
            relayClients (listening, serverPath, delay);
        close (listening);
        if (relay > 0)
            setenv ("DISPLAY", (":" + std::to_string (number)).c_str(), 1);
        return;
    }
}

SlowDisplay::~SlowDisplay()
{
    if (relay > 0)
    {
        kill (relay, SIGTERM);
        while (waitpid (relay, nullptr, 0) < 0 && errno == EINTR)
        {
        }
    }
    if (! socketPath.empty())
        unlink (socketPath.c_str());
    if (! lockPath.empty())
        unlink (lockPath.c_str());
}
