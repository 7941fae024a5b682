// What scripts/package writes, checked as a user meets it: the Debian
// package's contents, its plug-ins loaded from where it puts them, and (only
// under CI, which may change the system) a real install and removal; the
// Windows installer run silently under Wine, the plug-in loaded from where
// it installed it, and an uninstall that leaves nothing behind.

#include <gtest/gtest.h>

#include "HostSession.h"

#include "DesktopTools.h"

#include <set>

namespace
{
    using hosttest::Process;

    // Runs a command with its output sent to the log and returns the exit status that wait gives.
    // The default limit is two minutes.
    int run (const std::vector<std::string>& command, const juce::File& log, const std::vector<std::string>& environment = {},
             int timeoutMs = 120000)
    {
        Process process (command, environment, log.getFullPathName().toStdString());
        return process.wait ({}, timeoutMs);
    }

    // Each test gets a scratch folder of its own for logs and unpacked trees, made before the test
    // and deleted after it.
    class Packages : public ::testing::Test
    {
    protected:
        // createTempFile names a path in the temporary folder; the folder itself is made here.
        void SetUp() override { scratch.createDirectory(); }
        void TearDown() override { scratch.deleteRecursively(); }

        // Runs a command and returns its output as text. The exit status goes to status when that
        // is not null.
        juce::String outputOf (const std::vector<std::string>& command, int* status = nullptr,
                               const std::vector<std::string>& environment = {})
        {
            // A fresh name for each call, so an earlier call's output is never read back.
            const auto log = scratch.getNonexistentChildFile ("output", ".txt");
            const int code = run (command, log, environment);
            if (status != nullptr)
                *status = code;
            return log.loadFileAsString();
        }

        const juce::File scratch{ juce::File::createTempFile ("packages") };
    };

    // Paths as dpkg-deb --contents prints them, with a leading "./".
    const char* const debianFiles[] = {
        "./usr/bin/Corvel",
        "./usr/bin/corvel-render",
        "./usr/lib/lv2/Corvel.lv2/manifest.ttl",
        "./usr/lib/lv2/Corvel.lv2/libCorvel.so",
        "./usr/lib/vst3/Corvel.vst3/Contents/x86_64-linux/Corvel.so",
        "./usr/share/applications/corvel.desktop",
        "./usr/share/icons/hicolor/256x256/apps/corvel.png",
        "./usr/share/Quenmark/Manuals/Corvel.pdf",
        "./usr/share/doc/corvel/copyright",
        "./usr/share/doc/corvel/changelog.gz",
        "./usr/share/doc/corvel/THIRD-PARTY-NOTICES.md",
        "./usr/share/man/man1/Corvel.1.gz",
        "./usr/share/man/man1/corvel-render.1.gz",
    };
} // namespace

TEST_F (Packages, DebianPackageHoldsCorvelAndNamesItsDependencies)
{
    const auto listing = outputOf ({ "dpkg-deb", "--contents", CORVEL_DEB });
    for (const char* file : debianFiles)
        EXPECT_TRUE (listing.contains (juce::String (" ") + file + "\n")) << file;
    // Nothing may be packaged under a home folder or /usr/local.
    EXPECT_FALSE (listing.contains ("./home") || listing.contains ("./usr/local")) << listing;

    // Dependencies computed from the binaries: the C library and X11 at least.
    const auto depends = outputOf ({ "dpkg-deb", "--field", CORVEL_DEB, "Depends" });
    for (const char* library : { "libc6", "libx11-6", "libsndfile1", "libfreetype6" })
        EXPECT_TRUE (depends.contains (library)) << depends;

    int status = 0;
    // With --fail-on error,warning, lintian's exit status fails on warnings too; the report is
    // also searched for "E: " and "W: " tags.
    const auto report = outputOf ({ "lintian", "--fail-on", "error,warning", "--tag-display-limit", "0", CORVEL_DEB }, &status);
    EXPECT_EQ (status, 0) << report;
    EXPECT_FALSE (report.contains ("E: ") || report.contains ("W: ")) << report;
}

