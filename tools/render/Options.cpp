#include "Options.h"

namespace render
{
    namespace
    {
        /** A whole number in a range, from digits only: no sign, no spaces,
            nothing that could wrap round.
        */
        int wholeNumber (const juce::String& option, const juce::String& text, int lowest, int highest)
        {
            const auto digits = text.trimCharactersAtStart ("0");
            if (text.isEmpty() || ! text.containsOnly ("0123456789") || digits.length() > 9 || digits.getIntValue() < lowest
                || digits.getIntValue() > highest)
                usageError (option + " takes a whole number from " + juce::String (lowest) + " to " + juce::String (highest) + ", not \""
                            + text + "\"");
            return digits.getIntValue();
        }
    } // namespace

    Options parseArguments (const juce::StringArray& arguments)
    {
        Options options;
        bool onlyFilesFollow = false;

        for (int i = 0; i < arguments.size(); ++i)
        {
            auto a = arguments[i];

            if (onlyFilesFollow || ! a.startsWith ("-") || a == "-")
            {
                // An unset shell variable would otherwise mean the current folder.
                if (a.isEmpty())
                    usageError ("an empty name is neither a file nor a folder");
                if (a == "-")
                    usageError ("\"-\" (standard input) is not supported: name a file");
                options.inputs.add (a);
                continue;
            }

            if (a == "--")
            {
                onlyFilesFollow = true;
                continue;
            }

            // --name=value is the same as --name value.
            juce::String inlineValue;
            bool hasInlineValue = false;
            if (a.startsWith ("--") && a.contains ("="))
            {
                inlineValue = a.fromFirstOccurrenceOf ("=", false, false);
                a = a.upToFirstOccurrenceOf ("=", false, false);
                hasInlineValue = true;
            }

            auto value = [&]() -> juce::String
            {
                if (hasInlineValue)
                    return inlineValue;
                if (i + 1 >= arguments.size())
                    usageError (a + " needs a value");
                return arguments[++i];
            };

            auto flag = [&] (bool& target)
            {
                if (hasInlineValue)
                    usageError (a + " takes no value");
                target = true;
            };

            if (a == "--help" || a == "-h")
                options.action = Options::Action::help;
            else if (a == "--version")
                options.action = Options::Action::version;
            else if (a == "--list")
                options.action = Options::Action::list;
            else if (a == "--make-demo")
            {
                options.action = Options::Action::demo;
                options.demo = value();
            }
            else if (a == "--plot")
            {
                options.action = Options::Action::plot;
                options.plotFile = value();
            }
            else if (a == "--chart")
            {
                options.plotChart = value().toLowerCase();
                if (! juce::StringArray{ "response", "shelf", "highpass", "programs", "harmonics" }.contains (options.plotChart))
                    usageError ("--chart takes response, shelf, highpass, programs or harmonics, not \"" + options.plotChart + "\"");
            }
            else if (a == "-o" || a == "--output-folder")
            {
                options.outputFolder = value();
                if (options.outputFolder.isEmpty())
                    usageError (a + " needs a folder");
            }
            else if (a == "--jobs" || a == "-j")
                options.jobs = wholeNumber (a, value(), 1, 256);
            else if (a == "--recursive")
                flag (options.recursive);
            else if (a == "--quiet")
                flag (options.quiet);
            else if (a == "--program")
            {
                options.program = value().trim();
                options.hasProgram = true;
                if (options.program.isEmpty())
                    usageError ("--program needs a program's name or number; --list shows them");
            }
            else if (a == "--set")
            {
                const auto setting = value();
                if (! setting.contains ("=") || setting.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                    usageError ("--set takes Name=value, e.g. --set \"Gain=52 dB\"; got \"" + setting + "\"");
                options.settings.add (setting);
            }
            else if (a == "--bypass")
                flag (options.bypass);
            else if (a == "--double")
                flag (options.doublePrecision);
            else if (a == "--keep-latency")
                flag (options.keepLatency);
            else if (a == "--overwrite" || a == "-y")
                flag (options.overwrite);
            else if (a == "--summary")
                flag (options.summary);
            else if (a == "--block")
                options.blockSize = wholeNumber (a, value(), 1, 65536);
            else if (a == "--format")
            {
                options.format = value().toLowerCase();
                if (options.format == "aif")
                    options.format = "aiff";
                if (! juce::StringArray{ "wav", "aiff", "flac" }.contains (options.format))
                    usageError ("--format takes wav, aiff or flac, not \"" + options.format + "\"");
            }
            else if (a == "--bits")
            {
                options.bits = wholeNumber (a, value(), 8, 32);
                if (options.bits != 16 && options.bits != 24 && options.bits != 32)
                    usageError ("--bits takes 16, 24 or 32");
            }
            else
                usageError ("unknown option " + a);
        }

        if (options.action != Options::Action::render)
            return options;

        if (options.isBatch())
        {
            if (options.inputs.isEmpty())
                usageError ("-o " + options.outputFolder + " needs files or folders to render into it");
            return options;
        }

        if (options.inputs.size() == 2)
        {
            options.output = options.inputs[1];
            options.inputs.remove (1);
            return options;
        }

        if (options.inputs.isEmpty())
            usageError ("needs an input and an output file");
        if (options.inputs.size() == 1)
            usageError ("needs an output file after " + options.inputs[0] + ", or -o FOLDER");
        usageError ("several inputs go into a folder: add -o FOLDER");
    }

    juce::String usageText()
    {
        return "usage: corvel-render IN OUT [options]\n"
               "       corvel-render IN... -o FOLDER [--jobs N] [--recursive] [options]\n"
               "       corvel-render --list | --help | --version\n"
               "Try corvel-render --help for every option.\n";
    }

    juce::String versionText() { return juce::String ("corvel-render ") + QVK_PRODUCT_VERSION + " (build " + QVK_BUILD_NUMBER + ")\n"; }

    juce::String helpText()
    {
        return R"(corvel-render: audio files through Corvel, the channel strip plug-in, without a DAW.

usage: corvel-render IN OUT [options]
       corvel-render IN... -o FOLDER [options]

  IN OUT            Render one file. OUT is written to a temporary file beside
                    it and moved into place only when complete. An existing
                    OUT is replaced only with --overwrite.
  IN... -o FOLDER   Render files, or the audio files in folders, into FOLDER,
                    each under its own name. Inputs are never overwritten, and
                    two inputs may not share a name.

Reading and writing
  WAV, AIFF and FLAC in, mono or stereo, any sample rate. OUT's extension
  (.wav, .aif or .aiff, .flac) chooses its format; otherwise the input's
  format and bit depth are kept.
  --format wav|aiff|flac   write this format, whatever the extension
  --bits 16|24|32          write this bit depth
  --overwrite, -y          replace an existing OUT (or a file in FOLDER)
  --keep-latency           keep Corvel's 32 samples of latency at the start
                           (by default OUT lines up with IN and has its length)

Settings
  --program NAME|N         start from a factory program, by name or number
  --set "Name=value"       set a parameter as typed in a host: "Gain=52 dB",
                           "Trim Gain=-6", "High pass=On"; repeat for more.
                           Values beyond a range are held at its end, with a
                           warning.
  --bypass                 the host's bypass: the input, delayed and realigned
  --double                 process in 64-bit floating point
  --block N                samples per processing block, 1 to 65536 (512)

Batch work
  --jobs N, -j N           files rendered at once (default: one per core)
  --recursive              also take audio files in sub-folders of a folder
  --quiet                  print nothing but errors

Information
  --list                   the programs and parameters, with ranges and defaults
  --summary                one tab-separated line per file: program, input peak
                           and RMS, output peak and RMS (dBFS)
  --plot OUT.png           measure Corvel with test signals and draw a chart:
  --chart response|shelf|highpass|programs|harmonics
                           frequency response at the settings (response), with
                           the High Shelf at -15, 0 and +15 dB (shelf), with the
                           high-pass off and on (highpass), of the six programs
                           (programs), or the harmonics and THD against input
                           level at a few Gain settings (harmonics)
  --make-demo OUT.wav      write a short demo clip
  --help, --version

Examples
  corvel-render vocal.wav vocal-corvel.wav --program Sweetness
  corvel-render kick.flac kick-hot.flac --set "Gain=62 dB" --set "Trim Gain=-10 dB"
  corvel-render stems/ -o rendered/ --program "No rumble" --jobs 2
  corvel-render --plot shelf.png --chart shelf

Exit codes: 0 success; 1 a file could not be read, written or rendered (in a
batch: any file); 2 wrong usage. Signals (Ctrl-C) remove unfinished output and
exit with 128 + the signal's number.
)";
    }
} // namespace render
