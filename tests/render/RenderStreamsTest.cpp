// Files as other tools write them, whole, cut short, joined, damaged and
// mislabelled: corvel-render must hear in each what ffmpeg decodes from the
// same file, frame for frame, and say so when a file stops early.

#include "render/Cli.h"
#include "render/Sndfile.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    struct Streams : ::testing::Test
    {
        juce::File folder{ juce::File::createTempFile ("render-streams") };

        void SetUp() override { folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File at (const juce::String& name) const { return folder.getChildFile (name); }

        /** A shell command in the scratch folder, as a user types it. */
        bool sh (const juce::String& command) const
        {
            juce::ChildProcess process;
            return process.start (juce::StringArray{ "/bin/sh", "-c", "cd '" + folder.getFullPathName() + "' && " + command })
                   && process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
        }

        juce::MemoryBlock bytes (const juce::String& name) const
        {
            juce::MemoryBlock b;
            at (name).loadFileAsData (b);
            return b;
        }

        void write (const juce::String& name, const juce::MemoryBlock& b) const { at (name).replaceWithData (b.getData(), b.getSize()); }

        /** What ffmpeg decodes: interleaved floats, empty if it cannot. */
        std::vector<float> ffmpeg (const juce::String& name) const
        {
            at ("ffmpeg.raw").deleteFile();
            if (! sh ("ffmpeg -nostdin -v quiet -y -i '" + name + "' -f f32le -c:a pcm_f32le ffmpeg.raw"))
                return {};
            const auto raw = bytes ("ffmpeg.raw");
            std::vector<float> samples (raw.getSize() / sizeof (float));
            std::memcpy (samples.data(), raw.getData(), samples.size() * sizeof (float));
            return samples;
        }
    };

    /** Where a string first stands in a file's bytes, or -1. */
    int find (const juce::MemoryBlock& b, const char* text)
    {
        const auto n = std::strlen (text);
        for (size_t i = 0; i + n <= b.getSize(); ++i)
            if (std::memcmp (static_cast<const char*> (b.getData()) + i, text, n) == 0)
                return (int) i;
        return -1;
    }
} // namespace