TEST_F (Packages, DebianPackagesVst3LoadsFromWhereItInstalls)
{
    const auto unpacked = scratch.getChildFile ("unpacked");
    // The package unpacked into scratch, with no install into the system.
    ASSERT_EQ (run ({ "dpkg-deb", "-x", CORVEL_DEB, unpacked.getFullPathName().toStdString() }, scratch.getChildFile ("x.log")), 0);

    juce::String error;
    auto packaged = hostsession::loadVst3 (unpacked.getChildFile ("usr/lib/vst3/Corvel.vst3").getFullPathName(), error);
    ASSERT_NE (packaged, nullptr) << error;
    auto built = hostsession::loadVst3 (CORVEL_VST3_PATH, error);
    ASSERT_NE (built, nullptr) << error;
    // The plug-in from the package must describe itself exactly as the one from the build does.
    EXPECT_EQ (hostsession::describe (*packaged), hostsession::describe (*built));
}

// A real install and removal changes the system: only under CI, as root.
TEST_F (Packages, DebianPackageInstallsAndRemovesWithoutLeftovers)
{
    if (juce::SystemStats::getEnvironmentVariable ("CI", {}) != "true" || getuid() != 0)
        GTEST_SKIP() << "installs into the system: runs under CI (CI=true) as root only";

    juce::StringArray files;
    // Dropping the leading "." turns "./usr/bin/Corvel" into the installed path "/usr/bin/Corvel".
    for (const char* file : debianFiles)
        files.add (juce::String (file).substring (1));

    ASSERT_EQ (run ({ "dpkg", "-i", CORVEL_DEB }, scratch.getChildFile ("install.log")), 0)
        << scratch.getChildFile ("install.log").loadFileAsString();
    for (const auto& file : files)
        EXPECT_TRUE (juce::File (file).existsAsFile()) << file << " installed";
    // dpkg's list of the package's files is read before removal, while dpkg still knows it.
    const auto owned = outputOf ({ "dpkg", "-L", "corvel" });

    ASSERT_EQ (run ({ "dpkg", "-r", "corvel" }, scratch.getChildFile ("remove.log")), 0)
        << scratch.getChildFile ("remove.log").loadFileAsString();
    juce::StringArray lines;
    lines.addLines (owned);
    // Only lines beginning with "/" are paths. Folders fail existsAsFile, so folders the package
    // shares with others are not counted.
    for (const auto& path : lines)
        if (path.startsWith ("/") && juce::File (path).existsAsFile())
            ADD_FAILURE() << path << " left behind";
    // The package's own folders must be gone as well as their files.
    EXPECT_FALSE (juce::File ("/usr/lib/vst3/Corvel.vst3").exists());
    EXPECT_FALSE (juce::File ("/usr/lib/lv2/Corvel.lv2").exists());
    EXPECT_FALSE (juce::File ("/usr/share/Quenmark").exists());
}

