#include "Files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path)
{
    return path.substr (path.find_last_of ('/') + 1);
}

FileIdentity FileIdentity::of (const std::string& path)
{
    struct stat s = {};
    if (::stat (path.c_str(), &s) == 0)
        return { s.st_dev, s.st_ino, {}, true };
    if (::stat (folderOf (path).c_str(), &s) == 0)
        return { s.st_dev, s.st_ino, nameOf (path), true };
    return {};
}

bool FileIdentity::operator== (const FileIdentity& other) const
{
    return known && other.known && device == other.device && inode == other.inode && name == other.name;
}

FileBytes readRegularFile (const std::string& path, size_t limit)
{
    FileBytes result;
    const int fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat s = {};
    if (fd < 0 || ::fstat (fd, &s) != 0)
    {
        result.problem = errno == ENOENT ? FileBytes::Problem::missing : FileBytes::Problem::unreadable;
        if (fd >= 0)
            ::close (fd);
        return result;
    }
    if (! S_ISREG (s.st_mode))
    {
        ::close (fd);
        result.problem = FileBytes::Problem::notRegular;
        return result;
    }
    // One byte beyond the limit tells a file that is too long, whatever size it reports.
    char buffer[65536];
    for (;;)
    {
        const auto n = ::read (fd, buffer, std::min (sizeof (buffer), limit + 1 - result.bytes.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            result.problem = FileBytes::Problem::unreadable;
        if (n <= 0)
            break;
        result.bytes.append (buffer, (size_t) n);
        if (result.bytes.size() > limit)
        {
            result.problem = FileBytes::Problem::tooLarge;
            break;
        }
    }
    ::close (fd);
    if (result.problem != FileBytes::Problem::none)
        result.bytes.clear();
    return result;
}

//==============================================================================
namespace
{
// The unfinished file, for the signal handler: its folder, open, and its name. A handler may
// only call async-signal-safe functions (unlinkat is one), so nothing here is allocated.
volatile sig_atomic_t unfinishedFolder = -1;
char unfinishedName[256] {};

// Every signal whose default action ends the program.
const int endingSignals[] = { SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,  SIGPWR,  SIGSTKFLT };

/** Holds the ending signals back while it lives: one that arrived after the unfinished file was
    made but before the handler knew its name would leave the file behind. The renderer has no
    other thread that a signal could be delivered to instead. */
class EndingSignalsHeld
{
public:
    EndingSignalsHeld()
    {
        sigset_t held;
        sigemptyset (&held);
        for (int s : endingSignals)
            sigaddset (&held, s);
        ::pthread_sigmask (SIG_BLOCK, &held, &previous);
    }

    ~EndingSignalsHeld() { ::pthread_sigmask (SIG_SETMASK, &previous, nullptr); }

    EndingSignalsHeld (const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator= (const EndingSignalsHeld&) = delete;

private:
    sigset_t previous {};
};

std::string describeError (const std::string& what)
{
    return what + ": " + std::strerror (errno);
}
} // namespace

ReplacedFile::ReplacedFile (const std::string& targetPath)
    : target (targetPath)
{
    const auto folderPath = folderOf (target);
    folder = ::open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw FileError (describeError ("cannot open the folder " + folderPath));

    // A name that fits the file system's 255 bytes, whatever the target's length.
    temporaryName = "." + nameOf (target).substr (0, 200) + ".XXXXXX";
    auto path = folderPath + "/" + temporaryName;
    {
        const EndingSignalsHeld held;
        file = ::mkostemp (path.data(), O_CLOEXEC);
        if (file < 0)
        {
            ::close (folder);
            throw FileError (describeError ("cannot write into " + folderPath));
        }
        temporaryName = nameOf (path);
        std::strcpy (unfinishedName, temporaryName.c_str());
        unfinishedFolder = folder;
    }

    // The old file's permissions, or a new file's (mkostemp makes it private).
    struct stat old = {};
    mode_t mode = 0;
    if (::stat (target.c_str(), &old) == 0 && S_ISREG (old.st_mode))
        mode = old.st_mode & 07777 & ~(mode_t) (S_ISUID | S_ISGID);
    else
    {
        const auto mask = ::umask (0);
        ::umask (mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod (file, mode) != 0)
    {
        const auto error = describeError ("cannot set the permissions of " + target);
        discard();
        throw FileError (error);
    }
}

ReplacedFile::~ReplacedFile()
{
    discard();
}

void ReplacedFile::discard() noexcept
{
    if (file >= 0)
    {
        ::close (file);
        ::unlinkat (folder, temporaryName.c_str(), 0);
    }
    file = -1;
    unfinishedFolder = -1;
    if (folder >= 0)
        ::close (folder);
    folder = -1;
}

void ReplacedFile::write (const std::string& bytes)
{
    for (size_t done = 0; done < bytes.size();)
    {
        const auto n = ::write (file, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw FileError (describeError ("cannot write " + target));
        done += (size_t) n;
    }
}

void ReplacedFile::commit()
{
    if (::fsync (file) != 0)
        throw FileError (describeError ("cannot write " + target));
    const int closed = ::close (file);
    file = -1;
    if (closed != 0)
    {
        ::unlinkat (folder, temporaryName.c_str(), 0);
        throw FileError (describeError ("cannot write " + target));
    }
    if (::renameat (folder, temporaryName.c_str(), folder, nameOf (target).c_str()) != 0)
    {
        const auto error = describeError ("cannot move the result into " + target);
        ::unlinkat (folder, temporaryName.c_str(), 0);
        throw FileError (error);
    }
    unfinishedFolder = -1;
    if (::fsync (folder) != 0)
        throw FileError (describeError ("cannot write the folder of " + target));
}

//==============================================================================
namespace
{
struct sigaction previousActions[NSIG]
{
};

extern "C" void removeUnfinishedFile (int signalNumber, siginfo_t* info, void* context)
{
    if (const int folder = unfinishedFolder; folder >= 0)
        ::unlinkat (folder, unfinishedName, 0);
    unfinishedFolder = -1;

    // What the signal did before (a sanitizer's report, say), then what it does by default.
    const auto& previous = previousActions[signalNumber];
    if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
        previous.sa_sigaction (signalNumber, info, context);
    else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
        previous.sa_handler (signalNumber);
    ::signal (signalNumber, SIG_DFL);
    ::raise (signalNumber);
}
} // namespace

void installRemovalOnSignals()
{
    for (int s : endingSignals)
    {
        struct sigaction& previous = previousActions[s];
        if (::sigaction (s, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action = {};
        action.sa_sigaction = removeUnfinishedFile;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_RESETHAND;
        sigemptyset (&action.sa_mask);
        ::sigaction (s, &action, nullptr);
    }
    // Past a limit on file sizes, a write then fails (and is reported) instead of ending the program.
    ::signal (SIGXFSZ, SIG_IGN);
}
