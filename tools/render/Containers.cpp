/*
 * Identifies an audio file's container from its first bytes and walks its structure to compare
 * what the header claims with what is actually there. examine reads up to 64 bytes, looks past a
 * leading ID3v2 tag for FLAC and MPEG, and hands the source to one walker per format. The walker
 * fills in the Container: kind, claimed frames, lastFrame, stream count, cutShort, lengthTag or a
 * refusal. Walkers read through ByteSource::readAt in small pieces, taking no more than 64 bytes
 * of any chunk body. Some call ByteSource::patch to replace header bytes: a Wave64 extensible tag
 * with its sub-format's tag, a CAF data size with what is present, and an ALAC format-flags word
 * with one derived from the cookie's depth.
 */
#include "Containers.h"

#include <cstring>
#include <string>
#include <vector>

namespace render
{
    namespace
    {
        using Bytes = std::vector<unsigned char>;

        // Returns fewer bytes than asked when the source ends early, and none for a negative count
        // or read result; callers tell a short read by size().
        Bytes bytesAt (ByteSource& s, std::int64_t offset, std::int64_t count)
        {
            Bytes b ((size_t) std::max<std::int64_t> (0, count));
            const auto n = s.readAt (offset, b.data(), count);
            b.resize ((size_t) std::max<std::int64_t> (0, n));
            return b;
        }

        // Little-endian value of n bytes: {0x10, 0x27} with n 2 gives 0x2710, which is 10000.
        std::uint64_t le (const unsigned char* p, int n)
        {
            std::uint64_t v = 0;
            for (int i = n; --i >= 0;)
                v = (v << 8) | p[i];
            return v;
        }

        // Big-endian value of n bytes: {0x27, 0x10} with n 2 gives 10000.
        std::uint64_t be (const unsigned char* p, int n)
        {
            std::uint64_t v = 0;
            for (int i = 0; i < n; ++i)
                v = (v << 8) | p[i];
            return v;
        }

        // False, rather than reading past the end, when fewer than strlen(text) bytes follow `at`.
        bool is (const Bytes& b, size_t at, const char* text)
        {
            const auto n = std::strlen (text);
            return b.size() >= at + n && std::memcmp (b.data() + at, text, n) == 0;
        }

        /** The WAVE format tags whose frames are a fixed number of bytes. */
        bool plainSamples (std::uint64_t tag) { return tag == 1 || tag == 3 || tag == 6 || tag == 7; }

        //======================================================================
        /** RIFF, RIFX, RF64 and BW64: the data chunk's size against what is
            there, and a block codec's 'fact' length.
        */
        void examineWave (ByteSource& s, Container& c)
        {
            // RIFX stores its numbers big-endian; every field except the ds64 size is read through
            // `number`, which picks the byte order.
            const auto head = bytesAt (s, 0, 12);
            const bool big = is (head, 0, "RIFX");
            auto number = [big] (const unsigned char* p, int n) { return big ? be (p, n) : le (p, n); };

            std::uint64_t tag = 0, blockAlign = 0, fact = 0, ds64Data = 0;
            bool haveFact = false, haveData = false;
            std::int64_t declared = -1;
            // Chunks begin after the 12-byte header. Each step skips the 8-byte chunk header, the
            // body, and one pad byte when the size is odd: a chunk at 12 of size 17 puts the next
            // one at 12 + 8 + 17 + 1 = 38.
            for (std::int64_t at = 12; at + 8 <= s.size();)
            {
                const auto chunk = bytesAt (s, at, 8);
                const auto size = (std::int64_t) number (chunk.data() + 4, 4);
                // At most 64 bytes of a body are read, which is enough for every field looked at
                // here.
                const auto body = bytesAt (s, at + 8, std::min<std::int64_t> (size, 64));
                // The ds64 chunk comes before 'data' and holds the 64-bit data size at bytes 8 to
                // 15.
                if (is (chunk, 0, "ds64") && body.size() >= 16)
                    ds64Data = le (body.data() + 8, 8);
                else if (is (chunk, 0, "fmt ") && body.size() >= 16)
                {
                    // The format tag is at byte 0 of 'fmt ' and the block align at byte 12.
                    tag = number (body.data(), 2);
                    blockAlign = number (body.data() + 12, 2);
                    if (tag == 0xfffe && body.size() >= 26)
                        tag = number (body.data() + 24, 2); // the sub-format's tag
                }
                else if (is (chunk, 0, "fact") && body.size() >= 4)
                {
                    fact = number (body.data(), 4);
                    haveFact = true;
                }
                else if (is (chunk, 0, "data"))
                {
                    // All ones without a ds64 chunk: written while streaming, size unknown.
                    declared = size != 0xffffffff ? size : ds64Data > 0 ? (std::int64_t) ds64Data : -1;
                    haveData = true;
                    // The walk stops at 'data', so chunks after the audio are never read.
                    break;
                }
                at += 8 + size + (size & 1);
            }

            // A tag of 0 means no 'fmt ' chunk was seen before 'data'.
            if (! haveData)
                c.refusal = "it has no 'data' chunk, so no audio";
            else if (tag == 0)
                c.refusal = "no 'data' chunk follows its 'fmt ' chunk, so its audio cannot be read";
            if (declared < 0 || tag == 0)
                return;
            // For fixed-size frames, claimed = bytes / block align: 176400 bytes with a block
            // align of 4 gives 44100 frames. Otherwise a 'fact' count gives both claimed and
            // lastFrame.
            if (plainSamples (tag) && blockAlign > 0)
                c.claimed = declared / (std::int64_t) blockAlign;
            else if (haveFact)
                c.claimed = c.lastFrame = (std::int64_t) fact;
        }

