#include "SlowDisplay.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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

/** A socket listening on the path, or on the same name in Linux's abstract namespace (which X
    clients try first): -1 when the name is taken. */
int listenOn (const std::string& path, bool abstract)
{
    auto address = socketAddress (abstract ? " " + path : path);
    auto size = (socklen_t) sizeof address;
    if (abstract)
    {
        address.sun_path[0] = '\0';
        size = (socklen_t) (offsetof (sockaddr_un, sun_path) + 1 + path.size());
    }
    const auto listening = socket (AF_UNIX, SOCK_STREAM, 0);
    if (bind (listening, reinterpret_cast<const sockaddr*> (&address), size) == 0 && listen (listening, 16) == 0)
        return listening;
    close (listening);
    return -1;
}

/** Writes all of the bytes, as the relay passes them on: false when the peer has gone (without
    the signal that would end the relay, and every other client's display with it). */
bool writeAll (int fd, const char* data, ssize_t size)
{
    while (size > 0)
    {
        const auto written = send (fd, data, (size_t) size, MSG_NOSIGNAL);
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
[[noreturn]] void relayClients (const std::vector<int>& listening, const std::string& serverPath, Clock::duration delay)
{
    std::vector<Link> links;
    for (;;)
    {
        std::vector<pollfd> ready;
        for (const auto fd : listening)
            ready.push_back ({ fd, POLLIN, 0 });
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
        for (std::size_t i = 0; i < listening.size(); ++i)
        {
            if ((ready[i].revents & POLLIN) == 0)
                continue;
            const auto client = accept (listening[i], nullptr, nullptr);
            if (client >= 0)
            {
                links.push_back ({ client, -1, Clock::now() + delay });
                delay = Clock::duration::zero();
            }
        }

        // Copies what each side sent; a link whose either side has gone is closed.
        auto next = listening.size();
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

/** Takes the display number as an X server does: its lock file, written whole under another
    name and linked into place as the server writes its own, and its socket under both names
    (a server starting beside this one finds them taken and skips the number): the listening
    sockets, or none when the number is taken. */
std::vector<int> SlowDisplay::claim (int number)
{
    const auto lock = "/tmp/.X" + std::to_string (number) + "-lock";
    const auto whole = lock + "." + std::to_string (getpid());
    const auto fd = open (whole.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0444);
    if (fd < 0)
        return {};
    char pid[16];
    std::snprintf (pid, sizeof pid, "%10d\n", (int) getpid());
    const auto written = write (fd, pid, 11) == 11;
    close (fd);
    const auto locked = written && link (whole.c_str(), lock.c_str()) == 0;
    unlink (whole.c_str());
    if (! locked)
        return {};

    const auto path = displaySocket (number);
    const auto abstract = listenOn (path, true);
    const auto named = abstract < 0 ? -1 : listenOn (path, false);
    if (named < 0)
    {
        close (abstract);
        unlink (lock.c_str());
        return {};
    }
    lockPath = lock;
    socketPath = path;
    return { abstract, named };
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
        if (listening.empty())
            continue;
        std::fflush (nullptr);
        relay = fork();
        if (relay == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM); // a test that crashed leaves no relay holding its output
            relayClients (listening, serverPath, delay);
        }
        for (const auto socket : listening)
            close (socket);
        if (relay > 0)
            setenv ("DISPLAY", (":" + std::to_string (number)).c_str(), 1);
        return;
    }
}

bool SlowDisplay::isRelaying() const
{
    return relay > 0 && waitpid (relay, nullptr, WNOHANG) == 0;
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
