#include "CorvelProcessor.h"

#include "CorvelDsp.h"
#include "CorvelEditor.h"

#include <cmath>

namespace CorvelText
{
    juce::String decibelsToText (float value, CorvelParameters::DecibelRange range)
    {
        const double x = range.decibels ((double) value) * 100.0;
        const auto hundredths = (long long) std::round (x); // halves away from zero

        auto digits = juce::String (std::llabs (hundredths)).paddedLeft ('0', 3);
        digits = digits.dropLastCharacters (2) + "." + digits.getLastCharacters (2);

        if (hundredths < 0)
            digits = "-" + digits;

        // Five characters at most: large magnitudes lose their last decimal.
        return digits.substring (0, 5) + " dB";
    }

    float textToValue (const juce::String& text, CorvelParameters::DecibelRange range)
    {
        auto x = (float) text.getDoubleValue();

        // "nan" parses as a number; treat it like text without one.
        if (std::isnan (x))
            x = 0.0f;

        return (float) range.position ((double) x);
    }
} // namespace CorvelText

CorvelProcessor::CorvelProcessor()
{
    useEngine (std::make_unique<CorvelDsp>());
    createParameters();
    createStateTree();
    createPresets();
}

CorvelProcessor::~CorvelProcessor()
{
    // The link listens to the value tree state, so it goes before anything else.
    gainLink.reset();
    setEngine (nullptr);
    engine.reset();
}

void CorvelProcessor::useEngine (std::unique_ptr<QVK::BaseDsp> newEngine)
{
    engine = std::move (newEngine);
    setEngine (engine.get());
}

juce::AudioProcessorEditor* CorvelProcessor::createEditor() { return new CorvelEditor (*this); }

void CorvelProcessor::createParameters()
{
    static const juce::StringArray onOff{ "Off", "On" };

    // Creation order is the order hosts list the parameters in; the index is
    // what the engine and the presets use.
    for (const auto& p : CorvelParameters::table)
    {
        if (p.isSwitch)
        {
            createChoicesParameter (p.index, p.name, onOff, p.defaultChoice);
            continue;
        }

        const auto range = p.range;
        createFloatParameter (
            p.index, p.name, CorvelParameters::knobDefault, [range] (float v, int) { return CorvelText::decibelsToText (v, range); },
            [range] (const juce::String& t) { return CorvelText::textToValue (t, range); }, p.meta, { range.span, range.lowest, "db" });
    }

    using namespace CorvelParameters;
    gainLink = linkParameters (gain, trimGain, QVK::ParameterLink::inverse);
}

void CorvelProcessor::createPresets()
{
    for (const auto& program : CorvelParameters::programs)
    {
        std::array<float, CorvelParameters::count> values{};
        for (const auto& p : CorvelParameters::table)
            values[(size_t) p.index] = (float) program.position (p.index);
        addPreset (program.name, values.data(), (int) values.size());
    }
}

std::vector<int> CorvelProcessor::presetColumns() const
{
    return { std::begin (CorvelParameters::presetColumns), std::end (CorvelParameters::presetColumns) };
}

// The host-facing entry point: one processor per plug-in instance.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new CorvelProcessor(); }
