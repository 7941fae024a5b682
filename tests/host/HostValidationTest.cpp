// Loads the built VST3 and LV2 bundles through JUCE's own plug-in hosting,
// the code path of JUCE-based hosts, and checks what a host sees and gets.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "AllocationCount.h"
#include "HostSession.h"

#include "DesktopTools.h"
#include "ScopedHome.h"

#include <cmath>
#include <random>

namespace
{
    struct Format
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
        juce::String fileOrIdentifier;
        juce::String searchPath;
    };

    const Format formats[] = {
        { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, CORVEL_VST3_PATH, {} },
        { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, CORVEL_LV2_URI, CORVEL_LV2_FOLDER },
    };

    void PrintTo (const Format& f, std::ostream* os) { *os << f.name; }

    const char* parameterNames[] = { "Power", "Phase", "High pass", "Gain", "High Shelf Gain", "Trim Gain" };
    const char* programNames[] = { "Default", "Subtle", "Sweetness", "Dull", "All the way", "No rumble" };

    juce::AudioProcessorParameter* parameterOf (juce::AudioPluginInstance& instance, const juce::String& name)
    {
        for (auto* p : instance.getParameters())
            if (p->getName (100) == name)
                return p;
        return nullptr;
    }

    /** RMS over [from, to), in dB. */
    double levelOf (const std::vector<float>& x, int from, int to)
    {
        double sum = 0.0;
        for (int i = from; i < to; ++i)
            sum += (double) x[(size_t) i] * x[(size_t) i];
        return 10.0 * std::log10 (sum / (to - from));
    }

    class HostValidation : public ::testing::TestWithParam<Format>
    {
    protected:
        void SetUp() override
        {
            format = GetParam().create();
            plugin = load();
            ASSERT_NE (plugin, nullptr);
        }

        std::unique_ptr<juce::AudioPluginInstance> load()
        {
            const auto& f = GetParam();
            if (f.searchPath.isNotEmpty())
                format->searchPathsForPlugins (juce::FileSearchPath (f.searchPath), true, false);

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, f.fileOrIdentifier);
            if (found.size() != 1)
                return nullptr;

            juce::String error;
            auto instance = format->createInstanceFromDescription (*found[0], 48000.0, 512, error);
            EXPECT_TRUE (error.isEmpty()) << error;
            return instance;
        }

        bool isVst3() const { return juce::String (GetParam().name) == "VST3"; }

        /** The six product parameters: VST3 keeps creation order (and adds
            its bypass at the end); JUCE's LV2 host sorts by URI.
        */
        juce::AudioProcessorParameter* parameter (const juce::String& name) const { return parameterOf (*plugin, name); }

        /** The six product parameters in the host's order; a VST3 host also
            sees the wrapper's bypass and program parameters, an LV2 host the
            "enabled" port.
        */
        std::vector<juce::AudioProcessorParameter*> productParameters() const
        {
            std::vector<juce::AudioProcessorParameter*> result;
            for (auto* p : plugin->getParameters())
                for (const char* name : parameterNames)
                    if (p->getName (100) == name)
                        result.push_back (p);
            return result;
        }

        void prepare (double fs, int block, int channels = 2)
        {
            plugin->releaseResources();
            plugin->setPlayConfigDetails (channels, channels, fs, block);
            plugin->prepareToPlay (fs, block);
        }

        void process (juce::AudioBuffer<float>& buffer, bool bypassed = false)
        {
            juce::MidiBuffer midi;
            if (bypassed)
                plugin->processBlockBypassed (buffer, midi);
            else
                plugin->processBlock (buffer, midi);
        }

        /** The plug-in's editor in a window of the host's, as a host shows it. */
        std::unique_ptr<juce::AudioProcessorEditor> openEditor()
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            if (editor != nullptr)
            {
                editor->addToDesktop (0);
                editor->setVisible (true);
            }
            return editor;
        }

        void closeEditor (std::unique_ptr<juce::AudioProcessorEditor>& editor)
        {
            editor->removeFromDesktop();
            plugin->editorBeingDeleted (editor.get());
            editor.reset();
            pumpMessages();
        }

        /** The message loop delivers what plug-ins announce asynchronously. */
        static void pumpMessages (int ms = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

        std::unique_ptr<juce::AudioPluginFormat> format;
        std::unique_ptr<juce::AudioPluginInstance> plugin;
    };

    bool isClean (float x) { return std::isfinite (x) && std::fpclassify (x) != FP_SUBNORMAL; }
} // namespace

