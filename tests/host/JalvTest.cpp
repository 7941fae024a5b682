// Runs the built LV2 bundle in a real external host: jalv with its GTK
// interface, on a JACK server of the test's own with a dummy back end.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <X11/Xlib.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
    /** A child process the test starts and always stops. */
    class Process
    {
    public:
        Process (std::vector<std::string> arguments, const std::vector<std::string>& extraEnvironment)
        {
            std::vector<std::string> environment (extraEnvironment);
            for (char** e = environ; *e != nullptr; ++e)
                environment.emplace_back (*e);

            std::vector<char*> argv, envp;
            for (auto& a : arguments)
                argv.push_back (a.data());
            argv.push_back (nullptr);
            for (auto& e : environment)
                envp.push_back (e.data());
            envp.push_back (nullptr);

            if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
                pid = 0;
        }

        ~Process() { stop (SIGKILL); }

        bool started() const { return pid > 0; }
        bool running() { return pid > 0 && waitpid (pid, &status, WNOHANG) == 0; }

        /** Signals the process and waits up to the timeout; the exit status,
            or -1 if it had to be killed.
        */
        int stop (int signal, int timeoutMs = 10000)
        {
            if (pid <= 0)
                return exitCode;

            kill (pid, signal);
            for (int waited = 0; waited < timeoutMs; waited += 20)
            {
                if (waitpid (pid, &status, WNOHANG) == pid)
                {
                    pid = 0;
                    exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
                    return exitCode;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }

            kill (pid, SIGKILL);
            waitpid (pid, &status, 0);
            pid = 0;
            return exitCode = -1;
        }

    private:
        pid_t pid = 0;
        int status = 0;
        int exitCode = -1;
    };

    /** Finds a viewable window of the given size anywhere in the tree. */
    bool hasWindowOfSize (Display* display, ::Window parent, int width, int height)
    {
        ::Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
            return false;

        bool found = false;
        for (unsigned int i = 0; i < count && ! found; ++i)
        {
            XWindowAttributes a;
            if (XGetWindowAttributes (display, children[i], &a) != 0 && a.map_state == IsViewable && a.width == width && a.height == height)
                found = true;
            else
                found = hasWindowOfSize (display, children[i], width, height);
        }
        if (children != nullptr)
            XFree (children);
        return found;
    }
} // namespace

TEST (Jalv, RunsTheLv2WithItsWindowAndExitsCleanly)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X server";

    const auto server = "corvel-test-" + std::to_string (getpid());
    const auto home = juce::File::createTempFile ("jalv-home");
    home.createDirectory();

    Process jack ({ "jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256" }, {});
    ASSERT_TRUE (jack.started()) << "jackd";
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    ASSERT_TRUE (jack.running()) << "jackd exited";

    Process jalv ({ "jalv.gtk3", CORVEL_LV2_URI }, { "JACK_DEFAULT_SERVER=" + server, std::string ("LV2_PATH=") + CORVEL_LV2_FOLDER,
                                                     "HOME=" + home.getFullPathName().toStdString() });
    ASSERT_TRUE (jalv.started()) << "jalv.gtk3";

    Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr);
    bool shown = false;
    for (int waited = 0; waited < 30000 && ! shown && jalv.running(); waited += 100)
    {
        shown = hasWindowOfSize (display, DefaultRootWindow (display), 800, 198);
        if (! shown)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    XCloseDisplay (display);
    EXPECT_TRUE (shown) << "no 800 x 198 window appeared";

    EXPECT_EQ (jalv.stop (SIGTERM), 0) << "jalv exits cleanly";
    EXPECT_GE (jack.stop (SIGTERM), 0) << "jackd stops when asked";
    home.deleteRecursively();
}
