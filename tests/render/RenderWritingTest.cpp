// corvel-render writing its results: it never destroys what it was not asked
// to write, never reports a failed write as success, and leaves no partial
// file behind. Every case runs in a scratch folder of its own.

#include "render/Cli.h"
#include "render/Fixtures.h"
#include "render/Sndfile.h"

#include "Encoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
    using clitest::aifc;
    using clitest::Result;
    using clitest::Scratch;
    using clitest::tone;
    using clitest::wav;
} // namespace

// The table: what each case sets up, what it runs, and what must come of it.
// Everything in the folder that the case does not name as written must keep
// its bytes; no temporary file may stay behind.
TEST_F (Scratch, NothingIsDestroyedAndEveryErrorSaysWhatIsWrong)
{
    // One row of the table. setUp builds the files and returns the arguments; writes names the
    // only files allowed to change or appear; check runs last on the folder and the result.
    struct Case
    {
        const char* name;
        std::function<juce::StringArray (Scratch&)> setUp;
        int exitCode;
        const char* says; // on standard error (or output, for --help)
        juce::StringArray writes = {};
        std::function<void (Scratch&, const Result&)> check = {};
    };

    // As root, mknod works and chmod 0 does not stop reading, so two rows change their set-up and
    // their expected message.
    const bool root = ::geteuid() == 0;
    const std::vector<Case> cases = {
        // Data it must never destroy.
        { "OUT is a FIFO",
          [] (Scratch& s)
          {
              ::mkfifo (s.at ("pipe.wav").getFullPathName().toRawUTF8(), 0644);
              // A FIFO must be refused by its type. Opening one for writing waits until a reader
              // appears.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("pipe.wav").getFullPathName() };
          },
          1, "is a FIFO" },
        { "OUT is a socket",
          [] (Scratch& s)
          {
              // Binding a Unix socket creates a socket node at the path, and the node stays after
              // the descriptor is closed. The zeroed address keeps sun_path terminated even if
              // strncpy fills it.
              const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
              sockaddr_un address{};
              address.sun_family = AF_UNIX;
              std::strncpy (address.sun_path, s.at ("sock.wav").getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
              ::bind (fd, (sockaddr*) &address, sizeof (address));
              ::close (fd);
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("sock.wav").getFullPathName() };
          },
          1, "is a socket" },
        { "OUT is a device node (made here, as root; a FIFO otherwise)",
          [root] (Scratch& s)
          {
              // makedev (1, 3) are the Linux numbers of /dev/null, and only root may make such a
              // node. Everyone else gets a FIFO, and the expected message follows that choice.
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
              s.at ("a.wav").createSymbolicLink (s.at ("link.wav"), false);
              // OUT already exists here, yet the message required is the one naming the input, not
              // the one asking for --overwrite.
              return juce::StringArray{ s.at ("link.wav").getFullPathName(), s.at ("a.wav").getFullPathName() };
          },
          1, "is the input" },
        { "IN through a hard link",
          [] (Scratch& s)
          {
              s.audio ("a.wav");
              ::link (s.at ("a.wav").getFullPathName().toRawUTF8(), s.at ("hard.wav").getFullPathName().toRawUTF8());
              return juce::StringArray{ s.at ("hard.wav").getFullPathName(), s.at ("a.wav").getFullPathName() };
          },
          1, "is the input" },
        { "IN spelt with ./ and ..",
          [] (Scratch& s)
          {
              s.audio ("a.wav");
              s.at ("sub").createDirectory();
              // Two spellings of one path that resolve to the same file.
              return juce::StringArray{ s.folder.getFullPathName() + "/./a.wav", s.folder.getFullPathName() + "/sub/../a.wav" };
          },
          1, "is the input" },
        { "OUT is an empty folder",
          [] (Scratch& s)
          {
              s.at ("out.wav").createDirectory();
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName() };
          },
          1, "is a folder" },
        { "OUT exists",
          [] (Scratch& s)
          {
              // Without --overwrite, the old "keep me" bytes must survive, and the snapshot
              // comparison below checks this.
              s.at ("out.wav").replaceWithText ("keep me");
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName() };
          },
          1, "exists; add --overwrite" },
        { "OUT exists, with --overwrite",
          [] (Scratch& s)
          {
              s.at ("out.wav").replaceWithText ("replace me");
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
              // With --overwrite through a link, only target.wav may change, and the link itself
              // must still be a link afterwards.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("link.wav").getFullPathName(), "--overwrite" };
          },
          0,
          "",
          { "target.wav" },
          [] (Scratch& s, const Result&)
          {
              EXPECT_TRUE (s.at ("link.wav").isSymbolicLink()) << "the link stays a link";
              EXPECT_EQ (read (s.at ("target.wav")).getNumSamples(), 4800) << "the file it points to is written";
          } },
        { "OUT is a link to a file, without --overwrite",
          [] (Scratch& s)
          {
              s.at ("target.wav").replaceWithText ("old");
              s.at ("target.wav").createSymbolicLink (s.at ("link.wav"), false);
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("link.wav").getFullPathName() };
          },
          1, "exists; add --overwrite" },
        { "OUT's name is 250 bytes long",
          [] (Scratch& s)
          {
              // 246 letters plus ".wav" make a 250-byte name, close to the 255-byte limit of one
              // name on common Linux file systems. The render must still succeed with only that
              // name written.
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
              // 0x7FFFFFF0 is 2147483632 bytes, or 1073741816 frames of 2 bytes, which is the
              // count the message must name. Only 8000 frames are present.
              return juce::StringArray{ s.bytes ("in.wav", wav (1, 1, 16, 2, tone (8000, 2, false, false), 0x7ffffff0)).getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          0,
          "input ends after 8000 of 1073741816 frames",
          { "out.wav" },
          [] (Scratch& s, const Result&)
          {
              EXPECT_EQ (read (s.at ("out.wav")).getNumSamples(), 8000);
              // Staying under 20000 bytes shows that the output holds the 8000 frames that exist,
              // not space for the claimed length.
              EXPECT_LT (s.at ("out.wav").getSize(), 20000);
          } },
        { "a WAV header claims 0xFFFFFFF0 bytes",
          [] (Scratch& s)
          {
              // A size with the top bit set; only the start of the message is checked, not the
              // claimed frame count.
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
              const auto flac = s.audio ("whole.flac", 5 * 48000);
              juce::MemoryBlock b;
              flac.loadFileAsData (b);
              // Five seconds of FLAC cut to its first 3000 bytes must render what it holds, under
              // one second, with the cut-short note and exit code 0.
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
              // Overwriting 200 bytes in the middle with a pattern is damage, not a cut. It fails
              // with exit code 1 and names the file, unlike the cut file above.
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
              // Two seconds at 48 kHz make 96000 frames of two 24-bit channels, and the header
              // keeps that count after the file is cut.
              sox.start (juce::StringArray{ "sox", "-n", "-r", "48000", "-c", "2", "-b", "24", whole.getFullPathName(), "synth", "2",
                                            "sine", "440" });
              sox.waitForProcessToFinish (30000);
              juce::MemoryBlock b;
              whole.loadFileAsData (b);
              whole.deleteFile();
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
              EXPECT_TRUE (r.err.contains ("input ends after " + juce::String (frames) + " of")) << r.err;
          } },
        { "no data chunk",
          [] (Scratch& s)
          {
              return juce::StringArray{ s.bytes ("in.wav", wav (1, 1, 16, 2, {}, 0, false, false)).getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          1, "no 'data' chunk" },
        { "the format after the data",
          [] (Scratch& s)
          {
              // With the format chunk placed after the data, the message required is the same one
              // as for a file with no data chunk at all.
              return juce::StringArray{ s.bytes ("in.wav", wav (1, 1, 16, 2, tone (100, 2, false, false), 200, true)).getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          1, "no 'data' chunk" },
        { "OUT's extension picks the format",
          [] (Scratch& s) {
              // The output's .wav extension decides the format even when the input is FLAC.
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
              return juce::StringArray{ s.audio ("in.flac").getFullPathName(), s.at ("out.snd").getFullPathName() };
          },
          0,
          "writing FLAC like the input",
          { "out.snd" },
          [] (Scratch& s, const Result&)
          {
              juce::MemoryBlock b;
              s.at ("out.snd").loadFileAsData (b);
              // The output must start with the FLAC stream marker "fLaC", so the input's format
              // was kept.
              EXPECT_EQ (b.toString().substring (0, 4), "fLaC");
          } },

        // Messages and exit codes.
        { "an unreadable input (not meaningful as root)",
          [root] (Scratch& s)
          {
              const auto in = s.audio ("in.wav");
              // chmod 0 takes away the right to read, but root reads anyway, so as root the row
              // uses a missing file and expects "cannot find".
              if (! root)
                  ::chmod (in.getFullPathName().toRawUTF8(), 0);
              return juce::StringArray{ root ? s.at ("missing.wav").getFullPathName() : in.getFullPathName(),
                                        s.at ("out.wav").getFullPathName() };
          },
          1, root ? "cannot find" : "permission denied" },
        { "a folder as IN",
          [] (Scratch& s)
          {
              s.at ("stems").createDirectory();
              return juce::StringArray{ s.at ("stems").getFullPathName(), s.at ("out.wav").getFullPathName() };
          },
          1, "is a folder" },
        { "64-bit float WAV renders, as 32-bit float",
          [] (Scratch& s)
          {
              // 32000 bytes are 4000 frames of 8 bytes. The comparison uses the same 4000 frames
              // at 4 bytes each, which is 16000 bytes.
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
              // 8000 bytes are 4000 frames of 2 bytes. The input's 12 bits must come out as 16,
              // rendering like the same tone at 16 bits.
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
              // "-x" stands where OUT would go, and it must be refused as an option, not taken as
              // a file name.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), "-x" };
          },
          2, "unknown option -x" },
        { "--block 4294967297 does not wrap round",
          [] (Scratch& s) {
              // 4294967297 is 2^32 + 1, which a 32-bit unsigned conversion would wrap to the valid
              // size 1. The message gives the allowed range of 1 to 65536.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--block", "4294967297" };
          },
          2, "--block takes a whole number from 1 to 65536" },
        // The modes do not mix, and an option's value is never another option.
        { "IN OUT with --plot",
          [] (Scratch& s)
          {
              // Rendering IN to OUT and --plot are different modes, so giving both is wrong usage.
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
              // The path after --list counts as a file argument, and the message required is about
              // mixing modes, not the missing file.
              return juce::StringArray{ "--list", s.at ("missing.wav").getFullPathName() };
          },
          2, "files excludes --list" },
        { "--plot takes no option as its file",
          [] (Scratch&) {
              // A value that looks like an option is refused by name, not used as the plot's file.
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
              // An empty string is no program name, and it is refused as wrong usage.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--program", "" };
          },
          2, "--program needs" },
        { "a --set value beyond the range is held at its end",
          [] (Scratch& s) {
              // An out-of-range value still renders: it is held at the nearer end of its range,
              // with a note giving the range and the value used.
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--set", "Gain=100 dB" };
          },
          0,
          "Gain=100 dB is beyond 18.00 dB to 78.00 dB; using 78.00 dB",
          { "out.wav" } },
        { "a --set naming no parameter is wrong usage",
          [] (Scratch& s) {
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("out.wav").getFullPathName(), "--set", "Volume=3" };
          },
          2, "no parameter \"Volume\"" },
        { "a missing output folder",
          [] (Scratch& s) {
              return juce::StringArray{ s.audio ("in.wav").getFullPathName(), s.at ("no/such/out.wav").getFullPathName() };
          },
          1, "no folder" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row gets an empty folder of its own, so no file from an earlier row can affect it.
        folder.deleteRecursively();
        folder.createDirectory();
        auto arguments = c.setUp (*this);
        // Taken after setUp, so only what the program does counts as a change.
        const auto before = snapshot();

        const auto result = clitest::run (arguments, folder);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.all();
        EXPECT_TRUE (result.err.contains (c.says)) << result.all();
        // Every failure message must begin with the program's name and a colon.
        if (c.exitCode != 0)
        {
            EXPECT_TRUE (result.err.contains ("corvel-render: ")) << result.err;
        }

        const auto after = snapshot();
        for (const auto& [name, entry] : before)
        {
            if (! c.writes.contains (name))
            {
                // A file that vanished is compared as "gone", so its old entry makes the
                // expectation fail with its name.
                EXPECT_EQ (after.count (name) == 1 ? after.at (name) : "gone", entry) << name << " was touched";
            }
        }
        // Any file that was not there before must be one the row names in writes.
        for (const auto& [name, entry] : after)
            EXPECT_TRUE (before.count (name) == 1 || c.writes.contains (name)) << name << " appeared";
        EXPECT_EQ (temporaries(), 0) << "a temporary file stayed";
        if (c.check)
            c.check (*this, result);
    }
}

// A signal mid-render leaves no partial file and no change to an existing
// OUT, and the exit code tells which signal it was.
TEST_F (Scratch, SignalsRemoveTheUnfinishedOutput)
{
    // 30 seconds at 48 kHz, 1440000 frames: at one frame a block the render runs long enough to be
    // interrupted.
    const auto in = audio ("long.wav", 30 * 48000);
    at ("out.wav").replaceWithText ("the old result");

    // Each expected code is 128 plus the signal's Linux number, for example SIGINT 2 gives 130 and
    // SIGVTALRM 26 gives 154.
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
        // Polls every 10 ms, for up to 30 seconds, until a temporary file appears, which shows
        // that writing has begun. It then waits another 100 ms, so the signal lands in the middle
        // of the render.
        for (int waited = 0; waited < 30000 && ! started; waited += 10)
        {
            started = temporaries() > 0;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ASSERT_TRUE (started) << "the render never began";
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

        render.signal (signal);
        const auto result = render.wait();
        EXPECT_EQ (result.exitCode, code);
        EXPECT_EQ (temporaries(), 0);
        // The existing OUT keeps its old text, so nothing replaced it before the render finished.
        EXPECT_EQ (at ("out.wav").loadFileAsString(), "the old result");
    }
}

// Two renders to one OUT that is not there yet: both pass the check at the
// start, so only the final move can tell. Exactly one succeeds; the other
// fails with "exists" and leaves nothing behind. The same for two batches
// into one FOLDER.
TEST_F (Scratch, ARaceForOneOutputHasOneWinner)
{
    const auto a = audio ("a.wav", 5 * 48000), b = audio ("b.wav", 5 * 48000);
    ASSERT_TRUE (at ("batchA").createDirectory() && at ("batchB").createDirectory());
    // Both batch folders hold a file named x.wav, so both batches aim at rendered/x.wav.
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
        // Both processes start before either is waited for, so they run at the same time.
        clitest::Run first (c.first, folder), second (c.second, folder);
        const auto one = first.wait(), two = second.wait();
        // A minimum of 0 and a maximum of 1 between two exit codes means exactly one render
        // succeeded and the other failed with 1.
        EXPECT_EQ (std::min (one.exitCode, two.exitCode), 0) << one.all() << two.all();
        EXPECT_EQ (std::max (one.exitCode, two.exitCode), 1) << one.all() << two.all();
        EXPECT_TRUE ((one.exitCode == 1 ? one : two).err.contains ("exists")) << one.all() << two.all();
        EXPECT_TRUE (c.written.existsAsFile());
        // Temporaries left in the rendered folder are counted too, by their .crv- prefix.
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
        // How the child's standard output is set up so that writing to it fails.
        clitest::Output output;
    };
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
        // Starting the run and waiting for it at once: each case is one complete run.
        const auto result = clitest::Run (c.arguments, folder, c.output).wait();
        EXPECT_EQ (result.exitCode, 1) << result.err;
        EXPECT_TRUE (result.err.contains ("cannot write to standard output")) << result.err;
        // The batch folder is also searched for files with the .crv- prefix, so a batch cut off by
        // the closed pipe leaves no partial result.
        EXPECT_EQ (temporaries() + at ("batch").findChildFiles (juce::File::findFiles, false, ".crv-*").size(), 0);
    }
}

// Each format the writer has a row for is written for every extension and
// --format word of its row, and the tone comes back at its level; a lossy
// format takes no bit depth.
TEST_F (Scratch, WritesEveryFormatItNames)
{
    const auto in = at ("in.wav");
    // Half a second of 32-bit float WAV at 48 kHz, 24000 frames, is the input for every format.
    ASSERT_TRUE (clitest::writeTone (in, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 24000));

    double reference = 0.0;
    int written = 0;
    for (const auto& f : render::outputFormats())
    {
        // A 32-bit float input keeps floats where the format has them.
        const bool floats = ! f.lossy() && render::writableBits (f, 32) == 32;
        const int expected = f.container | (f.lossy() ? f.codec : floats ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
        // No level change is allowed for floats, 0.01 dB for 24-bit PCM and 1 dB for a lossy
        // codec.
        const double toleranceDb = f.lossy() ? 1.0 : floats ? 0.0 : 0.01;

        std::vector<juce::StringArray> asks;
        for (const auto* e : f.extensions)
            asks.push_back ({ "out" + juce::String (++written) + e });
        // The .bin extension names no format, so --format alone decides; aliases are given in
        // upper case, so their case must not matter.
        asks.push_back ({ "out" + juce::String (++written) + ".bin", "--format", f.key });
        for (const auto* alias : f.aliases)
            asks.push_back ({ "out" + juce::String (++written) + ".bin", "--format", juce::String (alias).toUpperCase() });

        for (auto ask : asks)
        {
            SCOPED_TRACE (ask.joinIntoString (" "));
            const auto out = at (ask[0]);
            ask.set (0, out.getFullPathName());
            // The output name is turned into a full path, and IN is put in front of it.
            ask.insert (0, in.getFullPathName());
            const auto result = clitest::run (ask, folder);
            ASSERT_EQ (result.exitCode, 0) << result.all();
            const auto sound = clitest::readSound (out);
            EXPECT_EQ (sound.format, expected);
            // Lossless output keeps exactly 24000 frames; lossy codecs may be up to 2000 frames
            // off.
            EXPECT_NEAR ((double) sound.frames(), 24000.0, f.lossy() ? 2000.0 : 0.0) << "lossy codecs may pad";
            // The first file written sets the reference level, so it compares at 0 dB with itself
            // and every later file is measured against it.
            if (reference == 0.0)
                reference = sound.rms();
            EXPECT_NEAR (20.0 * std::log10 (sound.rms() / reference), 0.0, toleranceDb + 1e-9);
        }
    }

    // Asking for a bit depth from a lossy format fails with exit code 1, and no output file is
    // left.
    const auto refused = clitest::run ({ in.getFullPathName(), at ("x.ogg").getFullPathName(), "--bits", "24" }, folder);
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.err.contains ("Ogg Vorbis takes no bit depth")) << refused.err;
    EXPECT_FALSE (at ("x.ogg").exists());
}
