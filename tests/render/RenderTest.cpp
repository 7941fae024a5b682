// Runs the corvel-render program on generated files and checks what it
// writes, says and returns.

#include <gtest/gtest.h>

#include "render/ReadBack.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>

namespace
{
    // The exit code and everything the program printed, which the tests search for the words of
    // its messages and reports.
    struct Result
    {
        int exitCode;
        juce::String output;
    };

    // Starts the program at CORVEL_RENDER_PATH with the given arguments and collects all it prints
    // until it exits. A process that cannot start comes back as exit code -1 with the text "could
    // not start", so any test that expects 0, 1 or 2 fails on it.
    Result render (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        juce::StringArray command{ CORVEL_RENDER_PATH };
        command.addArray (arguments);
        if (! process.start (command))
            return { -1, "could not start" };
        // JUCE's default start captures both standard output and standard error, so messages from
        // either appear here. Draining the output before waiting keeps a child that prints a lot
        // from stalling on a full pipe.
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        return { (int) process.getExitCode(), output };
    }

    struct RenderFiles : ::testing::Test
    {
        // A fresh temporary name used as a folder: SetUp creates it and TearDown removes it with
        // everything inside, so each test starts empty.
        juce::File folder{ juce::File::createTempFile ("render") };

        void SetUp() override { folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }

        /** An impulse at `at` over a quiet 1 kHz tone, in the given format. */
        juce::File write (const juce::String& name, int channels, double fs, int length, int at, double toneLevel = 0.01)
        {
            // Every channel gets the same tone, so a delay that differs between channels would
            // show up in peakIndex.
            juce::AudioBuffer<float> audio (channels, length);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < length; ++i)
                    audio.setSample (ch, i, (float) (toneLevel * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / fs)));
            // At 0.5 the impulse is fifty times the default tone level, so it is the peak in every
            // channel.
            for (int ch = 0; ch < channels; ++ch)
                audio.setSample (ch, at, 0.5f);

            const auto file = folder.getChildFile (name);
            // Only a .flac name gives FLAC; any other name is written as WAV.
            std::unique_ptr<juce::AudioFormat> format;
            if (name.endsWith (".flac"))
                format = std::make_unique<juce::FlacAudioFormat>();
            else
                format = std::make_unique<juce::WavAudioFormat>();
            // Always a 24-bit writer, which owns the stream. The writer is destroyed on return,
            // which finishes the file before the program reads it.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (new juce::FileOutputStream (file), fs, (unsigned) channels, 24, {}, 0));
            EXPECT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (audio, 0, length);
            return file;
        }

        // The optional pointers receive the read-back format name and bit depth; passing null
        // skips them.
        static juce::AudioBuffer<float> read (const juce::File& file, juce::String* formatName = nullptr, int* bits = nullptr)
        {
            return clitest::readBack (file, formatName, bits);
        }

        // Returns the first index holding the largest absolute sample; a later sample that only
        // equals it does not move the result.
        static int peakIndex (const juce::AudioBuffer<float>& audio, int channel)
        {
            int peak = 0;
            for (int i = 0; i < audio.getNumSamples(); ++i)
                if (std::abs (audio.getSample (channel, i)) > std::abs (audio.getSample (channel, peak)))
                    peak = i;
            return peak;
        }

        /** Files in the folder other than the named ones: temporaries left behind. */
        int strayFiles (const juce::StringArray& expected) const
        {
            // Counts regular files directly in the folder, not in subfolders, whose names are not
            // in expected.
            int stray = 0;
            for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
                if (! expected.contains (f.getFileName()))
                    ++stray;
            return stray;
        }
    };
} // namespace

