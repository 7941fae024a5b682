#include "Render.h"

#include "CorvelProcessor.h"

#include <cmath>
#include <iostream>
#include <random>
#include <unistd.h>

namespace render
{
    namespace
    {
        [[noreturn]] void fail (const juce::String& message, int exitCode = 1) { throw Failure{ message, exitCode }; }

        juce::String decibels (double gain) { return gain <= 0.0 ? juce::String ("-inf") : juce::String (20.0 * std::log10 (gain), 1); }

        /** Peak and RMS over everything it has seen. */
        struct Level
        {
            void add (const juce::AudioBuffer<float>& buffer, int start, int n)
            {
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                {
                    for (int i = start; i < start + n; ++i)
                    {
                        const double x = buffer.getSample (ch, i);
                        peak = std::max (peak, std::abs (x));
                        sumOfSquares += x * x;
                        ++count;
                    }
                }
            }

            double rms() const { return count == 0 ? 0.0 : std::sqrt (sumOfSquares / (double) count); }

            double peak = 0.0, sumOfSquares = 0.0;
            juce::int64 count = 0;
        };

        juce::String formatKey (const juce::String& readerFormatName)
        {
            const auto name = readerFormatName.toLowerCase();
            if (name.startsWith ("aiff"))
                return "aiff";
            if (name.startsWith ("flac"))
                return "flac";
            if (name.startsWith ("wav"))
                return "wav";
            return {};
        }

        std::unique_ptr<juce::AudioFormat> formatFor (const juce::String& key)
        {
            if (key == "wav")
                return std::make_unique<juce::WavAudioFormat>();
            if (key == "aiff")
                return std::make_unique<juce::AiffAudioFormat>();
            if (key == "flac")
                return std::make_unique<juce::FlacAudioFormat>();
            return nullptr;
        }

        juce::StringArray parameterForms (const CorvelProcessor& processor)
        {
            juce::StringArray forms;
            for (auto* p : processor.getParameters())
            {
                if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (p))
                    forms.add ("\"" + p->getName (100) + "\" (" + choice->choices.joinIntoString (" or ") + ")");
                else
                    forms.add ("\"" + p->getName (100) + "\" (dB, e.g. 52 dB or 52)");
            }
            return forms;
        }

        void applySetting (CorvelProcessor& processor, const juce::String& setting)
        {
            const auto name = setting.upToFirstOccurrenceOf ("=", false, false).trim();
            const auto text = setting.fromFirstOccurrenceOf ("=", false, false).trim();
            if (! setting.contains ("="))
                fail ("--set takes Name=value, got \"" + setting + "\"", 2);

            juce::AudioProcessorParameter* parameter = nullptr;
            for (auto* p : processor.getParameters())
                if (p->getName (100).equalsIgnoreCase (name))
                    parameter = p;

            if (parameter == nullptr)
                fail ("no parameter \"" + name + "\"; parameters are " + parameterForms (processor).joinIntoString (", "));

            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
            {
                int index = -1;
                for (int i = 0; i < choice->choices.size(); ++i)
                    if (choice->choices[i].equalsIgnoreCase (text))
                        index = i;
                if (index < 0)
                    fail ("\"" + parameter->getName (100) + "\" takes " + choice->choices.joinIntoString (" or ") + ", not \"" + text
                          + "\"");
                parameter->setValueNotifyingHost (choice->convertTo0to1 ((float) index));
                return;
            }

            // A number, optionally followed by dB.
            auto number = text;
            if (number.endsWithIgnoreCase ("db"))
                number = number.dropLastCharacters (2).trim();
            if (number.isEmpty() || ! number.containsOnly ("0123456789.+-eE") || ! std::isfinite (number.getDoubleValue())
                || number.retainCharacters ("0123456789").isEmpty())
                fail ("\"" + parameter->getName (100) + "\" takes a level in dB (e.g. 52 dB or 52), not \"" + text + "\"");

            parameter->setValueNotifyingHost (parameter->getValueForText (text));
        }

