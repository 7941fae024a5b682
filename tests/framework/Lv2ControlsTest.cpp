// The rules by which the LV2's control ports and the parameters follow each
// other, on Corvel's own processor with a host's port values in plain
// floats. The hosts themselves (Ardour, jalv, Audacity) are in tests/host.

#include <gtest/gtest.h>

#include "CorvelProcessor.h"
#include "qvk_lv2_controls.h"

#include <cmath>
#include <limits>
#include <map>
#include <thread>

namespace
{
    constexpr int firstPort = 9;

    /** A host's side of the ports: one float each, at their defaults. */
    struct Host
    {
        Host()
        {
            for (int k = 0; k < ports.size(); ++k)
            {
                values[(size_t) k] = ports[k].defaultPlain;
                ports.connect (firstPort + k, &values[(size_t) k]);
            }
        }

        int indexOf (const char* symbol) const
        {
            for (int k = 0; k < ports.size(); ++k)
                if (ports[k].symbol == symbol)
                    return k;
            ADD_FAILURE() << "no port " << symbol;
            return 0;
        }

        float& port (const char* symbol) { return values[(size_t) indexOf (symbol)]; }
        juce::AudioProcessorParameter& parameter (const char* symbol) { return *ports[indexOf (symbol)].parameter; }

        /** Runs of 256 frames at 48 kHz, a host's blocks. */
        void run (int times = 1)
        {
            for (int i = 0; i < times; ++i)
                ports.read (256, 48000.0);
        }

        CorvelProcessor processor;
        QVK::Lv2::ControlPorts ports{ processor, firstPort };
        std::array<float, 16> values{};
    };
} // namespace

// The ports as hosts list them: the parameters' order, a symbol each, and
// each knob's range in dB around its default.
TEST (Lv2Controls, EachParameterIsAPortInItsOwnUnits)
{
    struct Row
    {
        const char *symbol, *name;
        float lowest, highest, byDefault;
        bool isSwitch;
    };
    const Row rows[] = { { "power", "Power", 0, 1, 1, true },
                         { "phase", "Phase", 0, 1, 0, true },
                         { "high_pass", "High pass", 0, 1, 0, true },
                         { "gain", "Gain", 18, 78, 48, false },
                         { "high_shelf_gain", "High Shelf Gain", -15, 15, 0, false },
                         { "trim_gain", "Trim Gain", -30, 30, 0, false } };

    CorvelProcessor processor;
    const auto ports = QVK::Lv2::describeControls (processor);
    ASSERT_EQ (ports.size(), std::size (rows));
    for (size_t k = 0; k < ports.size(); ++k)
    {
        SCOPED_TRACE (rows[k].symbol);
        EXPECT_EQ (ports[k].symbol, rows[k].symbol);
        EXPECT_EQ (ports[k].name, rows[k].name);
        EXPECT_EQ (ports[k].units.toPlain (0.0f), rows[k].lowest);
        EXPECT_EQ (ports[k].units.toPlain (1.0f), rows[k].highest);
        EXPECT_EQ (ports[k].defaultPlain, rows[k].byDefault);
        EXPECT_EQ (ports[k].units.isSwitch, rows[k].isSwitch);
        EXPECT_EQ (ports[k].units.unit, rows[k].isSwitch ? "" : "db");
    }

    // The Turtle reads back as the same floats.
    juce::MemoryOutputStream ttl;
    QVK::Lv2::writePortsTtl (ttl, ports, firstPort);
    EXPECT_TRUE (ttl.toString().contains ("lv2:index 12 ;\n\t\tlv2:symbol \"gain\""));
    EXPECT_TRUE (ttl.toString().contains ("lv2:minimum -30.0 ;\n\t\tlv2:maximum 30.0 ;\n\t\tunits:unit units:db"));
    EXPECT_EQ (QVK::Lv2::turtleNumber (0.599999428f).getFloatValue(), 0.599999428f);
}

