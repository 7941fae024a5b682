// corvel-render reading what it is given: every format it has long read
// still renders to the same audio, and files from other tools render as
// their plain twins.

#include "render/Cli.h"
#include "render/Fixtures.h"
#include "render/Sndfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace
{
    using clitest::aifc;
    using clitest::Scratch;
    using clitest::tone;
    using clitest::wav;
} // namespace

// Every format and width the renderer has long read comes out as it always
// has: a hash of the samples read back. Bypassed, so that only reading and
// writing count, not the sound; the two hot cases need samples beyond full
// scale, which only the amplifier makes, to show how each writer holds them.
TEST_F (Scratch, EveryFormatRendersTheSameAudioAsBefore)
{
    struct Case
    {
        const char* name;
        std::function<juce::File (Scratch&)> input;
        const char* out;
        juce::StringArray options;
        std::uint64_t hash;
    };
    auto byJuce = [] (const char* name, int bits) { return [=] (Scratch& s) { return s.audio (name, 6000, bits); }; };
    auto asBytes = [] (const char* name, juce::MemoryBlock content) { return [=] (Scratch& s) { return s.bytes (name, content); }; };

    const Case cases[] = {
        { "8-bit WAV", byJuce ("in.wav", 8), "out.wav", {}, 0x15c829a9f4125a4eull },
        { "16-bit WAV", byJuce ("in.wav", 16), "out.wav", {}, 0xdb4edb3bd428496eull },
        { "24-bit WAV", byJuce ("in.wav", 24), "out.wav", {}, 0x3227737d30932586ull },
        { "32-bit float WAV", byJuce ("in.wav", 32), "out.wav", {}, 0xe854ad750411f806ull },
        { "64-bit float WAV",
          asBytes ("in.wav", wav (3, 1, 64, 8, tone (6000, 8, true, false), 48000)),
          "out.wav",
          {},
          0x6983f49f41ad35d7ull },
        { "12-bit WAV", asBytes ("in.wav", wav (1, 1, 12, 2, tone (6000, 2, false, false), 12000)), "out.wav", {}, 0xa30bc0953051d7b0ull },
        { "32-bit integer WAV",
          asBytes ("in.wav", wav (1, 1, 32, 4, tone (6000, 4, false, false), 24000)),
          "out.wav",
          {},
          0xf67b8064d88438cull },
        { "8-bit AIFF", byJuce ("in.aif", 8), "out.aif", {}, 0x15c829a9f4125a4eull },
        { "16-bit AIFF", byJuce ("in.aif", 16), "out.aif", {}, 0xdb4edb3bd428496eull },
        { "24-bit AIFF", byJuce ("in.aif", 24), "out.aif", {}, 0x3227737d30932586ull },
        { "little-endian AIFF-C",
          asBytes ("in.aif", aifc ("sowt", 16, tone (6000, 2, false, false), 6000)),
          "out.aif",
          {},
          0xa30bc0953051d7b0ull },
        { "64-bit float AIFF-C",
          asBytes ("in.aif", aifc ("fl64", 64, tone (6000, 8, true, true), 6000)),
          "out.aif",
          {},
          0x4b749a75ef9eb71aull },
        { "16-bit FLAC", byJuce ("in.flac", 16), "out.flac", {}, 0xdb4edb3bd428496eull },
        { "24-bit FLAC", byJuce ("in.flac", 24), "out.flac", {}, 0x3227737d30932586ull },
        { "24-bit WAV to 16-bit FLAC", byJuce ("in.wav", 24), "out.flac", { "--bits", "16" }, 0xdb4edb3bd428496eull },
        { "24-bit FLAC to 16-bit AIFF", byJuce ("in.flac", 24), "out.aif", { "--bits", "16" }, 0xdb4edb3bd428496eull },
        { "16-bit WAV to 32-bit float WAV, hot",
          byJuce ("in.wav", 16),
          "out.wav",
          { "--bits", "32", "--set", "Gain=78 dB" },
          0x087ab3a9e136f346ull },
        { "24-bit AIFF to 16-bit WAV, hot",
          byJuce ("in.aif", 24),
          "out.wav",
          { "--bits", "16", "--set", "Gain=78 dB" },
          0xc7a13491cee6f84eull },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        folder.createDirectory();
        auto arguments = juce::StringArray{ c.input (*this).getFullPathName(), at (c.out).getFullPathName() };
        arguments.addArray (c.options);
        if (! c.options.contains ("--set"))
            arguments.add ("--bypass");
        const auto result = clitest::run (arguments, folder);
        ASSERT_EQ (result.exitCode, 0) << result.all();

        int bits = 0;
        const auto audio = read (at (c.out), nullptr, &bits);
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a
        auto mix = [&hash] (std::uint32_t word)
        {
            for (int i = 0; i < 4; ++i)
                hash = (hash ^ ((word >> (8 * i)) & 0xff)) * 1099511628211ull;
        };
        mix ((std::uint32_t) bits);
        mix ((std::uint32_t) audio.getNumChannels());
        mix ((std::uint32_t) audio.getNumSamples());
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                std::uint32_t word;
                const float x = audio.getSample (ch, i);
                std::memcpy (&word, &x, 4);
                mix (word);
            }
        EXPECT_EQ (hash, c.hash) << "0x" << juce::String::toHexString ((juce::int64) hash);
    }
}