TEST_P (HostValidation, SeesNameParametersProgramsAndLatency)
{
    EXPECT_EQ (plugin->getName(), "Corvel");
    EXPECT_FALSE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
    if (isVst3())
    {
        EXPECT_TRUE (plugin->hasEditor());
        EXPECT_TRUE (plugin->supportsDoublePrecisionProcessing());
    }

    const std::pair<const char*, const char*> expected[] = {
        { "Power", "On" },         { "Phase", "Off" }, { "High pass", "Off" }, { "Gain", "48.00 dB" }, { "High Shelf Gain", "0.00 dB" },
        { "Trim Gain", "0.00 dB" }
    };
    const auto params = productParameters();
    ASSERT_EQ (params.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        auto* param = isVst3() ? params[(size_t) i] : parameter (expected[i].first);
        ASSERT_NE (param, nullptr) << expected[i].first;
        EXPECT_EQ (param->getName (100), expected[i].first);

        // LV2 has no value-to-text call: its host shows float values raw.
        if (isVst3() || ! juce::String (expected[i].second).endsWith ("dB"))
            EXPECT_EQ (param->getCurrentValueAsText(), expected[i].second) << expected[i].first;
        else
            EXPECT_FLOAT_EQ (param->getValue(), 0.5f) << expected[i].first;
    }

    if (isVst3())
    {
        // Typed text goes through the parameters' own parsers.
        EXPECT_FLOAT_EQ (parameter ("Gain")->getValueForText ("52 dB"), (52.0f - 18.0f) / 60.0f);
        EXPECT_FLOAT_EQ (parameter ("Gain")->getValueForText ("52"), (52.0f - 18.0f) / 60.0f);
        EXPECT_FLOAT_EQ (parameter ("Trim Gain")->getValueForText ("-30 dB"), 0.0f);
        EXPECT_FLOAT_EQ (parameter ("High pass")->getValueForText ("On"), 1.0f);
    }

    juce::StringArray seen;
    ASSERT_EQ (plugin->getNumPrograms(), 6);
    for (int i = 0; i < 6; ++i)
        seen.add (plugin->getProgramName (i));
    for (int i = 0; i < 6; ++i)
    {
        // LV2 presets are a set; JUCE's host lists them by URI.
        if (isVst3())
            EXPECT_EQ (seen[i], programNames[i]);
        else
            EXPECT_TRUE (seen.contains (programNames[i])) << programNames[i];
    }

    prepare (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    process (buffer); // LV2 reports latency through a port written by each run
    for (int i = 0; i < 100 && plugin->getLatencySamples() != 32; ++i)
        pumpMessages (10);
    EXPECT_EQ (plugin->getLatencySamples(), 32);
}

namespace
{
    juce::AudioProcessor::BusesLayout layout (juce::AudioChannelSet in, juce::AudioChannelSet out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    }

    double testSignal (int i) { return 0.4 * std::sin (0.031 * i) + 0.2 * std::sin (0.77 * i + 1.0); }
} // namespace

// Both formats offer stereo to stereo only. An LV2 bundle declares its ports
// once. A VST3 host may fix its buffers from the buses it saw first and keep
// sending stereo whatever it asks for later, so the VST3 refuses the rest;
// a mono track then feeds the first input and takes the first output.
TEST_P (HostValidation, OffersStereoOnly)
{
    const auto mono = juce::AudioChannelSet::mono(), stereo = juce::AudioChannelSet::stereo();

    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (juce::AudioChannelSet::createLCR(), stereo)));
    if (! isVst3())
        return;

    for (const auto& [in, out] : { std::pair{ mono, mono }, std::pair{ mono, stereo }, std::pair{ stereo, mono } })
    {
        SCOPED_TRACE (in.getDescription() + " to " + out.getDescription());
        EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (in, out)));
        EXPECT_FALSE (plugin->setBusesLayout (layout (in, out)));
        EXPECT_EQ (plugin->getBusesLayout(), layout (stereo, stereo)) << "a refused request leaves stereo in place";
    }
}

