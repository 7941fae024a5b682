/*
 * Reaches paths of any length through the *at() system calls. PathAt opens the folder that holds a
 * long path's last name, one folder at a time, and owns that descriptor until it is destroyed.
 * statOf, openPath and makeFolders each build a PathAt and pass its folder and name to fstatat,
 * openat or mkdirat. When the folder could not be reached, they copy its error into errno instead.
 * folderOf splits a path as text, for makeFolders' walk upward and for callers naming a parent.
 */
#include "Paths.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace render
{
    PathAt::PathAt (const fs::path& path)
        : dir (AT_FDCWD)
        , leaf (path.native())
    {
        // Below PATH_MAX the whole path goes to the system as it is, relative to the current
        // folder (AT_FDCWD), and nothing is opened.
        if (leaf.size() < PATH_MAX)
            return;

        // One folder at a time, each opened relative to the last, so the
        // system resolves links and ".." as it always does.
        auto text = path.native();
        // Trailing slashes would leave the last name empty, so "/a/b/" ends in "b"; at least one
        // character always stays.
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        const auto lastSlash = text.find_last_of ('/');
        leaf = lastSlash == std::string::npos ? text : text.substr (lastSlash + 1);
        const auto folderPart = lastSlash == std::string::npos ? std::string() : text.substr (0, lastSlash);
        // The walk starts from the root for an absolute path and from the current folder
        // otherwise; O_PATH opens a folder only to reach the names under it.
        int current = ::open (text[0] == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
        size_t start = 0;
        while (current >= 0 && start <= folderPart.size())
        {
            auto end = folderPart.find ('/', start);
            if (end == std::string::npos)
                end = folderPart.size();
            const auto part = folderPart.substr (start, end - start);
            start = end + 1;
            // Empty parts come from a leading slash or from doubled slashes, as in "/a//b", and
            // are skipped.
            if (part.empty())
                continue;
            const int next = ::openat (current, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            // close may change errno, so the error from openat is kept across it for the failure
            // check below.
            const int saved = errno;
            ::close (current);
            current = next;
            errno = saved;
        }
        // On failure dir stays AT_FDCWD and nothing is owned; callers check error() before they
        // use folder().
        if (current < 0)
        {
            failure = errno;
            return;
        }
        dir = current;
        owned = true;
    }

    PathAt::~PathAt()
    {
        if (owned)
            ::close (dir);
    }

    // The source gives up its descriptor, so only one PathAt closes it; declaring this move also
    // leaves PathAt without an implicit copy constructor.
    PathAt::PathAt (PathAt&& other) noexcept
        : dir (std::exchange (other.dir, AT_FDCWD))
        , leaf (std::move (other.leaf))
        , failure (other.failure)
        , owned (std::exchange (other.owned, false))
    {
    }

    bool statOf (const fs::path& path, struct stat& s, bool followLinks)
    {
        const PathAt at (path);
        if (at.error() != 0)
        {
            errno = at.error();
            return false;
        }
        return ::fstatat (at.folder(), at.name(), &s, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
    }

    int openPath (const fs::path& path, int flags, mode_t mode)
    {
        const PathAt at (path);
        if (at.error() != 0)
        {
            errno = at.error();
            return -1;
        }
        return ::openat (at.folder(), at.name(), flags | O_CLOEXEC, mode);
    }

    fs::path folderOf (const fs::path& path)
    {
        // For example, "a/b/" gives "a", "b" gives ".", and both "/b" and "/" give "/".
        auto text = path.native();
        while (text.size() > 1 && text.back() == '/')
            text.pop_back();
        const auto slash = text.find_last_of ('/');
        if (slash == std::string::npos)
            return ".";
        if (slash == 0)
            return "/";
        return text.substr (0, slash);
    }

    bool makeFolders (const fs::path& path)
    {
        struct stat s;
        if (statOf (path, s))
        {
            // errno is 0 when the folder exists and ENOTDIR when something else holds the name.
            errno = S_ISDIR (s.st_mode) ? 0 : ENOTDIR;
            return S_ISDIR (s.st_mode);
        }
        if (errno != ENOENT)
            return false;
        const auto parent = folderOf (path);
        // Parents are made first: for "out/a/b" with only "out" present, "a" is made and then "b".
        // The recursion stops at "/" or ".", since folderOf returns those unchanged.
        if (parent != path && ! makeFolders (parent))
            return false;
        const PathAt at (path);
        if (at.error() != 0)
        {
            errno = at.error();
            return false;
        }
        // EEXIST counts as success, since another process or job may have made the folder between
        // the stat and this call.
        return ::mkdirat (at.folder(), at.name(), 0777) == 0 || errno == EEXIST;
    }
} // namespace render