        void applyProgram (CorvelProcessor& processor, const juce::String& program)
        {
            int index = -1;
            for (int i = 0; i < processor.getNumPrograms(); ++i)
                if (processor.getProgramName (i).equalsIgnoreCase (program))
                    index = i;

            if (index < 0 && program.containsOnly ("0123456789") && program.isNotEmpty())
            {
                const int n = program.getIntValue();
                if (n >= 1 && n <= processor.getNumPrograms())
                    index = n - 1;
            }

            if (index < 0)
            {
                juce::StringArray names;
                for (int i = 0; i < processor.getNumPrograms(); ++i)
                    names.add (juce::String (i + 1) + " \"" + processor.getProgramName (i) + "\"");
                fail ("no program \"" + program + "\"; programs are " + names.joinIntoString (", "));
            }

            processor.suppressProgramChange = false;
            processor.setCurrentProgram (index);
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

        void showProgress (juce::int64 done, juce::int64 total)
        {
            const int width = 40;
            const int filled = (int) (width * done / std::max<juce::int64> (1, total));
            std::cout << "\r[" << juce::String::repeatedString ("#", filled) << juce::String::repeatedString (" ", width - filled) << "] "
                      << (int) (100 * done / std::max<juce::int64> (1, total)) << "%" << std::flush;
        }
    } // namespace

    juce::String usage()
    {
        return "usage: corvel-render IN OUT [--program NAME|N] [--set \"Gain=52 dB\"]... [--bypass] [--block N]\n"
               "                     [--double] [--keep-latency] [--format wav|aiff|flac] [--bits 16|24|32]\n"
               "                     [--overwrite] [--summary]\n"
               "       corvel-render --make-demo OUT.wav\n";
    }

    Options parseArguments (const juce::StringArray& arguments)
    {
        Options options;
        juce::StringArray positional;

        for (int i = 0; i < arguments.size(); ++i)
        {
            const auto& a = arguments[i];
            auto value = [&]() -> juce::String
            {
                if (i + 1 >= arguments.size())
                    fail (a + " needs a value", 2);
                return arguments[++i];
            };

            if (a == "--program")
                options.program = value();
            else if (a == "--set")
                options.settings.add (value());
            else if (a == "--bypass")
                options.bypass = true;
            else if (a == "--double")
                options.doublePrecision = true;
            else if (a == "--keep-latency")
                options.keepLatency = true;
            else if (a == "--overwrite")
                options.overwrite = true;
            else if (a == "--summary")
                options.summary = true;
            else if (a == "--block")
            {
                const auto text = value();
                options.blockSize = text.getIntValue();
                if (! text.containsOnly ("0123456789") || options.blockSize < 1 || options.blockSize > 65536)
                    fail ("--block takes a number of samples from 1 to 65536", 2);
            }
            else if (a == "--format")
            {
                options.format = value().toLowerCase();
                if (formatFor (options.format) == nullptr)
                    fail ("--format takes wav, aiff or flac", 2);
            }
            else if (a == "--bits")
            {
                options.bits = value().getIntValue();
                if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                    fail ("--bits takes 16, 24 or 32", 2);
            }
            else if (a == "--make-demo")
                options.demo = juce::File::getCurrentWorkingDirectory().getChildFile (value());
            else if (a == "--help" || a == "-h")
                fail ("renders audio files through Corvel", 2);
            else if (a.startsWith ("--"))
                fail ("unknown option " + a, 2);
            else
                positional.add (a);
        }

        if (options.demo != juce::File())
            return options;

        if (positional.size() != 2)
            fail ("needs an input and an output file", 2);

        options.input = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
        options.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
        return options;
    }