// What a mono track sends a stereo plug-in: the signal on the first input,
// silence on the second. The first output must be exactly what the signal's
// channel gives when both carry it: the channels never mix.
TEST_P (HostValidation, AMonoTrackSoundsOnTheFirstChannel)
{
    constexpr int block = 256, blocks = 24;

    auto run = [&] (bool feedSecondInput)
    {
        auto instance = load();
        EXPECT_NE (instance, nullptr);
        if (instance == nullptr)
            return std::vector<float>{};

        instance->setPlayConfigDetails (2, 2, 48000.0, block);
        instance->prepareToPlay (48000.0, block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        std::vector<float> output;
        for (int b = 0; b < blocks; ++b)
        {
            if (b == 8)
                parameterOf (*instance, "Gain")->setValue (0.8f);

            for (int i = 0; i < block; ++i)
            {
                const auto x = (float) testSignal (b * block + i);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, feedSecondInput ? x : 0.0f);
            }
            instance->processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        instance->releaseResources();
        return output;
    };

    const auto reference = run (true);
    float peak = 0.0f;
    for (auto x : reference)
        peak = std::max (peak, std::abs (x));
    ASSERT_GT (peak, 0.1f);
    EXPECT_TRUE (run (false) == reference) << "bit-identical to the stereo run's first channel";
}

// A session loaded into a host: the state arrives before the first
// preparation, and the first samples must already sound as it says, not
// glide there from the defaults. The same after a preparation at another
// rate and block size (a change of audio settings, an offline render).
// Later changes still glide.
TEST_P (HostValidation, SettingsAreInForceFromTheFirstSample)
{
    struct Case
    {
        const char* name;
        const char* parameterName; // or a program
        float value;
        int program;
    };
    const Case cases[] = {
        { "Trim Gain -30 dB", "Trim Gain", 0.0f, -1 },
        { "Gain 78 dB", "Gain", 1.0f, -1 },
        { "High Shelf +15 dB", "High Shelf Gain", 1.0f, -1 },
        { "High pass On", "High pass", 1.0f, -1 },
        { "Phase On", "Phase", 1.0f, -1 },
        { "Power Off", "Power", 0.0f, -1 },
        { "Default", nullptr, 0.0f, 0 },
        { "Subtle", nullptr, 0.0f, 1 },
        { "Sweetness", nullptr, 0.0f, 2 },
        { "Dull", nullptr, 0.0f, 3 },
        { "All the way", nullptr, 0.0f, 4 },
        { "No rumble", nullptr, 0.0f, 5 },
    };

    juce::MidiBuffer midi;
    auto play = [&] (juce::AudioPluginInstance& instance, int block, int length, const std::function<float (int)>& signal)
    {
        juce::AudioBuffer<float> buffer (2, block);
        std::vector<float> output;
        for (int done = 0; done < length; done += block)
        {
            for (int i = 0; i < block; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    buffer.setSample (ch, i, signal (done + i));
            instance.processBlock (buffer, midi);
            output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        return output;
    };
    auto silence = [] (int) { return 0.0f; };

    /** A session's state: the settings made on a running instance. */
    auto stateFor = [&] (const Case& c)
    {
        auto source = load();
        source->setPlayConfigDetails (2, 2, 48000.0, 512);
        source->prepareToPlay (48000.0, 512);
        play (*source, 512, 512, silence);
        if (c.parameterName != nullptr)
            parameterOf (*source, c.parameterName)->setValueNotifyingHost (c.value);
        else
            source->setCurrentProgram (c.program);
        for (int i = 0; i < 3; ++i)
        {
            play (*source, 512, 512, silence);
            pumpMessages (10);
        }
        juce::MemoryBlock state;
        source->getStateInformation (state);
        return state;
    };

    /** The session played from its first preparation; or, as the reference,
        by an instance that ran with the settings for a second and was then
        prepared again alike, which keeps them and clears every state.
    */
    auto sine = [] (double fs) { return [fs] (int i) { return (float) (0.25 * std::sin (2.0 * 3.141592653589793 * 1000.0 * i / fs)); }; };
    auto session = [&] (const juce::MemoryBlock& state, double fs, int block, bool reference)
    {
        auto instance = load();
        instance->setStateInformation (state.getData(), (int) state.getSize());
        instance->setPlayConfigDetails (2, 2, fs, block);
        instance->prepareToPlay (fs, block);
        if (reference)
        {
            play (*instance, block, (int) fs, silence);
            instance->releaseResources(); // JUCE's VST3 host skips a second preparation otherwise
            instance->prepareToPlay (fs, block);
        }
        return std::pair{ std::move (instance), play (*instance, block, (int) fs / 2, sine (fs)) };
    };

    juce::MemoryBlock defaults;
    load()->getStateInformation (defaults);

    for (const auto& c : cases)
    {
        // JUCE's LV2 host does not load presets through the program calls;
        // LV2 hosts load a preset's state, as a session does (see the Ardour test).
        if (c.program > 0 && ! isVst3())
            continue;

        SCOPED_TRACE (c.name);
        const auto state = stateFor (c);
        if (c.program != 0)
            ASSERT_NE (state, defaults) << "the settings reached the state";

        auto [instance, first] = session (state, 48000.0, 512, false);
        const auto reference = session (state, 48000.0, 512, true).second;

        // Another rate and block size, prepared on the same instance.
        instance->releaseResources();
        instance->setPlayConfigDetails (2, 2, 96000.0, 128);
        instance->prepareToPlay (96000.0, 128);
        const auto second = play (*instance, 128, 48000, sine (96000.0));
        const auto secondReference = session (state, 96000.0, 128, true).second;

        struct Take
        {
            const std::vector<float>* output;
            const std::vector<float>* expected;
            double fs;
        };
        for (const auto& [output, expected, fs] : { Take{ &first, &reference, 48000.0 }, Take{ &second, &secondReference, 96000.0 } })
        {
            SCOPED_TRACE (fs);
            float worst = 0.0f;
            for (size_t i = 0; i < output->size(); ++i)
                worst = std::max (worst, std::abs ((*output)[i] - (*expected)[i]));
            EXPECT_LE (worst, 1.0e-6f) << "the same samples as an instance that ran with these settings";

            const int start = 32, tenMs = (int) (0.01 * fs), steady = (int) (0.2 * fs);
            EXPECT_NEAR (levelOf (*output, start, start + tenMs), levelOf (*output, steady, steady + tenMs), 0.05)
                << "dB over the first 10 ms against the steady level";
        }
    }

    // A change after the first block glides with a 50 ms time constant: the
    // output's amplitude covers 1 - 1/e of the way in 50 ms.
    auto [instance, ignored] = session (defaults, 48000.0, 480, false);
    juce::ignoreUnused (ignored);
    const auto before = play (*instance, 480, 4800, sine (48000.0));
    parameterOf (*instance, "Trim Gain")->setValueNotifyingHost (1.0f / 6.0f); // -20 dB
    const auto after = play (*instance, 480, 96000, sine (48000.0));

    auto amplitude = [] (const std::vector<float>& x, int centre) { return std::pow (10.0, levelOf (x, centre - 24, centre + 24) / 20.0); };
    const double a0 = amplitude (before, 4800 - 48), a1 = amplitude (after, 96000 - 48);
    ASSERT_NEAR (20.0 * std::log10 (a1 / a0), -20.0, 0.1);
    for (double t : { 0.025, 0.05, 0.1 })
    {
        const double moved = (a0 - amplitude (after, (int) (t * 48000.0))) / (a0 - a1);
        EXPECT_NEAR (-t / std::log (1.0 - moved), 0.05, 0.0025) << "time constant from the amplitude " << t * 1000 << " ms on";
    }
}

TEST_P (HostValidation, ProcessesCleanlyUnderAutomationAndProgramChanges)
{
    std::mt19937 generator (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f), value (0.0f, 1.0f);
    const auto params = productParameters();

    for (double fs : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int block : { 1, 64, 480, 4096 })
        {
            SCOPED_TRACE (juce::String (fs) + " Hz, block " + juce::String (block));
            prepare (fs, block);
            const int total = block == 1 ? 3000 : std::max (block * 6, 9600);
            juce::AudioBuffer<float> buffer (2, block);

            for (int done = 0, count = 0; done < total; done += block, ++count)
            {
                if (count % 5 == 4)
                    plugin->setCurrentProgram ((count / 5) % 6);

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, 0.5f * noise (generator));

                // Automation every 32 samples: the host splits its block there.
                for (int start = 0; start < block; start += 32)
                {
                    params[(size_t) (generator() % params.size())]->setValue (value (generator));
                    const int n = std::min (32, block - start);
                    juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, start, n);
                    process (part);
                }

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        ASSERT_TRUE (isClean (buffer.getSample (ch, i))) << buffer.getSample (ch, i);
            }
        }
    }

    // A block larger than announced, which some LV2 hosts send. VST3 forbids
    // it, and JUCE's VST3 wrapper overruns its buffers if a host does.
    if (isVst3())
        return;

    prepare (48000.0, 64);
    juce::AudioBuffer<float> big (2, 4096);
    big.clear();
    big.setSample (0, 10, 0.5f);
    process (big);
    for (int i = 0; i < 4096; ++i)
        ASSERT_TRUE (isClean (big.getSample (0, i)));
}

