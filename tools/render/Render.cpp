#include "Render.h"

#include "CorvelDsp.h"
#include "CorvelProcessor.h"
#include "Decoding.h"
#include "Encoding.h"
#include "Files.h"

#include <cmath>
#include <cstdlib>
#include <random>

namespace render
{
    namespace
    {
        juce::String decibels (double gain) { return gain <= 0.0 ? juce::String ("-inf") : juce::String (20.0 * std::log10 (gain), 1); }

        /** Peak and RMS over everything it has seen. */
        struct Level
        {
            /** `clipsAtFullScale`: what the file holds is held at +-1. */
            void add (const juce::AudioBuffer<float>& buffer, int start, int n, bool clipsAtFullScale = false)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                {
                    for (int i = start; i < start + n; ++i)
                    {
                        double x = buffer.getSample (ch, i);
                        unclippedPeak = std::max (unclippedPeak, std::abs (x));
                        if (clipsAtFullScale)
                            x = juce::jlimit (-1.0, 1.0, x);
                        peak = std::max (peak, std::abs (x));
                        sumOfSquares += x * x;
                        ++count;
                    }
                }
            }

            double rms() const { return count == 0 ? 0.0 : std::sqrt (sumOfSquares / (double) count); }

            double peak = 0.0, unclippedPeak = 0.0, sumOfSquares = 0.0;
            juce::int64 count = 0;
        };

        const CorvelParameters::Parameter* tableEntry (const juce::String& name)
        {
            for (const auto& p : CorvelParameters::table)
                if (name.equalsIgnoreCase (p.name))
                    return &p;
            return nullptr;
        }

        juce::String rangeText (const CorvelParameters::Parameter& p)
        {
            if (p.isSwitch)
                return "Off or On";
            return CorvelText::decibelsToText (0.0f, p.range) + " to " + CorvelText::decibelsToText (1.0f, p.range);
        }

        /** The index a host knows a parameter by, or -1. */
        int hostIndexOf (CorvelProcessor& processor, const char* name)
        {
            for (auto* p : processor.getParameters())
                if (p->getName (100) == name)
                    return p->getParameterIndex();
            return -1;
        }

        juce::String parameterList()
        {
            juce::StringArray forms;
            for (const auto& p : CorvelParameters::table)
                forms.add ("\"" + juce::String (p.name) + "\" (" + rangeText (p) + ")");
            return forms.joinIntoString (", ");
        }

        /** In single precision the buffer itself; in double through a copy. */
        void processBlock (CorvelProcessor& processor, juce::AudioBuffer<float>& buffer, juce::AudioBuffer<double>& work, bool bypass,
                           bool doublePrecision)
        {
            juce::MidiBuffer midi;
            if (! doublePrecision)
            {
                bypass ? processor.processBlockBypassed (buffer, midi) : processor.processBlock (buffer, midi);
                return;
            }

            work.makeCopyOf (buffer, true);
            bypass ? processor.processBlockBypassed (work, midi) : processor.processBlock (work, midi);
            buffer.makeCopyOf (work, true);
        }