// A value the host writes moves its parameter as typed text would: held
// within the range, a switch on from one half; NaN is ignored.
TEST (Lv2Controls, HostValuesMoveTheirParameters)
{
    struct Case
    {
        const char* symbol;
        float written, position;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = { { "gain", 63.0f, 0.75f },    { "gain", 100.0f, 1.0f },     { "gain", -inf, 0.0f },
                           { "gain", nan, 0.5f },       { "trim_gain", -6.0f, 0.4f }, { "high_shelf_gain", inf, 1.0f },
                           { "high_pass", 0.7f, 1.0f }, { "power", 0.2f, 0.0f },      { "phase", nan, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.symbol) + " = " + juce::String (c.written));
        Host host;
        host.port (c.symbol) = c.written;
        host.run();
        EXPECT_EQ (host.parameter (c.symbol).getValue(), c.position);
    }

    // The text's own conversion gives the same bits.
    Host host;
    host.port ("gain") = 52.3f;
    host.run();
    EXPECT_EQ (host.parameter ("gain").getValue(), host.parameter ("gain").getValueForText ("52.3"));
}

// A state the host restored holds until the host moves the port itself: a
// session saved before the ports existed has only their defaults on them.
TEST (Lv2Controls, ARestoredStateHoldsUntilTheHostMovesThePort)
{
    Host host;
    host.parameter ("gain").setValueNotifyingHost (0.75f); // as setStateInformation does
    host.run (10);
    EXPECT_EQ (host.parameter ("gain").getValue(), 0.75f);

    host.port ("gain") = 30.0f;
    host.run();
    EXPECT_EQ (host.parameter ("gain").getValue(), 0.2f);
}

// While the editor moves a knob the host's port lags behind (the UI told
// the host, which writes the port a little later): the port is not
// followed then. Once the host has caught up, or a quarter of a second
// after the editor stopped, the host's value is the one that counts.
TEST (Lv2Controls, TheEditorsMoveHoldsUntilTheHostCatchesUp)
{
    Host host;
    const int gain = host.indexOf ("gain");
    auto& parameter = host.parameter ("gain");

    host.ports.editorGesture (gain, true);
    parameter.setValueNotifyingHost (0.8f);
    host.port ("gain") = 50.0f; // an older move the host delivers late
    host.run (100);
    EXPECT_EQ (parameter.getValue(), 0.8f) << "during the gesture";

    host.ports.editorGesture (gain, false);
    host.port ("gain") = 66.0f; // the host catches up with the last move
    host.run();
    EXPECT_EQ (parameter.getValue(), 0.8f);

    // A host that never takes the editor's move (a lane playing back).
    parameter.setValueNotifyingHost (0.9f);
    host.ports.editorMoved (gain);
    host.run (10); // 53 ms
    EXPECT_EQ (parameter.getValue(), 0.9f) << "a moment after the move";
    host.run (40); // past a quarter of a second
    EXPECT_EQ (parameter.getValue(), 0.8f) << "the host's value counts again";
}

namespace
{
    struct Written
    {
        std::map<uint32_t, float> values;
        std::vector<std::pair<uint32_t, bool>> touches;
    };

    void writeTo (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        ASSERT_EQ (size, sizeof (float));
        ASSERT_EQ (protocol, 0u);
        static_cast<Written*> (controller)->values[port] = *static_cast<const float*> (buffer);
    }

    void touch (LV2UI_Feature_Handle handle, uint32_t port, bool grabbed)
    {
        static_cast<Written*> (handle)->touches.emplace_back (port, grabbed);
    }
} // namespace

// The UI tells the host of what moves on the message thread (the editor, a
// program chosen there, the Gain-Trim link) in the ports' units, and of
// gestures; not of what the host itself moved. Opening, it tells the host
// every value the host does not show (a restored state).
TEST (Lv2Controls, TheUiWritesTheEditorsMovesToTheHost)
{
    Host host;
    host.parameter ("trim_gain").setValueNotifyingHost (0.25f);

    Written written;
    LV2UI_Touch touchFeature{ &written, touch };
    {
        QVK::Lv2::EditorPortWriter writer (host.ports, writeTo, &written, &touchFeature);
        ASSERT_EQ (written.values.size(), 1u) << "only what the host does not show";
        EXPECT_EQ (written.values[firstPort + 5], -15.0f);

        auto& gain = host.parameter ("gain");
        gain.beginChangeGesture();
        gain.setValueNotifyingHost (0.75f);
        gain.endChangeGesture();
        EXPECT_EQ (written.values[firstPort + 3], 63.0f);
        ASSERT_EQ (written.touches.size(), 2u);
        EXPECT_EQ (written.touches[0], std::make_pair ((uint32_t) firstPort + 3, true));
        EXPECT_EQ (written.touches[1], std::make_pair ((uint32_t) firstPort + 3, false));

        // The host's own moves reach the parameters on its audio thread.
        std::thread audio ([&] { host.parameter ("power").setValueNotifyingHost (0.0f); });
        audio.join();
        EXPECT_EQ (written.values.count (firstPort), 0u);
    }

    host.parameter ("phase").setValueNotifyingHost (1.0f);
    EXPECT_EQ (written.values.count (firstPort + 1), 0u) << "nothing once the UI is gone";
}

