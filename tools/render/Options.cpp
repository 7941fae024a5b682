/*
 * Turns the words of the command line into Options, or throws a Failure with exit code 2. A
 * Definitions object registers every option with CLI11 once and binds each one to a field of its
 * own. parseArguments parses into a fresh Definitions, refuses values that are really option
 * names, then copies the fields into Options and checks them. helpText builds another Definitions
 * only to print its help. The validators wholeNumber and oneOf check or rewrite a value during
 * parsing, and describe rewords CLI11's refusals; the mode is chosen after parsing, and only
 * render goes on to count the inputs and outputs.
 */
#include "Options.h"

#include "Encoding.h"
#include "Names.h"

#include <CLI/CLI.hpp>

namespace render
{
    namespace
    {
        /** A whole number in a range, from digits only: no sign, no spaces,
            nothing that could wrap round.
        */
        CLI::Validator wholeNumber (int lowest, int highest)
        {
            // The message every refusal starts with, e.g. "takes a whole number from 1 to 256"; it
            // is built once and captured by copy in the check.
            const auto range = "takes a whole number from " + std::to_string (lowest) + " to " + std::to_string (highest);
            return CLI::Validator (
                [=] (std::string& text) -> std::string
                {
                    const juce::String typed (text);
                    // Leading zeros are dropped before the length test, so "0512" counts as 512,
                    // and "000" becomes empty text whose value is 0, below any lowest of 1.
                    const auto digits = typed.trimCharactersAtStart ("0");
                    // Nine digits at most keeps getIntValue within int (999999999 is the largest),
                    // so "99999999999" is refused rather than wrapped; a sign, a space or empty
                    // text fails containsOnly or isEmpty first.
                    if (typed.isEmpty() || ! typed.containsOnly ("0123456789") || digits.length() > 9 || digits.getIntValue() < lowest
                        || digits.getIntValue() > highest)
                        return range + ", not \"" + text + "\"";
                    // An empty message tells CLI11 the value passed; the text stays as typed,
                    // leading zeros included.
                    return {};
                },
                "");
        }

        /** One of a few words, any case; the value becomes the word as listed. */
        CLI::Validator oneOf (std::vector<std::string> words)
        {
            std::string list;
            for (size_t i = 0; i < words.size(); ++i)
                list += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
            return CLI::Validator (
                [=] (std::string& text) -> std::string
                {
                    for (const auto& w : words)
                        if (juce::String (text).equalsIgnoreCase (juce::String (w)))
                        {
                            // The value is rewritten in place, so "FLAC" or "Response" reaches the
                            // option in its listed spelling and later code can compare exact
                            // words.
                            text = w;
                            return {};
                        }
                    return "takes " + list + ", not \"" + text + "\"";
                },
                "");
        }

        /** The formats' keys and their aliases, as --format takes them. */
        std::vector<std::string> formatWords (bool withAliases)
        {
            // Keys alone name the choices in --help; keys and aliases together are what the check
            // accepts.
            std::vector<std::string> words;
            for (const auto& f : outputFormats())
            {
                words.push_back (f.key);
                if (withAliases)
                    for (const auto* alias : f.aliases)
                        words.push_back (alias);
            }
            return words;
        }

        std::string joined (const std::vector<std::string>& words, const char* separator)
        {
            std::string all;
            for (const auto& w : words)
                all += (all.empty() ? "" : separator) + w;
            return all;
        }

        /** Words filled into lines of at most `width` characters. */
        std::string wrapped (const juce::String& text, int width)
        {
            juce::String out, line;
            for (const auto& word : juce::StringArray::fromTokens (text, " ", {}))
            {
                // Greedy fill: a word starts a new line only when the current line already holds
                // text, so a word longer than width stands alone on its line and is not split.
                if (line.isNotEmpty() && line.length() + 1 + word.length() > width)
                {
                    out << line << "\n";
                    line.clear();
                }
                line << (line.isEmpty() ? "" : " ") << word;
            }
            return (out + line).toStdString();
        }

