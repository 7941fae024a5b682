#pragma once

// What a host does with Corvel's VST3, written once for the Linux host tests
// and the Windows host program, so that both builds are driven alike and
// what each reports can be compared byte for byte.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace hostsession
{
    inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::String& path, juce::String& error)
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, path);
        if (found.size() != 1)
        {
            error = "found " + juce::String (found.size()) + " plug-ins in " + path;
            return nullptr;
        }
        return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    }

    inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& p, const juce::String& name)
    {
        for (auto* parameter : p.getParameters())
            if (parameter->getName (100) == name)
                return parameter;
        return nullptr;
    }

    inline void pumpMessages (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

    /** A block of silence through the plug-in, as a host's transport does. */
    inline void playSilence (juce::AudioPluginInstance& p, int blocks = 1)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < blocks; ++i)
        {
            buffer.clear();
            p.processBlock (buffer, midi);
            pumpMessages (10);
        }
    }

    /** 200 blocks of 1 to 512 samples of a sine, as hosts cut their
        cycles, each handed to `process`; with `automate`, Gain and Trim
        Gain move before each block, as a host's automation does.
    */
    inline void playVaryingBlocks (juce::AudioPluginInstance& p, bool automate,
                                   const std::function<void (juce::AudioBuffer<float>&)>& process)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        auto* gain = parameterNamed (p, "Gain");
        auto* trim = parameterNamed (p, "Trim Gain");
        for (int block = 0; block < 200; ++block)
        {
            if (automate && gain != nullptr && trim != nullptr)
            {
                gain->setValue ((float) (block % 10) / 10.0f);
                trim->setValue (block % 2 == 0 ? 0.25f : 0.75f);
            }
            const int n = 1 + (block * 37) % 512;
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (ch, i, (float) std::sin (0.01 * (block * 512 + i)));
            process (buffer);
        }
    }

    /** Everything a host shows of the plug-in, one fact a line. */
    inline juce::String describe (juce::AudioPluginInstance& p)
    {
        juce::StringArray lines;
        const auto description = p.getPluginDescription();
        lines.add ("name: " + p.getName());
        lines.add ("maker: " + description.manufacturerName);
        lines.add ("version: " + description.version);
        lines.add ("category: " + description.category);

        for (auto* parameter : p.getParameters())
        {
            juce::String line = "parameter: " + parameter->getName (100) + " | " + parameter->getLabel() + " | steps "
                                + juce::String (parameter->getNumSteps()) + " | default " + juce::String (parameter->getDefaultValue(), 6)
                                + " | now " + parameter->getCurrentValueAsText();
            for (float v : { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f })
                line << " | " << parameter->getText (v, 100);
            lines.add (line);
        }

        lines.add ("programs: " + juce::String (p.getNumPrograms()));
        for (int i = 0; i < p.getNumPrograms(); ++i)
            lines.add ("program: " + p.getProgramName (i));

        using Set = juce::AudioChannelSet;
        const std::pair<const char*, juce::AudioProcessor::BusesLayout> layouts[] = {
            { "mono in, mono out", { { Set::mono() }, { Set::mono() } } },
            { "stereo in, stereo out", { { Set::stereo() }, { Set::stereo() } } },
            { "mono in, stereo out", { { Set::mono() }, { Set::stereo() } } },
        };
        for (const auto& [name, layout] : layouts)
            lines.add (juce::String ("layout ") + name + ": " + (p.checkBusesLayoutSupported (layout) ? "yes" : "no"));

        p.setPlayConfigDetails (2, 2, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        playSilence (p);
        lines.add ("channels: " + juce::String (p.getTotalNumInputChannels()) + " in, " + juce::String (p.getTotalNumOutputChannels())
                   + " out");
        lines.add ("latency: " + juce::String (p.getLatencySamples()));
        lines.add ("tail: " + juce::String (p.getTailLengthSeconds()));
        lines.add ("editor: " + juce::String (p.hasEditor() ? "yes" : "no"));
        return lines.joinIntoString ("\n") + "\n";
    }

    /** A session's state after a user's choices on a running instance: a
        program (-1 for none), then parameters set by typed text
        ("Gain=63 dB").
    */
    inline juce::MemoryBlock stateAfter (juce::AudioPluginInstance& p, int program, const juce::StringArray& settings)
    {
        p.setPlayConfigDetails (2, 2, 48000.0, 512);
        p.prepareToPlay (48000.0, 512);
        playSilence (p);
        // The program reaches the plug-in with the next block; settings
        // made with it would be overwritten.
        if (program >= 0)
        {
            p.setCurrentProgram (program);
            playSilence (p, 2);
        }
        for (const auto& setting : settings)
            if (auto* parameter = parameterNamed (p, setting.upToFirstOccurrenceOf ("=", false, false)))
                parameter->setValueNotifyingHost (parameter->getValueForText (setting.fromFirstOccurrenceOf ("=", false, false)));
        playSilence (p, 3);

        juce::MemoryBlock state;
        p.getStateInformation (state);
        return state;
    }

    /** The six product parameters' values as a host reads them back. */
    inline juce::String valuesOf (juce::AudioPluginInstance& p)
    {
        juce::StringArray lines;
        for (const char* name : { "Power", "Phase", "High pass", "Gain", "High Shelf Gain", "Trim Gain" })
            if (auto* parameter = parameterNamed (p, name))
                lines.add (juce::String (name) + " = " + parameter->getCurrentValueAsText() + " (" + juce::String (parameter->getValue(), 9)
                           + ")");
        return lines.joinIntoString ("\n") + "\n";
    }

    /** Audio as planar floats, in files both builds read and write alike:
        the channel and frame counts as 32-bit integers, then each channel.
    */
    using Audio = std::vector<std::vector<float>>;

    inline bool writeAudio (const juce::File& file, const Audio& audio)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) audio.size());
        out.writeInt (audio.empty() ? 0 : (int) audio[0].size());
        for (const auto& channel : audio)
            out.write (channel.data(), channel.size() * sizeof (float));
        return file.replaceWithData (out.getData(), out.getDataSize());
    }

    inline Audio readAudio (const juce::File& file)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data) || data.getSize() < 8)
            return {};
        juce::MemoryInputStream in (data, false);
        const int channels = in.readInt(), frames = in.readInt();
        if (channels < 0 || frames < 0 || data.getSize() != 8 + (size_t) channels * (size_t) frames * sizeof (float))
            return {};
        Audio audio ((size_t) channels, std::vector<float> ((size_t) frames));
        for (auto& channel : audio)
            in.read (channel.data(), frames * (int) sizeof (float));
        return audio;
    }

    /** The input through a session restored from `state` before its first
        preparation, in float blocks of 512 at the given rate, the latency
        kept. A mono input goes into both channels, as a mono track's
        signal does; the output keeps both.
    */
    inline Audio render (juce::AudioPluginInstance& p, const juce::MemoryBlock& state, double fs, const Audio& input)
    {
        p.setStateInformation (state.getData(), (int) state.getSize());
        p.setPlayConfigDetails (2, 2, fs, 512);
        p.prepareToPlay (fs, 512);

        const int frames = (int) input[0].size();
        Audio output (2, std::vector<float> ((size_t) frames));
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int done = 0; done < frames; done += 512)
        {
            const int n = std::min (512, frames - done);
            buffer.setSize (2, n, false, false, true);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, input[std::min ((size_t) ch, input.size() - 1)].data() + done, n);
            p.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                std::copy (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + n, output[(size_t) ch].data() + done);
        }
        return output;
    }
} // namespace hostsession
