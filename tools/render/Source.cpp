/*
 * Reads one owned descriptor with pread at a position kept in the object, so the descriptor's own
 * offset is never used or moved. The length comes from fstat once at construction and stays 0 if
 * that fails. Patches overlay chosen byte ranges on whatever is read, without writing the file.
 */
#include "Source.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace render
{
    ByteSource::ByteSource (int descriptor)
        : fd (descriptor)
    {
        struct stat s;
        if (::fstat (fd, &s) == 0)
            length = s.st_size;
    }

    ByteSource::~ByteSource() { ::close (fd); }

    std::int64_t ByteSource::readAt (std::int64_t offset, void* destination, std::int64_t count)
    {
        auto* out = static_cast<unsigned char*> (destination);
        std::int64_t done = 0;
        while (done < count)
        {
            // EINTR retries; any other error keeps its errno and returns -1, dropping bytes
            // already read; 0 means end of file and returns the short count.
            const auto n = ::pread (fd, out + done, (size_t) (count - done), (off_t) (offset + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                readError = errno;
                return -1;
            }
            if (n == 0)
                break;
            done += n;
        }

        for (const auto& [at, bytes] : patches)
        {
            // Only the overlap with bytes actually read is replaced: a 4-byte patch at 10, read
            // from 8 with 4 bytes done, writes its first two bytes into out[2] and out[3]. Patches
            // never lengthen a read.
            const auto from = std::max (at, offset), to = std::min (at + (std::int64_t) bytes.size(), offset + done);
            for (auto i = from; i < to; ++i)
                out[i - offset] = bytes[(size_t) (i - at)];
        }
        return done;
    }

    std::int64_t ByteSource::read (void* destination, std::int64_t count)
    {
        const auto n = readAt (position, destination, count);
        // Errors and end of file leave the position where it was.
        if (n > 0)
            position += n;
        return n;
    }

    std::int64_t ByteSource::seek (std::int64_t offset, int whence)
    {
        // Any whence other than SEEK_SET or SEEK_CUR counts from the length; positions past the
        // end are allowed and then read 0 bytes.
        const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position : length;
        if (base + offset < 0)
            return -1;
        position = base + offset;
        return position;
    }

    // A second patch at the same offset replaces the first; patches at other offsets stay, applied
    // in ascending offset order.
    void ByteSource::patch (std::int64_t offset, std::vector<unsigned char> bytes) { patches[offset] = std::move (bytes); }
} // namespace render
