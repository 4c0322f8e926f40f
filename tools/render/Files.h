#pragma once

// The renderer's files, named by paths as the user gave them and resolved by the system alone:
// a link and the ".." after it lead where the system leads them, not where the text suggests.

#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>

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
    and moved into place only when whole: commit() makes it durable (its data, then its name in
    the folder) before and after the move, so that a failure at any step leaves the old file as
    it was. It takes the old file's permissions, or those of a new file. Until committed it is
    removed when it goes out of scope or a signal ends the program (installRemovalOnSignals). */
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

    /** Flushes the file to the disk, closes it, moves it over the target and flushes the folder,
        or throws FileError (with the target as it was). */
    void commit();

private:
    void discard() noexcept;

    std::string target, temporaryName;
    int folder = -1, file = -1;
};

/** Removes the unfinished ReplacedFile when a signal whose default is to end the program ends it,
    and lets such a signal end it as before; a signal that the program was started with ignored
    stays ignored. A file too large for the process's limit is then a write that fails. */
void installRemovalOnSignals();