//==============================================================================
namespace
{
    /** A host's URID map: URIs numbered in the order they are asked for. */
    struct UridMap
    {
        static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& ids = static_cast<UridMap*> (handle)->ids;
            return ids.emplace (uri, (LV2_URID) ids.size() + 1).first->second;
        }

        LV2_URID operator() (const char* uri) { return map (this, uri); }

        std::map<std::string, LV2_URID> ids;
        LV2_URID_Map feature{ this, map };
    };
} // namespace

// Hosts declare a 32-bit block length 8 bytes long (Audacity 3.2), give a
// nominal length only, or none: the plug-in still loads, with a length it
// can serve. The sample rate is taken as leniently.
TEST (Lv2Controls, OptionsAHostGetsSlightlyWrongStillServe)
{
    UridMap urids;
    const int64_t wide = 1024;
    const int32_t narrow[2] = { 512, 0x5a5a5a5a }; // a 32-bit value, garbage after it
    const int32_t nominal = 256;
    const float rate = 44100.0f;
    const auto maxLength = urids (LV2_BUF_SIZE__maxBlockLength), nominalLength = urids (LV2_BUF_SIZE__nominalBlockLength);
    const auto intType = urids (LV2_ATOM__Int), longType = urids (LV2_ATOM__Long), floatType = urids (LV2_ATOM__Float);

    auto option = [] (LV2_URID key, uint32_t size, LV2_URID type, const void* value)
    { return LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, key, size, type, value }; };
    const LV2_Options_Option end{ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

    const LV2_Options_Option wideInt[] = { option (maxLength, 8, intType, &wide), end };
    const LV2_Options_Option narrowIn8[] = { option (maxLength, 8, intType, narrow), end };
    const LV2_Options_Option asLong[] = { option (maxLength, 8, longType, &wide), end };
    const LV2_Options_Option nominalOnly[] = { option (nominalLength, 4, intType, &nominal), end };
    const LV2_Options_Option asFloat[] = { option (maxLength, 4, floatType, &rate), end };
    const LV2_Options_Option none[] = { end };

    EXPECT_EQ (QVK::Lv2::blockLengthFromOptions (wideInt, urids.feature), 1024);
    EXPECT_EQ (QVK::Lv2::blockLengthFromOptions (narrowIn8, urids.feature), 512);
    EXPECT_EQ (QVK::Lv2::blockLengthFromOptions (asLong, urids.feature), 1024);
    EXPECT_EQ (QVK::Lv2::blockLengthFromOptions (nominalOnly, urids.feature), 256);
    EXPECT_EQ (QVK::Lv2::blockLengthFromOptions (asFloat, urids.feature), 44100);
    EXPECT_EQ (QVK::Lv2::blockLengthFromOptions (none, urids.feature), QVK::Lv2::fallbackBlockLength);
    EXPECT_EQ (QVK::Lv2::blockLengthFromOptions (nullptr, urids.feature), QVK::Lv2::fallbackBlockLength);

    const LV2_Options_Option sampleRate[] = { option (urids (LV2_PARAMETERS__sampleRate), 4, floatType, &rate), end };
    EXPECT_EQ (QVK::Lv2::sampleRateFrom (96000.0, sampleRate, urids.feature), 96000.0);
    EXPECT_EQ (QVK::Lv2::sampleRateFrom (0.0, sampleRate, urids.feature), 44100.0);
    EXPECT_EQ (QVK::Lv2::sampleRateFrom (std::numeric_limits<double>::quiet_NaN(), none, urids.feature), 48000.0);
}
