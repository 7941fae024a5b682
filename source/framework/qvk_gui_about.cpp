/*
 * Builds the about screen and the texts the settings menu shows. versionText and informationText
 * assemble strings from the build's version macros, the processor's name, wrapper type and current
 * preparation, and JUCE's system and host queries. The About panel stacks its picture under a
 * version label placed at a point the caller gives. It hears clicks on that picture, so a click
 * anywhere sends the whole panel behind its siblings.
 */
#include "qvk_gui_about.h"

#include "qvk_base_processor.h"
#include "qvk_gui_fonts.h"

#if JUCE_LINUX || JUCE_BSD
#include <sys/utsname.h>
#endif

namespace QVK
{
    juce::String versionText() { return juce::String ("VERSION ") + QVK_PRODUCT_VERSION + " BUILD " + QVK_BUILD_NUMBER; }

    namespace
    {
        juce::String formatName (juce::AudioProcessor::WrapperType type)
        {
            // The order follows juce::AudioProcessor::WrapperType, so the enum's integer value
            // indexes the table directly.
            const char* names[] = { "Undefined", "VST", "VST3", "AU", "AUv3", "AAX", "Standalone", "Unity", "LV2" };
            const auto i = (int) type;
            // A value outside the table gives an empty string instead of reading past it.
            return i >= 0 && i < (int) std::size (names) ? names[i] : "";
        }

        juce::String operatingSystem()
        {
#if JUCE_MAC
            return "Mac OSX " + juce::SystemStats::getOSXVersion();
#elif JUCE_LINUX || JUCE_BSD
            // JUCE names the system only "Linux"; the kernel release says which.
            struct utsname system;
            // When uname fails the struct is unfilled, so JUCE's generic name is used.
            if (uname (&system) == 0)
                return "Linux " + juce::String (system.release);
            return juce::SystemStats::getOperatingSystemName();
#else
            return juce::SystemStats::getOperatingSystemName();
#endif
        }

        juce::String hostDescription()
        {
            const juce::PluginHostType host;
            // The host is detected when PluginHostType is constructed; an unrecognised one reads
            // as "Unknown" rather than JUCE's description.
            return host.type == juce::PluginHostType::UnknownHost ? juce::String ("Unknown") : juce::String (host.getHostDescription());
        }
    } // namespace

    juce::String informationText (BaseProcessor& processor)
    {
        juce::String text;
        text << "Plugin: " << processor.getName();
        text << "\nVersion: " << QVK_PRODUCT_VERSION;
        text << " BUILD " << QVK_BUILD_NUMBER;
        text << "\nFormat: " << formatName (processor.wrapperType);
        text << "\n\nOS: " << operatingSystem();
        text << " (" << juce::SystemStats::getCpuModel();
        text << " " << juce::SystemStats::getCpuVendor() << ")";
        text << "\n\nHost: " << hostDescription();
        // A single copy, so channels, block size and rate come from one snapshot.
        const auto prepared = processor.getPreparation();
        text << "\n\nChannel Config: " << prepared.numInputs << "-" << prepared.numOutputs;
        text << "\nBlocksize: " << prepared.blockSize << " Samples";
        // Truncated to whole hertz: 88200.5 shows as 88200.
        text << "\nSamplerate: " << (juce::int64) prepared.sampleRate << " Hz";
        text << "\n\nLicence: GNU General Public License, version 3";
        return text;
    }

    //==========================================================================
    About::About (const Picture& picture, juce::Point<int> position)
        : juce::Component ("About")
        , versionText (QVK::versionText())
        , versionPosition (position)
    {
        // paint fills every pixel, so nothing behind the panel needs drawing.
        setOpaque (true);
        // Decoded now though hidden: where the panel's lower edge falls
        // between pixels, the picture shows through.
        aboutImage.setImage (picture.toImage());
        // The picture covers the panel and would take every click; forwarding them here lets
        // mouseUp hear them.
        aboutImage.addMouseListener (this, true);
        addAndMakeVisible (aboutImage);

        const auto font = Look::regularFont (16.0f);

        // Width measured at 16 px, drawn at 14: the label leaves itself room.
        juce::GlyphArrangement measure;
        measure.addLineOfText (font.withHeight (16.0f), versionText, 0.0f, 0.0f);
        // The whole line's box, whitespace included, rounded up to a whole pixel.
        const int width = (int) std::ceil (measure.getBoundingBox (0, -1, true).getWidth());
        // Only the size matters here; resized moves the label to versionPosition.
        versionLabel.setBounds (versionLabel.getX(), versionLabel.getY(), width, 14);

        versionLabel.setText (versionText, juce::dontSendNotification);
        versionLabel.setFont (font.withHeight (14.0f));
        addAndMakeVisible (versionLabel);
    }

    About::~About() { aboutImage.removeMouseListener (this); }

    // Behind its siblings, the editor's opaque background hides the panel again.
    void About::mouseUp (const juce::MouseEvent&) { toBack(); }

    void About::paint (juce::Graphics& g) { g.fillAll (juce::Colours::black); }

    void About::resized()
    {
        // The label keeps the width set in the constructor and is only moved.
        aboutImage.setBounds (getLocalBounds());
        versionLabel.setTopLeftPosition (versionPosition);
    }
} // namespace QVK