// Files as common tools write them render as the same tone in 32-bit float
// WAV does: a float AIFF-C to the same samples, the lossless codecs to the
// same RMS level, the lossy ones close to it; every frame the file holds.
TEST_F (Scratch, FilesFromOtherToolsRenderAsTheirPlainTwin)
{
    auto sox = [] (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        auto command = juce::StringArray{ "sox", "-n", "-r", "48000", "-c", "1" };
        command.addArray (arguments);
        return process.start (command) && process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
    };
    auto render = [this] (const juce::File& in)
    {
        const auto out = at ("out-" + in.getFileName() + ".wav");
        const auto result = clitest::run ({ in.getFullPathName(), out.getFullPathName(), "--bits", "32" }, folder);
        EXPECT_EQ (result.exitCode, 0) << result.all();
        return clitest::readSound (out);
    };

    // sox's own float files: the same samples in two containers.
    ASSERT_TRUE (
        sox ({ "-e", "floating-point", "-b", "32", at ("sox.aifc").getFullPathName(), "synth", "0.5", "sine", "441", "vol", "0.4" }));
    ASSERT_TRUE (
        sox ({ "-e", "floating-point", "-b", "32", at ("sox.wav").getFullPathName(), "synth", "0.5", "sine", "441", "vol", "0.4" }));
    const auto aifc = render (at ("sox.aifc")), twin = render (at ("sox.wav"));
    EXPECT_GT (twin.rms(), 0.1);
    EXPECT_EQ (aifc.samples, twin.samples) << "float AIFF-C reads as its WAV twin";

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        double toleranceDb;
    };
    auto bySndfile = [] (int format) { return [format] (const juce::File& f) { return clitest::writeTone (f, format, 48000, 24000); }; };
    const Case cases[] = {
        { "in.aifc", bySndfile (SF_FORMAT_AIFF | SF_FORMAT_ULAW), 0.3 },
        { "in.wav", bySndfile (SF_FORMAT_WAV | SF_FORMAT_ALAW), 0.3 },
        { "adpcm.wav", bySndfile (SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM), 0.3 },
        { "extensible.wav", bySndfile (SF_FORMAT_WAVEX | SF_FORMAT_PCM_24), 0.01 },
        { "in.rf64", bySndfile (SF_FORMAT_RF64 | SF_FORMAT_FLOAT), 0.01 },
        { "in.w64", bySndfile (SF_FORMAT_W64 | SF_FORMAT_PCM_16), 0.01 },
        { "in.caf", bySndfile (SF_FORMAT_CAF | SF_FORMAT_ALAC_24), 0.01 },
        { "in.opus", bySndfile (SF_FORMAT_OGG | SF_FORMAT_OPUS), 1.0 },
        { "in.mp3", bySndfile (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III), 1.0 },
        { "ima.wav",
          [&] (const juce::File& f) {
              return sox ({ "-e", "ima-adpcm", f.getFullPathName(), "synth", "0.5", "sine", "441", "vol", "0.25" });
          },
          0.3 },
        { "in.ogg",
          [&] (const juce::File& f) {
              return sox ({ f.getFullPathName(), "synth", "0.5", "sine", "441", "vol", "0.25" });
          },
          1.0 },
    };

    ASSERT_TRUE (clitest::writeTone (at ("plain.wav"), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 24000));
    const auto plain = render (at ("plain.wav"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto in = at (c.name);
        ASSERT_TRUE (c.make (in));
        const auto out = render (in);
        // The tone's own length: the padding that fills a block codec's last
        // block is no audio (its 'fact' chunk says where the audio ends).
        EXPECT_EQ (out.frames(), 24000);
        EXPECT_NEAR (20.0 * std::log10 (out.rms() / plain.rms()), 0.0, c.toleranceDb);
    }
}
