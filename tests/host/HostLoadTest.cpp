// Loads the built plug-in bundles through JUCE's own hosting, the code path
// of JUCE-based hosts, and checks what a host sees.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
    struct Format
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioPluginFormat>()> create;
        juce::String fileOrIdentifier;
        juce::String searchPath;
    };

    std::vector<Format> formats()
    {
        return {
            { "VST3", []
              { return std::make_unique<juce::VST3PluginFormat>(); },
              CORVEL_VST3_PATH,
              {} },
            { "LV2", []
              { return std::make_unique<juce::LV2PluginFormat>(); },
              CORVEL_LV2_URI, CORVEL_LV2_FOLDER },
        };
    }

    std::unique_ptr<juce::AudioPluginInstance> load (const Format& f, juce::AudioPluginFormat& format)
    {
        if (f.searchPath.isNotEmpty())
            format.searchPathsForPlugins (juce::FileSearchPath (f.searchPath), true, false);

        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, f.fileOrIdentifier);

        if (found.size() != 1)
            return nullptr;

        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return instance;
    }
} // namespace

TEST (HostLoad, HostSeesNameParametersProgramsAndLatency)
{
    for (const auto& f : formats())
    {
        SCOPED_TRACE (f.name);
        auto format = f.create();
        auto plugin = load (f, *format);
        ASSERT_NE (plugin, nullptr);

        EXPECT_EQ (plugin->getName(), "Corvel");
        EXPECT_FALSE (plugin->acceptsMidi());
        EXPECT_FALSE (plugin->producesMidi());

        const std::pair<const char*, const char*> expected[] = {
            { "Power", "On" },
            { "Phase", "Off" },
            { "High pass", "Off" },
            { "Gain", "48.00 dB" },
            { "High Shelf Gain", "0.00 dB" },
            { "Trim Gain", "0.00 dB" },
        };

        // VST3 keeps creation order and appends the wrapper's bypass; JUCE's
        // LV2 host sorts by parameter URI and puts the "enabled" port first.
        const auto& params = plugin->getParameters();
        ASSERT_GE (params.size(), 6);
        const bool ordered = juce::String (f.name) == "VST3";
        for (int i = 0; i < 6; ++i)
        {
            juce::AudioProcessorParameter* param = ordered ? params[i] : nullptr;
            for (int j = 0; param == nullptr && j < params.size(); ++j)
                if (params[j]->getName (100) == expected[i].first)
                    param = params[j];

            ASSERT_NE (param, nullptr) << expected[i].first;
            EXPECT_EQ (param->getName (100), expected[i].first);

            // LV2 has no value-to-text call: its host shows float values raw.
            if (ordered || !juce::String (expected[i].second).endsWith ("dB"))
                EXPECT_EQ (param->getCurrentValueAsText(), expected[i].second) << expected[i].first;
            else
                EXPECT_FLOAT_EQ (param->getValue(), 0.5f) << expected[i].first;
        }

        const char* programs[] = { "Default", "Subtle", "Sweetness", "Dull", "All the way", "No rumble" };
        ASSERT_EQ (plugin->getNumPrograms(), 6);
        juce::StringArray seen;
        for (int i = 0; i < 6; ++i)
            seen.add (plugin->getProgramName (i));

        // LV2 presets are a set; JUCE's host lists them by URI.
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (ordered ? seen.indexOf (programs[i]) : (seen.contains (programs[i]) ? i : -1), i) << programs[i];

        plugin->setPlayConfigDetails (2, 2, 48000.0, 512);
        plugin->prepareToPlay (48000.0, 512);

        // LV2 reports latency through an output port written by each run.
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);

        // VST3 announces the change asynchronously through the message loop.
        for (int i = 0; i < 100 && plugin->getLatencySamples() != 32; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        EXPECT_EQ (plugin->getLatencySamples(), 32);
        plugin->releaseResources();
    }
}
