#pragma once

// The renderer's files, named by paths as the user gave them and resolved by the system alone:
// a link and the ".." after it lead where the system leads them, not where the text suggests.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

/** A file that cannot be read or written, in one sentence for the user. */
struct FileError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** The folder part of a path ("." for a bare name) and its last name. */
std::string folderOf (const std::string& path);
std::string nameOf (const std::string& path);

/** Where a path leads: a file that exists by its device and inode (through every link), one that
    does not exist yet by its folder's device and inode and its name. Two paths with the same
    identity name one file, now or once it is written. */
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;   // empty for a file that exists
    bool known = false; // false when not even the folder exists

    static FileIdentity of (const std::string& path);
    bool operator== (const FileIdentity& other) const;
};

/** The bytes of a regular file, when it holds at most `limit` of them: read up to the limit, not
    trusting the size it reports. Nothing for a device, a pipe or a folder, which are not opened
    for reading (a pipe would wait for a writer), nor for a longer file. */
struct FileBytes
{
    std::string bytes;
    enum class Problem
    {
        none,
        missing,
        notRegular,
        tooLarge,
        unreadable
    } problem = Problem::none;
};
FileBytes readRegularFile (const std::string& path, size_t limit);

/** A file written beside the one it replaces, under a hidden name (out of a later run's globs),
    and moved into place only when whole, as cp would write it: through a symbolic link (the link
    stays and its target gets the new bytes), keeping the old file's permissions, owner and group
    (as far as the user may set them), and never over a file that the user may not write or that
    is not a regular file (a pipe, a device), which are refused when it is made. Until it is moved
    into place it is removed when it goes out of scope or a signal ends the program
    (installRemovalOnSignals). */
class ReplacedFile
{
public:
    explicit ReplacedFile (const std::string& target);
    ~ReplacedFile();
    ReplacedFile (const ReplacedFile&) = delete;
    ReplacedFile& operator= (const ReplacedFile&) = delete;

    int descriptor() const noexcept { return file; }

    /** Writes all of the bytes, or throws FileError. */
    void write (const std::string& bytes);

    /** Makes the file durable and closes it, or throws FileError: it is whole, not yet in place. */
    void finish();

    /** Moves finished files over their targets, all or none: a file that cannot be moved puts
        back those moved before it (where the file system can exchange two names; elsewhere they
        stay moved). Each folder is made durable after. Throws FileError with the targets as they
        were. */
    static void replaceTogether (const std::vector<std::unique_ptr<ReplacedFile>>& files);

private:
    void discard() noexcept;
    void removeTemporary() noexcept;
    bool moveIntoPlace();
    void putBack() noexcept;
    void settle();

    std::string target, temporaryName;
    int folder = -1, file = -1, slot = -1;
    bool exchanged = false; // the old file is under the temporary name, until the move is settled
};

/** Removes the unfinished ReplacedFiles when a signal whose default is to end the program ends it,
    and lets such a signal end it as before; a signal that the program was started with ignored
    stays ignored. A file too large for the process's limit is then a write that fails. */
void installRemovalOnSignals();
