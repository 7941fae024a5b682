// Names and paths as the system has them, writes that fail, and what a user
// types: any bytes a Linux name can hold, paths the system resolves (not
// text), every failed write reported with nothing left behind.

#include "render/Cli.h"
#include "render/Sndfile.h"

#include <gtest/gtest.h>

#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    struct Names : ::testing::Test
    {
        std::string folder = juce::File::createTempFile ("render-names").getFullPathName().toStdString();

        void SetUp() override { ::mkdir (folder.c_str(), 0755); }
        void TearDown() override { std::system (("rm -rf '" + folder + "'").c_str()); }

        /** A path in the scratch folder, as bytes. */
        std::string at (const std::string& name) const { return folder + "/" + name; }

        bool exists (const std::string& path) const
        {
            struct stat s;
            return ::lstat (path.c_str(), &s) == 0;
        }

        /** A short stereo tone under any name (bytes). */
        void tone (const std::string& path, int frames = 4800) const
        {
            const auto seed = juce::File (juce::String (folder)).getChildFile ("seed.wav");
            ASSERT_TRUE (clitest::writeTone (seed, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, frames));
            ASSERT_EQ (::rename (seed.getFullPathName().toRawUTF8(), path.c_str()), 0) << path;
        }

        int temporaries (const std::string& in) const
        {
            int n = 0;
            if (auto* d = ::opendir (in.c_str()))
            {
                while (auto* e = ::readdir (d))
                    n += std::string (e->d_name).rfind (".crv-", 0) == 0 ? 1 : 0;
                ::closedir (d);
            }
            return n;
        }

        /** corvel-render's words as bytes, as a shell passes them. */
        clitest::Result run (const std::vector<std::string>& words, const std::string& shellBefore = {}) const
        {
            std::string command = "cd '" + folder + "' && " + shellBefore + " exec '" + CORVEL_RENDER_PATH + "'";
            for (const auto& w : words)
                command += " '" + w + "'";
            return runShell (command);
        }

        clitest::Result runShell (const std::string& command) const
        {
            const auto out = at (".stdout"), err = at (".stderr");
            clitest::Result r;
            r.exitCode = WEXITSTATUS (std::system ((command + " >" + out + " 2>" + err).c_str()));
            r.out = juce::File (juce::String (out)).loadFileAsString();
            r.err = juce::File (juce::String (err)).loadFileAsString();
            return r;
        }
    };
} // namespace

// UTF-8 names, a folder with an umlaut, a name that is not UTF-8 at all, and
// wide characters: each rendered under its own bytes, and shown as it is (or
// with its stray bytes as \xNN).
TEST_F (Names, AnyNameRendersUnderItsOwnBytes)
{
    ::mkdir (at ("in").c_str(), 0755);
    ::mkdir (at ("in/Ges\xc3\xa4nge").c_str(), 0755);
    const std::vector<std::string> names = { "caf\xc3\xa9.wav", "Ges\xc3\xa4nge/lied.wav", "\xff\xfe-latin1-\xe9.wav",
                                             "\xe6\xad\x8c\xe5\xa3\xb0-\xf0\x9f\x8e\xb5.wav" };
    for (const auto& n : names)
        tone (at ("in/" + n));

    const auto result = run ({ "in", "-o", "out", "--recursive", "--summary" });
    EXPECT_EQ (result.exitCode, 0) << result.all();
    for (const auto& n : names)
    {
        const auto leaf = n.substr (n.find ('/') == std::string::npos ? 0 : n.find ('/') + 1);
        EXPECT_TRUE (exists (at ("out/" + leaf))) << juce::String::fromUTF8 (leaf.c_str()) << "\n" << result.all();
    }
    EXPECT_TRUE (result.out.contains (juce::String::fromUTF8 ("caf\xc3\xa9.wav\t"))) << result.out;
    EXPECT_TRUE (result.out.contains ("\\xff\\xfe-latin1-\\xe9.wav\t")) << result.out;
    EXPECT_TRUE (result.out.contains (juce::String::fromUTF8 ("\xe6\xad\x8c\xe5\xa3\xb0-\xf0\x9f\x8e\xb5.wav"))) << result.out;

    // One file, and an error naming a file that is not UTF-8.
    EXPECT_EQ (run ({ "in/caf\xc3\xa9.wav", "caf\xc3\xa9-out.wav" }).exitCode, 0);
    EXPECT_TRUE (exists (at ("caf\xc3\xa9-out.wav")));
    const auto missing = run ({ "gone-\xff.wav", "x.wav" });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_TRUE (missing.err.contains ("cannot find gone-\\xff.wav")) << missing.err;
}

