// Captures a top-level X window by name to a PNG, waiting for it to appear:
//   corvel_screenshot <window name> <output.png> [seconds to wait]

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace
{
    ::Window findWindow (Display* display, ::Window parent, const juce::String& name)
    {
        ::Window root = 0, parentOut = 0, *children = nullptr;
        unsigned int count = 0;
        // A failed query counts as not found in this subtree.
        if (XQueryTree (display, parent, &root, &parentOut, &children, &count) == 0)
            return 0;

        ::Window found = 0;
        // Depth first: each child's title is tested, then its own subtree, and the first match
        // ends the search.
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            // JUCE names its windows in UTF-8, which XFetchName does not return.
            XTextProperty title{};
            XWindowAttributes attributes;
            if (XGetWMName (display, children[i], &title) != 0 && title.value != nullptr)
            {
                const auto text = juce::String::fromUTF8 ((const char*) title.value, (int) title.nitems);
                // Only a viewable window wider than one pixel counts, so a name match on a hidden
                // or one-pixel window keeps the search going.
                if (text == name && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable
                    && attributes.width > 1)
                    found = children[i];
                // XGetWMName's buffer is freed whether or not it matched.
                XFree (title.value);
            }
            if (found == 0)
                found = findWindow (display, children[i], name);
        }

        if (children != nullptr)
            XFree (children);
        return found;
    }
} // namespace

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::cerr << "usage: corvel_screenshot <window name> <output.png> [seconds]\n";
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::cerr << "no X display\n";
        return 1;
    }

    // The default is 20 seconds; each try is followed by a 100 ms sleep, so 20 seconds allows 200
    // tries, longer in wall time by each search.
    const double seconds = argc > 3 ? std::atof (argv[3]) : 20.0;
    ::Window window = 0;
    for (int waited = 0; window == 0 && waited < seconds * 10; ++waited)
    {
        window = findWindow (display, DefaultRootWindow (display), argv[1]);
        if (window == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }

    if (window == 0)
    {
        std::cerr << "no window named " << argv[1] << "\n";
        return 1;
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (1500)); // let it paint
    XWindowAttributes attributes;
    XGetWindowAttributes (display, window, &attributes);
    // The size is read again after the wait, so the capture covers the window as it is now.
    XImage* x = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
    if (x == nullptr)
        return 1;

    juce::Image image (juce::Image::RGB, attributes.width, attributes.height, false);
    for (int py = 0; py < attributes.height; ++py)
    {
        for (int px = 0; px < attributes.width; ++px)
        {
            const auto p = XGetPixel (x, px, py);
            image.setPixelAt (px, py,
                              juce::Colour ((juce::uint8) ((p & x->red_mask) >> 16), (juce::uint8) ((p & x->green_mask) >> 8),
                                            (juce::uint8) (p & x->blue_mask)));
        }
    }
    XDestroyImage (x);
    XCloseDisplay (display);

    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    // Deleted first because juce::FileOutputStream on an existing file writes from its end, which
    // would leave the old bytes before the PNG.
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.failedToOpen() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        return 1;

    // Prints the leaf name and the captured size, for example "shot.png 800 x 600".
    std::cout << file.getFileName() << " " << attributes.width << " x " << attributes.height << "\n";
    return 0;
}