        //======================================================================
        const unsigned char w64Riff[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
        // Wave64 chunk ids are 16 bytes: four letters followed by these 12 bytes, which w64Chunk
        // compares.
        const unsigned char w64Tail[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };

        bool w64Chunk (const Bytes& id, const char* name) { return is (id, 0, name) && std::memcmp (id.data() + 4, w64Tail, 12) == 0; }

        /** Wave64. libsndfile reads a WAVE_FORMAT_EXTENSIBLE format here as
            integers whatever its sub-format says, so a float file (as ffmpeg
            writes them) would come out as noise: the tag reads as the
            sub-format's own.
        */
        void examineWave64 (ByteSource& s, Container& c)
        {
            std::uint64_t tag = 0, blockAlign = 0, fact = 0;
            bool haveFact = false;
            std::int64_t declared = -1;
            // The first chunk header is read at byte 40. Each header is a 16-byte id and an 8-byte
            // little-endian size that counts the header itself, so a size under 24 cannot be a
            // chunk and ends the walk.
            for (std::int64_t at = 40; at + 24 <= s.size();)
            {
                const auto chunk = bytesAt (s, at, 24);
                const auto size = (std::int64_t) le (chunk.data() + 16, 8);
                if (size < 24)
                    break;
                const auto body = bytesAt (s, at + 24, std::min<std::int64_t> (size - 24, 64));
                if (w64Chunk (chunk, "fmt ") && body.size() >= 16)
                {
                    tag = le (body.data(), 2);
                    blockAlign = le (body.data() + 12, 2);
                    if (tag == 0xfffe && body.size() >= 26)
                    {
                        tag = le (body.data() + 24, 2);
                        // Writes the sub-format's tag over the format tag at the start of the
                        // chunk body.
                        s.patch (at + 24, { body[24], body[25] });
                    }
                }
                else if (w64Chunk (chunk, "fact") && body.size() >= 4)
                {
                    fact = le (body.data(), 4);
                    haveFact = true;
                }
                else if (w64Chunk (chunk, "data"))
                {
                    declared = size - 24;
                    break;
                }
                // Chunks are aligned to 8 bytes: a size of 30 steps 32.
                at += (size + 7) & ~7LL;
            }

            if (declared < 0 || tag == 0)
                return;
            if (plainSamples (tag) && blockAlign > 0)
                c.claimed = declared / (std::int64_t) blockAlign;
            else if (haveFact)
                c.claimed = c.lastFrame = (std::int64_t) fact;
        }

        //======================================================================
        void examineAiff (ByteSource& s, Container& c)
        {
            // AIFF chunks follow the 12-byte FORM header and are padded to even sizes. Only the
            // frame count in COMM (bytes 2 to 5, after the channel count) is taken, and the walk
            // ends there.
            for (std::int64_t at = 12; at + 8 <= s.size();)
            {
                const auto chunk = bytesAt (s, at, 8);
                const auto size = (std::int64_t) be (chunk.data() + 4, 4);
                if (is (chunk, 0, "COMM"))
                {
                    const auto body = bytesAt (s, at + 8, 8);
                    if (body.size() == 8)
                        c.claimed = (std::int64_t) be (body.data() + 2, 4);
                    return;
                }
                at += 8 + size + (size & 1);
            }
        }

        //======================================================================
        /** CAF. libsndfile refuses a data chunk cut short or sized -1 ("to
            the end", as a recorder writes it until it stops), and ALAC whose
            format flags are 0 (ffmpeg's, which keeps the depth in the codec's
            cookie only): the size reads as what is there, the flags as the
            cookie's depth.
        */
        void examineCaf (ByteSource& s, Container& c)
        {
            // declared starts at -2 for "no data chunk", which keeps it apart from a size of -1
            // ("to the end"). CAF chunk headers are 12 bytes: a 4-byte type and a signed 8-byte
            // size, after an 8-byte file header.
            std::int64_t bytesPerPacket = 0, framesPerPacket = 0, validFrames = -1, flagsAt = -1, declared = -2;
            bool alac = false, flagsMissing = false;
            int cookieDepth = 0;
            for (std::int64_t at = 8; at + 12 <= s.size();)
            {
                const auto chunk = bytesAt (s, at, 12);
                const auto size = (std::int64_t) be (chunk.data() + 4, 8);
                if (is (chunk, 0, "desc"))
                {
                    const auto body = bytesAt (s, at + 12, 32);
                    if (body.size() == 32)
                    {
                        // The desc body gives the format id at byte 8, the flags at 12, bytes per
                        // packet at 16 and frames per packet at 20. flagsAt keeps the absolute
                        // position of the flags for patching.
                        alac = is (body, 8, "alac");
                        flagsAt = at + 12 + 12;
                        flagsMissing = be (body.data() + 12, 4) == 0;
                        bytesPerPacket = (std::int64_t) be (body.data() + 16, 4);
                        framesPerPacket = (std::int64_t) be (body.data() + 20, 4);
                    }
                }
                else if (is (chunk, 0, "kuki"))
                {
                    const auto body = bytesAt (s, at + 12, std::min<std::int64_t> (size, 64));
                    // The codec's configuration, bare or inside 'frma' and 'alac' atoms.
                    const size_t config = is (body, 4, "frma") ? 24 : 0;
                    if (body.size() >= config + 6)
                        cookieDepth = body[config + 5];
                }
                else if (is (chunk, 0, "pakt"))
                {
                    const auto body = bytesAt (s, at + 12, 16);
                    if (body.size() == 16)
                        validFrames = (std::int64_t) be (body.data() + 8, 8);
                }
                else if (is (chunk, 0, "data"))
                {
                    // `there` is what follows the chunk header up to the end of the file. A size
                    // of -1 or anything larger is overwritten big-endian with `there`; 1000
                    // becomes 00 00 00 00 00 00 03 E8.
                    const auto there = s.size() - (at + 12);
                    declared = size;
                    if (size == -1 || size > there)
                    {
                        Bytes real (8);
                        for (int i = 0; i < 8; ++i)
                            real[(size_t) i] = (unsigned char) ((std::uint64_t) there >> (56 - 8 * i));
                        s.patch (at + 4, real);
                    }
                    break;
                }
                // A negative size would move `at` backwards, so it ends the walk.
                if (size < 0)
                    break;
                at += 12 + size;
            }

            if (alac && flagsMissing && flagsAt > 0)
            {
                // Cookie depths 16, 20, 24 and 32 map to flags 1 to 4; any other depth leads to
                // the refusal.
                const int flag = cookieDepth == 16 ? 1 : cookieDepth == 20 ? 2 : cookieDepth == 24 ? 3 : cookieDepth == 32 ? 4 : 0;
                if (flag == 0)
                    c.refusal = "its ALAC stream gives no bit depth";
                else
                    s.patch (flagsAt, { 0, 0, 0, (unsigned char) flag });
            }

            // ALAC claims the pakt count, or -1 when no pakt chunk was read. Fixed packets skip
            // the data chunk's leading 4 bytes: declared 17644 with 4 bytes and 1 frame per packet
            // gives 4410. Because declared keeps the unpatched size, a size of -1 claims nothing.
            if (alac)
                c.claimed = validFrames;
            else if (declared >= 4 && bytesPerPacket > 0 && framesPerPacket > 0)
                c.claimed = (declared - 4) / bytesPerPacket * framesPerPacket;
        }

        //======================================================================
        /** Ogg pages from the start: which codec, how many streams follow one
            another, and whether the last page is whole and ends its stream.
        */
        void examineOgg (ByteSource& s, Container& c)
        {
            // open counts streams that have begun and not yet ended; any left open at the end
            // means the file was cut short.
            int open = 0;
            bool first = true;
            std::int64_t at = 0;
            while (at < s.size())
            {
                const auto header = bytesAt (s, at, 27);
                if (header.size() < 27 || ! is (header, 0, "OggS"))
                {
                    // Fewer than 27 bytes left that match the start of "OggS", such as "Ogg",
                    // count as a page cut short.
                    c.cutShort = header.size() < 27 && is (header, 0, std::string ("OggS").substr (0, header.size()).c_str());
                    break; // garbage after the pages is the decoder's to judge
                }
                // The header type is at byte 5 and the segment count at byte 26. The body length
                // is the sum of the segment table's lacing values.
                const int type = header[5], segments = header[26];
                const auto table = bytesAt (s, at + 27, segments);
                std::int64_t body = 0;
                for (auto b : table)
                    body += b;
                // The segment table or the body runs past the end of the source.
                if ((int) table.size() < segments || at + 27 + segments + body > s.size())
                {
                    c.cutShort = true;
                    break;
                }
                // Bit 2 marks a stream's first page and bit 4 its last, which is how streams are
                // counted and closed.
                if (type & 2)
                {
                    ++c.streams;
                    ++open;
                }
                if (type & 4)
                    --open;
                // The first page's packet names the codec.
                if (first)
                {
                    const auto packet = bytesAt (s, at + 27 + segments, 8);
                    if (is (packet, 1, "vorbis"))
                        c.kind = Container::Kind::vorbis;
                    else if (is (packet, 0, "OpusHead"))
                        c.kind = Container::Kind::opus;
                    else if (is (packet, 1, "FLAC"))
                        c.kind = Container::Kind::oggFlac;
                    first = false;
                }
                at += 27 + segments + body;
            }
            if (open > 0)
                c.cutShort = true;
        }

        //======================================================================
        /** An MPEG audio frame's length in bytes from its header, or 0. */
        int mpegFrameBytes (const unsigned char* h, int* samplesPerFrame = nullptr, int* sideInfo = nullptr)
        {
            // A frame starts with 11 set sync bits.
            if (h[0] != 0xff || (h[1] & 0xe0) != 0xe0)
                return 0;
            const int version = (h[1] >> 3) & 3, layer = (h[1] >> 1) & 3, bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
            // Reserved version, layer and rate values, and bitrate indexes 0 and 15, are not
            // frames.
            if (version == 1 || layer == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
                return 0;
            // Version 3 is MPEG-1. The rate is halved for version 2 and quartered for version 0,
            // so rateIndex 0 with version 2 gives 22050.
            const bool mpeg1 = version == 3;
            static const int bitrates[2][3][15] = {
                { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
                  { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
                  { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } },
                { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
                  { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
                  { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
            };
            static const int rates[3] = { 44100, 48000, 32000 };
            // Layer bits 3, 2 and 1 stand for layers 1, 2 and 3.
            const int layerNumber = 4 - layer; // 1, 2 or 3
            const int bitrate = bitrates[mpeg1 ? 1 : 0][layerNumber - 1][bitrateIndex] * 1000;
            const int rate = rates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
            const int padding = (h[2] >> 1) & 1;
            const bool mono = (h[3] >> 6) == 3;
            if (sideInfo != nullptr)
                *sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
            if (layerNumber == 1)
            {
                if (samplesPerFrame != nullptr)
                    *samplesPerFrame = 384;
                // Layer 1 frames count 4-byte slots, so the padding adds 4 bytes.
                return (12 * bitrate / rate + padding) * 4;
            }
            const int samples = layerNumber == 3 && ! mpeg1 ? 576 : 1152;
            if (samplesPerFrame != nullptr)
                *samplesPerFrame = samples;
            // MPEG-1 layer 3 at 128000 bit/s and 44100 Hz: 1152 / 8 * 128000 / 44100 = 417 in
            // integer division, plus 1 if padded.
            return samples / 8 * bitrate / rate + padding;
        }

        std::int64_t id3v2Bytes (const Bytes& b)
        {
            if (b.size() < 10 || ! is (b, 0, "ID3"))
                return 0;
            // The tag size is four 7-bit bytes, plus the 10-byte header and another 10 when the
            // footer flag is set.
            const auto size = (std::int64_t) ((b[6] & 0x7f) << 21 | (b[7] & 0x7f) << 14 | (b[8] & 0x7f) << 7 | (b[9] & 0x7f));
            return 10 + size + ((b[5] & 0x10) ? 10 : 0);
        }

        /** MPEG frames from the start: a length tag in the first, and whether
            the last stops short. Tags between and after frames are stepped
            over; anything else ends the walk, for the decoder to judge.
        */
        void examineMpeg (ByteSource& s, Container& c, std::int64_t at)
        {
            bool first = true;
            while (at < s.size())
            {
                const auto head = bytesAt (s, at, 10);
                // ID3v2 tags are stepped over wherever they appear between frames.
                if (const auto tag = id3v2Bytes (head); tag > 0)
                {
                    at += tag;
                    continue;
                }
                // ID3v1, APE and Lyrics tags come at the end, so the walk stops there.
                if (is (head, 0, "TAG") || is (head, 0, "APETAGEX") || is (head, 0, "LYRICS"))
                    return;
                int sideInfo = 0;
                const int bytes = head.size() >= 4 ? mpegFrameBytes (head.data(), nullptr, &sideInfo) : 0;
                if (bytes == 0)
                {
                    // Cut short only when fewer than 4 bytes remain and they begin with 0xff; any
                    // other non-frame ends the walk without a verdict.
                    c.cutShort = head.size() < 4 && head.size() > 0 && head[0] == 0xff;
                    return;
                }
                if (at + bytes > s.size())
                {
                    c.cutShort = true;
                    return;
                }
                if (first)
                {
                    const auto frame = bytesAt (s, at, std::min (bytes, 64));
                    // Xing or Info sits right after the header and side information, for example 4
                    // + 32 = 36 in MPEG-1 stereo. VBRI is checked at byte 36.
                    c.lengthTag = is (frame, (size_t) (4 + sideInfo), "Xing") || is (frame, (size_t) (4 + sideInfo), "Info")
                                  || is (frame, 36, "VBRI");
                    first = false;
                }
                at += bytes;
            }
        }

        /** An MPEG stream starts here: a frame header, and another where
            its length says the next one is.
        */
        bool mpegStartsAt (ByteSource& s, std::int64_t at)
        {
            // Two headers one frame apart, or one frame that ends exactly at the end of the
            // source, are required before bytes count as MPEG.
            const auto h = bytesAt (s, at, 4);
            const int bytes = h.size() == 4 ? mpegFrameBytes (h.data()) : 0;
            if (bytes == 0)
                return false;
            const auto next = bytesAt (s, at + bytes, 4);
            return next.size() < 4 ? at + bytes == s.size() : mpegFrameBytes (next.data()) > 0;
        }
    } // namespace

    Container examine (ByteSource& source)
    {
        Container c;
        const auto head = bytesAt (source, 0, 64);
        const auto tag = id3v2Bytes (head);
        // FLAC is looked for past any ID3v2 tag; every other format is matched at byte 0.
        const auto afterTag = tag > 0 ? bytesAt (source, tag, 4) : head;

        if (is (afterTag, 0, "fLaC"))
            c.kind = Container::Kind::flac;
        else if (is (head, 0, "OggS"))
            examineOgg (source, c);
        else if (is (head, 0, "RIFF") || is (head, 0, "RIFX") || is (head, 0, "RF64") || is (head, 0, "BW64"))
        {
            c.kind = Container::Kind::chunks;
            if (is (head, 8, "WAVE"))
                examineWave (source, c);
        }
        else if (head.size() >= 16 && std::memcmp (head.data(), w64Riff, 16) == 0)
        {
            c.kind = Container::Kind::chunks;
            examineWave64 (source, c);
        }
        else if (is (head, 0, "FORM") && (is (head, 8, "AIFF") || is (head, 8, "AIFC")))
        {
            c.kind = Container::Kind::chunks;
            examineAiff (source, c);
        }
        else if (is (head, 0, "caff"))
        {
            c.kind = Container::Kind::chunks;
            examineCaf (source, c);
        }
        else if (mpegStartsAt (source, tag))
        {
            c.kind = Container::Kind::mpeg;
            // The check looked past the tag, but the walk starts at 0 and steps over the tag
            // itself.
            examineMpeg (source, c, 0);
        }
        return c;
    }
} // namespace render
