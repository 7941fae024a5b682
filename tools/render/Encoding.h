#pragma once

// Writing audio files through libsndfile: the formats OUT may take, and a
// writer that fails loudly.

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <vector>

namespace render
{
    /** A format OUT can be written in: one row holds all that the parser,
        --help, the reader and the writer know of it.
    */
    struct OutputFormat
    {
        const char* key;                     // as --format takes it
        const char* name;                    // as messages say it
        std::vector<const char*> extensions; // OUT's that ask for it; a batch writes the first
        std::vector<int> bits;               // the bit depths it takes; none for a lossy format
        int container;                       // libsndfile's major format
        int codec;                           // libsndfile's subtype of a lossy format; 0 for PCM
        int eightBit;                        // libsndfile's subtype for 8 bits, where it takes 8
        bool compressed;                     // its size does not bound its decoded length
        int largeContainer;                  // past 4 GB of audio: this container instead, or 0
        bool limitedTo4GB;                   // refuses more than 4 GB of audio
        std::vector<const char*> aliases;    // further words --format takes for it
        std::vector<const char*> alsoRead;   // further extensions of inputs of this kind

        bool lossy() const noexcept { return codec != 0; }
    };

    /** Every format corvel-render writes. */
    const std::vector<OutputFormat>& outputFormats();

    /** The format for a --format key or alias, or nullptr. */
    const OutputFormat* outputFormat (const juce::String& key);

    /** The format of the kind libsndfile reads as `sndfileFormat`: the same
        container and codec, else the same container, else WAV.
    */
    const OutputFormat& formatOfKind (int sndfileFormat);

    /** Every extension of an audio file a batch picks up, lower case with
        the dot.
    */
    const juce::StringArray& audioExtensions();

    /** The format an OUT name asks for by its extension, or nullptr. */
    const OutputFormat* formatForExtension (const std::filesystem::path& file);

    /** The bit depth a format writes for samples of `bits`: the same, or the
        next it takes, or its largest; 0 for a lossy format.
    */
    int writableBits (const OutputFormat& format, int bits);

    /** A file being written through an open descriptor; every byte that
        any encoder writes is checked, and every failure throws Failure
        naming `shownName`.
    */
    class OutputFile
    {
    public:
        /** `audioBytes`: how much audio will go in, or -1 where that is not
            known yet (WAV turns into RF64 past 4 GB; AIFF cannot hold so
            much and is refused).
        */
        OutputFile (int fd, const juce::String& shownName, const OutputFormat& format, double sampleRate, int channels, int bits,
                    juce::int64 audioBytes);
        ~OutputFile();

        void write (const juce::AudioBuffer<float>& buffer, int start, int numFrames);

        /** Writes the header and closes the file; only then is it whole. */
        void close();

        /** Samples beyond full scale, which integer samples hold at full scale. */
        juce::int64 clipped() const { return clippedSamples; }
        bool integerOutput() const { return integers; }

    private:
        struct Handle;
        std::unique_ptr<Handle> handle;
        juce::String shownName, formatName;
        int channels = 0, bytesPerSample = 0;
        bool integers = false, limitedTo4GB = false;
        juce::int64 clippedSamples = 0, audioWritten = 0;
        std::vector<float> floats;
        std::vector<int> ints;

        [[noreturn]] void failed (const juce::String& libraryWords);

        JUCE_DECLARE_NON_COPYABLE (OutputFile)
    };
} // namespace render