#ifdef CORVEL_COUNTS_ALLOCATIONS
// Nothing a host's processing call runs allocates: not Corvel, not JUCE's
// format wrapper around it, not JUCE's hosting of it, whatever the length of
// each block. The counter replaces the C allocator for the whole test
// program, the loaded plug-in included; the host moves parameters between
// the counted calls, as its automation does.
TEST_P (HostValidation, ProcessesWithoutAllocating)
{
    using allocationcount::allocatorCalls;
    allocatorCalls = 0;
    {
        allocationcount::Counting scope;
        prepare (48000.0, 512);
    }
    EXPECT_GT (allocatorCalls.exchange (0), 0) << "the counter sees the plug-in's preparation";

    // JUCE's VST3 hosting grows its own lists on its first block.
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    plugin->processBlock (buffer, midi);

    ASSERT_TRUE (parameter ("Gain") != nullptr && parameter ("Trim Gain") != nullptr);
    for (bool automate : { false, true })
    {
        SCOPED_TRACE (automate ? "with automation" : "without automation");
        hostsession::playVaryingBlocks (*plugin, automate,
                                        [&] (juce::AudioBuffer<float>& block)
                                        {
                                            allocationcount::Counting scope;
                                            plugin->processBlock (block, midi);
                                        });
        EXPECT_EQ (allocatorCalls.exchange (0), 0);
    }
}
#endif

