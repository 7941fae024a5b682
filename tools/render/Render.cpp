/*
 * Runs audio through Corvel's processor as a host would. renderFile opens the input and picks the
 * output format and bit depth. It prepares the processor and streams fixed-size blocks from input
 * through processing to the writer. The input is followed by the latency's worth of silence, and
 * the first latency samples are dropped unless they are to be kept. Output goes to a temporary
 * file that is committed only after a complete write, and the levels and facts gathered become the
 * report. renderMono applies the same block scheme to an in-memory mono signal.
 */
#include "Render.h"

#include "CorvelProcessor.h"
#include "Decoding.h"
#include "Encoding.h"
#include "Files.h"

namespace render
{
    namespace
    {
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

            // In double precision the audio is copied into the double work buffer, processed, and
            // copied back; `work` must already be sized to match.
            work.makeCopyOf (buffer, true);
            bypass ? processor.processBlockBypassed (work, midi) : processor.processBlock (work, midi);
            buffer.makeCopyOf (work, true);
        }

        /** The processor set up as a host would: the layout, the settings in force
            from the first sample, prepared; returns its latency.
        */
        int setUp (CorvelProcessor& processor, int channels, double sampleRate, int block, const Settings& settings)
        {
            // A one-channel input gets a mono layout and anything else asks for stereo.
            const auto layout = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
            if (! processor.setBusesLayout ({ { layout }, { layout } }))
                fail ("Corvel refused the channel layout");
            processor.setRateAndBufferSizeDetails (sampleRate, block);
            // The settings are applied before prepareToPlay, so preparation already sees them.
            settings.applyTo (processor);
            processor.prepareToPlay (sampleRate, block);
            return processor.getLatencySamples();
        }
    } // namespace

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
        // The loop processes length + latency samples, with zeros after the input, and keeps only
        // positions at or past the latency. For length 1000 and latency 64, it processes 1064
        // samples and returns 1000 aligned with the input.
        for (int position = 0; position < length + latency; position += block)
        {
            const int n = std::min (block, length + latency - position);
            // Shrinking the last block keeps the allocation rather than reallocating.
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
        // A format given in the options wins, then the output's extension, then the input's own
        // format, which is reported as a note.
        if (format == nullptr)
            format = formatForExtension (output);
        if (format == nullptr)
        {
            format = input.format;
            result.notes.add ("note: " + outputLeaf + " has no extension that names a format; writing " + format->name + " like the input");
        }
        const juce::String key (format->key);

        // A bit depth of 0 means choose one: writableBits picks a depth the format can take from
        // the input's depth. A result of 0 is used for formats that have no depth.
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
        // For an uncompressed input with a known count, the estimate is exact. For example, 48000
        // frames plus 0 latency at 6 bytes gives 288000. Otherwise it takes the larger of that and
        // 400 bytes for each input byte.
        const auto estimate = input.claimed >= 0 && ! input.format->compressed
                                  ? (input.claimed + latency) * outputBytes
                                  : std::max<juce::int64> ((input.claimed + latency) * outputBytes, 400 * (juce::int64) input.fileBytes());

        // Written beside OUT and moved into place only when complete.
        TemporaryOutput temporary (target);
        OutputFile writer (temporary.descriptor(), outputName, *format, fs, channels, bits, estimate);

        // The input to its real end, then the processor's latency of
        // silence to flush what it still holds.
        Level in, out;
        // toSkip drops the leading latency from the output; tailLeft is the silence still to
        // append after the input ends.
        juce::int64 toSkip = options.keepLatency ? 0 : latency, tailLeft = latency;
        bool inputEnded = false;
        for (int blocks = 0;; ++blocks)
        {
            // Each block is restored to full size, since the previous one may have been trimmed,
            // and cleared so the appended tail is zeros.
            buffer.setSize (channels, block, false, false, true);
            buffer.clear();
            int n = 0;
            if (! inputEnded)
            {
                n = input.read (buffer, 0, block);
                in.add (buffer, 0, n);
                // A short read marks the end. With block 512 and 300 frames read, up to 212
                // samples of tail fill the same block.
                inputEnded = n < block;
            }
            if (inputEnded)
            {
                const int tail = (int) std::min<juce::int64> (tailLeft, block - n);
                tailLeft -= tail;
                n += tail;
            }
            // The loop ends only when the input is exhausted and the whole tail has been
            // processed.
            if (n == 0)
                break;

            // The trim keeps the samples already read.
            buffer.setSize (channels, n, true, false, true);
            work.setSize (channels, n, false, false, true);
            processBlock (processor, buffer, work, options.bypass, options.doublePrecision);

            // Skipping is taken from the front of each block until the latency has been used up,
            // which can span several blocks.
            const int skip = (int) std::min<juce::int64> (toSkip, n);
            toSkip -= skip;
            if (n - skip > 0)
            {
                writer.write (buffer, skip, n - skip);
                // Output levels are measured clipped when the writer writes integers, matching
                // what the file holds.
                out.add (buffer, skip, n - skip, writer.integerOutput());
            }

            // Progress is reported every 16 blocks.
            if (progress && blocks % 16 == 0)
                progress (input.fraction());
        }

        const auto length = input.framesRead;
        // An empty input throws here, before the temporary file is committed.
        if (length == 0)
            fail (inputName + " holds no audio: its decoder found none"
                  + (input.fileBytes() > 0 ? " in " + juce::String (input.fileBytes()) + " bytes" : juce::String()));
        if (input.endsEarly())
            result.notes.add ("warning: " + inputName + ": input ends after " + juce::String (length)
                              + (input.claimed > length ? " of " + juce::String (input.claimed) : juce::String()) + " frames");
        if (writer.clipped() > 0)
            result.notes.add (clippingWarning (outputName, writer.clipped(), out));

        // The writer is closed before the commit, so the file that moves into place is complete.
        writer.close();
        temporary.commit (options.overwrite);
        if (progress)
            progress (1.0);

        RenderFacts facts;
        facts.inputLeaf = shown (inputPath.filename());
        facts.outputLeaf = outputLeaf;
        facts.formatKey = key;
        facts.programName = processor.getProgramName (processor.getCurrentProgram());
        facts.channels = channels;
        facts.bits = bits;
        facts.block = block;
        facts.latency = latency;
        facts.sampleRate = fs;
        // The lamp is read from meter 0 as it stands after the last block.
        facts.lamp = processor.getMeterValue (0);
        facts.length = length;
        facts.clipped = writer.clipped();
        facts.latencyKept = options.keepLatency;
        facts.bypassed = options.bypass;
        facts.doublePrecision = options.doublePrecision;
        // Each parameter is recorded as name=value text, with the name capped at 100 characters.
        for (auto* p : processor.getParameters())
            facts.settings.add (p->getName (100) + "=" + p->getCurrentValueAsText());
        facts.in = in;
        facts.out = out;
        describe (result, facts);
        return result;
    }
} // namespace render
