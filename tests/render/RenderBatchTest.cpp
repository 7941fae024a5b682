// corvel-render on many files: folders, bad files among good ones, names
// that clash, any number of jobs giving the same bits, and a progress bar
// only where someone watches.

#include "render/Cli.h"
#include "render/Fixtures.h"
#include "render/ReadBack.h"

#include <gtest/gtest.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <pty.h>

namespace
{
    // Each case gets its own temporary folder, and paths are relative to it.
    struct Batch : ::testing::Test
    {
        juce::File folder{ juce::File::createTempFile ("render-batch") };

        void SetUp() override { folder.createDirectory(); }
        void TearDown() override { folder.deleteRecursively(); }

        juce::File at (const juce::String& path) const { return folder.getChildFile (path); }

        /** A different tone for each file, so outputs cannot be confused. */
        juce::File audio (const juce::String& path, int frames = 9600)
        {
            const auto file = at (path);
            // Parent folders are made first so paths such as "stems/more/hat.wav" can be written
            // directly.
            file.getParentDirectory().createDirectory();
            juce::AudioBuffer<float> b (2, frames);
            // The rate is 0.01 + 0.001 × (hash & 63), one of 64 values from 0.01 to 0.073 radians
            // per sample, chosen by the path.
            const double f = 0.01 + 0.001 * (double) (path.hashCode() & 63);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < frames; ++i)
                    b.setSample (ch, i, 0.3f * (float) std::sin (f * i));
            // The extension picks FLAC, AIFF or WAV; the audio is always 24-bit at 48 kHz.
            return clitest::writeAudio (file, b, 48000.0, 24);
        }

        juce::StringArray filesIn (const juce::String& sub) const
        {
            juce::StringArray names;
            for (const auto& f : at (sub).findChildFiles (juce::File::findFiles, false, "*"))
                names.add (f.getFileName());
            // sort(false) is case-sensitive, so the listing's order does not depend on directory
            // order. A missing folder yields an empty list.
            names.sort (false);
            return names;
        }

        juce::MemoryBlock bytesOf (const juce::String& path) const
        {
            juce::MemoryBlock b;
            at (path).loadFileAsData (b);
            return b;
        }
    };
    /** corvel-render under a pseudo-terminal of the given width, as a shell
        runs it: its exit code and everything it drew.
    */
    std::pair<int, juce::String> runOnTerminal (const juce::StringArray& arguments, int columns = 80)
    {
        int terminal = -1;
        winsize size{};
        size.ws_col = (unsigned short) columns;
        size.ws_row = 24;
        // forkpty makes the pseudo-terminal the child's standard input, output and error, with
        // this window size, so the program sees a terminal of the given width.
        const pid_t pid = forkpty (&terminal, nullptr, nullptr, &size);
        if (pid < 0)
            return { -1, {} };
        if (pid == 0)
        {
            // The command line is built in the child after the fork. If execv returns, _exit (127)
            // ends the child without running the parent's exit handlers.
            clitest::CommandLine command (arguments);
            ::execv (command.argv[0], command.argv.data());
            ::_exit (127);
        }

        juce::String seen;
        char chunk[4096];
        // Everything is read before waitpid, so the child never blocks on a full terminal buffer.
        // On Linux, reading the master fails once the child's side closes, which ends the loop.
        for (ssize_t n; (n = ::read (terminal, chunk, sizeof (chunk))) > 0;)
            seen += juce::String::fromUTF8 (chunk, (int) n);
        int status = 0;
        ::waitpid (pid, &status, 0);
        ::close (terminal);
        // A child that a signal ended reports -1 here, unlike Result's 128 + signal.
        return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, seen };
    }
} // namespace