        /** What --help ends with: how files are read and written, examples,
            exit codes.
        */
        std::string footer()
        {
            // The extensions come from outputFormats, so --help names exactly the formats the
            // writer has.
            juce::StringArray extensions;
            for (const auto& f : outputFormats())
                for (const auto* e : f.extensions)
                    extensions.add (e);
            const juce::String files =
                "OUT is written to a temporary file beside it and moved into place only when complete; an existing OUT is "
                "replaced only with --overwrite. Inputs are never overwritten in a batch, and two inputs may not share a name. "
                "Any audio file libsndfile reads (WAV, RF64, Wave64, AIFF, AIFF-C, CAF, FLAC, Ogg Vorbis, Opus, MP3), mono or "
                "stereo, any sample rate; OUT's extension ("
                + extensions.joinIntoString (", ")
                + ") chooses its format, otherwise the input's format and bit depth are kept. Values beyond a parameter's range "
                  "are held at its end, with a warning.";
            // Only the prose is wrapped; the examples and exit codes keep their own layout from
            // the raw string.
            return "\n" + wrapped (files, 76) + R"(

Examples
  corvel-render vocal.wav vocal-corvel.wav --program Sweetness
  corvel-render kick.flac kick-hot.flac --set "Gain=62 dB" --set "Trim Gain=-10 dB"
  corvel-render stems/ -o rendered/ --program "No rumble" --jobs 2
  corvel-render --plot shelf.png --chart shelf

Exit codes: 0 success; 1 a file could not be read, written or rendered (in a
batch: any file); 2 wrong usage. Signals (Ctrl-C) remove unfinished output and
exit with 128 + the signal's number.)";
        }

        /** --help: each option with the kind of value it takes, nothing more. */
        class Formatter : public CLI::Formatter
        {
        public:
            std::string make_option_opts (const CLI::Option* option) const override
            {
                // Flags take no value (type size 0) and show nothing after their names; every
                // other option shows its type name, such as "N" or "OUT.png".
                return option->get_type_size() == 0 ? std::string() : " " + option->get_type_name();
            }
        };

        /** Every option, once: the parser, the checks and --help read it. */
        struct Definitions
        {
            // CLI11 binds each option to a field of this object and writes parsed values there, so
            // a Definitions is used where it is built; parseArguments and helpText each make their
            // own.
            Definitions()
            {
                app.set_help_flag ("-h,--help", "this text");
                app.footer (footer());
                auto formatter = std::make_shared<Formatter>();
                formatter->column_width (34);
                app.formatter (formatter);
                // This stays off so that a word starting with "/", an absolute path, is taken as a
                // file and not as a Windows-style option.
                app.allow_windows_style_options (false);

                // The positional words, IN OUT or IN...; parseArguments later decides which form
                // they are from their count and from -o.
                files = app.add_option ("files", inputs, "IN OUT: one file; IN... -o FOLDER: files, or the audio files in folders")
                            ->type_name ("IN...");

                const auto writing = "Reading and writing";
                format = app.add_option ("--format", formatName, "write this format, whatever OUT's extension")
                             ->type_name (joined (formatWords (false), "|"))
                             ->transform (oneOf (formatWords (true)))
                             ->group (writing);
                bits = app.add_option ("--bits", bitsText, "write this bit depth")
                           ->type_name ("16|24|32")
                           ->transform (oneOf ({ "16", "24", "32" }))
                           ->group (writing);
                overwrite =
                    app.add_flag ("-y,--overwrite", options.overwrite, "replace an existing OUT (or a file in FOLDER)")->group (writing);
                keepLatency = app.add_flag ("--keep-latency", options.keepLatency,
                                            "keep Corvel's 32 samples of latency at the start (by default OUT lines up with IN)")
                                  ->group (writing);

                const auto settings = "Settings";
                program = app.add_option ("--program", programText, "start from a factory program, by name or number from 1")
                              ->type_name ("NAME|N")
                              ->group (settings);
                // expected (1) together with TakeAll makes each --set take one value and keeps
                // every repetition in setTexts, in the order typed.
                set = app.add_option ("--set", setTexts,
                                      "set a parameter as typed in a host: \"Gain=52 dB\", \"High pass=On\"; repeat for more")
                          ->type_name ("\"Name=value\"")
                          ->expected (1)
                          ->multi_option_policy (CLI::MultiOptionPolicy::TakeAll)
                          ->group (settings);
                bypass = app.add_flag ("--bypass", options.bypass, "the host's bypass: the input, delayed and realigned")->group (settings);
                precision = app.add_flag ("--double", options.doublePrecision, "process in 64-bit floating point")->group (settings);
                block = app.add_option ("--block", blockText, "samples per processing block, 1 to 65536 (512)")
                            ->type_name ("N")
                            ->check (wholeNumber (1, 65536))
                            ->group (settings);

                const auto batch = "Batch work";
                folder = app.add_option ("-o,--output-folder", folderName, "render IN... into FOLDER, each under its own name")
                             ->type_name ("FOLDER")
                             ->group (batch);
                jobs = app.add_option ("-j,--jobs", jobsText, "files rendered at once (default: one per core)")
                           ->type_name ("N")
                           ->check (wholeNumber (1, 256))
                           ->group (batch);
                recursive =
                    app.add_flag ("--recursive", options.recursive, "also take audio files in sub-folders of a folder")->group (batch);
                quiet = app.add_flag ("--quiet", options.quiet, "print nothing but errors")->group (batch);
                summary = app.add_flag ("--summary", options.summary,
                                        "one tab-separated line per file: program, input and output peak and RMS (dBFS)")
                              ->group (batch);

                const auto information = "Information (each mode alone)";
                list = app.add_flag ("--list", "the programs and parameters, with ranges and defaults")->group (information);
                version = app.add_flag ("--version", "the version")->group (information);
                demo = app.add_option ("--make-demo", demoName, "write a short demo clip (-y replaces an existing one)")
                           ->type_name ("OUT.wav")
                           ->group (information);
                plot = app.add_option ("--plot", plotName, "measure Corvel with test signals and draw a chart (with the settings)")
                           ->type_name ("OUT.png")
                           ->group (information);
                chart = app.add_option ("--chart", chartName,
                                        "response at the settings, the High Shelf at -15, 0 and +15 dB, the high-pass off and on, "
                                        "the six programs, or harmonics and THD against input level")
                            ->type_name ("response|shelf|highpass|programs|harmonics")
                            ->transform (oneOf ({ "response", "shelf", "highpass", "programs", "harmonics" }))
                            ->needs (plot)
                            ->group (information);

                // The modes do not mix: each takes its own options only.
                const std::vector<CLI::Option*> renderOnly = { files,  folder, jobs,        recursive, quiet,     summary,
                                                               format, bits,   keepLatency, bypass,    precision, block };
                // --list, --version and --make-demo each exclude every other option but --help;
                // --make-demo also allows -y, which decides whether an existing clip is replaced.
                for (auto* alone : { list, version, demo })
                    for (auto* other : app.get_options())
                        if (other != alone && other != app.get_help_ptr() && ! (alone == demo && other == overwrite))
                            alone->excludes (other);
                // --plot refuses only the options used for rendering files; --program, --set,
                // --chart and -y stay allowed, and the first two choose the settings it measures.
                for (auto* other : renderOnly)
                    plot->excludes (other);
            }

