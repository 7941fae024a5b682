#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    /** JUCE applications ignore X errors (a window that a plug-in already
        destroyed, say); a test process must do the same, or Xlib exits.
    */
    int ignoreXError (Display*, XErrorEvent*) { return 0; }

    /** A bare X server (Xvfb, no window manager) lacks the window-manager
        atoms JUCE looks up without creating them, and JUCE then sets a
        property with atom 0. Creating them up front, on a connection kept
        open so the server does not reset, gives windows what a desktop has.
    */
    void createWindowManagerAtoms()
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return;

        static Display* display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;

        XSetErrorHandler (ignoreXError);

        const char* names[] = { "WM_PROTOCOLS",
                                "WM_TAKE_FOCUS",
                                "WM_DELETE_WINDOW",
                                "_NET_WM_PING",
                                "WM_CHANGE_STATE",
                                "WM_STATE",
                                "_NET_WM_WINDOW_TYPE",
                                "_NET_WM_STATE",
                                "_NET_WM_STATE_HIDDEN",
                                "_NET_WM_WINDOW_TYPE_NORMAL",
                                "_NET_WM_WINDOW_TYPE_DIALOG",
                                "_NET_WM_STATE_SKIP_TASKBAR",
                                "_NET_WM_STATE_ABOVE",
                                "_MOTIF_WM_HINTS",
                                "_NET_FRAME_EXTENTS",
                                "_NET_WORKAREA",
                                "_NET_ACTIVE_WINDOW",
                                "_NET_WM_ICON",
                                "_NET_WM_PID",
                                "_NET_WM_NAME",
                                "UTF8_STRING" };
        for (const char* name : names)
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    /** An X server of the test process's own: tests move the pointer, take
        the keyboard focus and raise windows, which must not meet the windows
        of tests running beside them on a shared server.
    */
    class PrivateXServer
    {
    public:
        PrivateXServer()
        {
            int ready[2];
            if (pipe (ready) != 0)
                return;

            // Its output goes nowhere (ctest waits for every holder of the
            // test's output), and it ends with the last client: this process.
            auto fd = std::to_string (ready[1]);
            std::string args[] = { "Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-terminate" };
            char* argv[] = { args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                             args[5].data(), args[6].data(), args[7].data(), args[8].data(), nullptr };
            posix_spawn_file_actions_t files;
            posix_spawn_file_actions_init (&files);
            for (int stream : { 0, 1, 2 })
                posix_spawn_file_actions_addopen (&files, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
            const bool spawned = posix_spawnp (&pid, "Xvfb", &files, nullptr, argv, environ) == 0;
            posix_spawn_file_actions_destroy (&files);
            close (ready[1]);

            // Xvfb writes its display number once it accepts connections.
            char number[16] = {};
            if (spawned && read (ready[0], number, sizeof (number) - 1) > 0)
                setenv ("DISPLAY", (":" + std::string (number, std::strcspn (number, "\n"))).c_str(), 1);
            close (ready[0]);
        }

        ~PrivateXServer()
        {
            if (pid > 0)
            {
                kill (pid, SIGTERM);
                waitpid (pid, nullptr, 0);
            }
        }

    private:
        pid_t pid = 0;
    };

    /** Makes the test's main thread JUCE's message thread. */
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override
        {
            createWindowManagerAtoms();
            initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        }

        void TearDown() override { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };
} // namespace

int main (int argc, char** argv)
{
    // Only where a display was meant, and not just to list the tests.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp (argv[i], "--gtest_list_tests") == 0;
    std::unique_ptr<PrivateXServer> xServer;
    if (std::getenv ("DISPLAY") != nullptr && ! listing)
        xServer = std::make_unique<PrivateXServer>();

    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
