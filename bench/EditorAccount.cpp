// What opening Corvel costs a host: the built VST3 and LV2 loaded through
// JUCE's plug-in hosting, each case in a fresh process with a home of its
// own, timed from the host's side and watched on the X server.
//
//   corvel_editor_account [--quick] [--rounds N] [--wait S] [--peer URI FOLDER]
//
// Prints one Markdown table: per format and GUI size, the module's load,
// the first instance's creation, preparation and first block, further
// instances, the editor's construction and first painted frame, a reopen
// after every editor has been closed for S seconds (12 by default), a
// further editor, the memory each adds, and the process's CPU besides the
// audio thread while a sine plays with the editor open and with it closed.
// Each figure is the median of the rounds. --peer adds an LV2 plug-in of
// another maker from its bundle's folder, at its own size.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    // Milliseconds elapsed on the monotonic clock, kept as a fraction so that sub-millisecond
    // steps such as a first block still show.
    double msSince (Clock::time_point start) { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); }

    // Resident set size of this process in MiB: the second field of /proc/self/statm, in pages,
    // times the page size. It reads 0 if the file cannot be opened or parsed.
    double residentMB()
    {
        long pages = 0, resident = 0;
        if (FILE* f = std::fopen ("/proc/self/statm", "r"))
        {
            if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
                resident = 0;
            std::fclose (f);
        }
        return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
    }

    // User plus system CPU of the whole process in seconds, every thread included; cpuBesidesAudio
    // takes the audio thread's own share out of it.
    double processCpuSeconds()
    {
        rusage usage{};
        getrusage (RUSAGE_SELF, &usage);
        auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1e-6; };
        return seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }

    // CPU time of the calling thread only; the audio thread reads it at both ends of its loop so
    // its share can be subtracted.
    double threadCpuSeconds()
    {
        timespec t{};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
    }

    // Runs JUCE's message loop on this thread for the given milliseconds, so windows are created,
    // resized and painted while the code waits; every wait in this file goes through here rather
    // than a plain sleep.
    void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    //==========================================================================
    /** The host's window: a plain fill until the plug-in paints over it. */
    class HostWindow : public juce::Component
    {
    public:
        // The colour painted wherever the editor has not drawn; Watcher compares pixels against
        // its low 24 bits.
        static constexpr juce::uint32 fill = 0xffff00ff;

        // Takes ownership of the editor and sizes itself to it, at least 1×1 so a zero-sized
        // editor still gets a native window. It then goes on the desktop at the top left with no
        // style flags, so the X server holds a window whose pixels Watcher can read.
        explicit HostWindow (juce::AudioProcessorEditor* e)
            : editor (e)
        {
            setOpaque (true);
            addAndMakeVisible (editor.get());
            setSize (std::max (1, editor->getWidth()), std::max (1, editor->getHeight()));
            addToDesktop (0);
            setTopLeftPosition (0, 0);
            setVisible (true);
        }

        ~HostWindow() override
        {
            // The plug-in lets go of its window before the host's goes.
            editor.reset();
            removeFromDesktop();
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (fill)); }
        // Follows the editor when it resizes itself, so the captured area keeps the editor's size
        // rather than its size at construction.
        void childBoundsChanged (juce::Component* child) override { setSize (child->getWidth(), child->getHeight()); }

        // Owns the editor and is released first in the destructor.
        std::unique_ptr<juce::AudioProcessorEditor> editor;
    };

    /** Reads the window's pixels from the X server, as a screen shows them. */
    class Watcher
    {
    public:
        // Opens the display the environment names; on failure valid() is false and main stops
        // before any case runs.
        Watcher()
            : display (XOpenDisplay (nullptr))
        {
            // JUCE only looks these up; on a server no window manager has
            // run on, it would ask for atom 0.
            if (display != nullptr)
                for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                          "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
                    XInternAtom (display, name, False);
        }
        ~Watcher()
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        bool valid() const { return display != nullptr; }

        /** True once the window shows a picture: hardly any of the host's
            fill left, and more than a handful of colours.
        */
        bool painted (const juce::Component& window)
        {
            // The native handle is the X window id. It is 0 while the component is not on the
            // desktop, and then there is nothing to read yet.
            const auto id = (::Window) (juce::pointer_sized_uint) window.getWindowHandle();
            if (id == 0)
                return false;
            XWindowAttributes attributes{};
            // Flushes this connection and waits for the server, so the attributes and image below
            // show the window's current state.
            XSync (display, False);
            // Only a viewable window can be read back with XGetImage. A failed query or an
            // unmapped window counts as not painted, and the caller polls again.
            if (XGetWindowAttributes (display, id, &attributes) == 0 || attributes.map_state != IsViewable)
                return false;

            XImage* image = XGetImage (display, id, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
            if (image == nullptr)
                return false;

            std::set<unsigned long> colours;
            int samples = 0, fills = 0;
            // Samples a grid of about 24 rows by 48 columns at any window size, with a step of at
            // least 1. For example, a 600×400 window is read every 12 pixels across and every 16
            // down.
            for (int y = 0; y < attributes.height; y += std::max (1, attributes.height / 24))
                for (int x = 0; x < attributes.width; x += std::max (1, attributes.width / 48))
                {
                    const auto pixel = XGetPixel (image, x, y) & 0xffffff;
                    ++samples;
                    fills += pixel == (HostWindow::fill & 0xffffff) ? 1 : 0;
                    colours.insert (pixel);
                }
            XDestroyImage (image);
            // Painted means under 5% of samples still show the host's fill and more than eight
            // distinct colours are seen. For example, of 1,200 samples at most 59 may be fill, so
            // a half-drawn or single-colour frame does not count.
            return fills * 20 < samples && colours.size() > 8;
        }

    private:
        Display* display;
    };

    //==========================================================================
    struct Figures
    {
        // Keys are the names runAll's table rows look up; with a prefix, "first" + "paint" gives
        // "firstpaint".
        std::map<std::string, double> values;
        void set (const std::string& key, double v) { values[key] = v; }
    };

    // Any name other than "VST3" gives LV2, which is what runAll passes for the LV2 cases and the
    // peer.
    std::unique_ptr<juce::AudioPluginFormat> makeFormat (const juce::String& name)
    {
        if (name == "VST3")
            return std::make_unique<juce::VST3PluginFormat>();
        return std::make_unique<juce::LV2PluginFormat>();
    }

    /** Opens an editor and waits for its first painted frame: the times of
        both, and the memory it added once the frame was on screen.
    */
    std::unique_ptr<HostWindow> openEditor (juce::AudioPluginInstance& instance, Watcher& watcher, Figures& figures,
                                            const std::string& prefix)
    {
        // Taken before the request, so "mb" is what this editor added by the time its first frame
        // was shown.
        const double before = residentMB();
        const auto start = Clock::now();
        // Null means the plug-in offers no editor, and nothing is recorded. The caller owns the
        // editor that comes back, so the window takes it.
        auto* editor = instance.createEditorIfNeeded();
        if (editor == nullptr)
            return nullptr;
        auto window = std::make_unique<HostWindow> (editor);
        // Covers the plug-in building its editor plus the host window being sized and put on the
        // desktop.
        figures.set (prefix + "construct", msSince (start));

        // Polls once per millisecond of message-loop time until Watcher sees a picture. After 20
        // seconds it gives up, and "paint" then records about 20000 instead of a real first frame.
        while (! watcher.painted (*window) && msSince (start) < 20000.0)
            pump (1);
        figures.set (prefix + "paint", msSince (start));

        // Lets the editor run for 300 ms before memory is read, so allocations made just after the
        // first frame are counted too.
        pump (300);
        figures.set (prefix + "mb", residentMB() - before);
        return window;
    }

    /** A sine through the plug-in in real time on a thread of its own, as a
        host's audio thread; measures the process's CPU besides that thread.
    */
    double cpuBesidesAudio (juce::AudioPluginInstance& instance, double seconds)
    {
        // Both are shared with the audio thread by reference: running stops its loop, and audioCpu
        // brings its CPU time back before join returns.
        std::atomic<bool> running{ true };
        std::atomic<double> audioCpu{ 0.0 };
        const double startCpu = processCpuSeconds();
        std::thread audio (
            [&]
            {
                const double begin = threadCpuSeconds();
                // Stereo blocks of 512 samples at 48 kHz, the rate and size every instance was
                // prepared with in runCase.
                juce::AudioBuffer<float> buffer (2, 512);
                juce::MidiBuffer midi;
                double phase = 0.0, swell = 0.0;
                auto next = Clock::now();
                while (running)
                {
                    // A tone that swells and fades, so the lamp has something to show.
                    for (int i = 0; i < 512; ++i)
                    {
                        // A 440 Hz sine whose amplitude follows a 0.5 Hz swell between 0 and 0.5,
                        // the same on both channels.
                        const auto x = (float) (0.5 * (0.5 + 0.5 * std::sin (swell)) * std::sin (phase));
                        buffer.setSample (0, i, x);
                        buffer.setSample (1, i, x);
                        phase += 2.0 * juce::MathConstants<double>::pi * 440.0 / 48000.0;
                        swell += 2.0 * juce::MathConstants<double>::pi * 0.5 / 48000.0;
                    }
                    instance.processBlock (buffer, midi);
                    // 512 samples at 48 kHz last 10.667 ms. The deadline advances from its own
                    // previous value, not from now, so the time spent processing does not make the
                    // blocks fall behind real time.
                    next += std::chrono::microseconds (10667);
                    std::this_thread::sleep_until (next);
                }
                // Read on the audio thread itself, since this clock measures only its caller.
                audioCpu = threadCpuSeconds() - begin;
            });

        const auto start = Clock::now();
        // The message loop keeps running here while audio plays, so an open editor keeps
        // repainting and its cost lands in the process total.
        pump ((int) (seconds * 1000.0));
        running = false;
        audio.join();
        const double wall = msSince (start) / 1000.0;
        // Percentage of one core: process CPU over the interval minus the audio thread's, divided
        // by wall time. For example, 1.5 s of process CPU, 0.5 s of it audio, over 10 s gives 10%.
        return 100.0 * (processCpuSeconds() - startCpu - audioCpu) / wall;
    }

    /** One case, in this process: prints "key value" lines. */
    int runCase (Watcher& watcher, const juce::String& formatName, const juce::String& identifier, const juce::String& searchPath,
                 double waitSeconds)
    {

        Figures figures;
        auto format = makeFormat (formatName);
        // Baseline before the module loads, so "instancemb" holds the module and first instance
        // together.
        const double baseMB = residentMB();

        auto start = Clock::now();
        if (searchPath.isNotEmpty())
            format->searchPathsForPlugins (juce::FileSearchPath (searchPath), true, false);
        juce::OwnedArray<juce::PluginDescription> found;
        // identifier is a file path for VST3 and a URI for LV2. "load" times the search and this
        // scan together, and only the first description found is used.
        format->findAllTypesForFile (found, identifier);
        figures.set ("load", msSince (start));
        if (found.isEmpty())
        {
            std::cerr << "no plug-in at " << identifier << "\n";
            return 1;
        }

        // Creates an instance at 48 kHz and 512 samples, timing creation and preparation
        // separately. A failed creation exits this process with status 1, and runChild then prints
        // the output.
        auto create = [&] (Figures& f, const std::string& prefix)
        {
            juce::String error;
            auto t = Clock::now();
            auto instance = format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
            f.set (prefix + "create", msSince (t));
            if (instance == nullptr)
            {
                std::cerr << error << "\n";
                std::exit (1);
            }
            t = Clock::now();
            // Buses are enabled before preparation so the plug-in prepares for the layout it will
            // process.
            instance->enableAllBuses();
            instance->prepareToPlay (48000.0, 512);
            f.set (prefix + "prepare", msSince (t));
            return instance;
        };

        auto first = create (figures, "");
        {
            // A single silent block, timed on its own as the first processBlock after preparation.
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            buffer.clear();
            const auto t = Clock::now();
            first->processBlock (buffer, midi);
            figures.set ("block", msSince (t));
        }
        figures.set ("instancemb", residentMB() - baseMB);

        // Further instances, as a session with many of them loads.
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> others;
        double furtherCreate = 0.0, furtherPrepare = 0.0;
        const double othersBefore = residentMB();
        constexpr int furtherCount = 8;
        for (int i = 0; i < furtherCount; ++i)
        {
            // A separate Figures per instance keeps the first instance's "create" and "prepare"
            // from being overwritten; only averages over the eight are kept.
            Figures f;
            others.push_back (create (f, ""));
            furtherCreate += f.values["create"];
            furtherPrepare += f.values["prepare"];
        }
        figures.set ("furthercreate", furtherCreate / furtherCount);
        figures.set ("furtherprepare", furtherPrepare / furtherCount);
        figures.set ("furthermb", (residentMB() - othersBefore) / furtherCount);

        auto editor = openEditor (*first, watcher, figures, "first");
        if (editor == nullptr)
        {
            std::cerr << "no editor\n";
            return 1;
        }
        // A second editor on a different instance. The result is unchecked, so a missing second
        // editor only leaves its figures out.
        auto second = openEditor (*others[0], watcher, figures, "second");

        // Ten seconds with both editors open, then ten with both closed; the second editor is
        // closed before the first.
        figures.set ("cpuopen", cpuBesidesAudio (*first, 10.0));
        second.reset();
        editor.reset();
        figures.set ("cpuclosed", cpuBesidesAudio (*first, 10.0));

        // Every editor closed for longer than a cache of a few seconds keeps.
        pump ((int) (waitSeconds * 1000.0));
        editor = openEditor (*first, watcher, figures, "reopen");
        editor.reset();
        // Gives the message loop time to tear the window down before output and exit.
        pump (100);

        // One "key value" line per figure, in key order since the map is sorted; runChild parses
        // exactly this form.
        for (const auto& [key, value] : figures.values)
            std::cout << key << " " << value << "\n";
        return 0;
    }

    //==========================================================================
    struct Case
    {
        // One table column: format, file path or URI, search folder (may be empty), GUI size name
        // (empty sets none), and the heading.
        juce::String format, identifier, searchPath, size, label;
    };

    /** Runs the case in a child process with a home of its own, where the
        settings file asks for the GUI size.
    */
    std::map<std::string, double> runChild (const juce::String& self, const Case& c, double waitSeconds)
    {
        // A fresh directory under the temporary folder becomes HOME, so settings and caches from
        // one case cannot reach the next; it is deleted after the child ends.
        const auto home = juce::File::createTempFile ("home");
        home.createDirectory();
        if (c.size.isNotEmpty())
            home.getChildFile (".config/Quenmark/settings.json").create(),
                home.getChildFile (".config/Quenmark/settings.json").replaceWithText ("{\"gui_size\": \"" + c.size + "\"}");

        // HOME is changed here just before the start so the child inherits it, and is restored
        // afterwards.
        const juce::String oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        juce::ChildProcess child;
        std::map<std::string, double> figures;
        // An empty search path is sent as "-", which main turns back into an empty string.
        if (child.start (juce::StringArray{ self, "--case", c.format, c.identifier, c.searchPath.isEmpty() ? "-" : c.searchPath,
                                            juce::String (waitSeconds) },
                         juce::ChildProcess::wantStdOut))
        {
            // Reads stdout until the child ends, so the exit code below is final.
            const auto output = child.readAllProcessOutput();
            for (const auto& line : juce::StringArray::fromLines (output))
            {
                const auto key = line.upToFirstOccurrenceOf (" ", false, false);
                // Only lines with a space count as "key value", and a first word containing "JUCE"
                // is skipped. A failed child still returns whatever figures it printed.
                if (line.containsChar (' ') && ! key.contains ("JUCE"))
                    figures[key.toStdString()] = line.fromFirstOccurrenceOf (" ", false, false).getDoubleValue();
            }
            if (child.getExitCode() != 0)
                std::cerr << c.label << ": the case failed\n" << output << "\n";
        }
        setenv ("HOME", oldHome.toRawUTF8(), 1);
        home.deleteRecursively();
        return figures;
    }

    // Sorts its own copy. An even count averages the two middle values, so {4, 1, 3, 2} gives 2.5,
    // and no values give NaN, printed as "-".
    double median (std::vector<double> v)
    {
        if (v.empty())
            return std::nan ("");
        std::sort (v.begin(), v.end());
        return v.size() % 2 == 1 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
    }

    int runAll (const juce::String& self, bool quick, int rounds, double waitSeconds, const juce::String& peer,
                const juce::String& peerFolder)
    {
        const juce::StringArray sizes = quick ? juce::StringArray{ "m", "xxl" } : juce::StringArray{ "xs", "s", "m", "l", "xl", "xxl" };
        std::vector<Case> cases;
        for (const auto& size : sizes)
        {
            cases.push_back ({ "VST3", CORVEL_VST3_PATH, {}, size, "Corvel VST3 " + size.toUpperCase() });
            cases.push_back ({ "LV2", CORVEL_LV2_URI, CORVEL_LV2_FOLDER, size, "Corvel LV2 " + size.toUpperCase() });
        }
        // The peer has no size, so no settings file is written and it opens at its own size.
        if (peer.isNotEmpty())
            cases.push_back ({ "LV2", peer, peerFolder, {}, "peer: " + peer.fromLastOccurrenceOf ("/", false, false) });

        const std::pair<const char*, const char*> rows[] = {
            { "load", "module load (scan), ms" },
            { "create", "first instance: creation, ms" },
            { "prepare", "first instance: preparation, ms" },
            { "block", "first block, ms" },
            { "instancemb", "first instance and module, MB" },
            { "furthercreate", "each further instance: creation, ms" },
            { "furtherprepare", "each further instance: preparation, ms" },
            { "furthermb", "each further instance, MB" },
            { "firstconstruct", "first editor: construction, ms" },
            { "firstpaint", "first editor: request to first painted frame, ms" },
            { "firstmb", "first editor adds, MB" },
            { "secondpaint", "a further editor: request to first painted frame, ms" },
            { "secondmb", "a further editor adds, MB" },
            { "reopenpaint", "all closed, then one opened again: to first painted frame, ms" },
            { "reopenmb", "that reopened editor adds, MB" },
            { "cpuopen", "CPU besides audio, two editors open, % of a core" },
            { "cpuclosed", "CPU besides audio, editors closed, % of a core" },
        };

        std::vector<std::map<std::string, std::vector<double>>> results (cases.size());
        // Rounds are the outer loop, so every case runs once before any runs again, each in its
        // own child process.
        for (int round = 0; round < rounds; ++round)
            for (size_t i = 0; i < cases.size(); ++i)
            {
                std::cerr << "editor account: " << cases[i].label << ", round " << round + 1 << " of " << rounds << "\n";
                for (const auto& [key, value] : runChild (self, cases[i], waitSeconds))
                    results[i][key].push_back (value);
            }

        std::cout << "| |";
        for (const auto& c : cases)
            std::cout << " " << c.label.toStdString() << " |";
        // Markdown alignment row: the label column is left at the default and every figure column
        // is right-aligned.
        std::cout << "\n|---|";
        for (size_t i = 0; i < cases.size(); ++i)
            std::cout << "--:|";
        std::cout << "\n";
        for (const auto& [key, label] : rows)
        {
            std::cout << "| " << label << " |";
            for (auto& r : results)
            {
                // operator[] adds an empty list for a key a case never reported, and median turns
                // that into "-".
                const double m = median (r[key]);
                // Under 10 in magnitude one decimal is shown, otherwise a rounded integer: 3.14
                // prints as 3.1 and 123.6 as 124.
                const auto text = std::isnan (m)        ? juce::String ("-")
                                  : std::abs (m) < 10.0 ? juce::String (m, 1)
                                                        : juce::String (juce::roundToInt (m));
                std::cout << " " << text.toStdString() << " |";
            }
            std::cout << "\n";
        }
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    // Opened before JUCE starts, so the atoms interned here exist when JUCE looks them up. With no
    // display, parent and child both stop at once.
    Watcher watcher;
    if (! watcher.valid())
    {
        std::cerr << "no X display\n";
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    // The child's form, as runChild builds it: format, identifier, search path or "-", and wait
    // seconds. StringArray returns an empty string out of range, so with no arguments this test is
    // false.
    if (args[0] == "--case" && args.size() >= 5)
        return runCase (watcher, args[1], args[2], args[3] == "-" ? juce::String() : args[3], args[4].getDoubleValue());

    const bool quick = args.contains ("--quick");
    const int roundsIndex = args.indexOf ("--rounds");
    const int waitIndex = args.indexOf ("--wait");
    const int peerIndex = args.indexOf ("--peer");
    // A missing or non-positive value after --rounds still gives one round; --wait defaults to 12
    // seconds.
    const int rounds = roundsIndex >= 0 ? std::max (1, args[roundsIndex + 1].getIntValue()) : 1;
    const double wait = waitIndex >= 0 ? args[waitIndex + 1].getDoubleValue() : 12.0;
    // --peer takes two values: the URI, then the bundle's folder.
    const juce::String peer = peerIndex >= 0 ? args[peerIndex + 1] : juce::String();
    const juce::String peerFolder = peerIndex >= 0 ? args[peerIndex + 2] : juce::String();
    // Each case is run by starting this same program again with --case.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    return runAll (self, quick, rounds, wait, peer, peerFolder);
}