TEST_P (HostValidation, AnImpulseComesOutThirtyTwoSamplesLate)
{
    plugin->setCurrentProgram (0);
    for (int i = 0; i < 6; ++i)
        plugin->getParameters()[i]->setValue (plugin->getParameters()[i]->getDefaultValue());

    for (bool bypassed : { false, true })
    {
        SCOPED_TRACE (bypassed ? "bypassed" : "processing");
        prepare (48000.0, 256);
        if (auto* bypass = plugin->getBypassParameter())
            bypass->setValue (bypassed ? 1.0f : 0.0f);

        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        process (buffer, bypassed); // settle the switch
        buffer.clear();
        buffer.setSample (0, 0, 0.1f);
        buffer.setSample (1, 0, 0.1f);
        process (buffer, bypassed);

        for (int ch = 0; ch < 2; ++ch)
        {
            int peak = 0;
            for (int i = 0; i < 256; ++i)
                if (std::abs (buffer.getSample (ch, i)) > std::abs (buffer.getSample (ch, peak)))
                    peak = i;
            EXPECT_EQ (peak, 32);
            if (bypassed)
                EXPECT_EQ (buffer.getSample (ch, 32), 0.1f) << "bypass is a pure delay";
        }
    }
}

TEST_P (HostValidation, StateRoundTripsAndGarbageIsIgnored)
{
    const std::pair<const char*, float> settings[] = { { "Gain", 0.8f },      { "Trim Gain", 0.25f }, { "High Shelf Gain", 0.9f },
                                                       { "High pass", 1.0f }, { "Phase", 1.0f },      { "Power", 0.0f } };
    for (const auto& [name, v] : settings)
        parameter (name)->setValueNotifyingHost (v);
    pumpMessages();

    juce::MemoryBlock first, second;
    plugin->getStateInformation (first);
    plugin->setStateInformation (first.getData(), (int) first.getSize());
    pumpMessages();
    plugin->getStateInformation (second);
    EXPECT_EQ (first, second);

    auto fresh = load();
    ASSERT_NE (fresh, nullptr);
    fresh->setStateInformation (first.getData(), (int) first.getSize());

    // Runs in which the LV2 host's control ports still hold the defaults:
    // a restored state holds until the host moves a port.
    fresh->setPlayConfigDetails (2, 2, 48000.0, 64);
    fresh->prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 10; ++i)
    {
        buffer.clear();
        fresh->processBlock (buffer, midi);
        pumpMessages (10);
    }

    juce::MemoryBlock restored;
    fresh->getStateInformation (restored);
    EXPECT_EQ (restored, first) << "the fresh instance saves what it was given";
    // JUCE's LV2 host keeps its own copy of the port values and does not
    // refresh it from a restored state; the saved state above shows it.
    if (isVst3())
    {
        for (const auto& [name, v] : settings)
        {
            auto* value = parameterOf (*fresh, name);
            ASSERT_NE (value, nullptr);
            EXPECT_NEAR (value->getValue(), v, 1e-6) << name;
        }
    }

    const char garbage[] = "\x01\x02 not a state at all \xff\xfe";
    fresh->setStateInformation (garbage, (int) sizeof (garbage));
    buffer.clear();
    fresh->processBlock (buffer, midi);
    pumpMessages();
    juce::MemoryBlock afterGarbage;
    fresh->getStateInformation (afterGarbage);
    EXPECT_EQ (afterGarbage, first) << "garbage changed nothing";
}