            CLI::App app{ "corvel-render: audio files through Corvel, the channel strip plug-in, without a DAW.", "corvel-render" };
            Options options;
            std::vector<std::string> inputs, setTexts;
            std::string formatName, bitsText, programText, blockText, folderName, jobsText, demoName, plotName, chartName;
            CLI::Option *files, *format, *bits, *overwrite, *keepLatency, *program, *set, *bypass, *precision, *block, *folder, *jobs,
                *recursive, *quiet, *summary, *list, *version, *demo, *plot, *chart;
        };

        /** CLI11's words for what it refuses, said as this program says it. */
        juce::String describe (const CLI::ParseError& error)
        {
            // Where CLI11 puts ": " before a validator's message, which from wholeNumber and oneOf
            // begins with "takes", the colon is dropped so the option's name and the message read
            // as one sentence.
            auto text = juce::String::fromUTF8 (error.what()).replace (": takes ", " takes ");
            // For words that no option claimed, the text after the first colon is those words; one
            // starting with "-" was meant as an option.
            if (dynamic_cast<const CLI::ExtrasError*> (&error) != nullptr)
            {
                auto extras = text.fromFirstOccurrenceOf (":", false, false).trim();
                return extras.startsWith ("-") ? "unknown option " + extras : "unexpected " + extras;
            }
            return text;
        }
    } // namespace

