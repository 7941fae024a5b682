#include <gtest/gtest.h>

#include "MessageLoop.h"
#include "TestProcessors.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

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
            deliverPendingMessages(); // the partner follows once the move's notification is done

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
    p.setGainLinked (true);

    play (p, { { CorvelParameters::gain, 0.6f, 0.6f, 0.4f }, { CorvelParameters::trimGain, 0.3f, 0.7f, 0.3f } });
}

TEST (ParameterLink, APartnerClampedAtTheEndStartsFromWhereItStopped)
{
    RecordingProcessor p;
    play (p, { { CorvelParameters::trimGain, 0.05f, 0.5f, 0.05f } });

    p.setGainLinked (true);
    play (p, { { CorvelParameters::gain, 0.6f, 0.6f, 0.0f }, { CorvelParameters::gain, 0.5f, 0.5f, 0.1f } });
}

TEST (ParameterLink, DisabledLinkLeavesThePartnerButKeepsTrackOfBoth)
{
    RecordingProcessor p;
    EXPECT_FALSE (p.isGainLinked());

    play (p, { { CorvelParameters::gain, 0.8f, 0.8f, 0.5f }, { CorvelParameters::trimGain, 0.2f, 0.8f, 0.2f } });

    // The first coupled move starts from the true positions, so nothing jumps.
    p.setGainLinked (true);
    play (p, { { CorvelParameters::gain, 0.7f, 0.7f, 0.3f } });
}

TEST (ParameterLink, RelativeAndAbsoluteModes)
{
    RecordingProcessor p;
    auto link = p.linkParameters (CorvelParameters::gain, CorvelParameters::trimGain, QVK::ParameterLink::relative);
    link->setEnabled (true);
    play (p, { { CorvelParameters::gain, 0.6f, 0.6f, 0.6f } });

    link = p.linkParameters (CorvelParameters::gain, CorvelParameters::trimGain, 7); // unknown modes are absolute
    link->setEnabled (true);
    play (p, { { CorvelParameters::trimGain, 0.25f, 0.25f, 0.25f } });
}

TEST (ParameterLink, PresetAndStateChangesPassThroughTheDisabledLinkOnly)
{
    RecordingProcessor p;
    processOneBlock (p);
    p.setCurrentProgram (4); // "All the way": gain 1, trim 0

    p.setGainLinked (true);
    play (p, { { CorvelParameters::gain, 0.9f, 0.9f, 0.1f } });
}

// Host automation arrives on the audio thread, inside the changed parameter's
// listener lock. If the link followed it there, a user's drag of the partner
// on the message thread would take the two locks in the opposite order: a
// possible deadlock of the host's audio thread. Run under ThreadSanitizer,
// this also shows no lock-order report.
TEST (ParameterLink, AutomationOnAnotherThreadIsRecordedNotFollowed)
{
    RecordingProcessor p;
    p.setGainLinked (true);
    auto& gain = parameter (p, CorvelParameters::gain);
    auto& trim = parameter (p, CorvelParameters::trimGain);

    // One automated move from another thread: Gain stays where it is.
    std::thread ([&] { trim.setValueNotifyingHost (0.3f); }).join();
    EXPECT_EQ (trim.getValue(), 0.3f);
    EXPECT_EQ (gain.getValue(), 0.5f) << "automation is not followed";

    // The host automates Trim while the user drags Gain, for a while.
    std::atomic<bool> stop{ false }, finished{ false };
    std::thread automation (
        [&]
        {
            for (int i = 0; ! stop; ++i)
                trim.setValueNotifyingHost ((float) (i % 100) / 100.0f);
            finished = true;
        });

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::seconds (2); ++i)
    {
        gain.beginChangeGesture();
        gain.setValueNotifyingHost (0.3f + 0.4f * (float) (i % 50) / 50.0f);
        gain.endChangeGesture();
        deliverPendingMessages(); // the link moves Trim while the host automates it
    }
    stop = true;

    // A deadlock would leave the thread stuck; fail instead of hanging.
    for (int i = 0; i < 500 && ! finished; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    if (! finished)
    {
        ADD_FAILURE() << "the automation thread is stuck";
        std::_Exit (1);
    }
    automation.join();

    // The user's drag still moves Trim the other way.
    p.setGainLinked (false);
    play (p, { { CorvelParameters::gain, 0.5f, 0.5f, trim.getValue() }, { CorvelParameters::trimGain, 0.5f, 0.5f, 0.5f } });
    p.setGainLinked (true);
    play (p, { { CorvelParameters::gain, 0.6f, 0.6f, 0.4f } });
}