// Paths go to the system as they are: it resolves links and "..", "~" is
// a name like any other, a name ending in "/" is a folder, and nothing is
// too long for it that it can reach a folder at a time.
TEST_F (Names, PathsAreResolvedByTheSystem)
{
    tone (at ("in.wav"));
    ::mkdir (at ("real").c_str(), 0755);
    ::mkdir (at ("real/deeper").c_str(), 0755);
    ASSERT_EQ (::symlink ("real/deeper", at ("lnk").c_str()), 0);
    ::mkdir (at ("~").c_str(), 0755);

    struct Case
    {
        const char* name;
        std::vector<std::string> words;
        const char* written; // relative to the scratch folder
    };
    const Case cases[] = {
        { "lnk/.. is the folder above the one lnk names", { "in.wav", "lnk/../up.wav" }, "real/up.wav" },
        { "a quoted ~ is a folder named ~", { "in.wav", "~/tilde.wav" }, "~/tilde.wav" },
        { "OUT ending in / is a folder, made if missing", { "in.wav", "newdir/" }, "newdir/in.wav" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = run (c.words);
        EXPECT_EQ (result.exitCode, 0) << result.all();
        EXPECT_TRUE (exists (at (c.written))) << result.all();
    }
    EXPECT_FALSE (exists (at ("up.wav"))) << "resolved as text";

    // A path longer than one system call takes (4096 bytes), made and
    // checked a folder at a time.
    const std::string part (200, 'd');
    std::string deep = folder;
    int dir = ::open (folder.c_str(), O_RDONLY | O_DIRECTORY);
    while (deep.size() < PATH_MAX + 200)
    {
        ::mkdirat (dir, part.c_str(), 0755);
        const int next = ::openat (dir, part.c_str(), O_RDONLY | O_DIRECTORY);
        ::close (dir);
        dir = next;
        ASSERT_GE (dir, 0);
        deep += "/" + part;
    }
    const auto result = run ({ at ("in.wav"), deep + "/long.wav" });
    EXPECT_EQ (result.exitCode, 0) << result.all().substring (0, 400);
    struct stat written;
    EXPECT_EQ (::fstatat (dir, "long.wav", &written, 0), 0) << "long.wav was not written";
    EXPECT_GT (written.st_size, 1000);
    ::close (dir);

    // With the working folder deleted, a relative name is nowhere, not "/".
    const std::string stray = "corvel-render-names-test-" + std::to_string (::getpid()) + ".wav";
    const auto gone = runShell ("mkdir '" + at ("gone") + "' && cd '" + at ("gone") + "' && rmdir '" + at ("gone") + "' && exec '"
                                + CORVEL_RENDER_PATH + "' '" + at ("in.wav") + "' '" + stray + "'");
    EXPECT_EQ (gone.exitCode, 1) << gone.all();
    EXPECT_FALSE (exists ("/" + stray)) << "written under /";
    ::unlink (("/" + stray).c_str());
}

// A file-size limit (ulimit -f) fails every format's write: exit 1, a plain
// reason, no OUT, no temporary file.
TEST_F (Names, EveryFailedWriteLeavesNothing)
{
    ASSERT_EQ (runShell ("cd '" + folder + "' && sox -n -r 48000 -c 2 -b 24 in.wav synth 10 whitenoise vol 0.5").exitCode, 0);
    for (const char* out : { "out.wav", "out.aif", "out.flac", "out.w64", "out.caf", "out.ogg", "out.opus", "out.mp3" })
    {
        SCOPED_TRACE (out);
        // dash counts the limit in 512-byte blocks: 32 kB.
        const auto result = run ({ "in.wav", out }, "ulimit -f 64 &&");
        EXPECT_EQ (result.exitCode, 1) << result.all();
        EXPECT_TRUE (result.err.contains ("cannot write")) << result.err;
        EXPECT_TRUE (result.err.contains ("file-size limit")) << result.err;
        EXPECT_FALSE (exists (at (out)));
        EXPECT_EQ (temporaries (folder), 0);
    }
}

// Replacing is asked for, and keeps what the user set on the file.
TEST_F (Names, NothingIsReplacedUnaskedAndReplacedFilesKeepTheirPermissions)
{
    tone (at ("in.wav"));
    juce::File (juce::String (at ("vocal.wav"))).replaceWithText ("mine");
    const auto refused = run ({ "--make-demo", "vocal.wav" });
    EXPECT_EQ (refused.exitCode, 1) << refused.all();
    EXPECT_TRUE (refused.err.contains ("exists; add --overwrite")) << refused.err;
    EXPECT_EQ (juce::File (juce::String (at ("vocal.wav"))).loadFileAsString(), "mine");

    for (const auto& words :
         { std::vector<std::string>{ "--make-demo", "vocal.wav", "-y" }, std::vector<std::string>{ "in.wav", "vocal.wav", "-y" } })
    {
        SCOPED_TRACE (words[0]);
        ::chmod (at ("vocal.wav").c_str(), 0600);
        const auto result = run (words);
        EXPECT_EQ (result.exitCode, 0) << result.all();
        struct stat s;
        ASSERT_EQ (::stat (at ("vocal.wav").c_str(), &s), 0);
        EXPECT_EQ (s.st_mode & 07777, 0600u);
        EXPECT_GT (s.st_size, 1000);
    }
}

// A batch that writes nothing leaves no folder it made; one that writes
// something keeps it.
TEST_F (Names, AFailedBatchLeavesNoFolder)
{
    juce::File (juce::String (at ("bad.wav"))).replaceWithText ("RIFF, or not");
    const auto failed = run ({ "bad.wav", "-o", "made" });
    EXPECT_EQ (failed.exitCode, 1) << failed.all();
    EXPECT_FALSE (exists (at ("made")));

    tone (at ("good.wav"));
    const auto mixed = run ({ "bad.wav", "good.wav", "-o", "made" });
    EXPECT_EQ (mixed.exitCode, 1) << mixed.all();
    EXPECT_TRUE (exists (at ("made/good.wav")));
}

// Integer samples cannot hold more than full scale: the report says how many
// were clipped, and the peak is what the file holds.
TEST_F (Names, ClippingInAnIntegerOutputIsReported)
{
    tone (at ("in.wav"), 48000);
    const auto hot = run ({ "in.wav", "out.wav", "--bits", "16", "--set", "Gain=78 dB" });
    EXPECT_EQ (hot.exitCode, 0) << hot.all();
    EXPECT_TRUE (hot.err.contains ("samples clipped at full scale")) << hot.err;
    EXPECT_TRUE (hot.out.contains ("out.wav: wav 16-bit, peak 0.0 dBFS")) << hot.out;

    const auto floating = run ({ "in.wav", "float.wav", "--bits", "32", "--set", "Gain=78 dB" });
    EXPECT_EQ (floating.exitCode, 0);
    EXPECT_FALSE (floating.all().contains ("clipped")) << "float holds it all";
}
