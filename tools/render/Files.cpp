#include "Files.h"

#include "Options.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
    juce::String whatIsAt (const fs::path& path)
    {
        struct stat s;
        if (::stat (path.c_str(), &s) != 0)
            return {};

        switch (s.st_mode & S_IFMT)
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

    bool isSameFile (const fs::path& a, const fs::path& b)
    {
        struct stat sa, sb;
        return ::stat (a.c_str(), &sa) == 0 && ::stat (b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    fs::path fileWrittenFor (const fs::path& out)
    {
        auto path = fs::absolute (out);
        for (int hops = 0; hops < 40; ++hops)
        {
            std::error_code error;
            if (! fs::is_symlink (fs::symlink_status (path, error)))
                return path;

            const auto next = fs::read_symlink (path, error);
            if (error)
                return path;
            path = next.is_absolute() ? next : path.parent_path() / next;
        }
        fail (juce::String (out.c_str()) + " is a loop of links");
    }

    void checkOutput (const fs::path& target, const juce::StringArray& inputs, bool overwrite, bool mayReplaceInput)
    {
        const juce::String name (target.c_str());
        const auto folder = target.parent_path();
        const auto folderIs = whatIsAt (folder);

        if (folderIs.isEmpty())
            fail ("no folder " + juce::String (folder.c_str()) + " to write " + juce::String (target.filename().c_str()) + " in");
        if (folderIs != "a folder")
            fail (juce::String (folder.c_str()) + " is " + folderIs + ", not a folder");
        if (::access (folder.c_str(), W_OK | X_OK) != 0)
            fail ("cannot write to " + juce::String (folder.c_str()) + ": " + juce::String (std::strerror (errno)).toLowerCase());

        const auto existing = whatIsAt (target);
        if (existing.isEmpty())
            return;
        if (existing != "a file")
            fail (name + " is " + existing + "; corvel-render writes only regular files");

        for (const auto& input : inputs)
        {
            if (isSameFile (target, input.toStdString()))
            {
                if (! mayReplaceInput)
                    fail (name + " is the input " + input + "; corvel-render never writes over its inputs here");
                if (! overwrite)
                    fail (name + " is the input " + input + "; add --overwrite to replace it");
                return;
            }
        }

        if (! overwrite)
            fail (name + " exists; add --overwrite to replace it");
    }

    //==========================================================================
    namespace
    {
        // Paths a signal must remove, in plain storage: a signal handler may
        // read it, and do nothing but unlink and _exit.
        constexpr int maxTemporaries = 256;
        constexpr size_t maxPath = 4096;
        char temporaryPaths[maxTemporaries][maxPath];
        std::atomic<bool> slotInUse[maxTemporaries];

        int claimSlot (const fs::path& path)
        {
            if (path.native().size() >= maxPath)
                return -1;
            for (int i = 0; i < maxTemporaries; ++i)
            {
                bool expected = false;
                if (slotInUse[i].compare_exchange_strong (expected, true))
                {
                    // Written before it is marked as live for the handler.
                    std::memcpy (temporaryPaths[i], path.c_str(), path.native().size() + 1);
                    std::atomic_signal_fence (std::memory_order_seq_cst);
                    return i;
                }
            }
            return -1;
        }

        std::atomic<bool> slotLive[maxTemporaries];

        void onSignal (int signal)
        {
            for (int i = 0; i < maxTemporaries; ++i)
                if (slotLive[i].load())
                    ::unlink (temporaryPaths[i]);
            ::_exit (128 + signal);
        }
    } // namespace

    TemporaryOutput::TemporaryOutput (const fs::path& finalTarget)
        : target (finalTarget)
    {
        // Short, so that any legal name for OUT leaves room for it.
        auto pattern = (target.parent_path() / ".crv-XXXXXX").native();
        const int fd = ::mkstemp (pattern.data());
        if (fd < 0)
            fail ("cannot write to " + juce::String (target.parent_path().c_str()) + ": "
                  + juce::String (std::strerror (errno)).toLowerCase());

        // mkstemp makes it private; the result gets a file's usual rights.
        const auto mask = ::umask (0);
        ::umask (mask);
        ::fchmod (fd, 0666 & ~mask);
        ::close (fd);

        temporary = pattern;
        slot = claimSlot (temporary);
        if (slot >= 0)
            slotLive[slot] = true;
    }

    TemporaryOutput::~TemporaryOutput()
    {
        if (slot >= 0)
            slotLive[slot] = false;
        if (! committed)
            ::unlink (temporary.c_str());
        if (slot >= 0)
            slotInUse[slot] = false;
    }

    void TemporaryOutput::commit (bool replace)
    {
        auto moved = [&]
        {
            if (replace)
                return ::rename (temporary.c_str(), target.c_str()) == 0;

            // A check made earlier proves nothing now: the move itself must
            // refuse to replace. Where the file system cannot rename so, a
            // hard link can (it fails on an existing name), then the
            // temporary name goes.
            if (::renameat2 (AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
                return true;
            if (errno != EINVAL && errno != ENOSYS)
                return false;
            if (::link (temporary.c_str(), target.c_str()) != 0)
                return false;
            ::unlink (temporary.c_str());
            return true;
        };

        if (! moved())
        {
            if (errno == EEXIST)
                fail (printable (juce::String (target.c_str())) + " exists; add --overwrite to replace it");
            fail ("cannot move the result to " + printable (juce::String (target.c_str())) + ": "
                  + juce::String (std::strerror (errno)).toLowerCase());
        }
        committed = true;
    }

    void removeUnfinishedOutputOnSignals()
    {
        struct sigaction action
        {
        };
        action.sa_handler = onSignal;
        sigemptyset (&action.sa_mask);
        for (int signal : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
            ::sigaction (signal, &action, nullptr);
        ::signal (SIGPIPE, SIG_IGN);
    }

    juce::String printable (const juce::String& text)
    {
        juce::String shown;
        for (auto c : text)
        {
            if (c == '\t')
                shown << "\\t";
            else if (c == '\n')
                shown << "\\n";
            else if (c == '\r')
                shown << "\\r";
            else if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0))
                shown << "\\x" << juce::String::toHexString ((int) c).paddedLeft ('0', 2);
            else
                shown << juce::String::charToString (c);
        }
        return shown;
    }
} // namespace render