#ifdef CORVEL_WINDOWS_SETUP
namespace
{
    /** Every file under the prefix's folders an installer may touch. */
    std::set<juce::String> filesUnder (const juce::File& driveC)
    {
        std::set<juce::String> files;
        // Paths are kept relative to drive_c so the snapshots before and after can be compared as
        // sets. Symbolic links are not followed.
        for (const char* folder : { "Program Files", "Program Files (x86)", "ProgramData" })
            for (const auto& f :
                 driveC.getChildFile (folder).findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
                files.insert (f.getRelativePathFrom (driveC));
        return files;
    }
} // namespace

TEST_F (Packages, WindowsInstallerInstallsSilentlyAndUninstallsWithoutLeftovers)
{
    const auto prefix = scratch.getChildFile ("prefix");
    const std::vector<std::string> wine = { "WINEPREFIX=" + prefix.getFullPathName().toStdString() };
    const auto driveC = prefix.getChildFile ("drive_c");
    // A first command in the new WINEPREFIX makes Wine create the prefix, so the baseline snapshot
    // includes Wine's own files.
    ASSERT_EQ (run ({ CORVEL_WINE, "cmd", "/c", "exit" }, scratch.getChildFile ("boot.log"), wine), 0);
    const auto before = filesUnder (driveC);

    // /S runs the installer silently. wineserver --wait then blocks until every process in the
    // prefix has ended.
    ASSERT_EQ (run ({ CORVEL_WINE, CORVEL_WINDOWS_SETUP, "/S" }, scratch.getChildFile ("setup.log"), wine), 0);
    ASSERT_EQ (run ({ "wineserver", "--wait" }, scratch.getChildFile ("wait.log"), wine), 0);

    const auto programs = driveC.getChildFile ("Program Files");
    const auto vst3 = programs.getChildFile ("Common Files/VST3/Corvel.vst3/Contents/x86_64-win/Corvel.vst3");
    for (const auto& file :
         { vst3, programs.getChildFile ("Quenmark/Corvel/Corvel.exe"), programs.getChildFile ("Quenmark/Corvel/LICENSE.txt"),
           programs.getChildFile ("Quenmark/Corvel/THIRD-PARTY-NOTICES.txt"), programs.getChildFile ("Quenmark/Corvel/Uninstall.exe"),
           driveC.getChildFile ("ProgramData/Microsoft/Windows/Start Menu/Programs/Corvel.lnk") })
        EXPECT_TRUE (file.existsAsFile()) << file.getRelativePathFrom (driveC);

    // The plug-in from the installed folder, and the manual where the
    // settings menu looks: the applications folder Windows names.
    const auto out = scratch.getChildFile ("describe.txt"), folders = scratch.getChildFile ("folders.txt");
    // The output path is given as Wine's Z: drive with backslashes, so /tmp/x/describe.txt becomes
    // Z:\tmp\x\describe.txt.
    ASSERT_EQ (run ({ CORVEL_WINE, CORVEL_WINDOWS_HOST, "describe",
                      "C:\\Program Files\\Common Files\\VST3\\Corvel.vst3\\Contents\\x86_64-win\\Corvel.vst3",
                      "Z:" + out.getFullPathName().replaceCharacter ('/', '\\').toStdString() },
                    scratch.getChildFile ("host.log"), wine),
               0)
        << scratch.getChildFile ("host.log").loadFileAsString();
    EXPECT_TRUE (out.loadFileAsString().startsWith ("name: Corvel\n")) << out.loadFileAsString();
    ASSERT_EQ (run ({ CORVEL_WINE, CORVEL_WINDOWS_HOST, "applications-folder", "-",
                      "Z:" + folders.getFullPathName().replaceCharacter ('/', '\\').toStdString() },
                    scratch.getChildFile ("folders.log"), wine),
               0);
    // Compared exactly, so the written folder name has no trailing newline or separator.
    EXPECT_EQ (folders.loadFileAsString(), "C:\\Program Files");
    EXPECT_TRUE (programs.getChildFile ("Quenmark/Manuals/Corvel.pdf").existsAsFile());

    const auto registered =
        outputOf ({ CORVEL_WINE, "reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvel" }, nullptr, wine);
    EXPECT_TRUE (registered.contains ("Uninstall.exe")) << registered;

    // The uninstaller copies itself away and returns: wait for the prefix.
    ASSERT_EQ (
        run ({ CORVEL_WINE, "C:\\Program Files\\Quenmark\\Corvel\\Uninstall.exe", "/S" }, scratch.getChildFile ("uninstall.log"), wine), 0);
    // The uninstaller returns before its copy has finished, so the prefix is waited on before the
    // snapshot.
    ASSERT_EQ (run ({ "wineserver", "--wait" }, scratch.getChildFile ("wait.log"), wine), 0);

    const auto after = filesUnder (driveC);
    // Any file that is new since before the install counts as left behind.
    for (const auto& file : after)
        if (before.count (file) == 0)
            ADD_FAILURE() << file << " left behind";
    // Any file from before the install that has gone is one the uninstaller removed without having
    // written it.
    for (const auto& file : before)
        if (after.count (file) == 0)
            ADD_FAILURE() << file << " removed, which the installer did not write";
    // Its own folders go; the VST3 folder stays for every other plug-in.
    EXPECT_FALSE (programs.getChildFile ("Quenmark").exists());
    EXPECT_FALSE (programs.getChildFile ("Common Files/VST3/Corvel.vst3").exists());

    int status = 0;
    outputOf ({ CORVEL_WINE, "reg", "query", "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Corvel" }, &status, wine);
    // reg query exits with a nonzero status when the key no longer exists.
    EXPECT_NE (status, 0) << "the uninstall entry is gone";
}
#endif
