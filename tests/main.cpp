#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <cstdlib>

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
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