TEST_F (RenderFiles, KeepsLengthAlignmentFormatAndDepth)
{
    struct Case
    {
        const char* name;
        int channels;
        double fs;
        const char* formatStart;
    };
    // Covers mono and stereo, 44.1 and 96 kHz, and both WAV and FLAC, each with 9000 frames and
    // the impulse at frame 3000.
    const Case cases[] = { { "mono44.wav", 1, 44100.0, "WAV" },
                           { "stereo96.wav", 2, 96000.0, "WAV" },
                           { "stereo44.flac", 2, 44100.0, "FLAC" },
                           { "mono96.flac", 1, 96000.0, "FLAC" } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        const auto in = write (k.name, k.channels, k.fs, 9000, 3000);
        const auto out = folder.getChildFile (juce::String ("out-") + k.name);
        const auto result = render ({ in.getFullPathName(), out.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // Even a plain render must print a report that mentions the peak.
        EXPECT_TRUE (result.output.contains ("peak")) << result.output;

        juce::String formatName;
        int bits = 0;
        const auto audio = read (out, &formatName, &bits);
        EXPECT_TRUE (formatName.startsWith (k.formatStart)) << formatName;
        // The input is 24-bit and no --bits is given, so the output keeps 24 bits and the input's
        // format.
        EXPECT_EQ (bits, 24);
        ASSERT_EQ (audio.getNumChannels(), k.channels);
        EXPECT_EQ (audio.getNumSamples(), 9000);
        // The impulse still at frame 3000 in every channel shows that no delay is added.
        for (int ch = 0; ch < k.channels; ++ch)
            EXPECT_EQ (peakIndex (audio, ch), 3000) << "the impulse stays where it was";
    }
}

TEST_F (RenderFiles, LatencyBypassPrecisionAndConversion)
{
    const auto in = write ("in.wav", 2, 48000.0, 4000, 1000);
    const auto original = read (in);

    const auto kept = folder.getChildFile ("kept.wav");
    ASSERT_EQ (render ({ in.getFullPathName(), kept.getFullPathName(), "--keep-latency" }).exitCode, 0);
    const auto keptAudio = read (kept);
    // With --keep-latency, 32 more frames come out and the impulse moves from 1000 to 1032, so the
    // latency is 32 frames.
    EXPECT_EQ (keptAudio.getNumSamples(), 4032);
    EXPECT_EQ (peakIndex (keptAudio, 0), 1032);

    // Host bypass is a pure delay, compensated: the input comes back.
    const auto bypassed = folder.getChildFile ("bypassed.wav");
    // A block of 100 divides the 4000 frames into 40 equal blocks, and bypass must return every
    // sample of channel 1 exactly.
    ASSERT_EQ (render ({ in.getFullPathName(), bypassed.getFullPathName(), "--bypass", "--block", "100" }).exitCode, 0);
    const auto bypassedAudio = read (bypassed);
    ASSERT_EQ (bypassedAudio.getNumSamples(), 4000);
    for (int i = 0; i < 4000; ++i)
        ASSERT_EQ (bypassedAudio.getSample (1, i), original.getSample (1, i)) << i;

    // Double precision agrees with single to the file's resolution.
    const auto single = folder.getChildFile ("single.wav"), twice = folder.getChildFile ("double.wav");
    ASSERT_EQ (render ({ in.getFullPathName(), single.getFullPathName() }).exitCode, 0);
    // A block of 37 leaves a short last block, because 4000 is 108 blocks of 37 plus 4. The 1e-6
    // allowance is about eight steps of a 24-bit file, since 2^-23 is about 1.2e-7.
    ASSERT_EQ (render ({ in.getFullPathName(), twice.getFullPathName(), "--double", "--block", "37" }).exitCode, 0);
    const auto a = read (single), b = read (twice);
    for (int i = 0; i < 4000; ++i)
        ASSERT_NEAR (a.getSample (0, i), b.getSample (0, i), 1e-6) << i;

    const auto converted = folder.getChildFile ("converted.aif");
    // The format and depth come from the options, not from the input: a 24-bit WAV becomes a
    // 16-bit AIFF.
    ASSERT_EQ (render ({ in.getFullPathName(), converted.getFullPathName(), "--format", "aiff", "--bits", "16" }).exitCode, 0);
    juce::String formatName;
    int bits = 0;
    read (converted, &formatName, &bits);
    EXPECT_TRUE (formatName.startsWith ("AIFF")) << formatName;
    EXPECT_EQ (bits, 16);
}

TEST_F (RenderFiles, ProgramsAndSettingsChangeTheLevel)
{
    // One second of mono at 48 kHz, with the tone at 0.1 and the impulse at frame 10.
    const auto in = write ("tone.wav", 1, 48000.0, 48000, 10, 0.1);
    auto rmsOf = [&] (const juce::StringArray& extra)
    {
        // Every call writes the same file, so --overwrite is needed after the first one.
        const auto out = folder.getChildFile ("level.wav");
        juce::StringArray arguments{ in.getFullPathName(), out.getFullPathName(), "--overwrite" };
        arguments.addArray (extra);
        const auto result = render (arguments);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        const auto audio = read (out);
        // The RMS of frames 24000 to 47999 leaves out the impulse at frame 10, and the level is
        // returned in dB.
        return 20.0 * std::log10 (audio.getRMSLevel (0, 24000, 24000));
    };

    const double plain = rmsOf ({});
    EXPECT_NEAR (rmsOf ({ "--set", "Trim Gain=-12 dB" }) - plain, -12.0, 0.3);
    EXPECT_NEAR (rmsOf ({ "--set", "trim gain=-12" }) - plain, -12.0, 0.3) << "names ignore case, dB is optional";
    // Full drive into the saturator with the trim all the way down: the
    // tone comes out clipped and quieter; the program's number is the same.
    const double allTheWay = rmsOf ({ "--program", "All the way" });
    EXPECT_LT (allTheWay, plain - 2.0);
    // Exact equality: a program chosen by number must render the same samples as the same program
    // chosen by name.
    EXPECT_EQ (rmsOf ({ "--program", "5" }), allTheWay);
    EXPECT_LT (rmsOf ({ "--set", "Power=Off", "--set", "Gain=78 dB" }) - plain, 0.1) << "Power off passes the input";
}

TEST_F (RenderFiles, ErrorsSayWhatIsWrongAndLeaveNoOutput)
{
    const auto in = write ("in.wav", 2, 44100.0, 2000, 100);
    const auto out = folder.getChildFile ("out.wav");
    folder.getChildFile ("notes.txt").replaceWithText ("not audio");

    // Four channels.
    {
        // The writer lives only inside this block, so the four-channel file is complete before any
        // case reads it.
        juce::AudioBuffer<float> quad (4, 100);
        quad.clear();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            juce::WavAudioFormat().createWriterFor (new juce::FileOutputStream (folder.getChildFile ("quad.wav")), 44100.0, 4, 16, {}, 0));
        writer->writeFromAudioSampleBuffer (quad, 0, 100);
    }

    struct Case
    {
        juce::StringArray arguments;
        int exitCode;
        const char* says;
    };
    // Wrong usage exits with 2, and files that cannot be read or written exit with 1. Each case
    // also requires its message words.
    const Case cases[] = {
        { { folder.getChildFile ("missing.wav").getFullPathName(), out.getFullPathName() }, 1, "cannot find" },
        { { folder.getChildFile ("notes.txt").getFullPathName(), out.getFullPathName() }, 1, "cannot read" },
        { { folder.getChildFile ("quad.wav").getFullPathName(), out.getFullPathName() }, 1, "4 channels" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "Volume=3" }, 2, "no parameter \"Volume\"" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "Gain=loud" }, 2, "takes a level in dB" },
        // A value is a whole number or none: "5-3" is not 5.
        { { in.getFullPathName(), out.getFullPathName(), "--set", "Gain=5-3" }, 2, "takes a level in dB" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "Gain=e5" }, 2, "takes a level in dB" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "Gain=--5" }, 2, "takes a level in dB" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "Gain=1.2.3" }, 2, "takes a level in dB" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "Gain=0x30" }, 2, "takes a level in dB" },
        { { in.getFullPathName(), out.getFullPathName(), "--set", "Phase=sideways" }, 2, "takes Off or On" },
        { { in.getFullPathName(), out.getFullPathName(), "--program", "Loudest" }, 2, "no program" },
        { { in.getFullPathName(), in.getFullPathName() }, 1, "--overwrite" },
        { { in.getFullPathName(), folder.getChildFile ("no/such/folder/out.wav").getFullPathName() }, 1, "no folder" },
        { { in.getFullPathName(), out.getFullPathName(), "--format", "flac", "--bits", "32" }, 1, "cannot write 32-bit flac" },
        { { in.getFullPathName() }, 2, "usage" },
        { { in.getFullPathName(), out.getFullPathName(), "--block", "zero" }, 2, "--block" },
        { { in.getFullPathName(), out.getFullPathName(), "--frobnicate" }, 2, "unknown option" },
    };

    for (const auto& k : cases)
    {
        const auto result = render (k.arguments);
        EXPECT_EQ (result.exitCode, k.exitCode) << k.arguments.joinIntoString (" ") << "\n" << result.output;
        EXPECT_TRUE (result.output.contains (k.says)) << result.output;
        EXPECT_TRUE (result.output.contains ("corvel-render: ")) << result.output;
        // No failing case may leave OUT behind or add any file to the folder.
        EXPECT_FALSE (out.exists()) << k.arguments.joinIntoString (" ");
        EXPECT_EQ (strayFiles ({ "in.wav", "notes.txt", "quad.wav" }), 0) << k.arguments.joinIntoString (" ");
    }

    // With --overwrite OUT may be IN, replaced in one move.
    const auto before = read (in);
    // The same path as IN and OUT is refused without --overwrite; with it and with bypass, the
    // file is replaced and keeps its length.
    ASSERT_EQ (render ({ in.getFullPathName(), in.getFullPathName(), "--overwrite", "--bypass" }).exitCode, 0);
    EXPECT_EQ (read (in).getNumSamples(), before.getNumSamples());
}
