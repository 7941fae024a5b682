// Runs the built LV2 bundle in a real external host: jalv with its GTK
// interface, on a JACK server of the test's own with a dummy back end.

#include <gtest/gtest.h>

#include "DesktopTools.h"
#include "ScopedHome.h"

namespace
{
    using hosttest::Process;

    /** A JACK server and a home folder of the test's own, and jalv run in them. */
    class Jalv : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! desktop.isOpen())
                GTEST_SKIP() << "needs an X server";

            jack = std::make_unique<Process> (
                std::vector<std::string>{ "jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256" });
            ASSERT_TRUE (jack->started()) << "jackd";

            // A slow machine takes a while to bring the server up: ask it.
            const bool up = hosttest::waitUntil (
                [this]
                {
                    Process probe ({ "jack_lsp", "-s", server }, { "JACK_NO_START_SERVER=1" });
                    return jack->running() && probe.wait ({}, 5000) == 0;
                },
                20000);
            ASSERT_TRUE (up) << "jackd did not come up";
        }

        void TearDown() override
        {
            if (jalv != nullptr)
                EXPECT_EQ (jalv->stop (SIGTERM), 0) << "jalv exits cleanly";
            if (jack != nullptr)
                EXPECT_GE (jack->stop (SIGTERM), 0) << "jackd stops when asked";
        }

        void startJalv()
        {
            if (jalv != nullptr)
                EXPECT_EQ (jalv->stop (SIGTERM), 0) << "jalv exits cleanly";
            jalv = std::make_unique<Process> (std::vector<std::string>{ "jalv.gtk3", CORVEL_LV2_URI },
                                              std::vector<std::string>{ "JACK_DEFAULT_SERVER=" + server, "LV2_PATH=" + lv2Path,
                                                                        "HOME=" + home.root.getFullPathName().toStdString() });
            ASSERT_TRUE (jalv->started()) << "jalv.gtk3";
        }

        /** jalv's window and the plug-in's window inside it. */
        struct Windows
        {
            hosttest::Window host, plugin;
        };

        Windows windows() const
        {
            Windows w;
            for (const auto& top : desktop.named ("Corvel"))
            {
                // The plug-in's own window is the innermost one in jalv's.
                w.host = top;
                for (auto inner = desktop.largestChild (top.id); inner.id != 0; inner = desktop.largestChild (inner.id))
                    w.plugin = inner;
            }
            return w;
        }

        /** The plug-in window has the size, and jalv's window holds it with
            nothing cut off and no margin (jalv's menu bar sits above it).
        */
        ::testing::AssertionResult showsAt (int width, int height) const
        {
            const auto w = windows();
            const auto& p = w.plugin;
            const auto& h = w.host;
            if (p.width == width && p.height == height && p.x == h.x && p.x + p.width == h.x + h.width && p.y + p.height == h.y + h.height)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "plug-in window " << p.width << " x " << p.height << " at " << p.x << ", " << p.y
                                                 << "; jalv's window " << h.width << " x " << h.height << " at " << h.x << ", " << h.y;
        }

        bool waitForSize (int width, int height) const
        {
            return hosttest::waitUntil ([&] { return showsAt (width, height); }, 30000);
        }

        hosttest::Desktop desktop;
        const std::string server = "corvel-test-" + std::to_string (getpid());
        std::string lv2Path = CORVEL_LV2_FOLDER;
        ScopedHome home;
        std::unique_ptr<Process> jack, jalv;
    };
} // namespace

TEST_F (Jalv, RunsTheLv2WithItsWindowAndExitsCleanly)
{
    startJalv();
    EXPECT_TRUE (waitForSize (800, 198)) << showsAt (800, 198).message();
    EXPECT_TRUE (jalv->running());
}

#ifdef CORVEL_DEB
// The bundle as the Debian package installs it, unpacked into a folder.
TEST_F (Jalv, RunsTheLv2FromTheDebianPackage)
{
    const auto unpacked = home.root.getChildFile ("unpacked");
    ASSERT_EQ (Process ({ "dpkg-deb", "-x", CORVEL_DEB, unpacked.getFullPathName().toStdString() }).wait ({}, 60000), 0);
    lv2Path = unpacked.getChildFile ("usr/lib/lv2").getFullPathName().toStdString();
    ASSERT_TRUE (unpacked.getChildFile ("usr/lib/lv2/Corvel.lv2/manifest.ttl").existsAsFile());

    startJalv();
    EXPECT_TRUE (waitForSize (800, 198)) << showsAt (800, 198).message();
    EXPECT_TRUE (jalv->running());
}
#endif

// The window jalv makes takes the GUI size from the settings file, and
// follows a size chosen in the plug-in's own menu, growing and shrinking.
TEST_F (Jalv, WindowFollowsTheGuiSize)
{
    home.writeGuiSize ("xs");
    startJalv();
    ASSERT_TRUE (waitForSize (640, 158)) << "opened at XS: " << showsAt (640, 158).message();

    ASSERT_EQ (hosttest::chooseGuiSize (
                   desktop, [&] { return windows().plugin; }, 0.8, 5),
               "")
        << "XL from the menu";
    EXPECT_TRUE (waitForSize (1200, 297)) << "XS, then XL: " << showsAt (1200, 297).message();

    ASSERT_EQ (hosttest::chooseGuiSize (
                   desktop, [&] { return windows().plugin; }, 1.5, 3),
               "")
        << "M from the menu";
    EXPECT_TRUE (waitForSize (800, 198)) << "XL, then M: " << showsAt (800, 198).message();

    home.writeGuiSize ("xxl");
    startJalv();
    EXPECT_TRUE (waitForSize (1600, 396)) << "opened at XXL: " << showsAt (1600, 396).message();
}

// In jalv's window the panel takes the pointer and the keyboard as anywhere:
// a knob's value shows under the pointer; Tab reaches Gain, End turns it up.
TEST_F (Jalv, PanelTakesThePointerAndTheKeyboard)
{
    startJalv();
    ASSERT_TRUE (waitForSize (800, 198)) << showsAt (800, 198).message();
    const auto window = windows().plugin;
    auto settle = [] (int ms) { hosttest::waitUntil ([] { return false; }, ms); };

    // The readout's place under Gain; the knob's upper half, clear of it.
    const juce::Rectangle<int> readoutArea (150, 128, 104, 30), gainKnob (128, 11, 148, 100);
    const auto before = desktop.pixels (window.id, readoutArea);
    hosttest::moveMouse (window.x + 202, window.y + 85);
    settle (400);
    EXPECT_NE (desktop.pixels (window.id, readoutArea), before) << "the readout shows under the pointer";

    ASSERT_TRUE (hosttest::clickAt (window.x + 40, window.y + 150));
    settle (1500); // until the readout has gone
    ASSERT_TRUE (hosttest::pressKeys ({ "Tab" }));
    settle (300);
    const auto knobBefore = desktop.pixels (window.id, gainKnob); // with its focus mark
    ASSERT_TRUE (hosttest::pressKeys ({ "End" }));
    settle (400);
    EXPECT_NE (desktop.pixels (window.id, gainKnob), knobBefore) << "the knob turned";
}