TEST_F (Batch, RendersFilesAndFoldersAndReportsEveryFailure)
{
    // exitCode is the expected status; says must appear somewhere in standard output or error;
    // check runs extra assertions after the render.
    struct Case
    {
        const char* name;
        std::function<juce::StringArray (Batch&)> setUp;
        int exitCode;
        const char* says;
        juce::StringArray outputs; // in out/, afterwards
        std::function<void (Batch&)> check = {};
    };
    const std::vector<Case> cases = {
        { "several files",
          [] (Batch& b)
          {
              // Three formats in one run; each output keeps its input's name and extension in
              // out/.
              return juce::StringArray{ b.audio ("a.wav").getFullPathName(), b.audio ("b.flac").getFullPathName(),
                                        b.audio ("c.aif").getFullPathName(), "-o", b.at ("out").getFullPathName() };
          },
          0,
          "3 rendered, 0 failed",
          { "a.wav", "b.flac", "c.aif" } },
        { "a folder: its audio files, not its sub-folders",
          [] (Batch& b)
          {
              // Only kick and snare qualify. hat.wav sits in a sub-folder, and notes.txt is
              // skipped without counting as a failure.
              b.audio ("stems/kick.wav");
              b.audio ("stems/snare.flac");
              b.audio ("stems/more/hat.wav");
              b.at ("stems/notes.txt").replaceWithText ("not audio");
              return juce::StringArray{ b.at ("stems").getFullPathName(), "-o", b.at ("out").getFullPathName() };
          },
          0,
          "2 rendered, 0 failed",
          { "kick.wav", "snare.flac" } },
        { "a folder with --recursive",
          [] (Batch& b)
          {
              b.audio ("stems/kick.wav");
              b.audio ("stems/more/hat.wav");
              // --recursive reaches more/hat.wav, and outputs land flat in out/ by file name.
              return juce::StringArray{ b.at ("stems").getFullPathName(), "-o", b.at ("out").getFullPathName(), "--recursive" };
          },
          0,
          "2 rendered, 0 failed",
          { "hat.wav", "kick.wav" } },
        { "a bad file among good ones",
          [] (Batch& b)
          {
              b.audio ("stems/good1.wav");
              // Text starting "RIFF" but not audio. The bad file makes the exit code 1, while the
              // good files around it are still rendered.
              b.at ("stems/bad.wav").replaceWithText ("RIFF, or not");
              b.audio ("stems/good2.wav");
              return juce::StringArray{ b.at ("stems").getFullPathName(), "-o", b.at ("out").getFullPathName() };
          },
          1,
          "bad.wav: not an audio file",
          { "good1.wav", "good2.wav" } },
        { "two inputs of the same name",
          [] (Batch& b)
          {
              // Both inputs would map to out/a.wav. Exit code 2 means nothing was written, so out/
              // is not even created.
              return juce::StringArray{ b.audio ("x/a.wav").getFullPathName(), b.audio ("y/a.wav").getFullPathName(), "-o",
                                        b.at ("out").getFullPathName() };
          },
          2,
          "two inputs would both be written to",
          {} },
        { "the output folder is the input folder",
          [] (Batch& b)
          {
              b.audio ("stems/kick.wav");
              // Even --overwrite does not let the outputs replace the inputs; the run is refused
              // with exit code 2.
              return juce::StringArray{ b.at ("stems").getFullPathName(), "-o", b.at ("stems").getFullPathName(), "--overwrite" };
          },
          2,
          "never writes over its inputs",
          {} },
        { "an existing output without --overwrite",
          [] (Batch& b)
          {
              b.at ("out").createDirectory();
              // The existing out/a.wav must survive untouched, while b.wav is still rendered and
              // the exit code is 1.
              b.at ("out/a.wav").replaceWithText ("keep me");
              return juce::StringArray{ b.audio ("a.wav").getFullPathName(), b.audio ("b.wav").getFullPathName(), "-o",
                                        b.at ("out").getFullPathName() };
          },
          1,
          "exists; add --overwrite",
          { "a.wav", "b.wav" },
          [] (Batch& b) { EXPECT_EQ (b.at ("out/a.wav").loadFileAsString(), "keep me"); } },
        { "an output folder in a missing folder",
          [] (Batch& b) {
              // The output folder's parent does not exist, so the run fails with exit code 1
              // rather than creating the path.
              return juce::StringArray{ b.audio ("a.wav").getFullPathName(), "-o", b.at ("no/such/out").getFullPathName() };
          },
          1,
          "no folder",
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // SetUp runs once for the whole test, so each case clears and recreates the folder to
        // start empty.
        folder.deleteRecursively();
        folder.createDirectory();
        const auto arguments = c.setUp (*this);
        const auto result = clitest::run (arguments, folder);
        EXPECT_EQ (result.exitCode, c.exitCode) << result.all();
        EXPECT_TRUE (result.all().contains (c.says)) << result.all();
        EXPECT_EQ (filesIn ("out"), c.outputs);
        // Searches every sub-folder for ".crv-" temporaries left behind by a finished or failed
        // render.
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, true, ".crv-*").size(), 0) << "a temporary file stayed";
        if (c.check)
            c.check (*this);
    }
}

