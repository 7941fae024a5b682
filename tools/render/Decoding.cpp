#include "Decoding.h"

#include "Files.h"
#include "Options.h"
#include "SndfileLock.h"

#include <FLAC/stream_decoder.h>
#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace render
{
    struct InputFile::Reader
    {
        explicit Reader (SNDFILE* f)
            : file (f)
        {
        }
        ~Reader() { sf_close (file); }

        SNDFILE* file;
        std::vector<float> interleaved;

        JUCE_DECLARE_NON_COPYABLE (Reader)
    };

    bool InputFile::read (juce::AudioBuffer<float>& buffer, int startInBuffer, int numFrames)
    {
        auto& r = *reader;
        r.interleaved.resize ((size_t) numFrames * (size_t) channels);
        const auto got = sf_readf_float (r.file, r.interleaved.data(), numFrames);
        if (got != numFrames)
        {
            error = sf_error (r.file) != SF_ERR_NO_ERROR ? juce::String (sf_strerror (r.file)).toLowerCase().trimCharactersAtEnd (".")
                                                         : "the file ends early";
            return false;
        }

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = buffer.getWritePointer (std::min (ch, buffer.getNumChannels() - 1), startInBuffer);
            for (int i = 0; i < numFrames; ++i)
                out[i] = r.interleaved[(size_t) (i * channels + ch)];
        }
        return true;
    }

    namespace
    {
        juce::String nameOf (const juce::File& file) { return file.getFullPathName(); }

        void checkReadable (const juce::File& file)
        {
            const auto name = nameOf (file);
            const auto kind = whatIsAt (name.toStdString());
            if (kind.isEmpty())
                fail ("cannot find " + name);
            if (kind == "a folder")
                fail (name + " is a folder; render the files in a folder with -o FOLDER");
            if (kind != "a file")
                fail (name + " is " + kind + ", not an audio file");

            const int fd = ::open (name.toRawUTF8(), O_RDONLY);
            if (fd < 0)
                fail ("cannot read " + name + ": " + juce::String (std::strerror (errno)).toLowerCase());
            ::close (fd);
        }

        /** The output format that keeps an input's kind. */
        juce::String formatKey (int format)
        {
            switch (format & SF_FORMAT_TYPEMASK)
            {
                case SF_FORMAT_AIFF:
                    return "aiff";
                case SF_FORMAT_FLAC:
                    return "flac";
                case SF_FORMAT_W64:
                    return "w64";
                case SF_FORMAT_CAF:
                    return "caf";
                case SF_FORMAT_MPEG:
                    return "mp3";
                case SF_FORMAT_OGG:
                    return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "opus" : "ogg";
                default:
                    return "wav"; // RF64 is written as WAV, which turns into RF64 when it must
            }
        }

        /** The bits of a sample as stored, and whether it is a float. */
        std::pair<int, bool> sampleWidth (int format)
        {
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

        /** The bytes a frame takes as stored, or 0 where that is no constant
            (the codecs).
        */
        int frameBytes (int format, int channels)
        {
            const int subtype = format & SF_FORMAT_SUBMASK;
            const bool plain = subtype >= SF_FORMAT_PCM_S8 && subtype <= SF_FORMAT_DOUBLE; // libsndfile numbers PCM and float 1 to 7
            return plain ? sampleWidth (format).first / 8 * channels : 0;
        }

        /** libsndfile reads what a cut-short WAV or AIFF holds and notes in
            its log what the header claimed; the frames claimed, from there.
        */
        juce::int64 claimedFrames (SNDFILE* file, const SF_INFO& info)
        {
            char log[16384] = {};
            sf_command (file, SFC_GET_LOG_INFO, log, sizeof (log));
            const juce::String text (log);

            const auto comm = text.fromFirstOccurrenceOf ("Frame count read from 'COMM' chunk (", false, false);
            if (comm.isNotEmpty())
                return std::max<juce::int64> (info.frames, comm.upToFirstOccurrenceOf (")", false, false).getLargeIntValue());

            const auto data = text.fromFirstOccurrenceOf ("\ndata : ", false, false).upToFirstOccurrenceOf ("\n", false, false);
            const int bytes = frameBytes (info.format, info.channels);
            if (data.contains ("(should be") && bytes > 0)
                return std::max<juce::int64> (info.frames, data.getLargeIntValue() / bytes);
            return info.frames;
        }

        /** A FLAC file's frames as its own decoder finds them. Damage in the
            middle (a lost sync or a bad frame with good frames after it)
            fails; a file that merely stops early holds what decoded.
        */
        juce::int64 decodableFlacFrames (const juce::File& file)
        {
            struct Count
            {
                juce::int64 frames = 0, atError = -1, afterError = 0;
                FLAC__StreamDecoderErrorStatus status{};
            } count;

            auto* decoder = FLAC__stream_decoder_new();
            if (decoder == nullptr)
                fail ("cannot read " + nameOf (file) + ": out of memory");

            auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const*,
                             void* data) -> FLAC__StreamDecoderWriteStatus
            {
                auto& c = *static_cast<Count*> (data);
                (c.atError >= 0 ? c.afterError : c.frames) += frame->header.blocksize;
                return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
            };
            auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
            {
                auto& c = *static_cast<Count*> (data);
                if (c.atError < 0)
                {
                    c.atError = c.frames;
                    c.status = status;
                }
            };

            if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), write, nullptr, error, &count)
                == FLAC__STREAM_DECODER_INIT_STATUS_OK)
                FLAC__stream_decoder_process_until_end_of_stream (decoder);
            FLAC__stream_decoder_delete (decoder);

            if (count.afterError > 0)
                fail ("cannot read " + nameOf (file) + ": its audio is damaged at frame " + juce::String (count.atError) + " ("
                      + juce::String (FLAC__StreamDecoderErrorStatusString[count.status])
                            .fromFirstOccurrenceOf ("ERROR_STATUS_", false, false)
                            .replaceCharacter ('_', ' ')
                            .toLowerCase()
                      + ")");
            return count.frames;
        }
    } // namespace

    //==========================================================================
    InputFile openInput (const juce::File& file)
    {
        checkReadable (file);
        const auto name = nameOf (file);

        SF_INFO info{};
        SNDFILE* handle = nullptr;
        {
            const std::lock_guard<std::mutex> opening (sndfileOpening());
            handle = sf_open (name.toRawUTF8(), SFM_READ, &info);
            if (handle == nullptr)
            {
                if (sf_error (nullptr) == SF_ERR_UNRECOGNISED_FORMAT)
                    fail ("cannot read " + name + ": not an audio file that libsndfile knows");
                fail ("cannot read " + name + ": " + juce::String (sf_strerror (nullptr)).trimCharactersAtEnd (".").toLowerCase());
            }
        }

        InputFile input;
        input.file = file;
        input.reader = std::make_shared<InputFile::Reader> (handle);
        input.format = formatKey (info.format);
        input.channels = info.channels;
        input.sampleRate = (double) info.samplerate;
        std::tie (input.bits, input.floating) = sampleWidth (info.format);
        input.claimed = claimedFrames (handle, info);
        input.frames = info.frames;
        if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC)
        {
            const auto decodable = decodableFlacFrames (file);
            input.claimed = info.frames > 0 ? info.frames : decodable;
            input.frames = std::min (input.claimed, decodable);
        }

        if (input.channels > 2)
            fail (name + " has " + juce::String (input.channels) + " channels; Corvel takes mono or stereo");
        if (input.channels < 1)
            fail (name + " holds no audio: it has no channels");
        if (! (input.sampleRate >= 1000.0 && input.sampleRate <= 768000.0))
            fail (name + " has a sample rate of " + juce::String (input.sampleRate) + " Hz, which Corvel cannot run at");
        if (input.frames <= 0)
            fail (name + " holds no audio");
        return input;
    }

    const juce::StringArray& audioExtensions()
    {
        static const juce::StringArray extensions{ ".wav", ".bwf",  ".rf64", ".w64", ".aif",  ".aiff", ".aifc",
                                                   ".caf", ".flac", ".ogg",  ".oga", ".opus", ".mp3" };
        return extensions;
    }
} // namespace render
