// JUCE's own X11 connection, so that what is done here reaches the server in
// order with the window changes JUCE makes.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "qvk_gui_host.h"

namespace QVK
{
    namespace
    {
#if JUCE_LINUX || JUCE_BSD
        /** An LV2 host on X11 (suil, in jalv and others) sizes its window from
            the plug-in window's size hints when they are set, and otherwise
            from the size in the last resize request: the unscaled one.
        */
        class X11Window
        {
        public:
            explicit X11Window (juce::ComponentPeer& peer)
                : window ((::Window) (juce::pointer_sized_uint) peer.getNativeHandle())
                , display (juce::XWindowSystem::getInstance()->getDisplay())
            {
            }

            bool isValid() const { return window != 0 && display != nullptr; }

            /** Makes the hints hold exactly this size; true if they did not. */
            bool holdSize (juce::Rectangle<int> size) const
            {
                XSizeHints hints{};
                long supplied = 0;
                constexpr long fixed = PMinSize | PMaxSize | PBaseSize;
                if (XGetWMNormalHints (display, window, &hints, &supplied) != 0 && (hints.flags & fixed) == fixed
                    && hints.min_width == size.getWidth() && hints.max_width == size.getWidth() && hints.base_width == size.getWidth()
                    && hints.min_height == size.getHeight() && hints.max_height == size.getHeight()
                    && hints.base_height == size.getHeight())
                    return false;

                hints.flags = fixed;
                hints.min_width = hints.max_width = hints.base_width = size.getWidth();
                hints.min_height = hints.max_height = hints.base_height = size.getHeight();
                XSetWMNormalHints (display, window, &hints);
                XFlush (display);
                return true;
            }

            /** Whether the window, and the host's window holding it, both have this size. */
            bool fits (juce::Rectangle<int> size) const
            {
                const auto parent = parentOf();
                if (parent == 0)
                    return true;

                auto sizeOf = [this] (::Window w)
                {
                    XWindowAttributes a{};
                    return XGetWindowAttributes (display, w, &a) != 0 ? juce::Rectangle<int> (a.width, a.height) : juce::Rectangle<int>();
                };
                return sizeOf (window) == size.withZeroOrigin() && sizeOf (parent) == size.withZeroOrigin();
            }

            /** True when the host's window holding this one is still a speck:
                the host has not taken this window in.
            */
            bool heldBySpeck() const
            {
                const auto parent = parentOf();
                XWindowAttributes a{};
                return parent != 0 && XGetWindowAttributes (display, parent, &a) != 0 && (a.width < 8 || a.height < 8);
            }

            /** Puts the window into its parent again: a host that missed it
                being created sees it arrive.
            */
            void reparentInPlace() const
            {
                if (const auto parent = parentOf(); parent != 0)
                {
                    XReparentWindow (display, window, parent, 0, 0);
                    XFlush (display);
                }
            }

        private:
            ::Window parentOf() const
            {
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned int count = 0;
                if (XQueryTree (display, window, &root, &parent, &children, &count) == 0)
                    return 0;
                if (children != nullptr)
                    XFree (children);
                return parent == root ? 0 : parent;
            }

            const ::Window window;
            ::Display* const display;
        };
#endif
    } // namespace

    HostWindowFitter::HostWindowFitter (juce::AudioProcessorEditor& owner)
        : editor (owner)
    {
    }

    HostWindowFitter::~HostWindowFitter()
    {
        stopTimer();
        cancelPendingUpdate();
    }

    void HostWindowFitter::timerCallback()
    {
        stopTimer();
#if JUCE_LINUX || JUCE_BSD
        auto* holder = editor.getParentComponent();
        if (holder == nullptr || holder->getPeer() == nullptr)
            return;

        // JUCE's own LV2 hosting embeds through a window it watches for
        // new children; now and then it starts watching only after this
        // one arrived, and then shows nothing. Arriving again mends that.
        X11Window window (*holder->getPeer());
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (window.isValid() && window.heldBySpeck())
        {
            window.reparentInPlace();
            fitSoon (true);
        }
#endif
    }

    void HostWindowFitter::fitNow() { fit (true); }

    void HostWindowFitter::fitSoon (bool askHost)
    {
        askHostWhenFitting = askHostWhenFitting || askHost;
        triggerAsyncUpdate();
    }

    void HostWindowFitter::handleAsyncUpdate() { fit (std::exchange (askHostWhenFitting, false)); }

    void HostWindowFitter::fit (bool askHost)
    {
        if (editor.processor.wrapperType != juce::AudioProcessor::wrapperType_LV2)
            return;

        auto* holder = editor.getParentComponent();
        if (holder == nullptr || ! holder->isOnDesktop() || holder->getPeer() == nullptr)
            return;

        // The wrapper's window holds the editor at its size in points; the
        // global scale makes that the scaled size on screen.
        if (holder->getWidth() != editor.getWidth() || holder->getHeight() != editor.getHeight())
        {
            holder->setSize (editor.getWidth(), editor.getHeight());
            askHost = true;
        }

#if JUCE_LINUX || JUCE_BSD
        {
            auto* peer = holder->getPeer();
            X11Window window (*peer);
            juce::XWindowSystemUtilities::ScopedXLock lock;
            const auto onScreen = (peer->getBounds().toDouble() * peer->getPlatformScaleFactor()).toNearestInt();
            if (window.isValid() && window.holdSize (onScreen) && ! window.fits (onScreen))
                askHost = true;
            if (! lookedForSpeck)
            {
                lookedForSpeck = true;
                startTimer (speckCheckMs);
            }
        }
#endif

        // Only a change of the editor's size makes the wrapper send the host a
        // resize request; the editor keeps its design size, so it snaps back.
        if (askHost)
            editor.setSize (editor.getWidth(), editor.getHeight() + 1);
    }
} // namespace QVK
