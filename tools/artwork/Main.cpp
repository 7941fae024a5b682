// Writes the pictures and icons of both resource tables:
//   corvel_artwork <repository root> <folder with SourceSansPro-*.otf>

#include "Artwork.h"
#include "qvk_gui_pictures.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{
    // The fonts come from files and not from the installed system fonts, so every machine draws
    // the same letters; if a file cannot be read, the program exits with status 1.
    juce::Typeface::Ptr loadTypeface (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
        {
            std::cerr << "cannot read " << file.getFullPathName() << "\n";
            std::exit (1);
        }
        return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    }

    void writePng (const juce::Image& image, const juce::File& file)
    {
        // JUCE's FileOutputStream writes at the end of an existing file, so the old file is
        // deleted first to keep a stale tail from surviving.
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;
        if (out.failedToOpen() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            std::exit (1);
        }
        std::cout << file.getFileName() << " " << image.getWidth() << " x " << image.getHeight() << "\n";
    }

    /** A knob's strip as a frames pack, which the editor decodes frame by frame. */
    void writePack (const juce::Image& strip, int frames, const juce::File& file)
    {
        juce::MemoryBlock data;
        // false starts the block empty; flush() below trims the block to the bytes actually
        // written before it is saved.
        juce::MemoryOutputStream out (data, false);
        if (! QVK::Picture::writePack (strip, frames, out))
        {
            std::cerr << "cannot pack " << file.getFullPathName() << "\n";
            std::exit (1);
        }
        out.flush();
        if (! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            std::exit (1);
        }
        // The frame height is the strip height divided by the frame count: a 101-frame strip of
        // 296-pixel frames reports 296 x 296.
        std::cout << file.getFileName() << " " << frames << " frames of " << strip.getWidth() << " x " << strip.getHeight() / frames
                  << "\n";
    }

    void writeData (const juce::MemoryBlock& data, const juce::File& file)
    {
        if (! file.replaceWithData (data.getData(), data.getSize()))
        {
            std::cerr << "cannot write " << file.getFullPathName() << "\n";
            std::exit (1);
        }
        std::cout << file.getFileName() << " " << data.getSize() << " bytes\n";
    }
} // namespace

int main (int argc, char** argv)
{
    // Exit status 2 marks a usage error, which sets it apart from the status 1 used for read and
    // write failures.
    if (argc != 3 && argc != 4)
    {
        std::cerr << "usage: corvel_artwork <repository root> <font folder> [contact sheet.png]\n";
        return 2;
    }

    // JUCE is started for the rest of main, before any typeface or image is created.
    juce::ScopedJuceInitialiser_GUI juce;
    // Relative arguments are resolved against the working directory, while an absolute path is
    // used as it stands.
    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    const juce::File fontFolder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));

    artwork::Fonts fonts;
    fonts.regular = loadTypeface (fontFolder.getChildFile ("SourceSansPro-Semibold.otf"));
    fonts.bold = loadTypeface (fontFolder.getChildFile ("SourceSansPro-Bold.otf"));

    const auto product = root.getChildFile ("resources/product");
    const auto common = root.getChildFile ("resources/common");
    // createDirectory also makes any missing parent folders and leaves an existing folder as it
    // is.
    product.createDirectory();
    common.createDirectory();

    using namespace artwork;
    const auto gainKnob = drawKnobStrip (296, true, juce::Colour (0xff1a1b1e));
    const auto shelfKnob = drawKnobStrip (296, true, juce::Colour (0xff2a2118));
    const auto trimKnob = drawKnobStrip (156, false, juce::Colour (0xff1a1b1e));
    const auto highPass = drawSwitch (2, colours::accent);
    const auto phase = drawSwitch (2, CorvelPalette::phaseBlue);
    const auto power = drawSwitch (1, CorvelPalette::powerRed);
    const auto lamp = drawSignalLamp();
    const auto banner = drawBanner (fonts);
    const auto settings = drawSettingsButton();

    writePng (drawBackground (fonts), product.getChildFile ("Background.png"));
    writePng (drawAbout (fonts), product.getChildFile ("About.png"));
    // Each pack's frame count must equal the frames stacked in its strip, because writePack and
    // the log line divide the strip's height by it.
    writePack (gainKnob, 101, product.getChildFile ("GainKnob.frames"));
    writePack (shelfKnob, 101, product.getChildFile ("HFKnob.frames"));
    writePack (trimKnob, 101, product.getChildFile ("TrimKnob.frames"));
    writePng (highPass, product.getChildFile ("ButtonHP.png"));
    writePng (phase, product.getChildFile ("ButtonPhase.png"));
    writePng (power, product.getChildFile ("ButtonIn.png"));
    writePng (lamp, product.getChildFile ("SignalLED.png"));
    writePng (banner, common.getChildFile ("banner.png"));
    writePng (settings, common.getChildFile ("settings.png"));

    // The sheet is written only when a fourth argument names it, and it is drawn from the same
    // images that were written above.
    if (argc == 4)
    {
        // Frames side by side, for looking at them; not a resource.
        juce::Image sheet (juce::Image::ARGB, 1700, 420, true);
        juce::Graphics g (sheet);
        g.fillAll (colours::panel);
        int x = 0;
        // Frame k of a strip starts at k × 296 pixels down, so 0, 25, 50 and 100 pick the ends, a
        // quarter of the travel and the middle.
        for (const auto* strip : { &gainKnob, &shelfKnob })
            for (int k : { 0, 25, 50, 100 })
                g.drawImage (*strip, (x++ % 4) * 300, strip == &gainKnob ? 0 : 0, 296, 296, 0, k * 296, 296, 296);
        // The trim frames 0, 50 and 100 land at x = 1200, 1360 and 1520, because k / 50 gives 0, 1
        // and 2.
        for (int k : { 0, 50, 100 })
            g.drawImage (trimKnob, 1200 + (k / 50) * 160, 0, 156, 156, 0, k * 156, 156, 156);
        g.drawImageAt (highPass, 0, 300);
        g.drawImageAt (phase, 210, 300);
        g.drawImageAt (power, 420, 300);
        // The lamp's 15 frames of 44 pixels are laid out 48 pixels apart, from x = 540 to x = 540
        // + 48 × 14 = 1212.
        for (int k = 0; k < 15; ++k)
            g.drawImage (lamp, 540 + 48 * k, 300, 44, 44, 0, 44 * k, 44, 44);
        g.drawImageAt (banner, 540, 350);
        g.drawImageAt (settings, 900, 310);
        g.drawImage (shelfKnob, 1200, 160, 148, 148, 0, 50 * 296, 296, 296);
        writePng (sheet, juce::File::getCurrentWorkingDirectory().getChildFile (argv[3]));
    }

    // One 512-pixel icon feeds the icns file and both ico copies; the folder variant is written
    // only as an ico.
    const auto icon = drawAppIcon (512, fonts, false);
    writeData (makeIcns (icon), product.getChildFile ("QVKIcon.icns"));
    writeData (makeIco (icon), product.getChildFile ("QVKIcon.ico"));
    writeData (makeIco (icon), common.getChildFile ("QVKIcon.ico"));
    writeData (makeIco (drawAppIcon (512, fonts, true)), common.getChildFile ("QVKFolderIcon.ico"));
    return 0;
}
