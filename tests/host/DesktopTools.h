#pragma once

// What the host tests need of the desktop: child processes (jackd, jalv,
// xdotool), the X windows that hosts and plug-ins make, and a user's hand on
// Corvel's settings menu.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace hosttest
{
    /** A child process the test starts and always stops. */
    class Process
    {
    public:
        /** extraEnvironment's entries win over the test's own; with an
            outputFile, the child's standard output and error go there; with
            an inputFile, its standard input comes from there.
        */
        Process (std::vector<std::string> arguments, const std::vector<std::string>& extraEnvironment = {},
                 const std::string& outputFile = {}, const std::string& inputFile = {})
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

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            if (! outputFile.empty())
            {
                posix_spawn_file_actions_addopen (&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                posix_spawn_file_actions_adddup2 (&actions, 1, 2);
            }
            if (! inputFile.empty())
                posix_spawn_file_actions_addopen (&actions, 0, inputFile.c_str(), O_RDONLY, 0);
            if (posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
                pid = 0;
            posix_spawn_file_actions_destroy (&actions);
        }

        ~Process() { stop (SIGKILL); }

        bool started() const { return pid > 0 || exitCode >= 0; }

        bool running()
        {
            if (pid <= 0)
                return false;
            if (waitpid (pid, &status, WNOHANG) != pid)
                return true;
            pid = 0;
            exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
            return false;
        }

        /** Waits for the process to end by itself, calling `idle` meanwhile;
            its exit status, or -1 if it had to be killed after the timeout.
        */
        int wait (const std::function<void()>& idle, int timeoutMs = 10000)
        {
            for (auto start = std::chrono::steady_clock::now(); running();)
            {
                if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds (timeoutMs))
                    return stop (SIGKILL, 1000);
                if (idle)
                    idle();
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
            return exitCode;
        }

        /** Signals the process and waits up to the timeout; the exit status,
            or -1 if it had to be killed.
        */
        int stop (int signal, int timeoutMs = 10000)
        {
            if (! running())
                return exitCode;

            kill (pid, signal);
            for (int waited = 0; waited < timeoutMs; waited += 20)
            {
                if (! running())
                    return exitCode;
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

    /** Polls until the condition holds or the time is up, calling `idle`
        (or sleeping) between tries.
    */
    inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs, const std::function<void()>& idle = {})
    {
        for (auto start = std::chrono::steady_clock::now();;)
        {
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds (timeoutMs))
                return false;
            if (idle)
                idle();
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
    }

    //==========================================================================
    /** A window as the X server has it: screen position and size. */
    struct Window
    {
        ::Window id = 0;
        int x = 0, y = 0, width = 0, height = 0;

        bool operator== (const Window& other) const { return id == other.id; }
    };

    /** The test's own connection to the X server. */
    class Desktop
    {
    public:
        Desktop()
            : display (std::getenv ("DISPLAY") != nullptr ? XOpenDisplay (nullptr) : nullptr)
        {
        }

        ~Desktop()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool isOpen() const { return display != nullptr; }

        /** Where a window is now, or a window with id 0 if it is gone or unmapped. */
        Window describe (::Window id) const
        {
            XWindowAttributes a;
            ::Window child = 0;
            Window w;
            if (id == 0 || XGetWindowAttributes (display, id, &a) == 0 || a.map_state != IsViewable)
                return w;
            w.id = id;
            w.width = a.width;
            w.height = a.height;
            XTranslateCoordinates (display, id, DefaultRootWindow (display), 0, 0, &w.x, &w.y, &child);
            return w;
        }

        std::vector<::Window> children (::Window parent) const
        {
            ::Window root = 0, parentOut = 0, *list = nullptr;
            unsigned int count = 0;
            std::vector<::Window> result;
            XSync (display, False);
            if (XQueryTree (display, parent, &root, &parentOut, &list, &count) != 0)
                result.assign (list, list + count);
            if (list != nullptr)
                XFree (list);
            return result;
        }

        ::Window parentOf (::Window w) const
        {
            ::Window root = 0, parent = 0, *list = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, w, &root, &parent, &list, &count) != 0 && list != nullptr)
                XFree (list);
            return parent;
        }

        juce::String nameOf (::Window w) const
        {
            XTextProperty title{};
            juce::String name;
            if (XGetWMName (display, w, &title) != 0 && title.value != nullptr)
            {
                name = juce::String::fromUTF8 ((const char*) title.value, (int) title.nitems);
                XFree (title.value);
            }
            return name;
        }

        /** Every viewable window below `parent` (the root if 0) that passes. */
        std::vector<Window> find (const std::function<bool (const Window&)>& accept, ::Window parent = 0) const
        {
            std::vector<Window> found;
            for (auto child : children (parent != 0 ? parent : DefaultRootWindow (display)))
            {
                const auto w = describe (child);
                if (w.id != 0 && accept (w))
                    found.push_back (w);
                for (const auto& below : find (accept, child))
                    found.push_back (below);
            }
            return found;
        }

        /** The largest viewable window right below `parent`, if any. */
        Window largestChild (::Window parent) const
        {
            Window largest;
            for (auto child : children (parent))
            {
                const auto w = describe (child);
                if (w.id != 0 && w.width * w.height > largest.width * largest.height)
                    largest = w;
            }
            return largest;
        }

        std::vector<Window> named (const juce::String& name, ::Window parent = 0) const
        {
            return find ([&] (const Window& w) { return nameOf (w.id) == name; }, parent);
        }

        /** The pixels of an area of a window, row by row. */
        std::vector<unsigned long> pixels (::Window w, juce::Rectangle<int> area) const
        {
            std::vector<unsigned long> result;
            if (auto* image = XGetImage (display, w, area.getX(), area.getY(), (unsigned) area.getWidth(), (unsigned) area.getHeight(),
                                         AllPlanes, ZPixmap))
            {
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                        result.push_back (XGetPixel (image, x, y));
                XDestroyImage (image);
            }
            return result;
        }

        Display* const display;
    };

    //==========================================================================
    /** Runs xdotool, keeping the caller's message loop alive while it works. */
    inline bool xdotool (std::vector<std::string> arguments, const std::function<void()>& idle = {})
    {
        arguments.insert (arguments.begin(), "xdotool");
        Process p (arguments);
        return p.started() && p.wait (idle) == 0;
    }

    inline bool moveMouse (int x, int y, const std::function<void()>& idle = {})
    {
        return xdotool ({ "mousemove", std::to_string (x), std::to_string (y) }, idle);
    }

    inline bool clickAt (int x, int y, const std::function<void()>& idle = {})
    {
        return xdotool ({ "mousemove", std::to_string (x), std::to_string (y), "click", "1" }, idle);
    }

    inline bool pressKeys (const std::vector<std::string>& keys, const std::function<void()>& idle = {})
    {
        std::vector<std::string> arguments{ "key", "--delay", "50" };
        arguments.insert (arguments.end(), keys.begin(), keys.end());
        return xdotool (arguments, idle);
    }

    /** Picks a GUI size from Corvel's settings menu as a user does: a click
        on the gear in the footer, a move down the menu until the "GUI Size"
        sub-menu (its tallest) opens, across into it and a click on the size,
        1 for "XS (80%)" to 6 for "XXL (200%)". `plugin` is the editor's own
        window, drawn at `scale`.
    */
    inline std::string chooseGuiSizeOnce (const Desktop& desktop, const Window& plugin, double scale, int size, int hoverMs,
                                          const std::function<void()>& idle)
    {
        auto menus = [&] { return desktop.named ("menu"); };
        auto settle = [&] (int ms) { waitUntil ([] { return false; }, ms, idle); };

        // The gear: 23 x 27 points, 46 from the right edge and 28 from the bottom.
        const int gearX = plugin.x + (int) std::lround ((plugin.width / scale - 46 + 11.5) * scale);
        const int gearY = plugin.y + (int) std::lround ((plugin.height / scale - 28 + 13.5) * scale);
        if (! clickAt (gearX, gearY, idle) || ! waitUntil ([&] { return menus().size() == 1; }, 5000, idle))
            return "no menu opened from the gear at " + std::to_string (gearX) + "," + std::to_string (gearY) + " (window "
                   + std::to_string (plugin.x) + "," + std::to_string (plugin.y) + " " + std::to_string (plugin.width) + "x"
                   + std::to_string (plugin.height) + ")";

        const auto main = menus().front();
        Window sizes;
        int hoverY = main.y;
        for (int y = main.y + 2; y < main.y + main.height && sizes.id == 0; y += std::max (2, main.height / 40))
        {
            hoverY = y;
            moveMouse (main.x + main.width / 3, y, idle);
            settle (hoverMs);
            for (const auto& m : menus())
                if (! (m == main) && m.height > main.height / 2)
                    sizes = m;
        }
        if (sizes.id == 0)
            return "no GUI Size sub-menu opened";

        // Across at the same height first, so the sub-menu stays open.
        const int x = sizes.x + sizes.width / 3;
        const int y = sizes.y + (int) std::lround (sizes.height * (size - 0.5) / 6.0);
        moveMouse (x, hoverY, idle);
        settle (100);
        moveMouse (x, y, idle);
        settle (150);
        if (! clickAt (x, y, idle) || ! waitUntil ([&] { return menus().empty(); }, 5000, idle))
            return "the menu stayed open after the click on the size";
        return {};
    }

    /** As above, tried again more slowly after Escape when a loaded machine
        was late: with the sub-menu, or with moving the window after the last
        size change, so `plugin` measures the window again for each try. Says
        what went wrong in each try that failed; empty when one succeeded.
    */
    inline std::string chooseGuiSize (const Desktop& desktop, const std::function<Window()>& plugin, double scale, int size,
                                      const std::function<void()>& idle = {})
    {
        std::string failures;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            waitUntil ([] { return false; }, 250 * attempt, idle);
            const auto failure = chooseGuiSizeOnce (desktop, plugin(), scale, size, 150 << attempt, idle);
            if (failure.empty())
                return {};
            failures += "try " + std::to_string (attempt + 1) + ": " + failure + "; ";
            for (int i = 0; i < 3 && ! desktop.named ("menu").empty(); ++i)
            {
                pressKeys ({ "Escape" }, idle);
                waitUntil ([&] { return desktop.named ("menu").empty(); }, 1000, idle);
            }
        }
        return failures;
    }
} // namespace hosttest
