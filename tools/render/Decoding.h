#pragma once

// Reading audio files as they really are: every stream decoded to its real
// end by the decoder that knows it best (libsndfile for the containers,
// libFLAC, libvorbisfile, opusfile and libmpg123 for the codecs), never to a
// length a header announces; and a plain word for what cannot be read.

#include "Encoding.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <filesystem>
#include <memory>

namespace render
{
    /** Reads one file's audio, as interleaved floats, to its end. */
    class Decoder
    {
    public:
        virtual ~Decoder() = default;

        /** Up to `frames` frames; 0 only at the stream's real end. Throws
            Damage where the stream is damaged.
        */
        virtual int read (float* interleaved, int frames) = 0;

        /** After the end: whether the file stopped inside its last page or
            frame (cut short), beyond what a header's count shows.
        */
        virtual bool endedInsideAFrame() const { return false; }
    };

    /** Damage found while decoding, in plain words. */
    struct Damage
    {
        juce::String what;      // in words, as "the stream loses its sync"
        juce::int64 frame = -1; // where it was found; -1: where reading stands
        bool damaged = true;    // false: whole, but a stream one render cannot follow
    };

    /** What is in an input file, found before any audio is read. */
    struct InputFile
    {
        std::filesystem::path path;
        const OutputFormat* format = nullptr; // the output format of the same kind
        int channels = 0;
        double sampleRate = 0.0;
        int bits = 0;             // of the samples as stored; decoded lossy audio counts as 24
        bool floating = false;    // floating-point samples
        juce::int64 claimed = -1; // frames the header announces; -1 where it announces none

        /** Reads the next frames into the buffer, as floats; returns how
            many, fewer only at the end. Throws Failure naming the file and
            the frame where the audio is damaged.
        */
        int read (juce::AudioBuffer<float>& buffer, int startInBuffer, int numFrames);

        juce::int64 framesRead = 0;

        /** Once read to the end: the file holds less than it should. */
        bool endsEarly() const;

        /** How much of the file has been read, 0 to 1. */
        double fraction() const;

        /** The file's size. */
        juce::int64 fileBytes() const;

        struct State;
        std::shared_ptr<State> state;
    };

    /** Looks at a file and gets it ready to read; throws Failure with what is
        wrong: missing, a folder, unreadable, not audio, damaged, no audio in
        it, more than two channels.
    */
    InputFile openInput (const std::filesystem::path& path);
} // namespace render
