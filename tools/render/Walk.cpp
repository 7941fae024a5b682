/*
 * Expands the typed inputs into the files to render. Anything that is not a folder, or cannot be
 * stat'ed, passes through as typed. Each folder is listed for names with an audio extension, and
 * its sub-folders are followed when recursion is on. One visited set of device and inode pairs
 * spans all typed inputs, so a folder typed twice, or reached again through a link, yields its
 * files only once. Typed files are not deduplicated.
 */
#include "Walk.h"

#include "Decoding.h"
#include "Files.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
    namespace
    {
        bool isAudioFileName (const fs::path& name)
        {
            // The extension, dot included, is lowered first, so ".WAV" and ".wav" match alike.
            return audioExtensions().contains (juce::String::fromUTF8 (name.extension().c_str()).toLowerCase());
        }

        /** The audio files in a folder, and in its sub-folders when asked. */
        void collectFolder (const fs::path& folder, bool recursive, std::set<FileId>& visited, std::vector<fs::path>& found)
        {
            struct stat s;
            // A folder whose stat fails, or whose device and inode are already listed, adds
            // nothing.
            if (! statOf (folder, s) || ! visited.insert ({ s.st_dev, s.st_ino }).second)
                return;

            const int fd = openPath (folder, O_RDONLY | O_DIRECTORY);
            if (fd < 0)
                return;
            DIR* listing = ::fdopendir (fd);
            if (listing == nullptr)
            {
                ::close (fd);
                return;
            }

            std::vector<std::pair<std::string, bool>> entries;
            // The listing is read to the end and closed before any recursion, so deep trees hold
            // only one directory open at a time.
            while (const auto* entry = ::readdir (listing))
            {
                const std::string name (entry->d_name);
                // Skips ".", ".." and every hidden name.
                if (name.empty() || name[0] == '.')
                    continue;
                struct stat e;
                // fstatat with flags 0 follows links, so a link to a folder counts as one; an
                // entry whose stat fails counts as a file and is kept only by its extension.
                const bool isFolder = ::fstatat (::dirfd (listing), entry->d_name, &e, 0) == 0 && S_ISDIR (e.st_mode);
                entries.emplace_back (name, isFolder);
            }
            ::closedir (listing);

            // Joining strings keeps the folder's bytes and avoids a doubled slash when the folder
            // was typed as "dir/".
            const auto prefix = folder.native().back() == '/' ? folder.native() : folder.native() + "/";
            for (const auto& [name, isFolder] : entries)
            {
                const fs::path path (prefix + name);
                if (isFolder)
                {
                    if (recursive)
                        collectFolder (path, true, visited, found);
                }
                else if (isAudioFileName (path))
                    found.push_back (path);
            }
        }
    } // namespace

    std::vector<fs::path> expandInputs (const Options& options)
    {
        std::vector<fs::path> files;
        std::set<FileId> visited;
        for (const auto& typed : options.inputs)
        {
            struct stat s;
            if (! statOf (typed, s) || ! S_ISDIR (s.st_mode))
            {
                files.push_back (typed);
                continue;
            }

            std::vector<fs::path> found;
            collectFolder (typed, options.recursive, visited, found);
            // Sorted by the raw bytes of the whole path, one typed folder's whole tree at a time;
            // typed inputs keep their order.
            std::sort (found.begin(), found.end(), [] (const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
            files.insert (files.end(), found.begin(), found.end());
        }
        return files;
    }
} // namespace render
