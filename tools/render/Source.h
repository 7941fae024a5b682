#pragma once

// An input file's bytes, as every decoder reads them: from one descriptor,
// with the position each decoder asks for, and with any header fields that
// a library would misread given their true values (a view; the file is
// never written).

#include <cstdint>
#include <map>
#include <vector>

namespace render
{
    class ByteSource
    {
    public:
        /** Takes the descriptor; it closes with the source. */
        explicit ByteSource (int fd);
        ~ByteSource();

        /** Bytes from the position on; 0 at the end, -1 on a read error
            (`error()` holds its errno).
        */
        std::int64_t read (void* destination, std::int64_t count);
        std::int64_t readAt (std::int64_t offset, void* destination, std::int64_t count);

        /** lseek's rules; -1 for a position before the start. */
        std::int64_t seek (std::int64_t offset, int whence);
        std::int64_t tell() const { return position; }
        std::int64_t size() const { return length; }
        int error() const { return readError; }

        /** From now on, the bytes at `offset` read as `bytes`. */
        void patch (std::int64_t offset, std::vector<unsigned char> bytes);

        /** How far the reading has got, 0 to 1. */
        double fraction() const { return length > 0 ? (double) std::min (position, length) / (double) length : 1.0; }

    private:
        int fd;
        std::int64_t length = 0, position = 0;
        int readError = 0;
        std::map<std::int64_t, std::vector<unsigned char>> patches;

        ByteSource (const ByteSource&) = delete;
        ByteSource& operator= (const ByteSource&) = delete;
    };
} // namespace render
