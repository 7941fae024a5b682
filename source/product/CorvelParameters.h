#pragma once

// Corvel's six parameters, the one table that the processor, the engine, the
// editor, the renderer and the tests all read. Plain C++: the engine links
// no JUCE.

namespace CorvelParameters
{
    /** The name of a parameter inside the system: the engine, the presets
        and the editor use it. Hosts see the parameters in table order.
    */
    enum Index
    {
        power = 0,
        highPass = 1,
        phase = 2,
        gain = 3,
        trimGain = 4,
        highShelfGain = 5
    };

    constexpr int count = 6;

    /** A knob's position 0..1 means position * span + lowest dB, computed
        in this order everywhere so that every layer gets the same bits.
    */
    struct DecibelRange
    {
        double span, lowest;

        constexpr double decibels (double position) const { return position * span + lowest; }
        constexpr double position (double decibels) const { return (decibels - lowest) / span; }
    };

    struct Parameter
    {
        Index index;
        const char* name;   // also its ID
        bool isSwitch;      // "Off" / "On"; otherwise a knob in dB
        int defaultChoice;  // of a switch
        DecibelRange range; // of a knob
        bool meta;          // moved by another parameter (the Gain-Trim link)
    };

    /** Every knob starts in the middle of its range. */
    constexpr float knobDefault = 0.5f;

    constexpr Parameter table[count] = {
        { power, "Power", true, 1, {}, false },
        { phase, "Phase", true, 0, {}, false },
        { highPass, "High pass", true, 0, {}, false },
        { gain, "Gain", false, 0, { 60.0, 18.0 }, true },
        { highShelfGain, "High Shelf Gain", false, 0, { 30.0, -15.0 }, false },
        { trimGain, "Trim Gain", false, 0, { 60.0, -30.0 }, true },
    };

    /** The columns of a saved preset listing: the knobs, then the switches. */
    constexpr Index presetColumns[count] = { gain, highShelfGain, trimGain, highPass, phase, power };

    constexpr const Parameter& get (Index index)
    {
        for (const auto& p : table)
            if (p.index == index)
                return p;
        return table[0];
    }

    /** The Gain at which the amplifier's drive is unity: Gain's default. */
    constexpr double unityDriveDecibels = 48.0;

    static_assert (get (gain).range.decibels (knobDefault) == unityDriveDecibels);

    // Holding the right button moves Trim against Gain by the same share of
    // its range; that keeps the output level only while both span as many dB.
    static_assert (get (gain).range.span == get (trimGain).range.span);

    /** A factory program, in the parameters' own units. A row names only
        what differs from the defaults, each setting by its parameter.
    */
    struct Program
    {
        const char* name;
        bool power = get (CorvelParameters::power).defaultChoice == 1;
        bool highPass = get (CorvelParameters::highPass).defaultChoice == 1;
        bool phase = get (CorvelParameters::phase).defaultChoice == 1;
        double gainDecibels = get (gain).range.decibels (knobDefault);
        double trimDecibels = get (trimGain).range.decibels (knobDefault);
        double highShelfDecibels = get (highShelfGain).range.decibels (knobDefault);

        constexpr explicit Program (const char* programName)
            : name (programName)
        {
        }

        constexpr Program with (Index parameter, double decibels) const
        {
            Program p = *this;
            if (parameter == gain)
                p.gainDecibels = decibels;
            else if (parameter == trimGain)
                p.trimDecibels = decibels;
            else if (parameter == highShelfGain)
                p.highShelfDecibels = decibels;
            else
                throw "a switch takes On or Off, not decibels"; // in a constant table: does not compile
            return p;
        }

        constexpr Program with (Index parameter, bool on) const
        {
            Program p = *this;
            // Qualified: inside a program, `power` and the others are its fields.
            if (parameter == CorvelParameters::power)
                p.power = on;
            else if (parameter == CorvelParameters::highPass)
                p.highPass = on;
            else if (parameter == CorvelParameters::phase)
                p.phase = on;
            else
                throw "a knob takes decibels, not On or Off"; // in a constant table: does not compile
            return p;
        }

        /** The normalised value this program gives a parameter. */
        constexpr double position (Index parameter) const
        {
            switch (parameter)
            {
                case CorvelParameters::power:
                    return power ? 1.0 : 0.0;
                case CorvelParameters::highPass:
                    return highPass ? 1.0 : 0.0;
                case CorvelParameters::phase:
                    return phase ? 1.0 : 0.0;
                case gain:
                    return get (gain).range.position (gainDecibels);
                case trimGain:
                    return get (trimGain).range.position (trimDecibels);
                case highShelfGain:
                    return get (highShelfGain).range.position (highShelfDecibels);
            }
            return 0.0;
        }
    };

    constexpr Program programs[] = {
        Program ("Default"),
        Program ("Subtle").with (gain, 50.4).with (trimGain, -2.4).with (highShelfGain, 1.35),
        Program ("Sweetness").with (gain, 51.9).with (trimGain, -4.5).with (highShelfGain, 3.45),
        Program ("Dull").with (gain, 45.0).with (trimGain, 3.9).with (highShelfGain, -2.25),
        Program ("All the way").with (gain, 78.0).with (trimGain, -30.0),
        Program ("No rumble").with (gain, 53.7).with (trimGain, -5.7).with (highShelfGain, 0.6).with (highPass, true),
    };
    static_assert (programs[0].gainDecibels == unityDriveDecibels && programs[0].power && ! programs[0].highPass);
    static_assert (get (trimGain).range.decibels (knobDefault) == 0.0 && get (highShelfGain).range.decibels (knobDefault) == 0.0);
} // namespace CorvelParameters