// One row per file: how it is made, and how its frames must compare with
// ffmpeg's. The audio goes through --bypass into 32-bit float, so what comes
// out is what was decoded.
TEST_F (Streams, EveryFileRendersWhatFfmpegDecodesFromIt)
{
    enum class Frames
    {
        same,          // frame for frame
        firstOfTwo,    // joined streams: the first frame for frame, the whole within a frame or two
        oneFrameShort, // a cut MP3: its last, partial frame is not audio to mpg123; ffmpeg fills it
        upToFact,      // a block codec: ffmpeg plays the padding of the last block, the 'fact' length ends it
    };
    struct Case
    {
        const char* name;
        const char* file;
        std::function<bool (Streams&)> make;
        Frames frames;
        double tolerance;   // largest difference of a sample
        bool warns = false; // "input ends after N ... frames"
        int factFrames = 0; // for upToFact
    };

    auto cut = [] (const char* from, const char* to, double share)
    {
        return [=] (Streams& s)
        {
            auto b = s.bytes (from);
            b.setSize ((size_t) ((double) b.getSize() * share));
            s.write (to, b);
            return b.getSize() > 0;
        };
    };
    auto then = [] (std::function<bool (Streams&)> a, std::function<bool (Streams&)> b)
    { return [=] (Streams& s) { return a (s) && b (s); }; };
    auto run = [] (const char* command) { return [=] (Streams& s) { return s.sh (command); }; };
    // A FLAC's STREAMINFO total (36 bits, 18 bytes into the block) set to n.
    auto flacTotal = [] (std::uint64_t n)
    {
        return [=] (Streams& s)
        {
            auto b = s.bytes ("whole.flac");
            auto* p = static_cast<unsigned char*> (b.getData()) + 8 + 13;
            p[0] = (unsigned char) ((p[0] & 0xf0) | ((n >> 32) & 0x0f));
            for (int i = 1; i < 5; ++i)
                p[i] = (unsigned char) (n >> (8 * (4 - i)));
            s.write ("in.flac", b);
            return true;
        };
    };

    const char* tone = "sox -n -r 44100 -c 2 -b 16 tone.wav synth 3 sine 440 sine 660 vol 0.5 && "
                       "sox -n -r 44100 -c 2 -b 16 other.wav synth 2 sine 330 sine 550 vol 0.4 && "
                       "sox -n -r 44100 -c 2 -b 16 noise.wav synth 3 pinknoise vol 0.3";
    const std::vector<Case> cases = {
        { "32-bit float Wave64 from ffmpeg", "in.w64", run ("ffmpeg -v quiet -i tone.wav -c:a pcm_f32le in.w64"), Frames::same, 1e-7 },
        { "64-bit float Wave64 from ffmpeg", "in.w64", run ("ffmpeg -v quiet -i tone.wav -c:a pcm_f64le in.w64"), Frames::same, 1e-7 },
        { "ALAC in CAF from ffmpeg", "in.caf", run ("ffmpeg -v quiet -i tone.wav -c:a alac in.caf"), Frames::same, 1e-7 },
        { "CAF cut short", "in.caf", then (run ("sox tone.wav whole.caf"), cut ("whole.caf", "in.caf", 0.6)), Frames::same, 1e-7, true },
        { "CAF with a data size of -1", "in.caf",
          then (run ("sox tone.wav in.caf"),
                [] (Streams& s)
                {
                    auto b = s.bytes ("in.caf");
                    const int data = find (b, "data");
                    for (int i = 4; i < 12 && data > 0; ++i)
                        b[(size_t) (data + i)] = (char) 0xff;
                    s.write ("in.caf", b);
                    return data > 0;
                }),
          Frames::same, 1e-7 },
        { "Wave64 cut short", "in.w64", then (run ("sox tone.wav whole.w64"), cut ("whole.w64", "in.w64", 0.6)), Frames::same, 1e-7, true },
        { "RF64 cut short", "in.wav", then (run ("ffmpeg -v quiet -i tone.wav -rf64 always whole.wav"), cut ("whole.wav", "in.wav", 0.6)),
          Frames::same, 1e-7, true },
        { "GSM 6.10 WAV from sox", "in.wav", run ("sox -n -r 8000 -c 1 -e gsm-full-rate in.wav synth 1.01 sine 440 vol 0.5"),
          Frames::upToFact, 1e-3, false, 8080 },
        { "FLAC whose STREAMINFO total is too small", "in.flac", then (run ("flac -s tone.wav -o whole.flac"), flacTotal (36077)),
          Frames::same, 1e-7 },
        { "FLAC whose STREAMINFO total is 0 (unknown)", "in.flac", then (run ("flac -s tone.wav -o whole.flac"), flacTotal (0)),
          Frames::same, 1e-7 },
        { "Ogg Vorbis cut short", "in.ogg", then (run ("oggenc -Q noise.wav -o whole.ogg"), cut ("whole.ogg", "in.ogg", 0.5)), Frames::same,
          1e-4, true },
        { "Opus cut short", "in.opus", then (run ("opusenc --quiet tone.wav whole.opus"), cut ("whole.opus", "in.opus", 0.5)), Frames::same,
          1e-4, true },
        { "two Ogg Vorbis files joined with cat", "in.ogg",
          run ("oggenc -Q tone.wav -o a.ogg && oggenc -Q other.wav -o b.ogg && cat a.ogg b.ogg > in.ogg"), Frames::firstOfTwo, 1e-4 },
        { "two Opus files joined with cat", "in.opus",
          run ("opusenc --quiet tone.wav a.opus && opusenc --quiet other.wav b.opus && cat a.opus b.opus > in.opus"), Frames::same, 1e-4 },
        { "VBR MP3 without a Xing header", "in.mp3", run ("lame --quiet -V2 -t tone.wav in.mp3"), Frames::same, 1e-4 },
        { "CBR MP3 without a Xing header", "in.mp3", run ("lame --quiet -b 128 -t tone.wav in.mp3"), Frames::same, 1e-4 },
        { "two MP3s joined with cat", "in.mp3",
          run ("lame --quiet tone.wav a.mp3 && lame --quiet other.wav b.mp3 && cat a.mp3 b.mp3 > in.mp3"), Frames::firstOfTwo, 1e-4 },
        { "MP3 cut short", "in.mp3", then (run ("lame --quiet -b 128 tone.wav whole.mp3"), cut ("whole.mp3", "in.mp3", 0.5)),
          Frames::oneFrameShort, 1e-4, true },
        { "a FLAC named .ogg", "in.ogg", run ("flac -s tone.wav -o in.ogg"), Frames::same, 1e-7 },
        { "an MP3 named .wav", "in.wav", run ("lame --quiet -b 128 tone.wav in.wav"), Frames::same, 1e-4 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        folder.createDirectory();
        ASSERT_TRUE (sh (tone));
        ASSERT_TRUE (c.make (*this)) << "the fixture could not be made";

        const auto expected = ffmpeg (c.file);
        ASSERT_FALSE (expected.empty()) << "ffmpeg decodes nothing";
        const auto result =
            clitest::run ({ at (c.file).getFullPathName(), at ("out.wav").getFullPathName(), "--bypass", "--bits", "32" }, folder);
        ASSERT_EQ (result.exitCode, 0) << result.all();
        EXPECT_EQ (result.err.contains ("input ends after"), c.warns) << result.err;
        EXPECT_FALSE (result.err.contains ("Warning") || result.err.contains ("[")) << "a library spoke: " << result.err;

        const auto got = clitest::readSound (at ("out.wav"));
        ASSERT_GT (got.channels, 0);
        const auto channels = (size_t) got.channels;
        const auto theirs = (juce::int64) (expected.size() / channels), ours = got.frames();
        auto compared = std::min (ours, theirs);
        switch (c.frames)
        {
            case Frames::same:
                EXPECT_EQ (ours, theirs);
                break;
            case Frames::firstOfTwo:
                EXPECT_NEAR ((double) ours, (double) theirs, 2304.0);
                compared = 44100; // the first file's first second, where no junction can differ
                break;
            case Frames::oneFrameShort:
                EXPECT_TRUE (ours <= theirs && theirs - ours <= 1152) << ours << " against " << theirs;
                break;
            case Frames::upToFact:
                EXPECT_EQ (ours, c.factFrames);
                EXPECT_GT (theirs, ours);
                break;
        }
        double largest = 0.0;
        for (size_t i = 0; i < (size_t) compared * channels; ++i)
            largest = std::max (largest, (double) std::abs (got.samples[i] - expected[i]));
        EXPECT_LE (largest, c.tolerance) << "over " << compared << " frames";
        EXPECT_GT (got.rms(), 0.05) << "a tone, not silence";
    }
}

// A stream damaged in the middle is no file cut short: it fails with the
// file's name, the frame and plain words, and nothing is written. A file
// that yields no audio is an error too.
TEST_F (Streams, DamageFailsWithWhereAndWhy)
{
    ASSERT_TRUE (sh ("sox -n -r 44100 -c 2 -b 16 tone.wav synth 6 sine 440 vol 0.5 && lame --quiet -b 128 tone.wav whole.mp3 && "
                     "oggenc -Q tone.wav -o whole.ogg && : > empty.mp3 && head -c 44 tone.wav > nothing.wav && "
                     "oggenc -Q nothing.wav -o headers.ogg"));
    auto damaged = [this] (const char* from, const char* to)
    {
        auto b = bytes (from);
        for (size_t i = 0; i < 400; ++i)
            b[b.getSize() / 2 + i] = (char) (i * 37 + 11);
        write (to, b);
    };
    damaged ("whole.mp3", "in.mp3");
    damaged ("whole.ogg", "in.ogg");

    struct Case
    {
        const char* file;
        const char* says;
    };
    const Case cases[] = {
        { "in.mp3", "in.mp3: its audio is damaged at frame " },
        { "in.ogg", "in.ogg: its audio is damaged at frame " },
        { "empty.mp3", "empty.mp3: not an audio file" },
        { "headers.ogg", "holds no audio" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto result = clitest::run ({ at (c.file).getFullPathName(), at ("out.wav").getFullPathName() }, folder);
        EXPECT_EQ (result.exitCode, 1) << result.all();
        EXPECT_TRUE (result.err.contains (c.says)) << result.err;
        EXPECT_FALSE (at ("out.wav").exists());
        for (const char* internal : { "internal error", "sf_info", "pipe?", "unknown error", "libmpg123", "Warning" })
            EXPECT_FALSE (result.err.contains (internal)) << result.err;
    }
}
