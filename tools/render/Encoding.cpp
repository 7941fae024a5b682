/*
 * Keeps a table of the formats that can be written, with their libsndfile container and codec
 * codes, and looks a format up by key, alias, file extension or libsndfile format code. OutputFile
 * writes float buffers through libsndfile onto a descriptor that is already open, using virtual
 * I/O so that every system write is checked and the first errno is kept. The calls go in order:
 * construct, write any number of times, then close, which finishes the header and runs fsync. Each
 * failure becomes a message naming the file, built by failed.
 */
#include "Encoding.h"

#include "Options.h"
#include "SndfileLock.h"

#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace render
{
    // The bit depths in each row are in ascending order, which writableBits relies on; the codec
    // rows (ogg, opus, mp3) list no depths.
    const std::vector<OutputFormat>& outputFormats()
    {
        // clang-format off
        static const std::vector<OutputFormat> formats{
            // key     name          extensions                    bits               container        codec              8 bits           compressed  past 4 GB       4 GB at most  aliases  also read
            { "wav",  "WAV",        { ".wav" },                   { 8, 16, 24, 32 }, SF_FORMAT_WAV,   0,                 SF_FORMAT_PCM_U8, false,     SF_FORMAT_RF64, false,        {},      { ".bwf", ".rf64" } },
            { "aiff", "AIFF",       { ".aif", ".aiff", ".aifc" }, { 8, 16, 24 },     SF_FORMAT_AIFF,  0,                 SF_FORMAT_PCM_S8, false,     0,              true,         { "aif" }, {} },
            { "flac", "FLAC",       { ".flac" },                  { 16, 24 },        SF_FORMAT_FLAC,  0,                 0,                true,      0,              false,        {},      {} },
            { "w64",  "Wave64",     { ".w64" },                   { 8, 16, 24, 32 }, SF_FORMAT_W64,   0,                 SF_FORMAT_PCM_U8, false,     0,              false,        {},      {} },
            { "caf",  "CAF",        { ".caf" },                   { 16, 24, 32 },    SF_FORMAT_CAF,   0,                 0,                false,     0,              false,        {},      {} },
            { "ogg",  "Ogg Vorbis", { ".ogg", ".oga" },           {},                SF_FORMAT_OGG,   SF_FORMAT_VORBIS,  0,                true,      0,              false,        {},      {} },
            { "opus", "Opus",       { ".opus" },                  {},                SF_FORMAT_OGG,   SF_FORMAT_OPUS,    0,                true,      0,              false,        {},      {} },
            { "mp3",  "MP3",        { ".mp3" },                   {},                SF_FORMAT_MPEG,  SF_FORMAT_MPEG_LAYER_III, 0,         true,      0,              false,        {},      {} },
        };
        // clang-format on
        return formats;
    }

    // Keys are checked before aliases within each row, and the first row in table order wins;
    // "aif" finds AIFF, and an unknown key gives nullptr.
    const OutputFormat* outputFormat (const juce::String& key)
    {
        for (const auto& f : outputFormats())
        {
            if (key == f.key)
                return &f;
            for (const auto* alias : f.aliases)
                if (key == alias)
                    return &f;
        }
        return nullptr;
    }

    // The code is split into container and codec. An exact match wins; otherwise the first row
    // with that container is used. WAV|PCM_16 has a codec that no row lists, so it gets the wav
    // row. An RF64 container matches no row and falls to the first row, wav.
    const OutputFormat& formatOfKind (int format)
    {
        const int container = format & SF_FORMAT_TYPEMASK, codec = format & SF_FORMAT_SUBMASK;
        const OutputFormat* sameContainer = nullptr;
        for (const auto& f : outputFormats())
        {
            if (f.container != container)
                continue;
            if (f.codec == codec)
                return f;
            if (sameContainer == nullptr)
                sameContainer = &f;
        }
        // RF64 is written as WAV, which turns into RF64 when it must.
        return sameContainer != nullptr ? *sameContainer : outputFormats().front();
    }

    // Built once, on the first call, from every row's extensions plus its alsoRead list, so ".bwf"
    // and ".rf64" are included.
    const juce::StringArray& audioExtensions()
    {
        static const juce::StringArray extensions = []
        {
            juce::StringArray all;
            for (const auto& f : outputFormats())
            {
                for (const auto* e : f.extensions)
                    all.add (e);
                for (const auto* e : f.alsoRead)
                    all.add (e);
            }
            return all;
        }();
        return extensions;
    }

    const OutputFormat* formatForExtension (const std::filesystem::path& file)
    {
        // The comparison ignores case: "Take.AIFF" gives ".aiff" and so AIFF. Only the extensions
        // lists are searched, so ".rf64" gives nullptr here.
        const auto extension = juce::String::fromUTF8 (file.extension().c_str()).toLowerCase();
        for (const auto& f : outputFormats())
            for (const auto* e : f.extensions)
                if (extension == e)
                    return &f;
        return nullptr;
    }

    // Returns the smallest listed depth at least as large as bits, or the largest if none is; FLAC
    // with 8 gives 16 and with 32 gives 24. Rows with no depths give 0.
    int writableBits (const OutputFormat& format, int bits)
    {
        for (int d : format.bits)
            if (d >= bits)
                return d;
        return format.bits.empty() ? 0 : format.bits.back();
    }

    namespace
    {
        // What a 32-bit header's size fields can count, less room for chunks.
        constexpr juce::int64 maxAudioBytes = 0xffffffffLL - 65536;

        /** libsndfile's format code for a format and depth. */
        int sndfileFormat (const OutputFormat& format, int bits, juce::int64 audioBytes)
        {
            // Codec formats ignore both the depth and the size.
            if (format.lossy())
                return format.container | format.codec;

            // A 32-bit header cannot count past 4 GB; RF64 turns back into WAV if it fits.
            int container = format.container;
            // A negative audioBytes means the size is unknown, so it is treated as possibly too
            // large. Only the wav row names a large container.
            if (format.largeContainer != 0 && (audioBytes < 0 || audioBytes > maxAudioBytes))
                container = format.largeContainer;

            switch (bits)
            {
                case 8:
                    return container | format.eightBit;
                case 16:
                    return container | SF_FORMAT_PCM_16;
                case 24:
                    return container | SF_FORMAT_PCM_24;
                // 32 bits, and any depth not listed above, is written as floating point.
                default:
                    return container | SF_FORMAT_FLOAT;
            }
        }

        /** Floats to whole 32-bit words rounded as the renderer always has,
            so that a render's samples stay the same whatever writes them.
        */
        int toWord (float x)
        {
            const double sample = x;
            // Values at or beyond ±1 clamp to the int extremes; anything else scales by INT_MAX,
            // so 0.25 gives 536870912.
            if (sample <= -1.0)
                return std::numeric_limits<int>::min();
            if (sample >= 1.0)
                return std::numeric_limits<int>::max();
            return juce::roundToInt (std::numeric_limits<int>::max() * sample);
        }

    } // namespace

    /** The descriptor, as libsndfile and every encoder in it write: each
        write is checked, and the first failure is kept to be reported.
    */
    struct OutputFile::Handle
    {
        SNDFILE* file = nullptr;
        SF_VIRTUAL_IO io{};
        int fd = -1;
        // The errno of the first failed write, or ENOSPC for a write that made no progress; 0
        // while all writes have succeeded.
        int writeError = 0;

        Handle()
        {
            io.get_filelen = [] (void* user) -> sf_count_t
            {
                struct stat s;
                return ::fstat (static_cast<Handle*> (user)->fd, &s) == 0 ? (sf_count_t) s.st_size : -1;
            };
            io.seek = [] (sf_count_t offset, int whence, void* user) -> sf_count_t
            { return (sf_count_t)::lseek (static_cast<Handle*> (user)->fd, (off_t) offset, whence); };
            io.read = [] (void* to, sf_count_t count, void* user) -> sf_count_t
            {
                const auto n = ::read (static_cast<Handle*> (user)->fd, to, (size_t) count);
                // A read error is reported to libsndfile as zero bytes read.
                return n < 0 ? 0 : (sf_count_t) n;
            };
            io.write = [] (const void* from, sf_count_t count, void* user) -> sf_count_t
            {
                auto& h = *static_cast<Handle*> (user);
                sf_count_t done = 0;
                // The loop retries after EINTR and continues after partial writes. Once an error
                // is kept, this call and every later one stop and return a short count, which
                // libsndfile sees as a failed write.
                while (done < count && h.writeError == 0)
                {
                    const auto n = ::write (h.fd, static_cast<const char*> (from) + done, (size_t) (count - done));
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        h.writeError = n < 0 ? errno : ENOSPC;
                    else
                        done += n;
                }
                return done;
            };
            io.tell = [] (void* user) -> sf_count_t { return (sf_count_t)::lseek (static_cast<Handle*> (user)->fd, 0, SEEK_CUR); };
        }
    };

    // bits / 8 is 0 for codec formats, so bytesPerSample is at least 1. audioBytes is the expected
    // size, used both to refuse an oversized file up front and to choose RF64.
    OutputFile::OutputFile (int fd, const juce::String& name, const OutputFormat& format, double sampleRate, int numChannels, int bits,
                            juce::int64 audioBytes)
        : handle (std::make_unique<Handle>())
        , shownName (name)
        , channels (numChannels)
        , bytesPerSample (std::max (1, bits / 8))
        , formatName (format.name)
        , limitedTo4GB (format.limitedTo4GB)
    {
        handle->fd = fd;

        // A header that cannot hold the size would make a broken file.
        if (limitedTo4GB && audioBytes > maxAudioBytes)
            fail (name + " would hold " + juce::String (audioBytes) + " bytes of audio, more than an " + format.name
                  + " file can; use --format wav (RF64) or flac");

        SF_INFO info{};
        info.samplerate = (int) sampleRate;
        info.channels = channels;
        info.format = sndfileFormat (format, bits, audioBytes);
        const auto subtype = info.format & SF_FORMAT_SUBMASK;
        // Integer subtypes receive rounded 32-bit words from toWord; float and codec formats
        // receive the floats unchanged.
        integers = subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;

        const auto what = format.bits.empty() ? juce::String (format.name) : juce::String (bits) + "-bit " + format.name;
        // The rate must be a whole number: 44100.5 becomes 44100 in the int field, the two differ,
        // and the call fails.
        if ((double) info.samplerate != sampleRate || ! sf_format_check (&info))
            fail ("cannot write " + what + " at " + juce::String (sampleRate) + " Hz");

        // sf_open_virtual runs under the shared sndfileOpening lock.
        const std::lock_guard<std::mutex> opening (sndfileOpening());
        handle->file = sf_open_virtual (&handle->io, SFM_WRITE, &info, handle.get());
        if (handle->file == nullptr)
        {
            // If the header write itself failed on the descriptor, the kept errno is reported
            // instead of libsndfile's words.
            if (handle->writeError != 0)
                failed ({});
            fail ("cannot write " + name + " as " + what + " at " + juce::String (sampleRate)
                  + " Hz: " + sndfileWords (sf_error (nullptr), sf_strerror (nullptr)));
        }
        // The file is finished as plain WAV when the final size fits a 32-bit header.
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_RF64)
            sf_command (handle->file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
    }

    void OutputFile::failed (const juce::String& libraryWords)
    {
        // The error is read before sf_close, whose own writes could change it. EFBIG gets its own
        // message; any other errno is reported in lowercase words; libraryWords is used only when
        // no errno was kept.
        const int error = handle->writeError;
        if (handle->file != nullptr)
            sf_close (std::exchange (handle->file, nullptr));
        if (error == EFBIG)
            fail ("cannot write " + shownName + ": the file would be larger than this process may write (a file-size limit)");
        if (error != 0)
            fail ("cannot write " + shownName + ": " + juce::String (std::strerror (error)).toLowerCase());
        fail ("cannot write " + shownName + ": " + libraryWords);
    }

    OutputFile::~OutputFile()
    {
        // Errors here go unreported; only close() reports them.
        if (handle->file != nullptr)
            sf_close (handle->file);
    }

    void OutputFile::write (const juce::AudioBuffer<float>& buffer, int start, int numFrames)
    {
        const auto samples = (size_t) numFrames * (size_t) channels;
        // The size check counts every byte requested before any is written; 24-bit stereo adds 6
        // bytes per frame.
        audioWritten += (juce::int64) samples * bytesPerSample;
        if (limitedTo4GB && audioWritten > maxAudioBytes)
            fail (shownName + " would hold more audio than an " + formatName + " file can; use --format wav (RF64) or flac");

        sf_count_t written;
        if (integers)
        {
            ints.resize (samples);
            // The buffer is one channel after another, while libsndfile wants frames interleaved,
            // so sample i of channel ch goes to i × channels + ch. Samples beyond ±1 are counted
            // as clipped before toWord clamps them; the float path counts none.
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < numFrames; ++i)
                {
                    const float x = buffer.getSample (ch, start + i);
                    clippedSamples += (x > 1.0f || x < -1.0f) ? 1 : 0;
                    ints[(size_t) (i * channels + ch)] = toWord (x);
                }
            written = sf_writef_int (handle->file, ints.data(), numFrames);
        }
        else
        {
            floats.resize (samples);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < numFrames; ++i)
                    floats[(size_t) (i * channels + ch)] = buffer.getSample (ch, start + i);
            written = sf_writef_float (handle->file, floats.data(), numFrames);
        }
        // A short frame count or a kept errno both fail, even if libsndfile reported success.
        if (written != numFrames || handle->writeError != 0)
            failed (sndfileWords (sf_error (handle->file), sf_strerror (handle->file)));
    }

    void OutputFile::close()
    {
        // sf_close writes the final header, so a full disk can first appear here.
        const int code = sf_close (std::exchange (handle->file, nullptr));
        if (handle->writeError != 0 || code != 0)
            failed (sndfileWords (code, sf_error_number (code)));
        // A file system may report a full disk only when the data is flushed.
        if (::fsync (handle->fd) != 0 && errno != EINVAL && errno != EROFS)
        {
            handle->writeError = errno;
            failed ({});
        }
    }
} // namespace render
