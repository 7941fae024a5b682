#include "Encoding.h"

#include "Options.h"
#include "SndfileLock.h"

#include <sndfile.h>

#include <limits>
#include <utility>

namespace render
{
    const std::vector<OutputFormat>& outputFormats()
    {
        static const std::vector<OutputFormat> formats{
            { "wav", "WAV", { ".wav" }, { 8, 16, 24, 32 } },
            { "aiff", "AIFF", { ".aif", ".aiff", ".aifc" }, { 8, 16, 24 } },
            { "flac", "FLAC", { ".flac" }, { 16, 24 } },
            { "w64", "Wave64", { ".w64" }, { 8, 16, 24, 32 } },
            { "caf", "CAF", { ".caf" }, { 16, 24, 32 } },
            { "ogg", "Ogg Vorbis", { ".ogg", ".oga" }, {} },
            { "opus", "Opus", { ".opus" }, {} },
            { "mp3", "MP3", { ".mp3" }, {} },
        };
        return formats;
    }

    const OutputFormat* outputFormat (const juce::String& key)
    {
        for (const auto& f : outputFormats())
            if (key == f.key)
                return &f;
        return nullptr;
    }

    const OutputFormat* formatForExtension (const juce::File& file)
    {
        const auto extension = file.getFileExtension().toLowerCase();
        for (const auto& f : outputFormats())
            for (const auto* e : f.extensions)
                if (extension == e)
                    return &f;
        return nullptr;
    }

    int writableBits (const OutputFormat& format, int bits)
    {
        for (int d : format.bits)
            if (d >= bits)
                return d;
        return format.bits.empty() ? 0 : format.bits.back();
    }

    namespace
    {
        /** libsndfile's format code for a format and depth. */
        int sndfileFormat (const OutputFormat& format, int bits, juce::int64 audioBytes)
        {
            const juce::String key (format.key);
            if (key == "ogg")
                return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
            if (key == "opus")
                return SF_FORMAT_OGG | SF_FORMAT_OPUS;
            if (key == "mp3")
                return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;

            int container = SF_FORMAT_WAV;
            if (key == "wav" && audioBytes > 0xffffffffLL - 65536)
                container = SF_FORMAT_RF64; // a WAV header cannot count past 4 GB
            else if (key == "aiff")
                container = SF_FORMAT_AIFF;
            else if (key == "flac")
                container = SF_FORMAT_FLAC;
            else if (key == "w64")
                container = SF_FORMAT_W64;
            else if (key == "caf")
                container = SF_FORMAT_CAF;

            switch (bits)
            {
                case 8:
                    return container | (key == "aiff" ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8);
                case 16:
                    return container | SF_FORMAT_PCM_16;
                case 24:
                    return container | SF_FORMAT_PCM_24;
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
            if (sample <= -1.0)
                return std::numeric_limits<int>::min();
            if (sample >= 1.0)
                return std::numeric_limits<int>::max();
            return juce::roundToInt (std::numeric_limits<int>::max() * sample);
        }

        juce::String libraryError (SNDFILE* file)
        {
            juce::String text (sf_strerror (file));
            if (text.startsWithIgnoreCase ("error : "))
                text = text.substring (8);
            return text.trimCharactersAtEnd (".").toLowerCase();
        }
    } // namespace

    struct OutputFile::Handle
    {
        SNDFILE* file = nullptr;
    };

    OutputFile::OutputFile (const std::filesystem::path& path, const juce::String& name, const OutputFormat& format, double sampleRate,
                            int numChannels, int bits, juce::int64 audioBytes)
        : handle (std::make_unique<Handle>())
        , shownName (name)
        , channels (numChannels)
    {
        // A header that cannot hold the size would make a broken file.
        if (juce::String (format.key) == "aiff" && audioBytes > 0xffffffffLL - 1024)
            fail (juce::File (name).getFileName() + " would hold " + juce::String (audioBytes)
                  + " bytes of audio, more than an AIFF file can; use --format wav (RF64) or flac");

        SF_INFO info{};
        info.samplerate = (int) sampleRate;
        info.channels = channels;
        info.format = sndfileFormat (format, bits, audioBytes);
        const auto subtype = info.format & SF_FORMAT_SUBMASK;
        integers = subtype == SF_FORMAT_PCM_U8 || subtype == SF_FORMAT_PCM_S8 || subtype == SF_FORMAT_PCM_16 || subtype == SF_FORMAT_PCM_24;

        const auto what = format.bits.empty() ? juce::String (format.name) : juce::String (bits) + "-bit " + format.name;
        if ((double) info.samplerate != sampleRate || ! sf_format_check (&info))
            fail ("cannot write " + what + " at " + juce::String (sampleRate) + " Hz");

        const std::lock_guard<std::mutex> opening (sndfileOpening());
        handle->file = sf_open (path.c_str(), SFM_WRITE, &info);
        if (handle->file == nullptr)
            fail ("cannot write " + name + " as " + what + " at " + juce::String (sampleRate) + " Hz: " + libraryError (nullptr));
    }

    OutputFile::~OutputFile()
    {
        if (handle->file != nullptr)
            sf_close (handle->file);
    }

    void OutputFile::write (const juce::AudioBuffer<float>& buffer, int start, int numFrames)
    {
        const auto samples = (size_t) numFrames * (size_t) channels;
        sf_count_t written;
        if (integers)
        {
            ints.resize (samples);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < numFrames; ++i)
                    ints[(size_t) (i * channels + ch)] = toWord (buffer.getSample (ch, start + i));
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
        if (written != numFrames)
            fail ("cannot write " + shownName + ": " + libraryError (handle->file));
    }

    void OutputFile::close()
    {
        const int code = sf_close (std::exchange (handle->file, nullptr));
        if (code != 0)
            fail ("cannot write " + shownName + ": " + juce::String (sf_error_number (code)).trimCharactersAtEnd (".").toLowerCase());
    }
} // namespace render
