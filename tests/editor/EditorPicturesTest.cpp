// The editor's pixels at 100, 150 and 200 %, in a few states, against
// fingerprints taken from the editor as it drew when every picture was
// decoded whole: however the pictures are stored and decoded, the panel
// must look the same, pixel for pixel.

#include "editor/EditorFixture.h"

#include <cinttypes>
#include <cstdio>

using editortest::EditorFixture;

namespace
{
    /** FNV-1a over every pixel's four channels, row by row. */
    std::uint64_t fingerprint (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        std::uint64_t h = 14695981039346656037ull;
        auto add = [&h] (std::uint8_t byte)
        {
            h ^= byte;
            h *= 1099511628211ull;
        };
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = pixels.getPixelColour (x, y);
                add (c.getRed());
                add (c.getGreen());
                add (c.getBlue());
                add (c.getAlpha());
            }
        return h;
    }

    std::string hex (std::uint64_t h)
    {
        char text[17];
        std::snprintf (text, sizeof text, "%016" PRIx64, h);
        return text;
    }
} // namespace

TEST_F (EditorFixture, LooksAsItAlwaysHasAtEveryScale)
{
    struct Shot
    {
        const char* state;
        float scale;
        const char* expected;
    };
    const Shot shots[] = {
        { "defaults", 1.0f, "c88b5b589a268a46" }, { "defaults", 1.5f, "995626583c101fd4" }, { "defaults", 2.0f, "2aa9815b2ca82270" },
        { "turned", 1.0f, "35b9f389b3fbdc1a" },   { "turned", 1.5f, "e4601338a52bd462" },   { "turned", 2.0f, "b9d94c0e2cf59cf4" },
        { "about", 1.0f, "00fa5fa2ba987024" },    { "about", 1.5f, "9a134270fe8718e0" },    { "about", 2.0f, "8a33d4668d15d133" },
    };

    editortest::ScopedSettingsFolder home;
    open();
    ASSERT_FALSE (HasFatalFailure());
    // The version changes with every release; the picture under it must not.
    EditorProbe::about (*editor).versionLabel.setVisible (false);

    auto setState = [&] (const juce::String& state)
    {
        // Values that land between frames and near the ends, every switch
        // the other way, the lamp lit.
        const float turned[] = { 0.0f, 1.0f, 1.0f, 0.73f, 0.07f, 0.995f };
        for (int i = 0; i < 6; ++i)
            parameter (i).setValueNotifyingHost (state == "defaults" ? parameter (i).getDefaultValue() : turned[i]);
        if (state == "about")
            EditorProbe::about (*editor).toFront (false);
        else
            EditorProbe::about (*editor).toBack();
        runMessageLoop (50);
        EditorProbe::presetBar (*editor).refresh();
        // After the loop: the meter timer shows the silent engine's level.
        editor->stopTimer();
        EditorProbe::meters (*editor)[0]->setValue (state == "defaults" ? 0.0 : 0.6);
    };

    // CORVEL_SNAPSHOTS=<folder> keeps the pictures, to look at a difference.
    const auto dumpFolder = juce::SystemStats::getEnvironmentVariable ("CORVEL_SNAPSHOTS", {});
    for (const auto& shot : shots)
    {
        setState (shot.state);
        const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, shot.scale);
        ASSERT_EQ (image.getWidth(), juce::roundToInt (800 * shot.scale));
        const auto actual = hex (fingerprint (image));
        EXPECT_EQ (actual, shot.expected) << shot.state << " at " << shot.scale * 100 << " %";

        if (dumpFolder.isNotEmpty())
        {
            juce::FileOutputStream out (
                juce::File (dumpFolder).getChildFile (juce::String (shot.state) + "-" + juce::String (shot.scale) + ".png"));
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }
}

namespace
{
    /** Records every area of the editor that asks to be painted again. */
    struct RepaintLog : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override
        {
            areas.push_back ({ 0, 0, 100000, 100000 });
            return false;
        }
        bool invalidate (const juce::Rectangle<int>& area) override
        {
            areas.push_back (area);
            return false;
        }
        void releaseResources() override {}

        std::vector<juce::Rectangle<int>> areas;
    };
} // namespace

TEST_F (EditorFixture, RepaintsOnlyWhatChanges)
{
    editortest::ScopedSettingsFolder home;
    open();
    ASSERT_FALSE (HasFatalFailure());
    editor->setVisible (true);
    auto* log = new RepaintLog();
    editor->setCachedComponentImage (log);

    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    auto play = [&] (float level)
    {
        for (int block = 0; block < 8; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, level * (float) std::sin (0.06 * (block * 512 + i)));
            processor.processBlock (buffer, midi);
        }
    };

    auto allWithin = [&] (std::initializer_list<juce::Rectangle<int>> allowed)
    {
        for (const auto& area : log->areas)
        {
            bool inside = false;
            for (const auto& a : allowed)
                inside = inside || a.contains (area);
            if (! inside)
                return "repainted " + area.toString().toStdString();
        }
        return std::string();
    };

    // Nothing playing: the meter's ticks and the preset bar's repaint nothing.
    runMessageLoop (200);
    log->areas.clear();
    runMessageLoop (300);
    EXPECT_TRUE (log->areas.empty()) << allWithin ({});

    // Playing: the lamp, and nothing else.
    play (0.5f);
    runMessageLoop (100);
    play (0.05f);
    runMessageLoop (100);
    EXPECT_FALSE (log->areas.empty());
    EXPECT_EQ (allWithin ({ CorvelPanel::lamp.bounds }), "");

    // A knob the host moves: that knob, and the preset bar's text.
    log->areas.clear();
    parameter (CorvelParameters::highShelfGain).setValueNotifyingHost (0.8f);
    runMessageLoop (300);
    EXPECT_FALSE (log->areas.empty());
    EXPECT_EQ (
        allWithin ({ CorvelPanel::highShelf.bounds, EditorProbe::presetBar (*editor).getBoundsInParent(), CorvelPanel::lamp.bounds }), "");
    editor->setCachedComponentImage (nullptr);
}