TEST_P (HostValidation, EditorOpensAtItsSizeAndClosesTwice)
{
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        auto editor = openEditor();
        ASSERT_NE (editor, nullptr);
        for (int i = 0; i < 40 && editor->getWidth() != 800; ++i)
            pumpMessages (25);
        EXPECT_EQ (editor->getWidth(), 800);
        EXPECT_EQ (editor->getHeight(), 198);
        closeEditor (editor);
    }
}

// The GUI size scales every window of the plug-in; the host's window must
// take the scaled size too, from the first size it learns and whenever the
// user picks another in the settings menu.
TEST_P (HostValidation, EditorWindowFollowsTheGuiSize)
{
    if (! isVst3())
        GTEST_SKIP() << "LV2: see the jalv test";

    hosttest::Desktop desktop;
    if (! desktop.isOpen())
        GTEST_SKIP() << "needs an X server";

    ScopedHome home;
    auto idle = [] { pumpMessages (10); };

    struct Sizes
    {
        int hostWidth, hostHeight, pluginWidth, pluginHeight;
    };

    /** The host's editor window and the plug-in's own window inside it. */
    auto measure = [&] (juce::Component& editor)
    {
        const auto top = (::Window) (juce::pointer_sized_uint) editor.getPeer()->getNativeHandle();
        hosttest::Window plugin;
        for (auto w = desktop.children (top); ! w.empty();)
        {
            const auto below = desktop.describe (w.front());
            if (below.width > 1)
                plugin = below;
            auto next = desktop.children (w.front());
            w.erase (w.begin());
            w.insert (w.end(), next.begin(), next.end());
        }
        return std::pair{ Sizes{ editor.getWidth(), editor.getHeight(), plugin.width, plugin.height }, plugin };
    };

    auto expectSizes = [&] (juce::Component& editor, int width, int height, const char* when)
    {
        SCOPED_TRACE (when);
        hosttest::waitUntil (
            [&]
            {
                const auto s = measure (editor).first;
                return s.hostWidth == width && s.hostHeight == height && s.pluginWidth == width && s.pluginHeight == height;
            },
            3000, idle);
        const auto s = measure (editor).first;
        EXPECT_EQ (s.hostWidth, width);
        EXPECT_EQ (s.hostHeight, height);
        EXPECT_EQ (s.pluginWidth, width);
        EXPECT_EQ (s.pluginHeight, height);
    };

    for (const char* size : { "xs", "xxl" })
    {
        SCOPED_TRACE (size);
        home.writeGuiSize (size);
        auto editor = openEditor();
        ASSERT_NE (editor, nullptr);

        if (juce::String (size) == "xs")
        {
            expectSizes (*editor, 640, 158, "opened at XS");
            ASSERT_EQ (hosttest::chooseGuiSize (
                           desktop, [&] { return measure (*editor).second; }, 0.8, 5, idle),
                       "")
                << "menu";
            expectSizes (*editor, 1200, 297, "XS, then XL from the menu");
            ASSERT_EQ (hosttest::chooseGuiSize (
                           desktop, [&] { return measure (*editor).second; }, 1.5, 3, idle),
                       "")
                << "menu";
            expectSizes (*editor, 800, 198, "XL, then M from the menu");
        }
        else
        {
            expectSizes (*editor, 1600, 396, "opened at XXL");
        }

        closeEditor (editor);
    }
}

