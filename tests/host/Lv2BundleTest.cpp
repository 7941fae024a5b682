// The built LV2 bundle as the LV2 tools read it: lv2_validate checks its
// Turtle against the installed specifications, and lilv's lv2info lists its
// ports as hosts see them. The control ports' symbols are a contract: hosts
// save sessions and presets by them.

#include <gtest/gtest.h>

#include "DesktopTools.h"

namespace
{
    // Runs one tool with its output sent to a temporary log, then returns that output as lines and
    // deletes the log. The tool must start and exit with 0 within 60 seconds. These checks are
    // EXPECTs, so a failing tool still hands back its output for the caller's own checks.
    juce::StringArray run (const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {})
    {
        const auto log = juce::File::createTempFile ("log");
        hosttest::Process tool (arguments, environment, log.getFullPathName().toStdString());
        EXPECT_TRUE (tool.started()) << arguments.front();
        EXPECT_EQ (tool.wait ({}, 60000), 0) << arguments.front() << ":\n" << log.loadFileAsString();
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        log.deleteFile();
        return lines;
    }

    // The bundle folder inside the build's LV2 folder, whose Turtle files lv2_validate reads
    // directly.
    const juce::File bundle = juce::File (CORVEL_LV2_FOLDER).getChildFile ("Corvel.lv2");
} // namespace

TEST (Lv2Bundle, ValidatesAgainstTheSpecifications)
{
    std::vector<std::string> arguments = { "lv2_validate" };
    // All three Turtle files go to one lv2_validate run, so it checks them as one set of
    // statements.
    for (const char* file : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
        arguments.push_back (bundle.getChildFile (file).getFullPathName().toStdString());

    const auto lines = run (arguments);
    // The run passes only when lv2_validate's summary reports "Found 0 errors"; its whole output
    // is printed otherwise.
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("Found 0 errors")) << lines.joinIntoString ("\n");
}

TEST (Lv2Bundle, DeclaresTheControlPortsHostsSaveBy)
{
    // LV2_PATH limits lilv to the build folder, so lv2info finds the bundle by its URI there and
    // not an installed copy.
    const auto lines = run ({ "lv2info", CORVEL_LV2_URI }, { "LV2_PATH=" + std::string (CORVEL_LV2_FOLDER) });

    // Each port's block: "Port N:" then indented "Key: value" lines.
    std::map<juce::String, std::map<juce::String, juce::String>> ports;
    // The symbol and fields of the port block being read; close() files them under the symbol.
    juce::String symbol;
    std::map<juce::String, juce::String> fields;
    // A block with no Symbol line is dropped, such as the plug-in's own lines before the first
    // "Port N:".
    auto close = [&]
    {
        if (symbol.isNotEmpty())
            ports[symbol] = fields;
        symbol = {};
        fields.clear();
    };
    // Kept across lines, so a line holding only a value is added to the field named last.
    juce::String key;
    for (const auto& line : lines)
    {
        const auto text = line.trim();
        // A "Port N:" header ends the previous port's block and starts a new one.
        if (text.startsWith ("Port ") && text.endsWith (":"))
        {
            close();
            continue;
        }
        // A value on its own line is a URI, whose "http:" holds a colon. Such lines are excluded
        // here so they are not mistaken for a new key.
        if (text.containsChar (':') && ! text.startsWith ("http"))
        {
            key = text.upToFirstOccurrenceOf (":", false, false).trim();
            fields[key] = text.fromFirstOccurrenceOf (":", false, false).trim();
            if (key == "Symbol")
                symbol = fields[key];
        }
        else if (key.isNotEmpty())
        {
            // For example, "Type: …#ControlPort" followed by a line "…#InputPort" gives Type both
            // names, separated by a space.
            fields[key] << " " << text;
        }
    }
    // The last port has no header after it, so it is filed here.
    close();

    struct Expected
    {
        const char *symbol, *name;
        double lowest, highest, byDefault;
        bool toggled;
    };
    // The symbols, names, ranges and defaults hosts rely on. The switches run from 0 to 1 and
    // carry the toggled property.
    const Expected expected[] = { { "power", "Power", 0, 1, 1, true },
                                  { "phase", "Phase", 0, 1, 0, true },
                                  { "high_pass", "High pass", 0, 1, 0, true },
                                  { "gain", "Gain", 18, 78, 48, false },
                                  { "high_shelf_gain", "High Shelf Gain", -15, 15, 0, false },
                                  { "trim_gain", "Trim Gain", -30, 30, 0, false } };
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.symbol);
        // ASSERT inside the test body ends the whole test at the first missing port.
        ASSERT_EQ (ports.count (e.symbol), 1u) << "no port " << e.symbol;
        auto& port = ports[e.symbol];
        EXPECT_TRUE (port["Type"].contains ("ControlPort") && port["Type"].contains ("InputPort")) << port["Type"];
        EXPECT_EQ (port["Name"], e.name);
        // Exact comparison holds because every expected bound is a whole number, which the text
        // "18" or "-15" parses to exactly.
        EXPECT_EQ (port["Minimum"].getDoubleValue(), e.lowest);
        EXPECT_EQ (port["Maximum"].getDoubleValue(), e.highest);
        EXPECT_EQ (port["Default"].getDoubleValue(), e.byDefault);
        EXPECT_EQ (port["Properties"].contains ("toggled"), e.toggled) << port["Properties"];
    }
    // operator[] makes an empty entry when there is no latency port, so a missing port fails this
    // check instead of throwing.
    EXPECT_EQ (ports["latency"]["Type"].contains ("OutputPort"), true) << "the latency is reported";
}
