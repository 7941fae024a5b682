/*
 * Checks the six parameters a host sees from RecordingProcessor: their order, IDs, names, flags
 * and default texts, how values turn into text and back, and the link from Gain to Trim. A
 * parameter's host position and its CorvelParameters index are checked as separate facts in the
 * first test. Text parsing is checked twice: once on its own, and again after the parsed value is
 * stored, so a clamped or fallback result must also survive being held by the parameter.
 */
#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "TestProcessors.h"

#include <limits>

TEST (CorvelParameters, HostSeesCreationOrderWithIdsNamesAndDefaults)
{
    RecordingProcessor p;
    const auto& params = p.getParameters();

    struct Expected
    {
        const char* id;
        const char* defaultText;
        bool meta;
        int index;
    };

    const Expected expected[] = {
        { "Power", "On", false, CorvelParameters::power },
        { "Phase", "Off", false, CorvelParameters::phase },
        { "High pass", "Off", false, CorvelParameters::highPass },
        { "Gain", "48.00 dB", true, CorvelParameters::gain },
        { "High Shelf Gain", "0.00 dB", false, CorvelParameters::highShelfGain },
        { "Trim Gain", "0.00 dB", true, CorvelParameters::trimGain },
    };

    ASSERT_EQ (params.size(), 6);
    EXPECT_EQ (p.getNumParametersCreated(), 6);

    for (int i = 0; i < 6; ++i)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        const auto& e = expected[i];
        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getName (100), e.id);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getLabel(), "");
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isOrientationInverted());
        EXPECT_EQ (param->isMetaParameter(), e.meta) << e.id;
        EXPECT_EQ (param->getCurrentValueAsText(), e.defaultText) << e.id;
        EXPECT_EQ (p.getParameterIDAt (e.index), e.id);
    }

    EXPECT_EQ (p.findParameter ("Power")->getValue(), 1.0f);
    // The three dB parameters use a plain 0 to 1 normalised range with no step and no skew, so the
    // dB scale lives only in the text conversion.
    for (auto* id : { "Gain", "Trim Gain", "High Shelf Gain" })
    {
        auto& range = p.findParameter (id)->getNormalisableRange();
        EXPECT_EQ (range.start, 0.0f);
        EXPECT_EQ (range.end, 1.0f);
        EXPECT_EQ (range.interval, 0.0f);
        EXPECT_EQ (range.skew, 1.0f);
    }

    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p.findParameter ("High pass"));
    ASSERT_NE (choice, nullptr);
    EXPECT_EQ (choice->choices, juce::StringArray ({ "Off", "On" }));
}

TEST (CorvelParameters, ValueToText)
{
    RecordingProcessor p;

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    // Gain reads linearly as 18 + 60 * v dB, so 0.54 gives 18 + 32.4 = 50.40 dB. Trim Gain reads
    // -30 + 60 * v and High Shelf Gain reads -15 + 30 * v, so 0.5 is 0 dB for both. Values one
    // float step either side of 0.5 must still show 0.00 dB, while 0.4999 on Trim is -0.006 and
    // shows -0.01 dB.
    const Case cases[] = {
        { "Gain", 0.0f, "18.00 dB" },
        { "Gain", 1.0f, "78.00 dB" },
        { "Gain", 0.54f, "50.40 dB" },
        { "Gain", 0.4999f, "47.99 dB" },
        { "Trim Gain", 0.0f, "-30.0 dB" },
        { "Trim Gain", 0.25f, "-15.0 dB" },
        { "Trim Gain", 0.45f, "-3.00 dB" },
        { "Trim Gain", 0.4999f, "-0.01 dB" },
        { "Trim Gain", 1.0f, "30.00 dB" },
        { "Trim Gain", 0.46f, "-2.40 dB" },
        { "Trim Gain", 0.5f, "0.00 dB" },
        { "Trim Gain", 0.50000006f, "0.00 dB" },
        { "Trim Gain", 0.49999997f, "0.00 dB" },
        { "Trim Gain", 0.5001f, "0.01 dB" },
        { "High Shelf Gain", 0.0f, "-15.0 dB" },
        { "High Shelf Gain", 0.545f, "1.35 dB" },
        { "High Shelf Gain", 0.5001f, "0.00 dB" },
        { "High Shelf Gain", 1.0f, "15.00 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (p.findParameter (c.id)->getText (c.value, 0), c.text) << c.id << " at " << c.value;
}

TEST (CorvelParameters, TextToValueIsClampedAndNeverNaN)
{
    RecordingProcessor p;

    struct Case
    {
        const char* id;
        const char* text;
        float value;
    };

    // Text runs the same maps backwards and clamps: "52.5dB" gives (52.5 - 18) / 60 = 0.575, and
    // "100" clamps to 1. Text that is not a number, or is NaN, lands where 0 dB would: 0.5 for the
    // two trims, and 0 for Gain, whose range starts at 18 dB. Infinities clamp to the ends.
    const Case cases[] = {
        { "Trim Gain", "-6 dB", 0.4f },      { "Gain", "48", 0.5f },       { "Gain", "100", 1.0f },
        { "Gain", "  52.5dB", 0.575f },      { "Gain", "abc", 0.0f },      { "High Shelf Gain", "abc", 0.5f },
        { "High Shelf Gain", "-1e3", 0.0f }, { "Trim Gain", "inf", 1.0f }, { "Trim Gain", "-inf", 0.0f },
        { "Trim Gain", "1e999", 1.0f },      { "Trim Gain", "nan", 0.5f }, { "Gain", "NaN", 0.0f },
    };

    for (const auto& c : cases)
    {
        auto* param = p.findParameter (c.id);
        const float v = param->getValueForText (c.text);
        EXPECT_NEAR (v, c.value, 1e-6) << c.id << " '" << c.text << "'";

        // Storing the parsed value must keep it finite and unchanged once the parameter holds it.
        param->setValueNotifyingHost (v);
        EXPECT_TRUE (std::isfinite (param->getValue())) << c.id << " '" << c.text << "'";
        EXPECT_NEAR (param->getValue(), c.value, 1e-6) << c.id << " '" << c.text << "'";
    }
}

// Out of the box Gain moves alone; with the link on (the right button held),
// Trim moves the other way by the same share of its range.
TEST (CorvelParameters, GainMovesTrimTheOtherWayOnlyWhileLinked)
{
    RecordingProcessor p;
    auto moveGain = [&p] (float to)
    {
        auto& gain = parameter (p, CorvelParameters::gain);
        gain.beginChangeGesture();
        gain.setValueNotifyingHost (to);
        gain.endChangeGesture();
        deliverPendingMessages();
    };

    // With the link off, moving Gain leaves Trim at its 0.5 default.
    moveGain (0.6f);
    EXPECT_EQ (parameter (p, CorvelParameters::trimGain).getValue(), 0.5f);

    p.setGainLinked (true);
    // Once linked, Gain goes from 0.6 to 0.7, up 0.1 of its range, so Trim goes from 0.5 down to
    // 0.4.
    moveGain (0.7f);
    EXPECT_NEAR (parameter (p, CorvelParameters::trimGain).getValue(), 0.4f, 1e-6);
}
