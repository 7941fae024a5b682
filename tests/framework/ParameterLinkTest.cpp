#include <gtest/gtest.h>

#include "TestProcessors.h"

namespace
{
    struct Move
    {
        int index;
        float to;
        float expectedGain, expectedTrim;
    };

    void play (RecordingProcessor& p, std::initializer_list<Move> moves)
    {
        for (const auto& m : moves)
        {
            auto& moved = parameter (p, m.index);
            moved.beginChangeGesture();
            moved.setValueNotifyingHost (m.to);
            moved.endChangeGesture();

            EXPECT_NEAR (parameter (p, CorvelParameters::gain).getValue(), m.expectedGain, 1e-6)
                << "after moving " << m.index << " to " << m.to;
            EXPECT_NEAR (parameter (p, CorvelParameters::trimGain).getValue(), m.expectedTrim, 1e-6)
                << "after moving " << m.index << " to " << m.to;
        }
    }
} // namespace

TEST (ParameterLink, InverseLinkMovesThePartnerTheOtherWay)
{
    RecordingProcessor p;
    p.gainLink->enabled = true;

    play (p, { { CorvelParameters::gain, 0.6f, 0.6f, 0.4f }, { CorvelParameters::trimGain, 0.3f, 0.7f, 0.3f } });
}

TEST (ParameterLink, APartnerClampedAtTheEndStartsFromWhereItStopped)
{
    RecordingProcessor p;
    play (p, { { CorvelParameters::trimGain, 0.05f, 0.5f, 0.05f } });

    p.gainLink->enabled = true;
    play (p, { { CorvelParameters::gain, 0.6f, 0.6f, 0.0f }, { CorvelParameters::gain, 0.5f, 0.5f, 0.1f } });
}

TEST (ParameterLink, DisabledLinkLeavesThePartnerButKeepsTrackOfBoth)
{
    RecordingProcessor p;
    EXPECT_FALSE (p.gainLink->enabled);

    play (p, { { CorvelParameters::gain, 0.8f, 0.8f, 0.5f }, { CorvelParameters::trimGain, 0.2f, 0.8f, 0.2f } });

    // The first coupled move starts from the true positions, so nothing jumps.
    p.gainLink->enabled = true;
    play (p, { { CorvelParameters::gain, 0.7f, 0.7f, 0.3f } });
}

TEST (ParameterLink, RelativeAndAbsoluteModes)
{
    RecordingProcessor p;
    p.gainLink = std::make_unique<QVK::ParameterLink> (p.valueTreeState, "Gain", "Trim Gain", QVK::ParameterLink::relative);
    p.gainLink->enabled = true;
    play (p, { { CorvelParameters::gain, 0.6f, 0.6f, 0.6f } });

    p.gainLink = std::make_unique<QVK::ParameterLink> (p.valueTreeState, "Gain", "Trim Gain", 7); // unknown modes are absolute
    p.gainLink->enabled = true;
    play (p, { { CorvelParameters::trimGain, 0.25f, 0.25f, 0.25f } });
}

TEST (ParameterLink, PresetAndStateChangesPassThroughTheDisabledLinkOnly)
{
    RecordingProcessor p;
    processOneBlock (p);
    p.setCurrentProgram (4); // "All the way": gain 1, trim 0

    p.gainLink->enabled = true;
    play (p, { { CorvelParameters::gain, 0.9f, 0.9f, 0.1f } });
}