// The editor in a host's window, handled as a user does: a knob shows its
// value under the pointer, and the keyboard reaches and turns it.
TEST_P (HostValidation, EditorTakesThePointerAndTheKeyboard)
{
    if (! isVst3())
        GTEST_SKIP() << "LV2: jalv forwards keys to the plug-in window itself";

    hosttest::Desktop desktop;
    if (! desktop.isOpen())
        GTEST_SKIP() << "needs an X server";

    ScopedHome home;
    auto idle = [] { pumpMessages (10); };
    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);

    const auto top = (::Window) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
    hosttest::Window window;
    ASSERT_TRUE (hosttest::waitUntil (
        [&]
        {
            for (auto w = desktop.largestChild (top); w.id != 0; w = desktop.largestChild (w.id))
                window = w;
            return window.width == 800;
        },
        5000, idle));

    // Below the Gain knob, where its value shows.
    const juce::Rectangle<int> readoutArea (150, 128, 104, 30);
    const auto before = desktop.pixels (window.id, readoutArea);
    hosttest::moveMouse (window.x + 202, window.y + 85, idle);
    hosttest::waitUntil ([] { return false; }, 400, idle);
    EXPECT_NE (desktop.pixels (window.id, readoutArea), before) << "the readout shows under the pointer";

    // A click on the name plate gives the panel the keyboard; Tab reaches
    // Gain, End turns it fully up.
    auto* gain = parameter ("Gain");
    ASSERT_NE (gain, nullptr);
    ASSERT_TRUE (hosttest::clickAt (window.x + 40, window.y + 150, idle));
    ASSERT_TRUE (hosttest::pressKeys ({ "Tab", "End" }, idle));
    EXPECT_TRUE (hosttest::waitUntil ([&] { return gain->getValue() == 1.0f; }, 3000, idle)) << gain->getValue();

    closeEditor (editor);
}

INSTANTIATE_TEST_SUITE_P (Formats, HostValidation, ::testing::ValuesIn (formats),
                          [] (const auto& info) { return std::string (info.param.name); });

// The preset bar in the plug-in's own window follows the host: a program
// the host selects shows there, a setting moved by the host marks it, and
// the host's choosing the first program again shows exactly what it showed
// at first. Read from the window's pixels, as a user sees them.
TEST_P (HostValidation, PresetBarFollowsTheHostsPrograms)
{
    if (! isVst3())
        GTEST_SKIP() << "LV2: the host selects presets by their state (see the jalv test)";

    hosttest::Desktop desktop;
    if (! desktop.isOpen())
        GTEST_SKIP() << "needs an X server";

    ScopedHome home;
    auto idle = [] { pumpMessages (10); };
    prepare (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    process (buffer); // hosts' program changes count once audio has run

    auto editor = openEditor();
    ASSERT_NE (editor, nullptr);
    hosttest::waitUntil ([] { return false; }, 1500, idle);

    // The list's place in the footer, in the plug-in's window.
    const auto top = (::Window) (juce::pointer_sized_uint) editor->getPeer()->getNativeHandle();
    ::Window pluginWindow = top;
    for (auto w = desktop.children (top); ! w.empty(); w = desktop.children (w.front()))
        if (desktop.describe (w.front()).width > 1)
            pluginWindow = w.front();
    const juce::Rectangle<int> list (302, 198 - 26, 100, 16);
    auto shown = [&]
    {
        hosttest::waitUntil ([] { return false; }, 500, idle); // the bar looks a few times a second
        return desktop.pixels (pluginWindow, list);
    };

    const auto first = shown();
    plugin->setCurrentProgram (2);
    const auto sweetness = shown();
    EXPECT_NE (sweetness, first) << "the host's program shows in the bar";

    parameter ("Gain")->setValueNotifyingHost (0.9f);
    const auto moved = shown();
    EXPECT_NE (moved, sweetness) << "a setting the host moved marks the program";

    plugin->setCurrentProgram (0);
    EXPECT_EQ (shown(), first) << "the first program shows as it did";

    closeEditor (editor);
}
