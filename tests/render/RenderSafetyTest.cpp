// corvel-render in careless or hostile hands: it never destroys what it was
// not asked to write, never reports a wrong result as success, and says
// plainly what is wrong. Every case runs in a scratch folder of its own.

#include "render/Cli.h"

#include <gtest/gtest.h>

#include "render/ReadBack.h"
#include "render/Sndfile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

namespace
{
    using clitest::Result;

    /** Little- or big-endian bytes, appended. */
    struct Bytes
    {
        // Grows with each append; every helper returns *this, so a whole chunk can be built in one
        // chained expression and read from here afterwards.
        juce::MemoryBlock block;

        // Takes exactly four bytes of s, the width of a chunk tag such as "RIFF" or "fmt ", and
        // writes no terminator.
        Bytes& text (const char* s) { return raw (s, 4); }
        Bytes& raw (const void* p, size_t n)
        {
            block.append (p, n);
            return *this;
        }
        // Writes the low n bytes of v, least significant first: le (48000, 4) gives 80 BB 00 00,
        // the order WAV headers use.
        Bytes& le (std::uint64_t v, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                const auto b = (unsigned char) (v >> (8 * i));
                block.append (&b, 1);
            }
            return *this;
        }
        // Writes the same n low bytes, most significant first, as AIFF headers need: be (24, 4)
        // gives 00 00 00 18.
        Bytes& be (std::uint64_t v, int n)
        {
            for (int i = n - 1; i >= 0; --i)
            {
                const auto b = (unsigned char) (v >> (8 * i));
                block.append (&b, 1);
            }
            return *this;
        }
        Bytes& zeros (size_t n)
        {
            std::vector<char> z (n, 0);
            return raw (z.data(), n);
        }
    };

    /** A WAV file's bytes: a format chunk and a data chunk, in either order. */
    juce::MemoryBlock wav (int tag, int channels, int bits, int blockAlign, const juce::MemoryBlock& audio, std::uint32_t dataSize,
                           bool formatAfterData = false, bool withData = true)
    {
        // The format chunk body is always 16 bytes: tag, channels, a 48000 Hz rate, a byte rate of
        // 48000 times blockAlign, then blockAlign and bits. Nothing checks that these agree, so a
        // case can describe any width it likes.
        Bytes format;
        format.text ("fmt ").le (16, 4).le ((std::uint64_t) tag, 2).le ((std::uint64_t) channels, 2).le (48000, 4);
        format.le (48000 * (std::uint64_t) blockAlign, 4).le ((std::uint64_t) blockAlign, 2).le ((std::uint64_t) bits, 2);
        Bytes data;
        // dataSize is written as given, apart from the bytes actually appended, so a header can
        // claim far more audio than the file holds.
        data.text ("data").le (dataSize, 4).raw (audio.getData(), audio.getSize());

        Bytes file;
        // The RIFF size counts "WAVE" plus the chunks really written, so only the data chunk's own
        // size can lie; without data it covers the format chunk alone.
        file.text ("RIFF").le (4 + format.block.getSize() + (withData ? data.block.getSize() : 0), 4).text ("WAVE");
        // With formatAfterData the data chunk comes first and the format chunk follows it;
        // otherwise the usual order, format then data.
        if (! formatAfterData)
            file.raw (format.block.getData(), format.block.getSize());
        if (withData)
            file.raw (data.block.getData(), data.block.getSize());
        if (formatAfterData)
            file.raw (format.block.getData(), format.block.getSize());
        return file.block;
    }

    /** An AIFF-C file with a compression type and sample size. */
    juce::MemoryBlock aifc (const char* compression, int bits, const juce::MemoryBlock& audio, int frames)
    {
        // A single channel; the chunk size 24 is 2 + 4 + 2 + 10 + 4 + 2 bytes of channels, frames,
        // bits, rate, compression tag and the empty name with its pad byte that follows.
        Bytes comm;
        comm.text ("COMM").be (24, 4).be (1, 2).be ((std::uint64_t) frames, 4).be ((std::uint64_t) bits, 2);
        // 48000 as an 80-bit extended float.
        comm.be (0x400e, 2).be (0xbb80000000000000ull, 8).text (compression).be (0, 2);
        Bytes sound;
        // The sound chunk's size covers its offset and block-size fields, both zero, then the
        // samples.
        sound.text ("SSND").be (8 + audio.getSize(), 4).be (0, 4).be (0, 4).raw (audio.getData(), audio.getSize());
        Bytes file;
        // FORM's size counts "AIFC" and both chunks, so, unlike wav, this builder always describes
        // exactly the bytes it writes.
        file.text ("FORM").be (4 + comm.block.getSize() + sound.block.getSize(), 4).text ("AIFC");
        file.raw (comm.block.getData(), comm.block.getSize()).raw (sound.block.getData(), sound.block.getSize());
        return file.block;
    }

    /** A tone as samples of some width, little- or big-endian. */
    juce::MemoryBlock tone (int frames, int containerBytes, bool floating, bool bigEndian)
    {
        Bytes b;
        for (int i = 0; i < frames; ++i)
        {
            // The same tone for every width, a quarter of full scale advancing 0.05 radians a
            // sample, so callers can build twins that differ only in encoding.
            const double x = 0.25 * std::sin (0.05 * i);
            // Integer samples are scaled to the container's full scale and masked to its width as
            // two's complement: with 2 bytes, 0.25 becomes 8192 and -0.25 becomes 0xE000.
            std::uint64_t word;
            // Eight-byte floats keep the double's own bits; any other floating width is narrowed
            // to a float's 4 bytes.
            if (floating && containerBytes == 8)
                std::memcpy (&word, &x, 8);
            else if (floating)
            {
                const float f = (float) x;
                std::uint32_t w;
                std::memcpy (&w, &f, 4);
                word = w;
            }
            else
                word = (std::uint64_t) (std::int64_t) std::lround (x * std::pow (2.0, 8 * containerBytes - 1))
                       & ((1ull << (8 * containerBytes)) - 1);
            // Only the byte order differs between the branches; the number of bytes written is
            // always containerBytes.
            bigEndian ? b.be (word, containerBytes) : b.le (word, containerBytes);
        }
        return b.block;
    }

    // Each test gets its own folder; helpers create inputs in it, record its state and count
    // leftover temporaries, and the table test below compares snapshots taken before and after
    // every run.
    struct Scratch : ::testing::Test
    {
        // A fresh name in the system's temporary folder; SetUp makes it a folder and TearDown
        // removes it with everything in it.
        juce::File folder{ juce::File::createTempFile ("render-safety") };

        void SetUp() override { folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File at (const juce::String& name) const { return folder.getChildFile (name); }

        /** A real audio file, written by JUCE. */
        juce::File audio (const juce::String& name, int frames = 4800, int bits = 24, double fs = 48000.0)
        {
            // Two channels of 0.2 times sin (0.03 i), the same on both, so every file built here
            // holds the same sound whatever its format.
            juce::AudioBuffer<float> b (2, frames);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    b.setSample (ch, i, 0.2f * (float) std::sin (0.03 * i));
            const auto file = at (name);
            std::unique_ptr<juce::AudioFormat> format;
            // The container follows the name: .flac and .aif choose their formats, any other name
            // gets WAV.
            if (name.endsWith (".flac"))
                format = std::make_unique<juce::FlacAudioFormat>();
            else if (name.endsWith (".aif"))
                format = std::make_unique<juce::AiffAudioFormat>();
            else
                format = std::make_unique<juce::WavAudioFormat>();
            // The writer takes the output stream; destroying it when the function returns
            // completes the file, so callers get a finished file.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (new juce::FileOutputStream (file), fs, 2, bits, {}, 0));
            writer->writeFromAudioSampleBuffer (b, 0, frames);
            return file;
        }

        // Writes exactly the given bytes, replacing any file of that name, and returns the file so
        // a case can pass its path straight on.
        juce::File bytes (const juce::String& name, const juce::MemoryBlock& content) const
        {
            at (name).replaceWithData (content.getData(), content.getSize());
            return at (name);
        }

        /** Every entry in the folder: its kind and, for files, its bytes. */
        std::map<juce::String, juce::String> snapshot() const
        {
            // Keyed by file name, since only the top level is listed; an entry is the file type
            // number, and a regular file adds its contents in base64, so any changed byte changes
            // the entry.
            std::map<juce::String, juce::String> s;
            // Hidden names are skipped, which keeps the .crv- temporaries out of the comparison;
            // temporaries() counts them instead. Links are not followed.
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*",
                                                        juce::File::FollowSymlinks::no))
            {
                struct stat st;
                ::lstat (f.getFullPathName().toRawUTF8(), &st);
                // lstat and the S_IFMT bits record a link as a link and a FIFO as a FIFO, never
                // what lies behind them; permission bits are left out.
                juce::String entry = juce::String ((int) (st.st_mode & S_IFMT));
                if (S_ISREG (st.st_mode))
                {
                    juce::MemoryBlock content;
                    f.loadFileAsData (content);
                    entry << " " << content.toBase64Encoding();
                }
                s[f.getFileName()] = entry;
            }
            return s;
        }

        // Counts files whose names start with .crv- directly in the scratch folder, hidden ones
        // included; subfolders are not searched.
        int temporaries() const { return folder.findChildFiles (juce::File::findFiles, false, ".crv-*").size(); }

        /** Whether a render came out as the same audio as a twin file's render. */
        bool rendersAlike (const juce::AudioBuffer<float>& rendered, const juce::MemoryBlock& twin)
        {
            // Renders the twin through the same program, with --overwrite so a leftover output
            // cannot refuse it, then deletes both files so the folder is as the case left it.
            const auto in = bytes ("twin-in.wav", twin), out = at ("twin-out.wav");
            if (clitest::run ({ in.getFullPathName(), out.getFullPathName(), "--overwrite" }, folder).exitCode != 0)
                return false;
            const auto expected = read (out);
            in.deleteFile();
            out.deleteFile();
            // Channel and frame counts must match before samples are compared exactly, sample for
            // sample, with no tolerance.
            if (expected.getNumChannels() != rendered.getNumChannels() || expected.getNumSamples() != rendered.getNumSamples())
                return false;
            for (int ch = 0; ch < expected.getNumChannels(); ++ch)
                for (int i = 0; i < expected.getNumSamples(); ++i)
                    if (expected.getSample (ch, i) != rendered.getSample (ch, i))
                        return false;
            // A twin that rendered to silence would match a silent render, so the expected audio
            // must also peak above 0.1.
            return expected.getMagnitude (0, 0, expected.getNumSamples()) > 0.1f;
        }

        // Returns the audio read back; the format name and bit depth are filled in only when their
        // pointers are given.
        static juce::AudioBuffer<float> read (const juce::File& file, juce::String* formatName = nullptr, int* bits = nullptr)
        {
            return clitest::readBack (file, formatName, bits);
        }
    };
} // namespace

