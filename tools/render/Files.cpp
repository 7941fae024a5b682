/*
 * Guards where corvel-render writes, and makes each result appear whole or not at all. checkOutput
 * and fileWrittenFor judge a target before any work. TemporaryOutput then creates a short random
 * name in the target's folder, reached through a folder descriptor, and commit renames it onto the
 * final name in one step. Each live temporary is also recorded in a fixed table of slots that the
 * handlers set up by removeUnfinishedOutputOnSignals read, so a signal unlinks it; a temporary
 * made before those handlers exist has no such cover. holdClosedStandardStreams fills closed
 * descriptors 0 to 2 before any file is opened.
 */
#include "Files.h"

#include "Options.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
    namespace
    {
        // The default argument reads errno at the call, so it must come straight after the failing
        // call; the text is lower-cased to sit mid-sentence.
        juce::String systemError (int error = errno) { return juce::String (std::strerror (error)).toLowerCase(); }

        // Trailing slashes are dropped but a lone "/" is kept: "a/b/" gives "b", "/" gives "/",
        // and a name with no slash is returned as it is.
        std::string lastName (const fs::path& path)
        {
            auto text = path.native();
            while (text.size() > 1 && text.back() == '/')
                text.pop_back();
            const auto slash = text.find_last_of ('/');
            return slash == std::string::npos ? text : text.substr (slash + 1);
        }
    } // namespace

    // Keyed by device and inode, so two spellings or hard links of one file are one entry; emplace
    // keeps the first name given when the identity is already there.
    void addInput (InputIds& inputs, const fs::path& path)
    {
        struct stat s;
        if (statOf (path, s))
            inputs.emplace (FileId{ s.st_dev, s.st_ino }, path);
    }

    juce::String describeKind (mode_t mode)
    {
        // Only the file-type bits are compared; any type not named here falls to the catch-all.
        switch (mode & S_IFMT)
        {
            case S_IFREG:
                return "a file";
            case S_IFDIR:
                return "a folder";
            case S_IFIFO:
                return "a FIFO (named pipe)";
            case S_IFSOCK:
                return "a socket";
            case S_IFCHR:
                return "a character device";
            case S_IFBLK:
                return "a block device";
            default:
                return "not a regular file";
        }
    }

    fs::path fileWrittenFor (const fs::path& out)
    {
        auto path = out;
        // At most 40 links are followed; a longer chain is reported as a loop. A path that is
        // missing or not a link ends the walk, so a dangling link yields the missing file it
        // names.
        for (int hops = 0; hops < 40; ++hops)
        {
            struct stat s;
            // The stat must not follow the link here, or S_ISLNK could never hold.
            if (! statOf (path, s, false) || ! S_ISLNK (s.st_mode))
                return path;

            const PathAt at (path);
            std::string next (4096, '\0');
            // readlinkat writes no terminating NUL, so the string is cut to the n bytes it
            // reports; an unreadable link ends the walk at the link itself.
            const auto n = ::readlinkat (at.folder(), at.name(), next.data(), next.size());
            if (n < 0)
                return path;
            next.resize ((size_t) n);
            // Relative to the link's own folder, as the system reads it.
            path = next[0] == '/' ? fs::path (next) : fs::path (folderOf (path).native() + "/" + next);
        }
        fail (shown (out) + " is a loop of links");
    }

    // The folder is judged first, so a missing or unwritable folder is reported before anything
    // about the target. Searching and writing (X_OK and W_OK) are both needed to create a name in
    // a folder. The input check comes before the overwrite check, so replacing an input names that
    // input, and without mayReplaceInput it is refused even with --overwrite.
    void checkOutput (const fs::path& target, const InputIds& inputs, bool overwrite, bool mayReplaceInput)
    {
        const auto name = shown (target);
        const auto folder = folderOf (target);
        struct stat s;
        if (! statOf (folder, s))
        {
            // errno still holds the failure of the stat of the folder.
            if (errno == ENAMETOOLONG)
                fail ("cannot write " + name + ": a name in its path is longer than the file system takes");
            fail ("no folder " + shown (folder) + " to write " + shown (lastName (target)) + " in");
        }
        if (! S_ISDIR (s.st_mode))
            fail (shown (folder) + " is " + describeKind (s.st_mode) + ", not a folder");
        {
            const PathAt at (folder);
            if (at.error() != 0 || ::faccessat (at.folder(), at.name(), W_OK | X_OK, 0) != 0)
                fail ("cannot write to " + shown (folder) + ": " + systemError (at.error() != 0 ? at.error() : errno));
        }

        // No target yet: it will be created, so nothing more needs checking.
        if (! statOf (target, s))
            return;
        if (! S_ISREG (s.st_mode))
            fail (name + " is " + describeKind (s.st_mode) + "; corvel-render writes only regular files");

        const auto input = inputs.find ({ s.st_dev, s.st_ino });
        if (input != inputs.end())
        {
            if (! mayReplaceInput)
                fail (name + " is the input " + shown (input->second) + "; corvel-render never writes over its inputs here");
            if (! overwrite)
                fail (name + " is the input " + shown (input->second) + "; add --overwrite to replace it");
            return;
        }

        if (! overwrite)
            fail (name + " exists; add --overwrite to replace it");
    }

    //==========================================================================
    namespace
    {
        // What a signal must remove, in plain storage: a signal handler may
        // read it, and do nothing but unlinkat and _exit. A folder's
        // descriptor and a short name reach a file in a path of any length.
        constexpr int maxTemporaries = 256;
        // name holds the 11-character temporary name and its NUL, the same 16 bytes as
        // TemporaryOutput::name.
        struct Slot
        {
            int folder;
            char name[16];
        };
        Slot slots[maxTemporaries];
        // slotInUse claims a slot between threads; slotLive alone tells a handler to act, and is
        // set only once folder and name are written.
        std::atomic<bool> slotInUse[maxTemporaries];
        std::atomic<bool> slotLive[maxTemporaries];

        void removeTemporaries()
        {
            for (int i = 0; i < maxTemporaries; ++i)
                if (slotLive[i].load())
                    ::unlinkat (slots[i].folder, slots[i].name, 0);
        }

        // _exit runs no destructors or exit handlers, which a signal handler may not do; SIGINT
        // (2), for example, ends with status 130.
        void onSignal (int signal)
        {
            removeTemporaries();
            ::_exit (128 + signal);
        }

        // Back to the default action and raised again, so the process ends as the fault itself
        // would have ended it.
        void onFault (int signal)
        {
            removeTemporaries();
            ::signal (signal, SIG_DFL);
            ::raise (signal);
        }
    } // namespace

    // A descriptor for the folder keeps every later openat, renameat and unlinkat in the same
    // folder, whatever becomes of its path.
    TemporaryOutput::TemporaryOutput (const fs::path& finalTarget)
        : target (finalTarget)
        , leaf (lastName (finalTarget))
    {
        const auto where = folderOf (target);
        folder = openPath (where, O_PATH | O_DIRECTORY);
        if (folder < 0)
            fail ("cannot write to " + shown (where) + ": " + systemError());

        // Short, so that any legal name for OUT leaves room for it. The
        // usual rights (0666 less the umask) come from openat itself.
        std::random_device random;
        const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        // Up to 100 names are tried; only a clash with an existing name (EEXIST) leads to another
        // try, and any other error stops at once.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
        {
            std::snprintf (name, sizeof (name), ".crv-");
            // ".crv-" plus six letters from the 62 given, e.g. ".crv-aB3xY9"; letters 5 to 10 are
            // replaced on each attempt.
            for (int i = 5; i < 11; ++i)
                name[i] = letters[random() % 62];
            name[11] = 0;

            // Claimed before the file exists, so a signal in between finds it.
            for (int i = 0; i < maxTemporaries && slot < 0; ++i)
            {
                bool expected = false;
                if (slotInUse[i].compare_exchange_strong (expected, true))
                {
                    slot = i;
                    slots[i].folder = folder;
                    std::memcpy (slots[i].name, name, sizeof (name));
                    // Keeps the stores to folder and name ahead of slotLive as a handler on this
                    // thread sees them.
                    std::atomic_signal_fence (std::memory_order_seq_cst);
                    slotLive[i] = true;
                }
            }
            // On a retry the slot's name follows the new name, so a signal removes the file that
            // may now exist.
            if (slot >= 0)
                std::memcpy (slots[slot].name, name, sizeof (name));
            // O_EXCL never opens a file already there, so the temporary name is always a new file.
            fd = ::openat (folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        // A constructor that throws runs no destructor, so the slot and the folder descriptor are
        // given back here. errno is saved first, before close can change it.
        if (fd < 0)
        {
            const int error = errno;
            if (slot >= 0)
            {
                slotLive[slot] = false;
                slotInUse[slot] = false;
            }
            ::close (folder);
            if (error == ENOENT)
                fail ("cannot write to " + shown (where) + ": the folder no longer exists");
            fail ("cannot write to " + shown (where) + ": " + systemError (error));
        }
    }

    // The file is unlinked before its slot is freed, so a signal in between still removes it.
    TemporaryOutput::~TemporaryOutput()
    {
        if (fd >= 0)
            ::close (fd);
        if (! committed)
            ::unlinkat (folder, name, 0);
        if (slot >= 0)
        {
            slotLive[slot] = false;
            slotInUse[slot] = false;
        }
        ::close (folder);
    }

    void TemporaryOutput::commit (bool replace)
    {
        auto moved = [&]
        {
            if (replace)
            {
                // The replaced file's permissions and owner stay with its name.
                struct stat old;
                if (::fstatat (folder, leaf.c_str(), &old, 0) == 0 && S_ISREG (old.st_mode))
                {
                    // Taking another owner can be refused; the group alone is then tried.
                    if (::fchown (fd, old.st_uid, old.st_gid) != 0)
                        ::fchown (fd, (uid_t) -1, old.st_gid);
                    ::fchmod (fd, old.st_mode & 07777);
                }
                // On the same folder, renameat replaces any file of that name in one step.
                return ::renameat (folder, name, folder, leaf.c_str()) == 0;
            }

            // A check made earlier proves nothing now: the move itself must
            // refuse to replace. Where the file system cannot rename so, a
            // hard link can (it fails on an existing name), then the
            // temporary name goes.
            if (::renameat2 (folder, name, folder, leaf.c_str(), RENAME_NOREPLACE) == 0)
                return true;
            // EINVAL or ENOSYS means the file system or kernel lacks RENAME_NOREPLACE; any other
            // error, EEXIST included, is final.
            if (errno != EINVAL && errno != ENOSYS)
                return false;
            if (::linkat (folder, name, folder, leaf.c_str(), 0) != 0)
                return false;
            ::unlinkat (folder, name, 0);
            return true;
        };

        // errno is still that of the step that failed; EEXIST means a file took the name after
        // checkOutput looked.
        if (! moved())
        {
            if (errno == EEXIST)
                fail (shown (target) + " exists; add --overwrite to replace it");
            fail ("cannot move the result to " + shown (target) + ": " + systemError());
        }
        committed = true;
    }

    void removeUnfinishedOutputOnSignals()
    {
        struct sigaction action
        {
        };
        sigemptyset (&action.sa_mask);
        action.sa_handler = onSignal;
        // Each of these, and each real-time signal, ends the program by default; they all get the
        // handler that unlinks and exits.
        for (int signal :
             { SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR, SIGSTKFLT })
            ::sigaction (signal, &action, nullptr);
        for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
            ::sigaction (signal, &action, nullptr);

        action.sa_handler = onFault;
        for (int signal : { SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP })
            ::sigaction (signal, &action, nullptr);

        ::signal (SIGPIPE, SIG_IGN);
        ::signal (SIGXFSZ, SIG_IGN);
    }

    // open returns the lowest free number, and streams 0 to 2 are taken in order, so the new
    // descriptor is normally the stream itself and stays open; dup2 covers any other number.
    void holdClosedStandardStreams()
    {
        // Opened read-only: a write to it fails (EBADF) as a closed one does.
        for (int stream : { 0, 1, 2 })
            if (::fcntl (stream, F_GETFD) < 0 && errno == EBADF)
            {
                const int fd = ::open ("/dev/null", O_RDONLY);
                if (fd >= 0 && fd != stream)
                {
                    ::dup2 (fd, stream);
                    ::close (fd);
                }
            }
    }
} // namespace render