        /** The processor set up as a host would: the layout, the settings in force
            from the first sample, prepared; returns its latency.
        */
        int setUp (CorvelProcessor& processor, int channels, double sampleRate, int block, const Settings& settings)
        {
            const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            if (! processor.setBusesLayout ({ { layout }, { layout } }))
                fail ("Corvel refused the channel layout");
            processor.setRateAndBufferSizeDetails (sampleRate, block);
            settings.applyTo (processor);
            processor.prepareToPlay (sampleRate, block);
            return processor.getLatencySamples();
        }
    } // namespace

    //==========================================================================
    void Settings::applyTo (CorvelProcessor& processor) const
    {
        if (program >= 0)
        {
            processor.setCurrentProgramNow (program);
        }
        for (const auto& [index, value] : values)
            processor.getParameters()[index]->setValueNotifyingHost (value);
    }

    Settings Settings::with (CorvelParameters::Index parameter, float normalisedValue) const
    {
        Settings more (*this);
        CorvelProcessor processor;
        const int index = hostIndexOf (processor, CorvelParameters::get (parameter).name);
        jassert (index >= 0);
        if (index >= 0)
            more.values.emplace_back (index, normalisedValue);
        return more;
    }

    std::vector<float> renderMono (const Settings& settings, const std::vector<float>& input, double sampleRate)
    {
        CorvelProcessor processor;
        const int block = 512;
        const int latency = setUp (processor, 1, sampleRate, block, settings);

        juce::AudioBuffer<float> buffer (1, block);
        juce::AudioBuffer<double> work (1, block);
        const auto length = (int) input.size();
        std::vector<float> output;
        output.reserve (input.size());
        for (int position = 0; position < length + latency; position += block)
        {
            const int n = std::min (block, length + latency - position);
            buffer.setSize (1, n, false, false, true);
            for (int i = 0; i < n; ++i)
                buffer.setSample (0, i, position + i < length ? input[(size_t) (position + i)] : 0.0f);
            processBlock (processor, buffer, work, false, false);
            for (int i = 0; i < n; ++i)
                if (position + i >= latency)
                    output.push_back (buffer.getSample (0, i));
        }
        return output;
    }

    Settings checkSettings (const Options& options)
    {
        CorvelProcessor processor;
        Settings settings;

        if (options.hasProgram)
        {
            const auto& program = options.program;
            for (int i = 0; i < processor.getNumPrograms(); ++i)
                if (processor.getProgramName (i).equalsIgnoreCase (program))
                    settings.program = i;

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
            const auto name = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
            const auto* entry = tableEntry (name);
            if (entry == nullptr)
                usageError ("no parameter \"" + name + "\"; parameters are " + parameterList());

            const int hostIndex = hostIndexOf (processor, entry->name);
            auto* parameter = processor.getParameters()[hostIndex];

            if (entry->isSwitch)
            {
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

            const float value = juce::jlimit (0.0f, 1.0f, parameter->getValueForText (text));
            const auto& range = entry->range;
            if (typed < range.decibels (0.0) || typed > range.decibels (1.0))
                settings.warnings.add (juce::String (entry->name) + "=" + text + " is beyond " + rangeText (*entry) + "; using "
                                       + parameter->getText (value, 100));
            settings.values.emplace_back (hostIndex, value);
        }
        return settings;
    }

    bool parseLevel (const juce::String& text, double& value)
    {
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
            if (exponent == 0)
                return false;
        }
        if (i != utf8.size())
            return false;

        char* end = nullptr;
        value = std::strtod (utf8.c_str(), &end);
        return end == utf8.c_str() + utf8.size() && std::isfinite (value);
    }

    //==========================================================================
    FileResult renderFile (const std::filesystem::path& inputPath, const std::filesystem::path& output, const std::filesystem::path& target,
                           const Options& options, const Settings& settings, const std::function<void (double)>& progress)
    {
        FileResult result;
        auto input = openInput (inputPath);
        const auto inputName = shown (inputPath), outputName = shown (output);
        const auto outputLeaf = shown (output.filename().empty() ? output : output.filename());
        const int channels = input.channels;
        const double fs = input.sampleRate;

        // --format, else OUT's extension, else the input's format.
        const auto* format = outputFormat (options.format);
        if (format == nullptr)
            format = formatForExtension (output);
        if (format == nullptr)
        {
            format = input.format;
            result.notes.add ("note: " + outputLeaf + " has no extension that names a format; writing " + format->name + " like the input");
        }
        const juce::String key (format->key);

        int bits = options.bits;
        if (bits == 0)
        {
            bits = writableBits (*format, input.bits);
            if (bits != input.bits && bits != 0)
                result.notes.add ("note: " + juce::String (input.bits) + "-bit input; writing " + juce::String (bits) + "-bit "
                                  + format->name);
        }
        else if (format->bits.empty())
            fail ("cannot write " + juce::String (bits) + "-bit " + key + "; " + format->name + " takes no bit depth");
        else if (std::find (format->bits.begin(), format->bits.end(), bits) == format->bits.end())
            fail ("cannot write " + juce::String (bits) + "-bit " + key + "; " + format->name + " takes " +
                  [&]
                  {
                      juce::StringArray depths;
                      for (int d : format->bits)
                          depths.add (juce::String (d));
                      return depths.joinIntoString (", ");
                  }()
                  + " bits");

        CorvelProcessor processor;
        const int block = options.blockSize;
        processor.setProcessingPrecision (options.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                                  : juce::AudioProcessor::singlePrecision);
        const int latency = setUp (processor, channels, fs, block, settings);

        juce::AudioBuffer<float> buffer (channels, block);
        juce::AudioBuffer<double> work (channels, block);

        // How much audio goes in, for a header that must be chosen first: a
        // container's own count is a bound, a codec's stream is not (no
        // decoder makes more than 400 bytes of 24-bit stereo from one byte).
        const juce::int64 outputBytes = juce::jmax (1, bits / 8) * (juce::int64) channels;
        const auto estimate = input.claimed >= 0 && ! input.format->compressed
                                  ? (input.claimed + latency) * outputBytes
                                  : std::max<juce::int64> ((input.claimed + latency) * outputBytes, 400 * (juce::int64) input.fileBytes());

        // Written beside OUT and moved into place only when complete.
        TemporaryOutput temporary (target);
        OutputFile writer (temporary.descriptor(), outputName, *format, fs, channels, bits, estimate);

        // The input to its real end, then the processor's latency of
        // silence to flush what it still holds.
        Level in, out;
        juce::int64 toSkip = options.keepLatency ? 0 : latency, tailLeft = latency;
        bool inputEnded = false;
        for (int blocks = 0;; ++blocks)
        {
            buffer.setSize (channels, block, false, false, true);
            buffer.clear();
            int n = 0;
            if (! inputEnded)
            {
                n = input.read (buffer, 0, block);
                in.add (buffer, 0, n);
                inputEnded = n < block;
            }
            if (inputEnded)
            {
                const int tail = (int) std::min<juce::int64> (tailLeft, block - n);
                tailLeft -= tail;
                n += tail;
            }
            if (n == 0)
                break;

            buffer.setSize (channels, n, true, false, true);
            work.setSize (channels, n, false, false, true);
            processBlock (processor, buffer, work, options.bypass, options.doublePrecision);

            const int skip = (int) std::min<juce::int64> (toSkip, n);
            toSkip -= skip;
            if (n - skip > 0)
            {
                writer.write (buffer, skip, n - skip);
                out.add (buffer, skip, n - skip, writer.integerOutput());
            }

            if (progress && blocks % 16 == 0)
                progress (input.fraction());
        }

        const auto length = input.framesRead;
        if (length == 0)
            fail (inputName + " holds no audio: its decoder found none"
                  + (input.fileBytes() > 0 ? " in " + juce::String (input.fileBytes()) + " bytes" : juce::String()));
        if (input.endsEarly())
            result.notes.add ("warning: " + inputName + ": input ends after " + juce::String (length)
                              + (input.claimed > length ? " of " + juce::String (input.claimed) : juce::String()) + " frames");
        if (writer.clipped() > 0)
            result.notes.add ("warning: " + outputName + ": " + juce::String (writer.clipped()) + " samples clipped at full scale (peak "
                              + decibels (out.unclippedPeak) + " dBFS before clipping); lower Trim Gain or write 32-bit float");

        writer.close();
        temporary.commit (options.overwrite);
        if (progress)
            progress (1.0);

        const double lamp = processor.getMeterValue (0);
        const auto programName = processor.getProgramName (processor.getCurrentProgram());

        result.summary = programName + "\t" + decibels (in.peak) + "\t" + decibels (in.rms()) + "\t" + decibels (out.peak) + "\t"
                         + decibels (out.rms()) + "\n";

        auto& report = result.report;
        report << "in   " << shown (inputPath.filename()) << ": " << channels << " ch, " << fs << " Hz, " << length << " samples, peak "
               << decibels (in.peak) << " dBFS, RMS " << decibels (in.rms()) << " dBFS\n";
        report << "out  " << outputLeaf << ": " << key << (bits > 0 ? " " + juce::String (bits) + "-bit" : "") << ", peak "
               << decibels (out.peak) << " dBFS, RMS " << decibels (out.rms()) << " dBFS"
               << (writer.clipped() > 0 ? ", " + juce::String (writer.clipped()) + " samples clipped" : juce::String())
               << (options.keepLatency ? ", latency kept (" + juce::String (latency) + " samples)" : juce::String()) << "\n";
        report << "lamp " << juce::String (lamp, 3) << " (" << juce::String (CorvelDsp::lampDecibels (lamp), 1) << " dB)\n";
        report << "settings" << (options.bypass ? " (bypassed)" : "") << (options.doublePrecision ? " (double)" : "") << ":";
        for (auto* p : processor.getParameters())
            report << " " << p->getName (100) << "=" << p->getCurrentValueAsText() << ";";
        report << " block " << block << "\n";
        return result;
    }

    //==========================================================================
    juce::String listText()
    {
        CorvelProcessor processor;
        juce::String text;
        text << "Programs (--program NAME or N):\n";
        for (int i = 0; i < processor.getNumPrograms(); ++i)
            text << "  " << (i + 1) << "  " << processor.getProgramName (i) << "\n";

        text << "\nParameters (--set \"Name=value\"):\n";
        for (const auto& p : CorvelParameters::table)
        {
            auto* parameter = processor.findParameter (p.name);
            text << "  " << juce::String (p.name).paddedRight (' ', 18) << rangeText (p).paddedRight (' ', 22) << "default "
                 << parameter->getText (parameter->getDefaultValue(), 100).paddedRight (' ', 10)
                 << (p.isSwitch ? "Off, On (any case)" : "52 dB, 52, -6.5 dB") << "\n";
        }
        text << "\nNames ignore case; dB is optional; values beyond a range are held at its end.\n";
        return text;
    }

    void writeDemoClip (const std::filesystem::path& file, bool overwrite)
    {
        const double fs = 48000.0;
        const int length = (int) (6.0 * fs);
        juce::AudioBuffer<float> clip (2, length);
        std::mt19937 generator (3);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const double pi = juce::MathConstants<double>::pi;

        for (int i = 0; i < length; ++i)
        {
            const double t = i / fs;
            const double beat = std::fmod (t, 0.5);
            const bool snare = std::fmod (t, 1.0) >= 0.5;

            // Drum-like: a falling low thump on the beat, a noise snap off it.
            double drum = std::sin (2.0 * pi * (55.0 + 90.0 * std::exp (-beat * 30.0)) * beat) * std::exp (-beat * 9.0);
            if (snare)
                drum = 0.6 * noise (generator) * std::exp (-beat * 25.0) + 0.4 * drum;

            // Tone-like: a soft three-note chord with a slow swell.
            const double swell = 0.5 - 0.5 * std::cos (2.0 * pi * t / 6.0);
            double tone = 0.0;
            for (double f : { 220.0, 277.18, 329.63 })
                tone += std::sin (2.0 * pi * f * t) + 0.3 * std::sin (4.0 * pi * f * t);

            const double x = 0.35 * drum + 0.08 * swell * tone;
            clip.setSample (0, i, (float) x);
            clip.setSample (1, i, (float) (0.9 * x + 0.05 * swell * std::sin (2.0 * pi * 440.0 * t)));
        }

        const auto target = fileWrittenFor (file);
        checkOutput (target, {}, overwrite, false);
        TemporaryOutput temporary (target);
        OutputFile writer (temporary.descriptor(), shown (file), *outputFormat ("wav"), fs, 2, 24, (juce::int64) length * 2 * 3);
        writer.write (clip, 0, length);
        writer.close();
        temporary.commit (overwrite);
    }
} // namespace render
