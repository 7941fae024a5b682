/*
 * Turns the command line's program and "Name=value" settings into a checked Settings, and applies
 * those settings to a processor. checkSettings builds a throwaway CorvelProcessor to resolve a
 * program name or 1-based number and to map each case-insensitively matched table entry to its
 * host parameter index. It then converts switches to 0 or 1 and levels through the host
 * parameter's own text parsing, clamped to 0..1. Bad names or values go to usageError, which the
 * header says throws; out-of-range levels only add a warning. applyTo later sets the program first
 * and then each stored value in order.
 */
#include "Settings.h"

#include "CorvelProcessor.h"

#include <cmath>
#include <cstdlib>

namespace render
{
    namespace
    {
        // Case-insensitive; the first table entry whose name matches wins, nullptr when none does.
        const CorvelParameters::Parameter* tableEntry (const juce::String& name)
        {
            for (const auto& p : CorvelParameters::table)
                if (name.equalsIgnoreCase (p.name))
                    return &p;
            return nullptr;
        }

        /** The index a host knows a parameter by, or -1. */
        int hostIndexOf (CorvelProcessor& processor, const char* name)
        {
            // Unlike tableEntry, this compares the host's name exactly, case included, so callers
            // pass the table's own spelling.
            for (auto* p : processor.getParameters())
                if (p->getName (100) == name)
                    return p->getParameterIndex();
            return -1;
        }

        // Every table entry as "\"Name\" (range)", joined by ", ", for the unknown-parameter
        // error.
        juce::String parameterList()
        {
            juce::StringArray forms;
            for (const auto& p : CorvelParameters::table)
                forms.add ("\"" + juce::String (p.name) + "\" (" + rangeText (p) + ")");
            return forms.joinIntoString (", ");
        }
    } // namespace

    juce::String rangeText (const CorvelParameters::Parameter& p)
    {
        if (p.isSwitch)
            return "Off or On";
        // The texts of the range at its normalised ends, 0 and 1.
        return CorvelText::decibelsToText (0.0f, p.range) + " to " + CorvelText::decibelsToText (1.0f, p.range);
    }

    void Settings::applyTo (CorvelProcessor& processor) const
    {
        // The program goes first so the listed values land after it; values follow in stored
        // order, so a later entry for the same index wins.
        if (program >= 0)
            processor.setCurrentProgramNow (program);
        for (const auto& [index, value] : values)
            processor.getParameters()[index]->setValueNotifyingHost (value);
    }

    Settings Settings::with (CorvelParameters::Index parameter, float normalisedValue) const
    {
        Settings more (*this);
        // A processor built only to look up the host index; in a release build an unknown name
        // returns the copy unchanged.
        CorvelProcessor processor;
        const int index = hostIndexOf (processor, CorvelParameters::get (parameter).name);
        jassert (index >= 0);
        if (index >= 0)
            more.values.emplace_back (index, normalisedValue);
        return more;
    }

