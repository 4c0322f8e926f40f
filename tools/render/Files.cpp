#include "Files.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iterator>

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
// The unfinished files (the audio and the settings), for the signal handler: each one's folder,
// open, and its name. A handler may only call async-signal-safe functions (unlinkat is one), so
// nothing here is allocated.
struct Unfinished
{
    volatile sig_atomic_t folder = -1;
    char name[256] {};
};
Unfinished unfinished[2];

// Every signal whose default action ends the program.
const int endingSignals[] = { SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGSYS,  SIGPWR,  SIGSTKFLT };

/** Holds the ending signals back while it lives: one that arrived after an unfinished file was
    made but before the handler knew its name would leave the file behind, and one between two
    files' moves into place would leave one old and one new. The renderer has no other thread that
    a signal could be delivered to instead. */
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

/** The file that writing to a path writes, as the system follows symbolic links when it opens the
    path: the last link's target, which a link that leads nowhere yet names for the new file. */
std::string followLinks (std::string path)
{
    for (int hops = 0; hops < 40; ++hops)
    {
        char to[PATH_MAX];
        const auto length = ::readlink (path.c_str(), to, sizeof (to));
        if (length < 0)
            return path; // not a link, or nothing there yet
        if ((size_t) length == sizeof (to))
        {
            errno = ENAMETOOLONG;
            throw FileError (describeError ("cannot write " + path));
        }
        const std::string next (to, (size_t) length);
        path = next.front() == '/' ? next : folderOf (path) + "/" + next;
    }
    errno = ELOOP;
    throw FileError (describeError ("cannot write " + path));
}
} // namespace

ReplacedFile::ReplacedFile (const std::string& given)
    : target (followLinks (given))
{
    // As cp: a file of another kind (a pipe, a device) is not replaced by a regular one, nor a
    // file that the user may not write.
    struct stat old = {};
    const bool replacing = ::stat (target.c_str(), &old) == 0;
    if (replacing && ! S_ISREG (old.st_mode))
        throw FileError (given + " is not a regular file: not replaced");
    if (replacing && ::access (target.c_str(), W_OK) != 0)
        throw FileError (describeError ("cannot write " + given));

    const auto folderPath = folderOf (target);
    folder = ::open (folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        throw FileError (describeError ("cannot open the folder " + folderPath));

    // A name that fits the file system's 255 bytes, whatever the target's length.
    temporaryName = "." + nameOf (target).substr (0, 200) + ".XXXXXX";
    auto path = folderPath + "/" + temporaryName;
    {
        const EndingSignalsHeld held;
        for (int i = 0; i < (int) std::size (unfinished) && slot < 0; ++i)
            if (unfinished[i].folder < 0)
                slot = i;
        file = slot < 0 ? -1 : ::mkostemp (path.data(), O_CLOEXEC);
        if (file < 0)
        {
            ::close (folder);
            throw FileError (describeError ("cannot write into " + folderPath));
        }
        temporaryName = nameOf (path);
        std::strcpy (unfinished[slot].name, temporaryName.c_str());
        unfinished[slot].folder = folder;
    }

    // The old file's owner and group where the user may set them (root always), and its
    // permissions; a new file's permissions (mkostemp makes it private).
    mode_t mode = 0;
    if (replacing)
    {
        // The group alone where the user may not give the file to its old owner; the user's own
        // where neither may be set, as cp leaves them.
        [[maybe_unused]] const bool kept =
            ::fchown (file, old.st_uid, old.st_gid) == 0 || ::fchown (file, (uid_t) -1, old.st_gid) == 0;
        mode = old.st_mode & 07777 & ~(mode_t) (S_ISUID | S_ISGID);
    }
    else
    {
        const auto mask = ::umask (0);
        ::umask (mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod (file, mode) != 0)
    {
        const auto error = describeError ("cannot set the permissions of " + given);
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
        ::close (file);
    file = -1;
    // An old file that could not be exchanged back stays under the temporary name rather than go.
    if (! exchanged)
        removeTemporary();
    if (folder >= 0)
        ::close (folder);
    folder = -1;
}

void ReplacedFile::removeTemporary() noexcept
{
    if (slot < 0)
        return;
    ::unlinkat (folder, temporaryName.c_str(), 0);
    unfinished[slot].folder = -1;
    slot = -1;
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

void ReplacedFile::finish()
{
    const int synced = ::fsync (file);
    const int closed = ::close (file);
    file = -1;
    if (synced != 0 || closed != 0)
        throw FileError (describeError ("cannot write " + target));
}

/** Exchanges the file with the one it replaces where the file system can, so that the old one
    stays under the temporary name until every file is in place; false when it cannot be moved. */
bool ReplacedFile::moveIntoPlace()
{
    const auto name = nameOf (target);
    if (::renameat2 (folder, temporaryName.c_str(), folder, name.c_str(), RENAME_EXCHANGE) == 0)
    {
        exchanged = true;
        return true;
    }
    // No old file (ENOENT), or a file system that cannot exchange names (EINVAL).
    if ((errno != ENOENT && errno != EINVAL) || ::renameat (folder, temporaryName.c_str(), folder, name.c_str()) != 0)
        return false;
    unfinished[slot].folder = -1; // nothing is left under the temporary name
    slot = -1;
    return true;
}

/** Puts the old file back: exchanged again, and the new one removed with the temporary name. A
    file that had no old one to replace is removed. */
void ReplacedFile::putBack() noexcept
{
    if (exchanged)
        exchanged = ::renameat2 (folder, temporaryName.c_str(), folder, nameOf (target).c_str(), RENAME_EXCHANGE) != 0;
    else if (slot < 0)
        ::unlinkat (folder, nameOf (target).c_str(), 0);
}

void ReplacedFile::replaceTogether (const std::vector<std::unique_ptr<ReplacedFile>>& files)
{
    const EndingSignalsHeld held;
    for (size_t moved = 0; moved < files.size(); ++moved)
    {
        if (! files[moved]->moveIntoPlace())
        {
            const auto error = describeError ("cannot move the result into " + files[moved]->target);
            while (moved > 0)
                files[--moved]->putBack();
            throw FileError (error);
        }
    }
    for (const auto& f : files)
        f->settle();
}

/** Once every file is in place: the old file goes (what the temporary name holds after an
    exchange), and the folder is made durable. */
void ReplacedFile::settle()
{
    exchanged = false;
    removeTemporary();
    const int synced = ::fsync (folder);
    discard();
    if (synced != 0)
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
    for (auto& file : unfinished)
    {
        if (const int folder = file.folder; folder >= 0)
            ::unlinkat (folder, file.name, 0);
        file.folder = -1;
    }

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
