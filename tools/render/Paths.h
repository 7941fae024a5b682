#pragma once

// Paths as the system resolves them: never joined, shortened or expanded as
// text ("lnk/.." is the folder above the one lnk names, "~" is a name), and
// reached however long they are. A path longer than the system takes in one
// call (4096 bytes) is reached a folder at a time.

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace render
{
    namespace fs = std::filesystem;

    /** The folder a path's last name is in, opened, and that name: what the
     *at() system calls take. Short paths need no folder opened.
     */
    class PathAt
    {
    public:
        explicit PathAt (const fs::path& path);
        ~PathAt();
        PathAt (PathAt&& other) noexcept;

        int folder() const { return dir; }
        const char* name() const { return leaf.c_str(); }

        /** errno of reaching the folder, 0 if it was reached. */
        int error() const { return failure; }

    private:
        int dir;
        std::string leaf;
        int failure = 0;
        bool owned = false;
    };

    /** stat() or lstat() on any path; errno is kept on failure. */
    bool statOf (const fs::path& path, struct stat& s, bool followLinks = true);

    /** open() on any path; -1 with errno on failure. */
    int openPath (const fs::path& path, int flags, mode_t mode = 0);

    /** The folder a path names its file in: "." for a bare name. */
    fs::path folderOf (const fs::path& path);

    /** A folder and everything missing above it, made; false with errno. */
    bool makeFolders (const fs::path& path);
} // namespace render