// The table: what each case sets up, what it runs, and what must come of it.
// Everything in the folder that the case does not name as written must keep
// its bytes; no temporary file may stay behind.
TEST_F (Scratch, NothingIsDestroyedAndEveryErrorSaysWhatIsWrong)
{
    // One row of the table: setUp builds the files and returns the arguments; says is a substring
    // of standard error, and an empty one matches anything; writes names the only entries that may
    // change or appear; check runs last.
    struct Case
    {
        const char* name;
        std::function<juce::StringArray (Scratch&)> setUp;
        int exitCode;
        const char* says; // on standard error (or output, for --help)
        juce::StringArray writes = {};
        std::function<void (Scratch&, const Result&)> check = {};
    };

    // Root can read a file with no permissions and can make device nodes, so the cases that depend
    // on either pick their setup and message from this.
    const bool root = ::geteuid() == 0;
    const std::vector<Case> cases = {
        // Data it must never destroy.
        { "OUT is a FIFO",
          [] (Scratch& s)
          {
              ::mkfifo (s.at ("pipe.wav").getFullPathName().toRawUTF8(), 0644);
              // pipe.wav exists before the run, so opening it as OUT would block on or feed the
              // pipe; the run must refuse it and leave it as it was.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("pipe.wav").getFullPathName() };
          },
          1, "is a FIFO" },
        { "OUT is a socket",
          [] (Scratch& s)
          {
              // Binding makes a socket node at the path; closing the descriptor leaves the node
              // behind as OUT.
              const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
              sockaddr_un address{};
              address.sun_family = AF_UNIX;
              // address was zeroed, so copying at most one byte fewer than sun_path keeps the path
              // terminated.
              std::strncpy (address.sun_path, s.at ("sock.wav").getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
              ::bind (fd, (sockaddr*) &address, sizeof (address));
              ::close (fd);
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("sock.wav").getFullPathName() };
          },
          1, "is a socket" },
        { "OUT is a device node (made here, as root; a FIFO otherwise)",
          [root] (Scratch& s)
          {
              // Only root may make a character device, so others get a FIFO and the expected
              // message changes to match.
              if (root)
                  ::mknod (s.at ("null.wav").getFullPathName().toRawUTF8(), S_IFCHR | 0666, makedev (1, 3));
              else
                  ::mkfifo (s.at ("null.wav").getFullPathName().toRawUTF8(), 0644);
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("null.wav").getFullPathName() };
          },
          1, root ? "is a character device" : "is a FIFO" },
        { "IN through a symbolic link",
          [] (Scratch& s)
          {
              s.audio ("a.wav");
              // link.wav and a.wav are one file by two names; writing OUT would overwrite the
              // input, so the run must report that rather than merely that OUT exists.
              s.at ("a.wav").createSymbolicLink (s.at ("link.wav"), false);
              return juce::StringArray{ s.at ("link.wav").getFullPathName(), s.at ("a.wav").getFullPathName() };
          },
          1, "is the input" },
        { "IN through a hard link",
          [] (Scratch& s)
          {
              s.audio ("a.wav");
              ::link (s.at ("a.wav").getFullPathName().toRawUTF8(), s.at ("hard.wav").getFullPathName().toRawUTF8());
              // A hard link is the same inode under another name with no link to see, so the check
              // must compare the files themselves, not their paths.
              return juce::StringArray{ s.at ("hard.wav").getFullPathName(), s.at ("a.wav").getFullPathName() };
          },
          1, "is the input" },
        { "IN spelt with ./ and ..",
          [] (Scratch& s)
          {
              s.audio ("a.wav");
              s.at ("sub").createDirectory();
              // Both spellings resolve to the same a.wav, one through the current-folder entry and
              // one through a real subfolder and back.
              return juce::StringArray{ s.folder.getFullPathName() + "/./a.wav", s.folder.getFullPathName() + "/sub/../a.wav" };
          },
          1, "is the input" },
        { "OUT is an empty folder",
          [] (Scratch& s)
          {
              // A folder carrying a file's name: the run must say so rather than write into it or
              // replace it.
              s.at ("out.wav").createDirectory();
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName() };
          },
          1, "is a folder" },
        { "OUT exists",
          [] (Scratch& s)
          {
              // Without --overwrite an existing OUT is refused and keeps its text.
              s.at ("out.wav").replaceWithText ("keep me");
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName() };
          },
          1, "exists; add --overwrite" },
        { "OUT exists, with --overwrite",
          [] (Scratch& s)
          {
              s.at ("out.wav").replaceWithText ("replace me");
              // With --overwrite, out.wav is the only name allowed to change, and it must then
              // hold the 4800 frames of the input.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--overwrite" };
          },
          0,
          "",
          { "out.wav" },
          [] (Scratch& s, const Result&) { EXPECT_EQ (read (s.at ("out.wav")).getNumSamples(), 4800); } },
        { "OUT is a link to a file, with --overwrite",
          [] (Scratch& s)
          {
              s.at ("target.wav").replaceWithText ("old");
              s.at ("target.wav").createSymbolicLink (s.at ("link.wav"), false);
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("link.wav").getFullPathName(), "--overwrite" };
          },
          0,
          "",
          { "target.wav" },
          [] (Scratch& s, const Result&)
          {
              // The snapshot keeps only a link's type, so link.wav counts as untouched while it
              // stays a link; only target.wav is named as written.
              EXPECT_TRUE (s.at ("link.wav").isSymbolicLink()) << "the link stays a link";
              EXPECT_EQ (read (s.at ("target.wav")).getNumSamples(), 4800) << "the file it points to is written";
          } },
        { "OUT is a link to a file, without --overwrite",
          [] (Scratch& s)
          {
              s.at ("target.wav").replaceWithText ("old");
              s.at ("target.wav").createSymbolicLink (s.at ("link.wav"), false);
              // The target already exists, so even through a link the write needs --overwrite.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("link.wav").getFullPathName() };
          },
          1, "exists; add --overwrite" },
        { "OUT's name is 250 bytes long",
          [] (Scratch& s)
          {
              // 246 x's plus ".wav" make a 250-byte name, close to the 255-byte name limit common
              // on Linux file systems; it must still render.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(),
                                        s.at (juce::String::repeatedString ("x", 246) + ".wav").getFullPathName() };
          },
          0,
          "",
          { juce::String::repeatedString ("x", 246) + ".wav" } },

        // Results it must not report as success.
        { "a WAV header claims 0x7FFFFFF0 bytes",
          [] (Scratch& s)
          {
              // The header claims 0x7FFFFFF0 bytes, which at 2 bytes a frame is 1073741816 frames,
              // while 8000 are present: the run succeeds with a warning and writes only what
              // exists.
              return juce::StringArray{ s.bytes ("in.wav", wav (1, 1, 16, 2, tone (8000, 2, false, false), 0x7ffffff0)).getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          0,
          "input ends after 8000 of 1073741816 frames",
          { "out.wav" },
          [] (Scratch& s, const Result&)
          {
              EXPECT_EQ (read (s.at ("out.wav")).getNumSamples(), 8000);
              // 8000 frames of 16-bit mono are 16000 bytes; under 20000 shows nothing was padded
              // towards the claimed length.
              EXPECT_LT (s.at ("out.wav").getSize(), 20000);
          } },
        { "a WAV header claims 0xFFFFFFF0 bytes",
          [] (Scratch& s)
          {
              // A claimed size past the signed 32-bit range; only the start of the message is
              // checked, not the total it prints.
              return juce::StringArray{ s.bytes ("in.wav", wav (1, 1, 16, 2, tone (8000, 2, false, false), 0xfffffff0)).getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          0,
          "input ends after 8000 of",
          { "out.wav" },
          [] (Scratch& s, const Result&) { EXPECT_EQ (read (s.at ("out.wav")).getNumSamples(), 8000); } },
        { "a FLAC cut short",
          [] (Scratch& s)
          {
              // Five seconds is 240000 frames; keeping 3000 bytes leaves far less than one second,
              // so the read-back must hold fewer than 48000 frames.
              const auto flac = s.audio ("whole.flac", 5 * 48000);
              juce::MemoryBlock b;
              flac.loadFileAsData (b);
              b.setSize (3000);
              flac.deleteFile();
              return juce::StringArray{ s.bytes ("in.flac", b).getFullPathName(), s.at ("out.flac").getFullPathName() };
          },
          0,
          "input ends after",
          { "out.flac" },
          [] (Scratch& s, const Result&) { EXPECT_LT (read (s.at ("out.flac")).getNumSamples(), 48000); } },
        { "a FLAC damaged in the middle",
          [] (Scratch& s)
          {
              const auto flac = s.audio ("whole.flac", 5 * 48000);
              juce::MemoryBlock b;
              flac.loadFileAsData (b);
              flac.deleteFile();
              // 200 bytes in the middle are overwritten with a fixed pattern, so decoding fails
              // mid-stream; unlike a cut, this is exit 1, not a warning.
              for (size_t i = 0; i < 200; ++i)
                  b[b.getSize() / 2 + i] = (char) (i * 37 + 11);
              return juce::StringArray{ s.bytes ("in.flac", b).getFullPathName(), s.at ("out.flac").getFullPathName() };
          },
          1, "in.flac: its audio is damaged at frame" },
        { "an AIFF cut short, from sox",
          [] (Scratch& s)
          {
              const auto whole = s.at ("whole.aif");
              juce::ChildProcess sox;
              // Two seconds of stereo 24-bit audio: 96000 frames of 6 bytes each, the total the
              // warning must quote.
              sox.start (juce::StringArray{ "sox", "-n", "-r", "48000", "-c", "2", "-b", "24", whole.getFullPathName(), "synth", "2",
                                            "sine", "440" });
              sox.waitForProcessToFinish (30000);
              juce::MemoryBlock b;
              whole.loadFileAsData (b);
              whole.deleteFile();
              // Cutting at 100000 bytes leaves at most 16666 whole frames, fewer once the header
              // is taken out, hence the range checked below.
              b.setSize (100000);
              return juce::StringArray{ s.bytes ("in.aif", b).getFullPathName(), s.at ("out.aif").getFullPathName() };
          },
          0,
          "of 96000 frames",
          { "out.aif" },
          [] (Scratch& s, const Result& r)
          {
              // What 100000 bytes hold of 6-byte frames, less the header.
              const auto frames = read (s.at ("out.aif")).getNumSamples();
              EXPECT_TRUE (frames > 16000 && frames < 16667) << frames;
              // The warning must quote the same frame count the output actually holds.
              EXPECT_TRUE (r.err.contains ("input ends after " + juce::String (frames) + " of")) << r.err;
          } },
        { "no data chunk",
          [] (Scratch& s)
          {
              // withData false writes the format chunk alone, and the RIFF size covers just that.
              return juce::StringArray{ s.bytes ("in.wav", wav (1, 1, 16, 2, {}, 0, false, false)).getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          1, "no 'data' chunk" },
        { "the format after the data",
          [] (Scratch& s)
          {
              // The data chunk precedes the format chunk here; the expected message is the same as
              // for a file with no data chunk at all.
              return juce::StringArray{ s.bytes ("in.wav", wav (1, 1, 16, 2, tone (100, 2, false, false), 200, true)).getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          1, "no 'data' chunk" },
        { "OUT's extension picks the format",
          [] (Scratch& s) {
              // A FLAC input with a .wav OUT: the output's own format, read back, must be WAV.
              return juce::StringArray{ s.audio ("in.flac").getFullPathName(), s.at ("out.wav").getFullPathName() };
          },
          0,
          "",
          { "out.wav" },
          [] (Scratch& s, const Result&)
          {
              juce::String format;
              read (s.at ("out.wav"), &format);
              EXPECT_TRUE (format.startsWith ("WAV")) << format;
          } },
        { "an unknown extension keeps the input's format, with a note",
          [] (Scratch& s) {
              // .snd names no format the program writes, so the input's FLAC is kept and a note
              // says so.
              return juce::StringArray{ s.audio ("in.flac").getFullPathName(), s.at ("out.snd").getFullPathName() };
          },
          0,
          "writing FLAC like the input",
          { "out.snd" },
          [] (Scratch& s, const Result&)
          {
              juce::MemoryBlock b;
              s.at ("out.snd").loadFileAsData (b);
              // A FLAC stream starts with the four bytes fLaC.
              EXPECT_EQ (b.toString().substring (0, 4), "fLaC");
          } },

        // Messages and exit codes.
        { "an unreadable input (not meaningful as root)",
          [root] (Scratch& s)
          {
              const auto in = s.audio ("in.wav");
              // Mode 0 makes the input unreadable for anyone but root; as root the case names a
              // missing file instead and expects "cannot find".
              if (! root)
                  ::chmod (in.getFullPathName().toRawUTF8(), 0);
              return juce::StringArray{ root ? s.at ("missing.wav").getFullPathName() : in.getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          1, root ? "cannot find" : "permission denied" },
        { "a folder as IN",
          [] (Scratch& s)
          {
              // A folder as IN with a file-like OUT is refused, and OUT must not appear.
              s.at ("stems").createDirectory();
              return juce::StringArray{ s.at ("stems").getFullPathName(), s.at ("out.wav").getFullPathName() };
          },
          1, "is a folder" },
        { "64-bit float WAV renders, as 32-bit float",
          [] (Scratch& s)
          {
              // Tag 3 is IEEE float in WAVE: 8-byte samples, 4000 frames, 32000 bytes. The output
              // must be 32-bit float and render exactly like the same tone written as 32-bit float
              // to begin with.
              return juce::StringArray{ s.bytes ("in.wav", wav (3, 1, 64, 8, tone (4000, 8, true, false), 32000)).getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          0,
          "writing 32-bit WAV",
          { "out.wav" },
          [] (Scratch& s, const Result&)
          {
              int bits = 0;
              const auto out = read (s.at ("out.wav"), nullptr, &bits);
              EXPECT_EQ (bits, 32);
              EXPECT_TRUE (s.rendersAlike (out, wav (3, 1, 32, 4, tone (4000, 4, true, false), 16000))) << "as the 32-bit float tone";
          } },
        { "64-bit float AIFF-C renders",
          [] (Scratch& s)
          {
              // Big-endian 64-bit floats, as AIFF-C stores them; only frame count and level are
              // checked.
              return juce::StringArray{ s.bytes ("in.aif", aifc ("fl64", 64, tone (4000, 8, true, true), 4000)).getFullPathName(),
                                        s.at ("out.aif").getFullPathName() };
          },
          0,
          "",
          { "out.aif" },
          [] (Scratch& s, const Result&)
          {
              const auto out = read (s.at ("out.aif"));
              EXPECT_EQ (out.getNumSamples(), 4000);
              EXPECT_GT (out.getMagnitude (0, 0, out.getNumSamples()), 0.1f);
          } },
        { "12-bit WAV renders, as 16-bit",
          [] (Scratch& s)
          {
              // 12-bit samples in 2-byte containers; the twin holds the very same bytes labelled
              // 16-bit, so the two renders must match exactly.
              return juce::StringArray{ s.bytes ("in.wav", wav (1, 1, 12, 2, tone (4000, 2, false, false), 8000)).getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          0,
          "",
          { "out.wav" },
          [] (Scratch& s, const Result&)
          {
              int bits = 0;
              const auto out = read (s.at ("out.wav"), nullptr, &bits);
              EXPECT_EQ (bits, 16);
              EXPECT_TRUE (s.rendersAlike (out, wav (1, 1, 16, 2, tone (4000, 2, false, false), 8000))) << "as the 16-bit tone";
          } },
        { "-x is an unknown option",
          [] (Scratch& s) {
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), "-x" };
          },
          2, "unknown option -x" },
        { "--block 4294967297 does not wrap round",
          [] (Scratch& s) {
              // 4294967297 is 2^32 + 1: cut to 32 bits it would become 1, a valid block size, so
              // the value must be rejected as given.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--block", "4294967297" };
          },
          2, "--block takes a whole number from 1 to 65536" },
        // The modes do not mix, and an option's value is never another option.
        { "IN OUT with --plot",
          [] (Scratch& s)
          {
              // Files and --plot select different modes; naming both is a usage error, exit 2.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(),
                                        s.at ("out.wav").getFullPathName(),
                                        "--plot",
                                        s.at ("p.png").getFullPathName(),
                                        "--chart",
                                        "response" };
          },
          2, "files excludes --plot" },
        { "IN -o FOLDER with --make-demo",
          [] (Scratch& s)
          {
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), "-o", s.at ("dir").getFullPathName(), "--make-demo",
                                        s.at ("d.wav").getFullPathName() };
          },
          2, "excludes --make-demo" },
        { "IN OUT with --list",
          [] (Scratch& s) {
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--list" };
          },
          2, "files excludes --list" },
        { "--list with a missing file after it",
          [] (Scratch& s) {
              // The path after --list is a file argument, which --list excludes, so it is refused
              // as usage whether or not the file exists.
              return juce::StringArray{ "--list", s.at ("missing.wav").getFullPathName() };
          },
          2, "files excludes --list" },
        { "--plot takes no option as its file",
          [] (Scratch&) {
              // An option word is never taken as an option's value, so --plot finds no file.
              return juce::StringArray{ "--plot", "--overwrite" };
          },
          2, "--plot needs a value, not the option --overwrite" },
        { "--chart without --plot",
          [] (Scratch&) {
              return juce::StringArray{ "--chart", "shelf" };
          },
          2, "--chart requires --plot" },
        { "an empty --program",
          [] (Scratch& s) {
              // An empty program name is refused as usage, exit 2, like a missing one.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--program", "" };
          },
          2, "--program needs" },
        { "a --set value beyond the range is held at its end",
          [] (Scratch& s) {
              // A value beyond the parameter's range is held at its end with a note; the render
              // still succeeds.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--set", "Gain=100 dB" };
          },
          0,
          "Gain=100 dB is beyond 18.00 dB to 78.00 dB; using 78.00 dB",
          { "out.wav" } },
        { "a --set naming no parameter is wrong usage",
          [] (Scratch& s) {
              // An unknown parameter name is wrong usage, exit 2, not a value to clamp.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--set", "Volume=3" };
          },
          2, "no parameter \"Volume\"" },
        { "a missing output folder",
          [] (Scratch& s) {
              // A missing parent folder is not made for a single OUT; the run fails with exit 1.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("no/such/out.wav").getFullPathName() };
          },
          1, "no folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from an empty folder; the snapshot is taken after setUp, so the case's
        // own files are the baseline.
        folder.deleteRecursively();
        folder.createDirectory();
        auto arguments = c.setUp (*this);
        const auto before = snapshot();

        const auto result = clitest::run (arguments, folder);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.all();
        // With says empty, contains always matches, so cases that expect no message pass whatever
        // standard error holds.
        EXPECT_TRUE (result.err.contains (c.says)) << result.all();
        // Every failure must carry the program's name as a prefix, so a script can tell its
        // messages from others.
        if (c.exitCode != 0)
        {
            EXPECT_TRUE (result.err.contains ("corvel-render: ")) << result.err;
        }

        const auto after = snapshot();
        for (const auto& [name, entry] : before)
        {
            if (! c.writes.contains (name))
            {
                // A vanished entry is compared as the text "gone", which never equals a recorded
                // entry, so removal fails like a change.
                EXPECT_EQ (after.count (name) == 1 ? after.at (name) : "gone", entry) << name << " was touched";
            }
        }
        // Every new entry must be listed in writes; with the loop above, nothing outside writes
        // may change, vanish or appear.
        for (const auto& [name, entry] : after)
            EXPECT_TRUE (before.count (name) == 1 || c.writes.contains (name)) << name << " appeared";
        // Counted on their own because the snapshot skips hidden names.
        EXPECT_EQ (temporaries(), 0) << "a temporary file stayed";
        // Runs after the folder checks, since some checks, such as rendersAlike, add and delete
        // files of their own.
        if (c.check)
            c.check (*this, result);
    }
}

TEST_F (Scratch, HelpAndVersionGoToStandardOutput)
{
    for (const char* option : { "--help", "--version", "--list" })
    {
        const auto result = clitest::run ({ option });
        EXPECT_EQ (result.exitCode, 0) << option;
        // For --list the output may lack the program's name, so "Programs" also counts.
        EXPECT_TRUE (result.out.contains ("corvel-render") || result.out.contains ("Programs")) << option;
        // Nothing prefixed with the program's name, the mark of its error messages, may reach
        // standard error.
        EXPECT_FALSE (result.err.contains ("corvel-render:")) << option;
    }
    // The version printed must be the one the build was given.
    EXPECT_TRUE (clitest::run ({ "--version" }).out.contains (QVK_PRODUCT_VERSION));
    EXPECT_TRUE (clitest::run ({ "--help" }).out.contains ("--overwrite"));
    EXPECT_TRUE (clitest::run ({ "--help" }).out.contains ("Exit codes"));
}

// A signal mid-render leaves no partial file and no change to an existing
// OUT, and the exit code tells which signal it was.
TEST_F (Scratch, SignalsRemoveTheUnfinishedOutput)
{
    // Thirty seconds rendered one sample a block takes long enough to be signalled mid-way.
    const auto in = audio ("long.wav", 30 * 48000);
    at ("out.wav").replaceWithText ("the old result");

    // Each expected exit is 128 plus the signal's number on Linux: SIGINT is 2, giving 130.
    for (const auto& [signal, code] : { std::pair{ SIGINT, 130 },
                                        { SIGTERM, 143 },
                                        { SIGHUP, 129 },
                                        { SIGQUIT, 131 },
                                        { SIGALRM, 142 },
                                        { SIGUSR1, 138 },
                                        { SIGUSR2, 140 },
                                        { SIGVTALRM, 154 } })
    {
        SCOPED_TRACE (signal);
        // One sample a block: slow enough to be caught mid-way.
        clitest::Run render ({ in.getFullPathName(), at ("out.wav").getFullPathName(), "--overwrite", "--block", "1" }, folder);
        bool started = false;
        // Polls every 10 ms, up to 3000 times, for a .crv- temporary, the sign that writing has
        // begun.
        for (int waited = 0; waited < 30000 && ! started; waited += 10)
        {
            started = temporaries() > 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ASSERT_TRUE (started) << "the render never began";
        // A further 100 ms so the signal lands during the write, not before it.
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

        render.signal (signal);
        const auto result = render.wait();
        EXPECT_EQ (result.exitCode, code);
        EXPECT_EQ (temporaries(), 0);
        // --overwrite replaces OUT only once the render completes, so an interrupted run leaves
        // the old text.
        EXPECT_EQ (at ("out.wav").loadFileAsString(), "the old result");
    }
}

// Two renders to one OUT that is not there yet: both pass the check at the
// start, so only the final move can tell. Exactly one succeeds; the other
// fails with "exists" and leaves nothing behind. The same for two batches
// into one FOLDER.
TEST_F (Scratch, ARaceForOneOutputHasOneWinner)
{
    // Two five-second inputs, long enough for both runs to overlap; each batch folder holds an
    // x.wav, so both batches aim at rendered/x.wav.
    const auto a = audio ("a.wav", 5 * 48000), b = audio ("b.wav", 5 * 48000);
    ASSERT_TRUE (at ("batchA").createDirectory() && at ("batchB").createDirectory());
    ASSERT_TRUE (a.copyFileTo (at ("batchA/x.wav")) && b.copyFileTo (at ("batchB/x.wav")));

    struct Case
    {
        const char* name;
        juce::StringArray first, second;
        juce::File written;
    };
    const Case cases[] = {
        { "IN OUT",
          { a.getFullPathName(), at ("out.wav").getFullPathName() },
          { b.getFullPathName(), at ("out.wav").getFullPathName() },
          at ("out.wav") },
        { "IN -o FOLDER",
          { at ("batchA").getFullPathName(), "-o", at ("rendered").getFullPathName() },
          { at ("batchB").getFullPathName(), "-o", at ("rendered").getFullPathName() },
          at ("rendered/x.wav") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Both runs are started before either is waited on, so they overlap.
        clitest::Run first (c.first, folder), second (c.second, folder);
        const auto one = first.wait(), two = second.wait();
        // Exit codes 0 and 1 in either order: one winner and one loser.
        EXPECT_EQ (std::min (one.exitCode, two.exitCode), 0) << one.all() << two.all();
        EXPECT_EQ (std::max (one.exitCode, two.exitCode), 1) << one.all() << two.all();
        EXPECT_TRUE ((one.exitCode == 1 ? one : two).err.contains ("exists")) << one.all() << two.all();
        EXPECT_TRUE (c.written.existsAsFile());
        // Temporaries are counted both in the scratch folder and in rendered, where the batch
        // renders write.
        EXPECT_EQ (temporaries() + at ("rendered").findChildFiles (juce::File::findFiles, false, ".crv-*").size(), 0);
    }
}

// Standard output that takes nothing (a full disk, a closed pipe) is a
// failure, said on standard error, never a silent success. A closed pipe
// ends nothing half-way: no temporary file stays behind.
TEST_F (Scratch, OutputThatCannotBeWrittenIsAFailure)
{
    const auto in = audio ("in.wav");
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        // Chooses what standard output is for the run: a full disk, a pipe whose reader has gone,
        // or closed.
        clitest::Output output;
    };
    // In the batch row two inputs and one job leave work still to do when output fails, and no
    // temporary may remain in batch.
    const Case cases[] = {
        { "--help", { "--help" }, clitest::Output::fullDisk },
        { "--version", { "--version" }, clitest::Output::fullDisk },
        { "--list", { "--list" }, clitest::Output::fullDisk },
        { "--summary", { in.getFullPathName(), at ("out.wav").getFullPathName(), "--summary", "--overwrite" }, clitest::Output::fullDisk },
        { "--list into a closed pipe", { "--list" }, clitest::Output::closedPipe },
        { "a batch into a closed pipe",
          { in.getFullPathName(), audio ("second.wav", 96000).getFullPathName(), "-o", at ("batch").getFullPathName(), "--jobs", "1" },
          clitest::Output::closedPipe },
        { "a render with standard output closed",
          { in.getFullPathName(), at ("closed.wav").getFullPathName(), "--overwrite" },
          clitest::Output::closed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = clitest::Run (c.arguments, folder, c.output).wait();
        // Every kind of failed output ends in exit 1 with the same message on standard error.
        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_TRUE (result.err.contains ("cannot write to standard output")) << result.err;
        EXPECT_EQ (temporaries() + at ("batch").findChildFiles (juce::File::findFiles, false, ".crv-*").size(), 0);
    }
}

// An empty name (an unset shell variable) is no file or folder, not the
// current folder; a batch refused before any work leaves no FOLDER behind.
TEST_F (Scratch, AnEmptyNameAndARefusedBatchChangeNothing)
{
    audio ("in.wav");
    const auto before = snapshot();
    // An empty IN before -o, an empty OUT, and an empty IN with a file OUT: each is usage, exit 2.
    for (const auto& arguments :
         { juce::StringArray{ "", "-o", at ("out").getFullPathName() }, juce::StringArray{ at ("in.wav").getFullPathName(), "" },
           juce::StringArray{ "", at ("x.wav").getFullPathName() } })
    {
        SCOPED_TRACE (arguments.joinIntoString ("|"));
        const auto result = clitest::run (arguments, folder);
        EXPECT_EQ (result.exitCode, 2) << result.all();
        EXPECT_TRUE (result.err.contains ("empty name")) << result.err;
    }

    ASSERT_TRUE (at ("nothing").createDirectory());
    // An empty folder as IN is refused before any work, exit 2, and out must not have been made.
    const auto refused = clitest::run ({ at ("nothing").getFullPathName(), "-o", at ("out").getFullPathName() }, folder);
    EXPECT_EQ (refused.exitCode, 2) << refused.all();
    // nothing is removed before comparing, so the snapshot can match the one taken before it was
    // made.
    at ("nothing").deleteRecursively();
    EXPECT_EQ (snapshot(), before) << "no folder was made";
}

// Every format and width the renderer has long read renders to the same
// audio as it always has: a hash of the samples read back, recorded from the
// build before its readers and writers moved to libsndfile.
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
    // Writes 6000 frames of the fixture's stereo tone at the given width; the extension picks the
    // container.
    auto byJuce = [] (const char* name, int bits) { return [=] (Scratch& s) { return s.audio (name, 6000, bits); }; };
    // Writes hand-built bytes, used for the 64-bit, 12-bit, 32-bit integer and AIFF-C cases.
    auto asBytes = [] (const char* name, juce::MemoryBlock content) { return [=] (Scratch& s) { return s.bytes (name, content); }; };

    // Cases that read back the same samples at the same output width share a hash: 16-bit WAV,
    // AIFF and FLAC alike, and both conversions to 16 bits.
    const Case cases[] = {
        { "8-bit WAV", byJuce ("in.wav", 8), "out.wav", {}, 0x26bdb4dfa615534eull },
        { "16-bit WAV", byJuce ("in.wav", 16), "out.wav", {}, 0x8ab06b6423240bfeull },
        { "24-bit WAV", byJuce ("in.wav", 24), "out.wav", {}, 0xca1d97b5bd2d0de2ull },
        { "32-bit float WAV", byJuce ("in.wav", 32), "out.wav", {}, 0x203f02b37bc1235aull },
        { "64-bit float WAV",
          asBytes ("in.wav", wav (3, 1, 64, 8, tone (6000, 8, true, false), 48000)),
          "out.wav",
          {},
          0xf1879baa7b484b8dull },
        { "12-bit WAV", asBytes ("in.wav", wav (1, 1, 12, 2, tone (6000, 2, false, false), 12000)), "out.wav", {}, 0x30d2e93499a42f72ull },
        { "32-bit integer WAV",
          asBytes ("in.wav", wav (1, 1, 32, 4, tone (6000, 4, false, false), 24000)),
          "out.wav",
          {},
          0x0deeace0638c28f9ull },
        { "8-bit AIFF", byJuce ("in.aif", 8), "out.aif", {}, 0x26bdb4dfa615534eull },
        { "16-bit AIFF", byJuce ("in.aif", 16), "out.aif", {}, 0x8ab06b6423240bfeull },
        { "24-bit AIFF", byJuce ("in.aif", 24), "out.aif", {}, 0xca1d97b5bd2d0de2ull },
        { "little-endian AIFF-C",
          asBytes ("in.aif", aifc ("sowt", 16, tone (6000, 2, false, false), 6000)),
          "out.aif",
          {},
          0x30d2e93499a42f72ull },
        { "64-bit float AIFF-C",
          asBytes ("in.aif", aifc ("fl64", 64, tone (6000, 8, true, true), 6000)),
          "out.aif",
          {},
          0x0b56f31b70e8bbddull },
        { "16-bit FLAC", byJuce ("in.flac", 16), "out.flac", {}, 0x8ab06b6423240bfeull },
        { "24-bit FLAC", byJuce ("in.flac", 24), "out.flac", {}, 0xca1d97b5bd2d0de2ull },
        { "24-bit WAV to 16-bit FLAC", byJuce ("in.wav", 24), "out.flac", { "--bits", "16" }, 0x6735f1a0f8048fdeull },
        { "24-bit FLAC to 16-bit AIFF", byJuce ("in.flac", 24), "out.aif", { "--bits", "16" }, 0x6735f1a0f8048fdeull },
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
        // The folder is emptied first, so each case's input and output stand alone.
        folder.deleteRecursively();
        folder.createDirectory();
        auto arguments = juce::StringArray{ c.input (*this).getFullPathName(), at (c.out).getFullPathName() };
        arguments.addArray (c.options);
        const auto result = clitest::run (arguments, folder);
        ASSERT_EQ (result.exitCode, 0) << result.all();

        int bits = 0;
        // bits receives the output's bit depth, which is hashed, so a change of width changes the
        // hash.
        const auto audio = read (at (c.out), nullptr, &bits);
        // FNV-1a over bytes: start from the offset basis, then for each byte xor it in and
        // multiply by the 64-bit prime.
        std::uint64_t hash = 14695981039346656037ull; // FNV-1a
        auto mix = [&hash] (std::uint32_t word)
        {
            // A word feeds in as four bytes, low first: 16 mixes 0x10, 0, 0, 0.
            for (int i = 0; i < 4; ++i)
                hash = (hash ^ ((word >> (8 * i)) & 0xff)) * 1099511628211ull;
        };
        // Bit depth, channel count and frame count go in before the samples, so a shorter or wider
        // result differs even when its leading samples match.
        mix ((std::uint32_t) bits);
        mix ((std::uint32_t) audio.getNumChannels());
        mix ((std::uint32_t) audio.getNumSamples());
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
            {
                std::uint32_t word;
                const float x = audio.getSample (ch, i);
                // A float's bit pattern, not its value, is hashed, so a change in the last bit
                // shows; channels go in one after another.
                std::memcpy (&word, &x, 4);
                mix (word);
            }
        // On a mismatch the hash found is printed in hex, ready to compare with the table.
        EXPECT_EQ (hash, c.hash) << "0x" << juce::String::toHexString ((juce::int64) hash);
    }
}

// Files as common tools write them render as the same tone in 32-bit float
// WAV does: a float AIFF-C to the same samples, the lossless codecs to the
// same RMS level, the lossy ones close to it; every frame the file holds.
TEST_F (Scratch, FilesFromOtherToolsRenderAsTheirPlainTwin)
{
    // sox with a null input (-n) at 48 kHz mono; the caller adds encoding, file and effect.
    // Success needs a start, an end within 30 s and exit code 0.
    auto sox = [] (const juce::StringArray& arguments)
    {
        juce::ChildProcess process;
        auto command = juce::StringArray{ "sox", "-n", "-r", "48000", "-c", "1" };
        command.addArray (arguments);
        return process.start (command) && process.waitForProcessToFinish (30000) && process.getExitCode() == 0;
    };
    auto render = [this] (const juce::File& in)
    {
        // OUT takes the input's full name plus .wav, so inputs sharing a stem do not collide.
        const auto out = at ("out-" + in.getFileName() + ".wav");
        // 32-bit output keeps every render at one width, so their levels compare directly.
        const auto result = clitest::run ({ in.getFullPathName(), out.getFullPathName(), "--bits", "32" }, folder);
        EXPECT_EQ (result.exitCode, 0) << result.all();
        return clitest::readSound (out);
    };

    // sox's own float files: the same samples in two containers.
    ASSERT_TRUE (
        sox ({ "-e", "floating-point", "-b", "32", at ("sox.aifc").getFullPathName(), "synth", "0.5", "sine", "441", "vol", "0.4" }));
    ASSERT_TRUE (
        sox ({ "-e", "floating-point", "-b", "32", at ("sox.wav").getFullPathName(), "synth", "0.5", "sine", "441", "vol", "0.4" }));
    // The same sine at vol 0.4 in float AIFF-C and float WAV; their renders must be equal sample
    // for sample.
    const auto aifc = render (at ("sox.aifc")), twin = render (at ("sox.wav"));
    // Keeps two silent renders from comparing equal.
    EXPECT_GT (twin.rms(), 0.1);
    EXPECT_EQ (aifc.samples, twin.samples) << "float AIFF-C reads as its WAV twin";

    struct Case
    {
        const char* name;
        std::function<bool (const juce::File&)> make;
        double toleranceDb;
    };
    // 24000 frames at 48000 Hz is half a second, the same length as sox's synth 0.5, so every case
    // expects 24000 frames.
    auto bySndfile = [] (int format) { return [format] (const juce::File& f) { return clitest::writeTone (f, format, 48000, 24000); }; };
    // Tolerances grow with loss: 0.01 dB for the lossless codecs, 0.3 dB for the companding and
    // ADPCM ones, 1 dB for the lossy ones.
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
    // The float WAV render is the reference level every case is measured against.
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
        // 20 log10 of the RMS ratio is the level difference in dB; 0.3 dB is a ratio of about
        // 1.035.
        EXPECT_NEAR (20.0 * std::log10 (out.rms() / plain.rms()), 0.0, c.toleranceDb);
    }
}

// OUT's extension picks each format it writes, and the tone comes back at
// its level; a lossy format takes no bit depth.
TEST_F (Scratch, WritesEveryFormatItNames)
{
    const auto in = at ("in.wav");
    ASSERT_TRUE (clitest::writeTone (in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 24000));
    struct Case
    {
        const char* out;
        int format;
        double toleranceDb;
    };
    // format is what the read-back must report: libsndfile's container type ORed with the sample
    // encoding.
    const Case cases[] = {
        { "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0 },     { "out.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 0.01 },
        { "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 0.01 }, { "out.w64", SF_FORMAT_W64 | SF_FORMAT_FLOAT, 0.0 },
        { "out.caf", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 0.0 },     { "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1.0 },
        { "out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 1.0 },     { "out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 1.0 },
    };

    // 0.0 means no reference yet; the first case's RMS, from the float WAV, becomes it.
    double reference = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.out);
        const auto result = clitest::run ({ in.getFullPathName(), at (c.out).getFullPathName() }, folder);
        ASSERT_EQ (result.exitCode, 0) << result.all();
        const auto out = clitest::readSound (at (c.out));
        EXPECT_EQ (out.format, c.format);
        // Lossy cases, those with a tolerance above 0.5 dB, may differ by up to 2000 frames; all
        // others must hold exactly 24000.
        EXPECT_NEAR ((double) out.frames(), 24000.0, c.toleranceDb > 0.5 ? 2000.0 : 0.0) << "lossy codecs may pad";
        if (reference == 0.0)
            reference = out.rms();
        // The 1e-9 lets the exact cases pass despite floating rounding in the ratio.
        EXPECT_NEAR (20.0 * std::log10 (out.rms() / reference), 0.0, c.toleranceDb + 1e-9);
    }

    // A bit depth for Ogg Vorbis is refused with exit 1, and x.ogg must not exist.
    const auto refused = clitest::run ({ in.getFullPathName(), at ("x.ogg").getFullPathName(), "--bits", "24" }, folder);
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.err.contains ("Ogg Vorbis takes no bit depth")) << refused.err;
    EXPECT_FALSE (at ("x.ogg").exists());
}
