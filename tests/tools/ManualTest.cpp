// The manual the build writes: its text, read back from the PDF, names every
// control, program and settings-menu item, and the panel's picture and the
// four measured charts are in it.

#include <gtest/gtest.h>

#include "CorvelParameters.h"
#include "qvk_gui_menu.h"

namespace
{
    /** A program's output, or "" if it could not run. */
    juce::String outputOf (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command))
            return {};
        auto output = process.readAllProcessOutput();
        return process.getExitCode() == 0 ? output : juce::String();
    }
} // namespace

TEST (Manual, NamesEveryControlProgramAndMenuItem)
{
    const juce::File manual (CORVEL_MANUAL_PATH);
    ASSERT_TRUE (manual.existsAsFile()) << manual.getFullPathName();

    // Lines and table cells break anywhere: compare with single spaces.
    auto words = [] (const juce::String& text) { return juce::StringArray::fromTokens (text, " \t\r\n\f", "").joinIntoString (" "); };
    const auto text = words (outputOf ({ "pdftotext", "-layout", manual.getFullPathName(), "-" }));
    const auto plain = words (outputOf ({ "pdftotext", manual.getFullPathName(), "-" }));
    ASSERT_TRUE (text.contains ("Corvel")) << "pdftotext read nothing";
    auto named = [&] (const juce::String& name) { return text.contains (words (name)) || plain.contains (words (name)); };

    for (const auto& parameter : CorvelParameters::table)
        EXPECT_TRUE (named (parameter.name)) << parameter.name;
    for (const auto& program : CorvelParameters::programs)
        EXPECT_TRUE (named (program.name)) << program.name;

    const juce::File scratch (juce::File::createTempFile ("settings.json"));
    QVK::Menu menu (scratch, "Corvel");
    int items = 0;
    const auto built = menu.build();
    for (juce::PopupMenu::MenuItemIterator i (built, true); i.next();)
        if (! i.getItem().isSeparator)
        {
            ++items;
            EXPECT_TRUE (named (i.getItem().text)) << i.getItem().text;
        }
    EXPECT_GE (items, 16);

    // The pictures: the panel and the charts, embedded.
    juce::StringArray images;
    images.addLines (outputOf ({ "pdfimages", "-list", manual.getFullPathName() }));
    int pictures = 0;
    for (const auto& line : images)
        pictures += line.contains (" image ") ? 1 : 0;
    EXPECT_GE (pictures, 5) << images.joinIntoString ("\n");
}