// A failed open leaves its reason in one place that every open shares: with
// jobs side by side, each unreadable file must still say why, not "no error".
TEST_F (Batch, EveryUnreadableFileSaysWhyWhateverRunsBesideIt)
{
    // Forty bad files and forty good ones, rendered two at a time.
    for (int i = 0; i < 40; ++i)
    {
        at ("stems/bad" + juce::String (i) + ".wav").getParentDirectory().createDirectory();
        at ("stems/bad" + juce::String (i) + ".wav").replaceWithText ("RIFF, or not");
        audio ("stems/good" + juce::String (i) + ".wav", 2400);
    }
    const auto result = clitest::run ({ at ("stems").getFullPathName(), "-o", at ("out").getFullPathName(), "--jobs", "2" }, folder);
    EXPECT_EQ (result.exitCode, 1);
    // Removing the phrase shortens stderr by 17 characters per occurrence, so exactly 40
    // occurrences shorten it by 680. Any missing, shared or doubled reason breaks this equality.
    EXPECT_EQ (result.err.length() - result.err.replace ("not an audio file", "").length(),
               40 * juce::String ("not an audio file").length())
        << result.err;
    EXPECT_TRUE (result.all().contains ("40 rendered, 40 failed")) << result.all();
}

TEST_F (Batch, AnyNumberOfJobsGivesTheSameBitsAsOneFileAtATime)
{
    juce::StringArray inputs;
    // Five inputs of 24000 frames, half a second each, in all three formats.
    for (const auto* name : { "a.wav", "b.flac", "c.aif", "d.wav", "e.wav" })
        inputs.add (audio (juce::String ("in/") + name, 24000).getFullPathName());

    for (int jobs : { 1, 4 })
    {
        auto arguments = inputs;
        // --program 3 renders with a program other than the default, and each job count writes to
        // its own folder.
        arguments.addArray ({ "-o", at ("jobs" + juce::String (jobs)).getFullPathName(), "--jobs", juce::String (jobs), "--program", "3" });
        const auto result = clitest::run (arguments, folder);
        ASSERT_EQ (result.exitCode, 0) << result.all();
    }

    for (const auto* name : { "a.wav", "b.flac", "c.aif", "d.wav", "e.wav" })
    {
        SCOPED_TRACE (name);
        const auto single = at (juce::String ("single-") + name);
        // The single-file form, input then output path, is run from the current directory, not the
        // scratch folder.
        ASSERT_EQ (
            clitest::run ({ at (juce::String ("in/") + name).getFullPathName(), single.getFullPathName(), "--program", "3" }).exitCode, 0);
        // Byte-for-byte equality: the job count and the batch form must not change a single output
        // bit.
        EXPECT_EQ (bytesOf (juce::String ("jobs1/") + name), bytesOf (juce::String ("jobs4/") + name));
        EXPECT_EQ (bytesOf (juce::String ("jobs1/") + name), bytesOf (single.getFileName()));
    }
}

TEST_F (Batch, QuietPrintsNothingButErrors)
{
    const auto result = clitest::run ({ audio ("a.wav").getFullPathName(), "-o", at ("out").getFullPathName(), "--quiet" }, folder);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.out, "");
    // stderr may hold other text, but no line carrying the program's "corvel-render:" prefix.
    EXPECT_FALSE (result.err.contains ("corvel-render:")) << result.err;
}

// The progress bar is for a person at a terminal; logs stay clean.
TEST_F (Batch, ShowsProgressOnlyOnATerminal)
{
    // Two files of 96000 frames, 2 s each at 48 kHz.
    const auto a = audio ("a.wav", 96000), b = audio ("b.wav", 96000);
    const juce::StringArray arguments{ a.getFullPathName(), b.getFullPathName(), "-o", at ("out").getFullPathName(), "--overwrite" };

    // Here output goes to files, not a terminal, so no "elapsed" progress text may appear.
    const auto logged = clitest::run (arguments, folder);
    ASSERT_EQ (logged.exitCode, 0) << logged.all();
    EXPECT_FALSE (logged.all().contains ("elapsed")) << logged.all();

    // The same under a pseudo-terminal, as a shell runs it.
    const auto [status, seen] = runOnTerminal (arguments);
    EXPECT_EQ (status, 0);
    EXPECT_TRUE (seen.contains ("of 2 files")) << seen;
    EXPECT_TRUE (seen.contains ("elapsed")) << seen;
    EXPECT_TRUE (seen.contains ("left")) << seen;
    EXPECT_TRUE (seen.contains ("2 rendered, 0 failed")) << seen;
}

