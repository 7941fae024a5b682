/*
 * Opens an audio file and decodes it to float frames, picking the decoder from what examine finds
 * in the file's structure: libsndfile for chunked and unrecognised files, and libFLAC,
 * libvorbisfile, opusfile or libmpg123 for their own streams. Every decoder reads through the one
 * ByteSource held in InputFile::State, so the header corrections examine patches in, and the
 * source's error state, apply to all of them. openInput stats and opens the file, runs examine,
 * builds a decoder and checks its channels, rate and length. When libsndfile reports an MPEG, Ogg
 * or FLAC stream, openInput drops it for that codec's own decoder. InputFile::read then pulls
 * frames until the request is met or the decoder returns none. It turns a decoder's Damage into a
 * failure that names the frame, and splits the interleaved frames into the caller's buffer.
 */
#include "Decoding.h"

#include "Containers.h"
#include "Encoding.h"
#include "Files.h"
#include "Names.h"
#include "Options.h"
#include "Paths.h"
#include "SndfileLock.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>
#include <opusfile.h>
#include <sndfile.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace render
{
    // Turns a libsndfile error into words for a person. It strips the library text's "Error : "
    // prefix and trailing dots, then picks a phrase by code and appends the library text in
    // parentheses unless that text is empty or names internal bookkeeping. Example:
    // SF_ERR_MALFORMED_FILE with "Error : Bad chunk." becomes "its header is damaged or incomplete
    // (bad chunk)". JUCE's fromFirstOccurrenceOf returns an empty string when the prefix is
    // absent, so text without it adds nothing.
    juce::String sndfileWords (int code, const char* libraryText)
    {
        juce::String text (libraryText != nullptr ? libraryText : "");
        text = text.fromFirstOccurrenceOf ("Error : ", false, true).trimCharactersAtEnd (".").trim();
        // A generic "error in ... file. " lead-in is dropped, keeping only the specific reason
        // after it.
        if (text.startsWithIgnoreCase ("error in ") && text.contains ("file. "))
            text = text.fromFirstOccurrenceOf ("file. ", false, false);

        juce::String words;
        switch (code)
        {
            case SF_ERR_UNRECOGNISED_FORMAT:
                // Unrecognised and system errors return here, before any library text is added.
                return "not an audio file corvel-render knows";
            case SF_ERR_SYSTEM:
                // The message comes from errno, which is read right after the failed call so
                // nothing has overwritten it.
                return juce::String (std::strerror (errno)).toLowerCase();
            case SF_ERR_MALFORMED_FILE:
                words = "its header is damaged or incomplete";
                break;
            case SF_ERR_UNSUPPORTED_ENCODING:
                words = "its kind of audio is one libsndfile cannot decode";
                break;
            default:
                words = "libsndfile cannot make sense of it";
                break;
        }

        // The library's words where they add something a person can act on;
        // never its internal bookkeeping.
        for (const char* internal : { "internal", "sf_info", "pipe?", "unknown error", "no error", "unimplemented format" })
            if (text.containsIgnoreCase (internal))
                return words;
        return text.isEmpty() ? words : words + " (" + text.toLowerCase() + ")";
    }

    namespace
    {
        //======================================================================
        /** libsndfile, reading through the source so that corrections apply. */
        class SndfileDecoder : public Decoder
        {
        public:
            // Routes every libsndfile access through the ByteSource, so libsndfile reads the
            // corrected header bytes rather than the raw file. If the open fails, file stays null
            // and openError holds the reason; openInput checks file before using anything else.
            SndfileDecoder (ByteSource& s, const Container& c)
                : source (s)
                , lastFrame (c.lastFrame)
            {
                io.get_filelen = [] (void* user) -> sf_count_t { return static_cast<ByteSource*> (user)->size(); };
                io.seek = [] (sf_count_t offset, int whence, void* user) -> sf_count_t
                { return static_cast<ByteSource*> (user)->seek (offset, whence); };
                // A negative ByteSource result, meaning a read error, reaches libsndfile as 0, an
                // end of data. The error itself stays in source.error(), which InputFile::read
                // checks after every decoder read.
                io.read = [] (void* to, sf_count_t count, void* user) -> sf_count_t
                { return std::max<sf_count_t> (0, static_cast<ByteSource*> (user)->read (to, count)); };
                // The source is opened only for reading (SFM_READ), so writes are refused by
                // writing nothing.
                io.write = [] (const void*, sf_count_t, void*) -> sf_count_t { return 0; };
                io.tell = [] (void* user) -> sf_count_t { return static_cast<ByteSource*> (user)->tell(); };

                // The lock covers only sf_open_virtual; later reads and sf_close run outside it.
                const std::lock_guard<std::mutex> opening (sndfileOpening());
                file = sf_open_virtual (&io, SFM_READ, &info, &source);
                if (file == nullptr)
                {
                    // sf_error (nullptr) gives the error of the failed open. A system error while
                    // the source itself recorded no failure is reported as a damaged header rather
                    // than as an OS error.
                    const int code = sf_error (nullptr);
                    openError =
                        sndfileWords (code == SF_ERR_SYSTEM && source.error() == 0 ? SF_ERR_MALFORMED_FILE : code, sf_strerror (nullptr));
                }
            }

            ~SndfileDecoder() override
            {
                if (file != nullptr)
                    sf_close (file);
            }

            // Caps each request at lastFrame - done, so the padding past a block codec's end is
            // never returned. Example: lastFrame 1000, done 990, a request for 64 reads 10; the
            // next call gets 0 and returns 0, which ends the stream. A short read with no
            // libsndfile error is a plain end, not damage.
            int read (float* out, int frames) override
            {
                if (lastFrame >= 0)
                    frames = (int) std::min<juce::int64> (frames, lastFrame - done);
                if (frames <= 0)
                    return 0;
                const auto got = (int) sf_readf_float (file, out, frames);
                done += got;
                if (got < frames && sf_error (file) != SF_ERR_NO_ERROR)
                    throw Damage{ sndfileWords (sf_error (file), sf_strerror (file)) };
                return got;
            }

            ByteSource& source;
            SF_VIRTUAL_IO io{};
            SF_INFO info{};
            SNDFILE* file = nullptr;
            juce::String openError;
            // lastFrame comes from the container, where -1 means no cap; done counts the frames
            // returned so far.
            juce::int64 lastFrame, done = 0;
        };

        //======================================================================
        /** libFLAC, frame by frame; a native or an Ogg FLAC stream. */
        class FlacDecoder : public Decoder
        {
        public:
            // Sets up a native or an Ogg FLAC stream, with every callback given this object. It
            // then decodes only the metadata, so STREAMINFO fills channels, sampleRate, bits and
            // total before openInput checks them. If init fails, channels stays 0, which openInput
            // reports as no readable STREAMINFO.
            FlacDecoder (ByteSource& s, bool ogg)
                : source (s)
            {
                decoder = FLAC__stream_decoder_new();
                if (decoder == nullptr)
                    throw std::bad_alloc();
                const auto init = ogg ? FLAC__stream_decoder_init_ogg_stream (decoder, readBytes, seekTo, tellAt, lengthOf, atEnd,
                                                                              writeFrame, metadata, error, this)
                                      : FLAC__stream_decoder_init_stream (decoder, readBytes, seekTo, tellAt, lengthOf, atEnd, writeFrame,
                                                                          metadata, error, this);
                if (init == FLAC__STREAM_DECODER_INIT_STATUS_OK)
                    FLAC__stream_decoder_process_until_end_of_metadata (decoder);
            }

            ~FlacDecoder() override { FLAC__stream_decoder_delete (decoder); }

            // Decodes one FLAC frame at a time until the queue holds enough whole frames or the
            // stream has ended. writeFrame appends each frame's samples to the queue, interleaved.
            // Example: stereo, a request for 1024, one block of 4096 leaves 8192 floats queued;
            // 1024 frames (2048 floats) are returned and 6144 floats stay for later calls.
            int read (float* out, int frames) override
            {
                while ((int) (queue.size() / (size_t) channels) < frames && ! ended)
                {
                    const bool going = FLAC__stream_decoder_process_single (decoder);
                    const auto state = FLAC__stream_decoder_get_state (decoder);
                    // A failed process call, the end of the stream and an abort all stop the loop.
                    ended = ! going || state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED;
                    // damaged is set by writeFrame, when good audio follows a bad frame or the
                    // channel count changes. An error with no audio after it is not thrown here;
                    // it shows up through endedInsideAFrame instead.
                    if (damaged)
                        throw Damage{ words (status), errorAt };
                    if (! going && state != FLAC__STREAM_DECODER_END_OF_STREAM)
                        throw Damage{ "the FLAC decoder stopped: "
                                      + juce::String (FLAC__StreamDecoderStateString[state])
                                            .fromFirstOccurrenceOf ("STATE_", false, false)
                                            .replaceCharacter ('_', ' ')
                                            .toLowerCase() };
                }
                // Only whole frames are handed out. Once ended, a short request returns what is
                // left, and then 0.
                const int n = std::min (frames, (int) (queue.size() / (size_t) channels));
                std::copy (queue.begin(), queue.begin() + n * channels, out);
                queue.erase (queue.begin(), queue.begin() + n * channels);
                return n;
            }

            // errorAt is set by the error callback or a channel mismatch. Any good frame after an
            // error throws, so an error still standing here means the bad data was at the end,
            // which endsEarly counts as a cut-off file.
            bool endedInsideAFrame() const override { return errorAt >= 0; }

            // Unparseable streams, bad metadata and any other status all share the generic phrase.
            static juce::String words (FLAC__StreamDecoderErrorStatus s)
            {
                switch (s)
                {
                    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
                        return "the stream loses its sync";
                    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
                        return "a frame's header is corrupt";
                    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
                        return "a frame fails its checksum";
                    case FLAC__STREAM_DECODER_ERROR_STATUS_UNPARSEABLE_STREAM:
                    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_METADATA:
                    default:
                        return "a frame cannot be decoded";
                }
            }

            FLAC__StreamDecoder* decoder = nullptr;
            ByteSource& source;
            int channels = 0, bits = 0;
            double sampleRate = 0.0;
            // total is STREAMINFO's frame count, 0 when it gives none. decoded counts the frames
            // written to the queue. errorAt is the frame position of the first error, or -1 if
            // there was none.
            juce::int64 total = 0, decoded = 0, errorAt = -1;
            FLAC__StreamDecoderErrorStatus status{};
            bool damaged = false, ended = false;
            std::deque<float> queue;

        private:
            // A negative source result aborts decoding, zero signals end of stream, and any other
            // count carries on.
            static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* user)
            {
                const auto n = static_cast<FlacDecoder*> (user)->source.read (buffer, (std::int64_t) *bytes);
                *bytes = n > 0 ? (size_t) n : 0;
                return n < 0    ? FLAC__STREAM_DECODER_READ_STATUS_ABORT
                       : n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                                : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
            }
            static FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* user)
            {
                return static_cast<FlacDecoder*> (user)->source.seek ((std::int64_t) offset, SEEK_SET) < 0
                           ? FLAC__STREAM_DECODER_SEEK_STATUS_ERROR
                           : FLAC__STREAM_DECODER_SEEK_STATUS_OK;
            }
            // Reports the source position, with no failure status.
            static FLAC__StreamDecoderTellStatus tellAt (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user)
            {
                *offset = (FLAC__uint64) static_cast<FlacDecoder*> (user)->source.tell();
                return FLAC__STREAM_DECODER_TELL_STATUS_OK;
            }
            static FLAC__StreamDecoderLengthStatus lengthOf (const FLAC__StreamDecoder*, FLAC__uint64* length, void* user)
            {
                *length = (FLAC__uint64) static_cast<FlacDecoder*> (user)->source.size();
                return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
            }
            // The end is reached when the position is at or past the source's size.
            static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* user)
            {
                const auto& s = static_cast<FlacDecoder*> (user)->source;
                return s.tell() >= s.size();
            }
            // Scales integer samples by 2^(bits-1) and queues them interleaved. Example: 16-bit
            // gives a scale of 1/32768, so -32768 becomes -1.0. The std::max keeps a zero bit
            // depth from shifting by -1.
            static FLAC__StreamDecoderWriteStatus writeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                              const FLAC__int32* const samples[], void* user)
            {
                auto& d = *static_cast<FlacDecoder*> (user);
                // An earlier error followed by this decodable frame means the damage lies inside
                // the stream.
                if (d.errorAt >= 0)
                {
                    // Good audio after a bad frame: damage in the middle, not an end.
                    d.damaged = true;
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }
                // The queue is indexed as d.channels samples per frame, so a frame with any other
                // channel count is recorded as damage at the current position.
                if ((int) frame->header.channels != d.channels)
                {
                    d.errorAt = d.decoded;
                    d.damaged = true;
                    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
                }
                const float scale = 1.0f / (float) (1 << (std::max (1, (int) frame->header.bits_per_sample) - 1));
                for (unsigned i = 0; i < frame->header.blocksize; ++i)
                    for (int ch = 0; ch < d.channels; ++ch)
                        d.queue.push_back ((float) samples[ch][i] * scale);
                d.decoded += frame->header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            }
            // Only STREAMINFO is used; every other metadata block is ignored.
            static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* user)
            {
                auto& d = *static_cast<FlacDecoder*> (user);
                if (m->type != FLAC__METADATA_TYPE_STREAMINFO)
                    return;
                d.channels = (int) m->data.stream_info.channels;
                d.sampleRate = (double) m->data.stream_info.sample_rate;
                d.bits = (int) m->data.stream_info.bits_per_sample;
                d.total = (juce::int64) m->data.stream_info.total_samples;
            }
            // Only the first error's position and status are kept; later calls leave them as they
            // are.
            static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus s, void* user)
            {
                auto& d = *static_cast<FlacDecoder*> (user);
                if (d.errorAt < 0)
                {
                    d.errorAt = d.decoded;
                    d.status = s;
                }
            }
        };

        //======================================================================
        /** libvorbisfile: every link of a chained stream, one after another. */
        class VorbisDecoder : public Decoder
        {
        public:
            // A chain is assumed when examine counted more than one logical stream. Channels and
            // rate are taken from the first link (index 0). opened is 0 on success, and openInput
            // fails on any other value.
            VorbisDecoder (ByteSource& s, const Container& c)
                : chained (c.streams > 1)
            {
                ov_callbacks callbacks{};
                // libvorbisfile asks for count items of size bytes each. A negative read becomes 0
                // items, and the byte count is divided back into items.
                callbacks.read_func = [] (void* to, size_t size, size_t count, void* user) -> size_t {
                    return (size_t) std::max<std::int64_t> (0, static_cast<ByteSource*> (user)->read (to, (std::int64_t) (size * count)))
                           / size;
                };
                callbacks.seek_func = [] (void* user, ogg_int64_t offset, int whence) -> int
                { return static_cast<ByteSource*> (user)->seek (offset, whence) < 0 ? -1 : 0; };
                callbacks.tell_func = [] (void* user) -> long { return (long) static_cast<ByteSource*> (user)->tell(); };
                opened = ov_open_callbacks (&s, &file, nullptr, 0, callbacks);
                if (opened == 0)
                {
                    channels = ov_info (&file, 0)->channels;
                    sampleRate = (double) ov_info (&file, 0)->rate;
                }
            }

            ~VorbisDecoder() override
            {
                if (opened == 0)
                    ov_clear (&file);
            }

            // ov_read_float returns planar pointers for up to the requested frames and the index
            // of the link they came from. A hole is skipped only where chained links meet;
            // anywhere else it is damage. Each link that yields audio must match the first link's
            // channels and rate. The frames are interleaved into out, and 0 is returned at the
            // end.
            int read (float* out, int frames) override
            {
                for (;;)
                {
                    float** pcm = nullptr;
                    int link = 0;
                    const auto n = ov_read_float (&file, &pcm, frames, &link);
                    if (n == OV_HOLE && chained)
                        continue; // where one joined stream meets the next
                    if (n == OV_HOLE)
                        throw Damage{ "Ogg pages are missing or corrupt" };
                    if (n < 0)
                        throw Damage{ "a Vorbis packet cannot be decoded" };
                    if (n > 0)
                    {
                        const auto* info = ov_info (&file, link);
                        if (info->channels != channels || (double) info->rate != sampleRate)
                            throw Damage{ "its chained streams change from " + juce::String (channels) + " channels at "
                                              + juce::String (sampleRate) + " Hz to " + juce::String (info->channels) + " at "
                                              + juce::String (info->rate) + " Hz, which one render cannot follow",
                                          -1, false };
                    }
                    for (int i = 0; i < n; ++i)
                        for (int ch = 0; ch < channels; ++ch)
                            out[i * channels + ch] = pcm[ch][i];
                    return (int) n;
                }
            }

            OggVorbis_File file{};
            int opened = -1, channels = 0;
            double sampleRate = 0.0;
            bool chained;
        };

        //======================================================================
        /** opusfile: 48 kHz, as every Opus stream decodes; chained links too. */
        class OpusDecoder : public Decoder
        {
        public:
            // Opus always decodes at 48 kHz, so only the first link's channel count is recorded.
            // opened receives opusfile's error code when the open fails.
            OpusDecoder (ByteSource& s, const Container& c)
                : chained (c.streams > 1)
            {
                OpusFileCallbacks callbacks{};
                callbacks.read = [] (void* user, unsigned char* to, int count) -> int
                { return (int) static_cast<ByteSource*> (user)->read (to, count); };
                callbacks.seek = [] (void* user, opus_int64 offset, int whence) -> int
                { return static_cast<ByteSource*> (user)->seek (offset, whence) < 0 ? -1 : 0; };
                callbacks.tell = [] (void* user) -> opus_int64 { return static_cast<ByteSource*> (user)->tell(); };
                file = op_open_callbacks (&s, &callbacks, nullptr, 0, &opened);
                if (file != nullptr)
                    channels = op_channel_count (file, 0);
            }

            ~OpusDecoder() override
            {
                if (file != nullptr)
                    op_free (file);
            }

            int read (float* out, int frames) override
            {
                for (;;)
                {
                    int link = 0;
                    // op_read_float takes the buffer size in samples across all channels, hence
                    // frames * channels, and returns the number of samples per channel, which is
                    // the frame count.
                    const int n = op_read_float (file, out, frames * channels, &link);
                    if (n == OP_HOLE && chained)
                        continue;
                    if (n == OP_HOLE)
                        throw Damage{ "Ogg pages are missing or corrupt" };
                    if (n < 0)
                        throw Damage{ "an Opus packet cannot be decoded" };
                    // The rate cannot change, so only a change in channel count between links
                    // stops the read.
                    if (n > 0 && op_channel_count (file, link) != channels)
                        throw Damage{ "its chained streams change from " + juce::String (channels) + " channels to "
                                          + juce::String (op_channel_count (file, link)) + ", which one render cannot follow",
                                      -1, false };
                    return n;
                }
            }

            OggOpusFile* file = nullptr;
            int opened = 0, channels = 0;
            bool chained;
        };

        //======================================================================
        /** libmpg123, silent, without guessing its way past damage. Frames
            follow frames to the end of the file, so joined files play whole.
        */
        class MpegDecoder : public Decoder
        {
        public:
            // mpg123_init runs once per process through the static. The flags keep libmpg123
            // quiet, gapless and floating-point. MPG123_NO_RESYNC stops decoding at damage instead
            // of skipping ahead. The format list is cleared and then allows every supported rate,
            // mono or stereo, as 32-bit float only, so output always fits the float buffer.
            explicit MpegDecoder (ByteSource& s)
            {
                static const int initialised = mpg123_init();
                juce::ignoreUnused (initialised);

                handle = mpg123_new (nullptr, &opened);
                if (handle == nullptr)
                    return;
                mpg123_param (handle, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS | MPG123_NO_RESYNC | MPG123_FORCE_FLOAT, 0.0);
                mpg123_format_none (handle);
                const long* rates = nullptr;
                size_t rateCount = 0;
                mpg123_rates (&rates, &rateCount);
                for (size_t i = 0; i < rateCount; ++i)
                    mpg123_format (handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

                // Reads and seeks go through the ByteSource, with no cleanup callback.
                mpg123_replace_reader_handle (
                    handle,
                    [] (void* user, void* to, size_t count) -> ssize_t
                    { return (ssize_t) static_cast<ByteSource*> (user)->read (to, (std::int64_t) count); },
                    [] (void* user, off_t offset, int whence) -> off_t
                    { return (off_t) static_cast<ByteSource*> (user)->seek (offset, whence); },
                    nullptr);
                opened = mpg123_open_handle (handle, &s);
                long rate = 0;
                int encoding = 0;
                // The format is read only after a successful open, and its result replaces opened.
                // A stream with no decodable frame therefore leaves opened not OK, and openInput
                // refuses it.
                if (opened == MPG123_OK)
                    opened = mpg123_getformat (handle, &rate, &channels, &encoding);
                // Opening failed leaves rate 0, which openInput's sample-rate check refuses.
                sampleRate = (double) rate;
            }

            ~MpegDecoder() override
            {
                if (handle != nullptr)
                {
                    mpg123_close (handle);
                    mpg123_delete (handle);
                }
            }

            // Asks for bytes: frames * channels * 4. Example: stereo, 1024 frames, 8192 bytes
            // returned gives 8192 / 4 / 2 = 1024 frames. A format change that matches the opening
            // format is accepted. A call that yields no bytes and is not MPG123_DONE loops again;
            // MPG123_DONE with nothing left returns 0.
            int read (float* out, int frames) override
            {
                for (;;)
                {
                    size_t bytes = 0;
                    const int result = mpg123_read (handle, out, (size_t) frames * (size_t) channels * sizeof (float), &bytes);
                    if (result == MPG123_NEW_FORMAT)
                    {
                        long rate = 0;
                        int now = 0, encoding = 0;
                        mpg123_getformat (handle, &rate, &now, &encoding);
                        if (now != channels || (double) rate != sampleRate)
                            throw Damage{ "its frames change from " + juce::String (channels) + " channels at " + juce::String (sampleRate)
                                              + " Hz to " + juce::String (now) + " at " + juce::String (rate)
                                              + " Hz, which one render cannot follow",
                                          -1, false };
                    }
                    else if (result != MPG123_OK && result != MPG123_DONE)
                        throw Damage{ words (result) };
                    if (bytes > 0 || result == MPG123_DONE)
                        return (int) (bytes / sizeof (float) / (size_t) channels);
                }
            }

            juce::String words (int code) const
            {
                // A generic MPG123_ERR is replaced by the handle's own error code, so sync loss
                // can be told apart from other errors.
                const int detail = code == MPG123_ERR ? mpg123_errcode (handle) : code;
                if (detail == MPG123_OUT_OF_SYNC || detail == MPG123_RESYNC_FAIL)
                    return "the MPEG stream loses its sync";
                return "the MPEG decoder stops: " + juce::String (mpg123_plain_strerror (detail)).trimCharactersAtEnd (".").toLowerCase();
            }

            mpg123_handle* handle = nullptr;
            int opened = MPG123_ERR, channels = 0;
            double sampleRate = 0.0;
        };
    } // namespace

    //==========================================================================
    struct InputFile::State
    {
        // Owns the ByteSource built on the open descriptor, along with what examine found, the
        // decoder, a scratch buffer for interleaved frames, and a latch that stays set once the
        // decoder runs dry.
        explicit State (int fd)
            : source (fd)
        {
        }

        ByteSource source;
        Container container;
        std::unique_ptr<Decoder> decoder;
        std::vector<float> interleaved;
        bool ended = false;
    };

    // Fills buffer from startInBuffer with up to numFrames frames and returns how many it got. The
    // decoder writes into the scratch buffer at the offset already filled. The source's error is
    // checked after every read, so a read error is reported with the frame where it happened.
    int InputFile::read (juce::AudioBuffer<float>& buffer, int startInBuffer, int numFrames)
    {
        auto& s = *state;
        if (s.ended)
            return 0;
        s.interleaved.resize ((size_t) numFrames * (size_t) channels);
        int got = 0;
        try
        {
            while (got < numFrames)
            {
                const int n = s.decoder->read (s.interleaved.data() + (size_t) got * (size_t) channels, numFrames - got);
                if (s.source.error() != 0)
                    fail ("cannot read " + shown (path) + " at frame " + juce::String (framesRead + got) + ": "
                          + juce::String (std::strerror (s.source.error())).toLowerCase());
                // A read of 0 or less sets ended, so every later call returns 0 without touching
                // the decoder.
                if (n <= 0)
                {
                    s.ended = true;
                    break;
                }
                got += n;
            }
        }
        catch (const Damage& damage)
        {
            // A Damage carrying its own frame, such as FLAC's errorAt, is reported there;
            // otherwise the position reached so far is used.
            const auto at = juce::String (damage.frame >= 0 ? damage.frame : framesRead + got);
            if (damage.damaged)
                fail ("cannot read " + shown (path) + ": its audio is damaged at frame " + at + " (" + damage.what + ")");
            fail ("cannot read " + shown (path) + " past frame " + at + ": " + damage.what);
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            // File channels beyond the buffer's last channel go into that last channel, each later
            // one overwriting the one before.
            auto* out = buffer.getWritePointer (std::min (ch, buffer.getNumChannels() - 1), startInBuffer);
            for (int i = 0; i < got; ++i)
                out[i] = s.interleaved[(size_t) (i * channels + ch)];
        }
        // framesRead counts only the frames delivered, which endsEarly compares with the claimed
        // length.
        framesRead += got;
        return got;
    }

    // The file ends early for any of three reasons: fewer frames were read than the header claims;
    // examine saw the last page or frame cut short; or the decoder stopped inside a frame.
    // Example: claimed 48000 with 47000 read gives true.
    bool InputFile::endsEarly() const
    {
        return (claimed >= 0 && framesRead < claimed) || state->container.cutShort || state->decoder->endedInsideAFrame();
    }

    // Progress is measured by the source's position in the bytes, not by frames.
    double InputFile::fraction() const { return state->source.fraction(); }

    juce::int64 InputFile::fileBytes() const { return state->source.size(); }

    namespace
    {
        /** The file, opened for reading, or Failure saying why not. */
        int openReadable (const std::filesystem::path& path)
        {
            // The stat comes first, so a missing path, a folder and a device or pipe each get
            // their own message before any open is tried.
            const auto name = shown (path);
            struct stat s;
            if (! statOf (path, s))
            {
                if (errno == ENOENT || errno == ENOTDIR)
                    fail ("cannot find " + name);
                fail ("cannot read " + name + ": " + juce::String (std::strerror (errno)).toLowerCase());
            }
            if (S_ISDIR (s.st_mode))
                fail (name + " is a folder; render the files in a folder with -o FOLDER");
            if (! S_ISREG (s.st_mode))
                fail (name + " is " + describeKind (s.st_mode) + ", not an audio file");

            const int fd = openPath (path, O_RDONLY);
            if (fd < 0)
                fail ("cannot read " + name + ": " + juce::String (std::strerror (errno)).toLowerCase());
            return fd;
        }

        /** The bits of a sample as stored, and whether it is a float. */
        std::pair<int, bool> sampleWidth (int format)
        {
            // Reads the subtype bits. The lossy codecs are given a width of 24, the same as
            // openInput gives the codec decoders.
            switch (format & SF_FORMAT_SUBMASK)
            {
                case SF_FORMAT_PCM_S8:
                case SF_FORMAT_PCM_U8:
                case SF_FORMAT_DPCM_8:
                    return { 8, false };
                case SF_FORMAT_DWVW_12:
                    return { 12, false };
                case SF_FORMAT_ALAC_20:
                    return { 20, false };
                case SF_FORMAT_PCM_24:
                case SF_FORMAT_DWVW_24:
                case SF_FORMAT_ALAC_24:
                case SF_FORMAT_VORBIS:
                case SF_FORMAT_OPUS:
                case SF_FORMAT_MPEG_LAYER_I:
                case SF_FORMAT_MPEG_LAYER_II:
                case SF_FORMAT_MPEG_LAYER_III:
                    return { 24, false };
                case SF_FORMAT_PCM_32:
                case SF_FORMAT_ALAC_32:
                    return { 32, false };
                case SF_FORMAT_FLOAT:
                    return { 32, true };
                case SF_FORMAT_DOUBLE:
                    return { 64, true };
                default:
                    return { 16, false }; // 16-bit PCM, and the codecs that decode to it (mu-law, A-law, ADPCM, GSM)
            }
        }

    } // namespace

    //==========================================================================
    InputFile openInput (const std::filesystem::path& path)
    {
        // The steps go in order: open the file, examine its structure, build a decoder for its
        // kind, then check the result. examine runs before any decoder, so its patches are already
        // in place and a refusal stops the open before any decoding.
        const auto name = shown (path);
        InputFile input;
        input.path = path;
        input.state = std::make_shared<InputFile::State> (openReadable (path));
        auto& state = *input.state;
        auto& container = state.container;
        container = examine (state.source);
        if (container.refusal != nullptr)
            fail ("cannot read " + name + ": " + container.refusal);

        using Kind = Container::Kind;
        // Chunked and unrecognised files go to libsndfile first, which may find a codec stream the
        // first bytes did not show.
        if (container.kind == Kind::chunks || container.kind == Kind::other)
        {
            auto decoder = std::make_unique<SndfileDecoder> (state.source, container);
            if (decoder->file == nullptr)
                fail ("cannot read " + name + ": " + decoder->openError);

            // libsndfile knows a stream the first bytes did not show: its
            // codec's own decoder reads it instead.
            const int type = decoder->info.format & SF_FORMAT_TYPEMASK, codec = decoder->info.format & SF_FORMAT_SUBMASK;
            if (type == SF_FORMAT_MPEG || type == SF_FORMAT_OGG || type == SF_FORMAT_FLAC)
            {
                decoder.reset();
                // Example: SF_FORMAT_OGG with SF_FORMAT_OPUS picks opus, and any other Ogg codec
                // picks vorbis. The new kind then falls into the matching branch below.
                container.kind = type == SF_FORMAT_MPEG    ? Kind::mpeg
                                 : type == SF_FORMAT_FLAC  ? Kind::flac
                                 : codec == SF_FORMAT_OPUS ? Kind::opus
                                                           : Kind::vorbis;
                // The source is rewound so the codec's decoder reads from the first byte.
                state.source.seek (0, SEEK_SET);
            }
            else
            {
                input.format = &formatOfKind (decoder->info.format);
                input.channels = decoder->info.channels;
                input.sampleRate = (double) decoder->info.samplerate;
                std::tie (input.bits, input.floating) = sampleWidth (decoder->info.format);
                // A header's frame count is used only for chunked files; for other kinds
                // libsndfile gives no claim here.
                input.claimed = container.kind == Kind::chunks ? container.claimed : -1;
                state.decoder = std::move (decoder);
            }
        }

        if (container.kind == Kind::flac || container.kind == Kind::oggFlac)
        {
            auto decoder = std::make_unique<FlacDecoder> (state.source, container.kind == Kind::oggFlac);
            // With zero channels, the metadata pass never saw a STREAMINFO block.
            if (decoder->channels <= 0 || decoder->damaged)
                fail ("cannot read " + name + ": its FLAC stream has no readable STREAMINFO header");
            input.format = &formatOfKind (SF_FORMAT_FLAC);
            input.channels = decoder->channels;
            input.sampleRate = decoder->sampleRate;
            input.bits = decoder->bits;
            input.claimed = decoder->total > 0 ? decoder->total : -1; // 0: the encoder did not know
            state.decoder = std::move (decoder);
        }
        else if (container.kind == Kind::vorbis)
        {
            auto decoder = std::make_unique<VorbisDecoder> (state.source, container);
            if (decoder->opened != 0)
                fail ("cannot read " + name + ": its Vorbis headers are damaged or missing");
            input.format = &formatOfKind (SF_FORMAT_OGG | SF_FORMAT_VORBIS);
            input.channels = decoder->channels;
            input.sampleRate = decoder->sampleRate;
            input.bits = 24;
            state.decoder = std::move (decoder);
        }
        else if (container.kind == Kind::opus)
        {
            auto decoder = std::make_unique<OpusDecoder> (state.source, container);
            if (decoder->file == nullptr)
                fail ("cannot read " + name + ": its Opus headers are damaged or missing");
            input.format = &formatOfKind (SF_FORMAT_OGG | SF_FORMAT_OPUS);
            input.channels = decoder->channels;
            // Opus streams always decode at 48 kHz, so the rate is fixed rather than read from the
            // stream.
            input.sampleRate = 48000.0;
            input.bits = 24;
            state.decoder = std::move (decoder);
        }
        else if (container.kind == Kind::mpeg)
        {
            auto decoder = std::make_unique<MpegDecoder> (state.source);
            if (decoder->opened != MPG123_OK)
                fail ("cannot read " + name + ": no MPEG audio frames could be found in it");
            input.format = &formatOfKind (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
            input.channels = decoder->channels;
            input.sampleRate = decoder->sampleRate;
            input.bits = 24;
            // The length comes from libmpg123 only when a Xing, Info or VBRI frame gives it;
            // otherwise claimed is left as InputFile sets it.
            if (container.lengthTag)
                input.claimed = (juce::int64) mpg123_length (decoder->handle);
            state.decoder = std::move (decoder);
        }

        // These checks run whichever decoder was built. The rate must lie between 1000 and 768000
        // Hz inclusive, and the negated test also refuses NaN.
        if (input.channels > 2)
            fail (name + " has " + juce::String (input.channels) + " channels; Corvel takes mono or stereo");
        if (input.channels < 1)
            fail (name + " holds no audio: it has no channels");
        if (! (input.sampleRate >= 1000.0 && input.sampleRate <= 768000.0))
            fail (name + " has a sample rate of " + juce::String (input.sampleRate) + " Hz, which Corvel cannot run at");
        // A claimed length of zero, or an empty file, holds no audio to render.
        if (input.claimed == 0 || state.source.size() == 0)
            fail (name + " holds no audio");
        return input;
    }
} // namespace render