    Options parseArguments (const std::vector<std::string>& arguments)
    {
        // A fresh set of definitions, so each call starts from the defaults in Options.
        Definitions d;
        auto& options = d.options;

        // CLI11 takes the words last first.
        std::vector<std::string> words (arguments.rbegin(), arguments.rend());

        try
        {
            d.app.parse (words);
        }
        catch (const CLI::CallForHelp&)
        {
            // arguments holds -h itself, so any second word means help was asked for together with
            // something else.
            if (arguments.size() > 1)
                usageError ("--help takes nothing else");
            options.action = Options::Action::help;
            return options;
        }
        catch (const CLI::ParseError& error)
        {
            // usageError throws, so neither catch falls through to the checks below.
            usageError (describe (error));
        }

        // CLI11 gives an option its value whatever follows, even another
        // option: "--plot --overwrite" must not write a file "--overwrite".
        for (auto* option : d.app.get_options())
            if (option != d.files)
                for (const auto& value : option->results())
                    if (value.size() > 1 && value[0] == '-' && d.app.get_option_no_throw (value.substr (0, value.find ('='))) != nullptr)
                        usageError (juce::String (option->get_name()) + " needs a value, not the option "
                                    + juce::String::fromUTF8 (value.c_str()));

        // Each positional word becomes a path with its bytes unchanged, once the two names that
        // cannot be a path have been refused.
        for (const auto& typed : d.inputs)
        {
            // An unset shell variable would otherwise mean the current folder.
            if (typed.empty())
                usageError ("an empty name is neither a file nor a folder");
            if (typed == "-")
                usageError ("\"-\" (standard input) is not supported: name a file");
            options.inputs.emplace_back (typed);
        }

        // At most one of these can be set, because the modes exclude each other; with none of them
        // set the action stays render.
        if (*d.list)
            options.action = Options::Action::list;
        else if (*d.version)
            options.action = Options::Action::version;
        else if (*d.demo)
            options.action = Options::Action::demo;
        else if (*d.plot)
            options.action = Options::Action::plot;

        // usageError never returns, so the lambda always yields a path of at least one byte.
        auto nonEmpty = [] (const std::string& value, const char* what)
        {
            if (value.empty())
                usageError (what);
            return std::filesystem::path (value);
        };
        if (*d.demo)
            options.demo = nonEmpty (d.demoName, "--make-demo needs a file name");
        if (*d.plot)
            options.plotFile = nonEmpty (d.plotName, "--plot needs a file name");
        // This is copied even when empty; --chart without --plot has already been refused by needs
        // (plot).
        options.plotChart = d.chartName;
        if (*d.folder)
            options.outputFolder = nonEmpty (d.folderName, "-o needs a folder");
        // These texts have passed wholeNumber or oneOf, so getIntValue reads them whole: "0512"
        // for --block gives 512.
        if (*d.jobs)
            options.jobs = juce::String (d.jobsText).getIntValue();
        if (*d.block)
            options.blockSize = juce::String (d.blockText).getIntValue();
        if (*d.bits)
            options.bits = juce::String (d.bitsText).getIntValue();
        // After oneOf, formatName is a key or an alias; either way the stored value is the
        // format's key.
        if (*d.format)
            options.format = outputFormat (juce::String (d.formatName))->key;
        if (*d.program)
        {
            // The name is trimmed, so " 3 " and "3" ask for the same program; hasProgram records
            // that --program was given, even before the empty check.
            options.program = juce::String::fromUTF8 (d.programText.c_str()).trim();
            options.hasProgram = true;
            if (options.program.isEmpty())
                usageError ("--program needs a program's name or number; --list shows them");
        }
        for (const auto& text : d.setTexts)
        {
            const auto setting = juce::String::fromUTF8 (text.c_str());
            // A name before "=" is required, but the value after it may be empty: "Gain=" passes
            // here, while " =5" and "Gain" do not.
            if (! setting.contains ("=") || setting.upToFirstOccurrenceOf ("=", false, false).trim().isEmpty())
                usageError ("--set takes Name=value, e.g. --set \"Gain=52 dB\"; got \"" + setting + "\"");
            options.settings.add (setting);
        }

        // Every mode but render is complete at this point; the input counts below concern
        // rendering only.
        if (options.action != Options::Action::render)
            return options;

        // -o FOLDER takes any number of inputs, but at least one; folders among them are expanded
        // in planBatch.
        if (options.isBatch())
        {
            if (options.inputs.empty())
                usageError ("-o " + shown (options.outputFolder) + " needs files or folders to render into it");
            return options;
        }

        // Two words without -o are IN OUT, so the second moves from inputs to output.
        if (options.inputs.size() == 2)
        {
            options.output = options.inputs[1];
            options.inputs.pop_back();
            // A name ending in "/" can only be a folder: IN renders into it
            // under its own name, as with -o.
            if (options.output.native().back() == '/')
                options.outputFolder = std::exchange (options.output, {});
            return options;
        }

        // No input, one input, or three or more without -o each get their own message; the last
        // call throws, so nothing is returned past it.
        if (options.inputs.empty())
            usageError ("needs an input and an output file");
        if (options.inputs.size() == 1)
            usageError ("needs an output file after " + shown (options.inputs[0]) + ", or -o FOLDER");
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
        // It is built from the same Definitions as the parser, so --help lists exactly the options
        // that parsing accepts.
        Definitions d;
        return juce::String::fromUTF8 (d.app.help().c_str());
    }
} // namespace render