    Settings checkSettings (const Options& options)
    {
        CorvelProcessor processor;
        Settings settings;

        if (options.hasProgram)
        {
            const auto& program = options.program;
            // No break: if several programs share a name, the last one matching wins.
            for (int i = 0; i < processor.getNumPrograms(); ++i)
                if (processor.getProgramName (i).equalsIgnoreCase (program))
                    settings.program = i;

            // Only when no name matched: up to three digits as a 1-based number, so "3" picks
            // index 2 and "0" or a number past the count matches nothing.
            if (settings.program < 0 && program.containsOnly ("0123456789") && program.length() <= 3)
            {
                const int n = program.getIntValue();
                if (n >= 1 && n <= processor.getNumPrograms())
                    settings.program = n - 1;
            }

            if (settings.program < 0)
            {
                juce::StringArray names;
                for (int i = 0; i < processor.getNumPrograms(); ++i)
                    names.add (juce::String (i + 1) + " \"" + processor.getProgramName (i) + "\"");
                usageError ("no program \"" + program + "\"; programs are " + names.joinIntoString (", "));
            }
        }

        for (const auto& setting : options.settings)
        {
            // "Gain = 52 dB" gives name "Gain" and text "52 dB"; with no "=", the whole setting is
            // the name and the text is empty.
            const auto name = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
            const auto* entry = tableEntry (name);
            if (entry == nullptr)
                usageError ("no parameter \"" + name + "\"; parameters are " + parameterList());

            const int hostIndex = hostIndexOf (processor, entry->name);
            auto* parameter = processor.getParameters()[hostIndex];

            if (entry->isSwitch)
            {
                // Any case of Off or On; "on" stores 1.0 and "off" 0.0.
                if (! text.equalsIgnoreCase ("Off") && ! text.equalsIgnoreCase ("On"))
                    usageError ("\"" + juce::String (entry->name) + "\" takes Off or On, not \"" + text + "\"");
                settings.values.emplace_back (hostIndex, text.equalsIgnoreCase ("On") ? 1.0f : 0.0f);
                continue;
            }

            // A number, optionally followed by dB, as a host takes it: the
            // whole of it, or it is no value at all.
            double typed = 0.0;
            if (! parseLevel (text, typed))
                usageError ("\"" + juce::String (entry->name) + "\" takes a level in dB (e.g. 52 dB or 52), not \"" + text + "\"");

            // parseLevel only vets the text; the stored value comes from the host parameter
            // parsing the same text, clamped to 0..1.
            const float value = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (text));
            const auto& range = entry->range;
            // The typed number is checked against the range's dB ends, so with 18 to 78 dB, typing
            // 90 warns and reports the host's text for the clamped value 1.
            if (typed < range.decibels (0.0) || typed > range.decibels (1.0))
                settings.warnings.add (juce::String (entry->name) + "=" + text + " is beyond " + rangeText (*entry) + "; using "
                                       + parameter->getText (value, 100));
            settings.values.emplace_back (hostIndex, value);
        }
        return settings;
    }

    bool parseLevel (const juce::String& text, double& value)
    {
        // A trailing "db" in any case is dropped, so "52 dB" and "52db" both become "52".
        auto number = text.trim();
        if (number.endsWithIgnoreCase ("db"))
            number = number.dropLastCharacters (2).trim();

        // Digits with at most one point, an optional sign before them and an
        // optional exponent after: strtod alone would also take hex, "inf"
        // and "nan", and stop without complaint at "5-3".
        const auto utf8 = number.toStdString();
        size_t i = 0;
        if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
            ++i;
        size_t digits = 0, points = 0;
        for (; i < utf8.size() && (std::isdigit ((unsigned char) utf8[i]) || utf8[i] == '.'); ++i)
            (utf8[i] == '.' ? points : digits) += 1;
        // At least one digit and one point at most: ".5" and "5." pass, "." and "1.2.3" fail.
        if (digits == 0 || points > 1)
            return false;
        if (i < utf8.size() && (utf8[i] == 'e' || utf8[i] == 'E'))
        {
            ++i;
            if (i < utf8.size() && (utf8[i] == '+' || utf8[i] == '-'))
                ++i;
            size_t exponent = 0;
            for (; i < utf8.size() && std::isdigit ((unsigned char) utf8[i]); ++i)
                ++exponent;
            // An "e" needs digits after its optional sign, so "5e" and "5e+" fail while "5e1"
            // gives 50.
            if (exponent == 0)
                return false;
        }
        // Anything left over, such as the "-3" of "5-3", rejects the whole text.
        if (i != utf8.size())
            return false;

        char* end = nullptr;
        value = std::strtod (utf8.c_str(), &end);
        // strtod must use every byte, and a result that overflows, as "1e999" does, is refused as
        // not finite.
        return end == utf8.c_str() + utf8.size() && std::isfinite (value);
    }
} // namespace render