// Folders reached again through symbolic links are read once, so loops end;
// hidden folders (.git, .AppleDouble) are left alone like hidden files.
TEST_F (Batch, FoldersAreVisitedOnceAndHiddenOnesSkipped)
{
    audio ("tree/a/one.wav");
    audio ("tree/b/two.wav");
    for (const char* link : { "tree/a/toB", "tree/a/toB2" })
        ASSERT_TRUE (at ("tree/b").createSymbolicLink (at (link), false));
    for (const char* link : { "tree/b/toA", "tree/b/toA2" })
        ASSERT_TRUE (at ("tree/a").createSymbolicLink (at (link), false));
    // Audio in hidden folders reuses the same names; rendering it would change both the count and
    // the outputs.
    audio ("tree/.git/one.wav");
    audio ("tree/a/.AppleDouble/two.wav");

    const auto result =
        clitest::Run ({ at ("tree").getFullPathName(), "-o", at ("out").getFullPathName(), "--recursive" }, folder).wait (60000);
    EXPECT_EQ (result.exitCode, 0) << result.all();
    EXPECT_EQ (filesIn ("out"), (juce::StringArray{ "one.wav", "two.wav" }));
    EXPECT_TRUE (result.out.contains ("2 rendered, 0 failed")) << result.out;
}

// A name may hold any byte but "/": control characters are shown escaped,
// so a name cannot recolour the terminal or break a one-line-per-file list.
TEST_F (Batch, ControlCharactersInNamesAreShownEscaped)
{
    // A tab, a newline and an escape sequence inside file names.
    audio ("in/tab\there.wav");
    audio ("in/new\nline.wav");
    audio ("in/esc\x1b[31m.wav");

    // --summary prints one line per file: the name, then a tab.
    const auto result = clitest::run ({ at ("in").getFullPathName(), "-o", at ("out").getFullPathName(), "--summary" }, folder);
    EXPECT_EQ (result.exitCode, 0) << result.all();
    juce::StringArray lines;
    lines.addLines (result.out.trimEnd());
    // The sort is case-sensitive, so the expected order is esc, new, tab.
    lines.sort (false); // as the files finish
    ASSERT_EQ (lines.size(), 3) << result.out;
    // Each control character appears as a visible two-character or \x escape, never as the raw
    // byte.
    EXPECT_TRUE (lines[0].startsWith ("esc\\x1b[31m.wav\t")) << lines[0];
    EXPECT_TRUE (lines[1].startsWith ("new\\nline.wav\t")) << lines[1];
    EXPECT_TRUE (lines[2].startsWith ("tab\\there.wav\t")) << lines[2];
    EXPECT_FALSE (result.all().containsChar ('\x1b'));

    // The missing input's name holds an escape sequence; the error must show it escaped too.
    const auto missing = clitest::run ({ at ("gone\x1b[2J.wav").getFullPathName(), at ("o.wav").getFullPathName() }, folder);
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_TRUE (missing.err.contains ("gone\\x1b[2J.wav")) << missing.err;
}

// On an 80-column terminal each progress line fits one row, so a redraw
// moves up over exactly the rows it drew.
TEST_F (Batch, ProgressFitsTheTerminalsWidth)
{
    const auto a = audio ("a-file-with-a-rather-long-name-indeed.wav", 96000), b = audio ("b.wav", 96000);
    // Wide characters take two columns each: counted as characters, this
    // name would overflow the line.
    const auto wide = audio (juce::String::fromUTF8 ("\xe9\x95\xb7\xe3\x81\x84\xe5\x90\x8d\xe5\x89\x8d\xe3\x81\xae\xe6\xad\x8c")
                                 + juce::String::repeatedString (juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"), 20) + ".wav",
                             96000);
    const juce::StringArray arguments{
        a.getFullPathName(), b.getFullPathName(), wide.getFullPathName(), "-o", at ("out").getFullPathName(), "--block", "16"
    };

    const auto [status, seen] = runOnTerminal (arguments, 80);
    ASSERT_EQ (status, 0);
    ASSERT_TRUE (seen.contains ("elapsed")) << seen;

    // The progress lines (a bar and a percentage; the reports above them
    // stay and may wrap), between line ends and cursor moves.
    int longest = 0, bars = 0;
    // Cursor-up, erase-line, carriage return and newline all become separators, so each drawn
    // piece is its own token.
    for (auto line :
         juce::StringArray::fromTokens (seen.replace ("\x1b[1A", "\n").replace ("\x1b[2K", "\n").replace ("\r", "\n"), "\n", {}))
    {
        // Progress lines are recognised by a closing "] " and a percentage; the reports above them
        // are not measured.
        if (line.contains ("] ") && line.contains ("%"))
        {
            int columns = 0;
            // A line of 70 ASCII characters plus 5 wide ones counts as 80 columns.
            for (auto c : line)
                columns += c >= 0x1100 ? 2 : 1; // the CJK and emoji here are all wide
            longest = std::max (longest, columns);
            ++bars;
        }
    }
    EXPECT_GT (bars, 0) << seen;
    // Strictly under 80, so a bar never fills the last column of the row.
    EXPECT_LT (longest, 80) << seen;
}