    juce::String run (const Options& options)
    {
        if (! options.input.existsAsFile())
            fail ("cannot find " + options.input.getFullPathName());
        if (options.output == options.input && ! options.overwrite)
            fail ("OUT is IN; add --overwrite to replace the input");
        if (! options.output.getParentDirectory().isDirectory())
            fail ("no folder " + options.output.getParentDirectory().getFullPathName());

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
        if (reader == nullptr)
            fail ("cannot read " + options.input.getFileName() + ": not a WAV, AIFF or FLAC file");

        const int channels = (int) reader->numChannels;
        const double fs = reader->sampleRate;
        const auto length = reader->lengthInSamples;
        if (channels < 1 || channels > 2)
            fail (options.input.getFileName() + " has " + juce::String (channels) + " channels; Corvel takes mono or stereo");

        const auto key = options.format.isNotEmpty() ? options.format : formatKey (reader->getFormatName());
        auto format = formatFor (key);
        if (format == nullptr)
            fail ("cannot write " + reader->getFormatName() + "; choose --format wav, aiff or flac");
        const int bits = options.bits != 0 ? options.bits : (int) reader->bitsPerSample;

        // The processor, set up as a host would, with the settings in force
        // from the first sample: a preparation, one block that delivers the
        // parameters, and a second preparation that clears the states.
        CorvelProcessor processor;
        const int block = options.blockSize;
        processor.setProcessingPrecision (options.doublePrecision ? juce::AudioProcessor::doublePrecision
                                                                  : juce::AudioProcessor::singlePrecision);
        if (! processor.setBusesLayout ({ { channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo() },
                                          { channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo() } }))
            fail ("Corvel refused the channel layout");
        processor.setRateAndBufferSizeDetails (fs, block);

        if (options.program.isNotEmpty())
            applyProgram (processor, options.program);
        for (const auto& setting : options.settings)
            applySetting (processor, setting);

        juce::AudioBuffer<float> buffer (channels, block);
        juce::AudioBuffer<double> work (channels, block);
        processor.prepareToPlay (fs, block);
        buffer.clear();
        processBlock (processor, buffer, work, false, options.doublePrecision);
        processor.prepareToPlay (fs, block);

        // Written beside OUT and moved into place only when complete.
        juce::TemporaryFile temporary (options.output);
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());
        if (stream->failedToOpen())
            fail ("cannot write to " + options.output.getParentDirectory().getFullPathName());

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), fs, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
            fail ("cannot write " + juce::String (bits) + "-bit " + key + " at " + juce::String (fs) + " Hz");
        stream.release(); // the writer owns it now

        const int latency = processor.getLatencySamples();
        const auto total = length + latency;
        const bool progress = ! options.summary && isatty (STDOUT_FILENO) && length > (juce::int64) (5.0 * fs);
        Level in, out;
        juce::int64 toSkip = options.keepLatency ? 0 : latency;

        for (juce::int64 position = 0; position < total; position += block)
        {
            const int n = (int) std::min<juce::int64> (block, total - position);
            buffer.setSize (channels, n, false, false, true);
            buffer.clear();
            if (position < length)
            {
                const int fromFile = (int) std::min<juce::int64> (n, length - position);
                if (! reader->read (&buffer, 0, fromFile, position, true, channels > 1))
                    fail ("cannot read " + options.input.getFileName() + " at sample " + juce::String (position));
                in.add (buffer, 0, fromFile);
            }

            work.setSize (channels, n, false, false, true);
            processBlock (processor, buffer, work, options.bypass, options.doublePrecision);

            const int skip = (int) std::min<juce::int64> (toSkip, n);
            toSkip -= skip;
            const auto written = position + skip - (options.keepLatency ? 0 : latency);
            const int keep =
                (int) std::min<juce::int64> (n - skip, (options.keepLatency ? total : length) - std::max<juce::int64> (0, written));
            if (keep > 0)
            {
                out.add (buffer, skip, keep);
                if (! writer->writeFromAudioSampleBuffer (buffer, skip, keep))
                    fail ("cannot write " + options.output.getFileName());
            }

            if (progress && (position / block) % 64 == 0)
                showProgress (position, total);
        }

        if (progress)
            showProgress (total, total), std::cout << "\n";

        writer.reset();
        if (! temporary.overwriteTargetFileWithTemporary())
            fail ("cannot move the result to " + options.output.getFullPathName());

        const double lamp = processor.dsp->getMeterValue (0);
        const auto programName = processor.getProgramName (processor.getCurrentProgram());

        if (options.summary)
            return programName + "\t" + decibels (in.peak) + "\t" + decibels (in.rms()) + "\t" + decibels (out.peak) + "\t"
                   + decibels (out.rms()) + "\n";

        juce::String report;
        report << "in   " << options.input.getFileName() << ": " << channels << " ch, " << fs << " Hz, " << length << " samples, peak "
               << decibels (in.peak) << " dBFS, RMS " << decibels (in.rms()) << " dBFS\n";
        report << "out  " << options.output.getFileName() << ": " << key << " " << bits << "-bit, peak " << decibels (out.peak)
               << " dBFS, RMS " << decibels (out.rms()) << " dBFS"
               << (options.keepLatency ? ", latency kept (" + juce::String (latency) + " samples)" : juce::String()) << "\n";
        report << "lamp " << juce::String (lamp, 3) << " (" << juce::String (lamp * 60.0 - 60.0, 1) << " dB)\n";
        report << "settings" << (options.bypass ? " (bypassed)" : "") << (options.doublePrecision ? " (double)" : "") << ":";
        for (auto* p : processor.getParameters())
            report << " " << p->getName (100) << "=" << p->getCurrentValueAsText() << ";";
        report << " block " << block << "\n";
        return report;
    }

    void writeDemoClip (const juce::File& file)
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

        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), fs, 2, 24, {}, 0));
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (clip, 0, length))
            fail ("cannot write " + file.getFullPathName());
    }
} // namespace render
