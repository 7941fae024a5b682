/*
 * Measures Corvel's processing and turns the numbers into a PNG chart plus a plain-text table of
 * the same data. drawPlot picks a chart by name, builds Curves through the measure functions, and
 * prints a text table from them. It then draws the curves with one or more Panels on a blank image
 * and passes that image to writePng. Panel maps data to pixels on a linear or logarithmic x axis
 * and draws the frame, grid, labels, curves clipped to the frame, and a legend. Fonts come from
 * embedded font data through a singleton that is created on first use.
 */
#include "Plot.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "Measure.h"

#include "CorvelPalette.h"
#include "CorvelProcessor.h"
#include "Files.h"

#include <CommonBinaryData.h>

#include <cmath>

namespace render
{
    namespace
    {
        // The chart's colours: the background fills the whole image, the plate fills each panel,
        // grid lines use the panel colour, and text uses ink or its dimmer variant.
        const juce::Colour background{ 0xff1d2125 }, plate = CorvelPalette::plate, grid = CorvelPalette::panel, ink = CorvelPalette::ink,
                                                     dim = CorvelPalette::inkDim;
        // Curve colours are chosen by curve index modulo the seven entries here, so an eighth
        // curve reuses the first colour.
        const juce::Colour palette[] = { CorvelPalette::accent,     CorvelPalette::phaseBlue,  CorvelPalette::powerRed,
                                         juce::Colour (0xff9ccf6a), juce::Colour (0xffc49be0), juce::Colour (0xff5fd4c4),
                                         CorvelPalette::ink };

        /** The charts' typefaces, loaded once and let go when JUCE shuts
            down: held until the program's static objects go, their glyphs
            outlived JUCE's leak checks.
        */
        struct ChartTypefaces : juce::DeletedAtShutdown
        {
            // Clearing the instance here means a getInstance call after JUCE has deleted this
            // object builds a fresh one instead of returning a dangling pointer.
            ~ChartTypefaces() override { clearSingletonInstance(); }

            // Both typefaces are built once from the font bytes linked into the program, when the
            // singleton is constructed.
            const juce::Typeface::Ptr regular = juce::Typeface::createSystemTypefaceFor (CommonBinaryData::font_regular_otf,
                                                                                         (size_t) CommonBinaryData::font_regular_otfSize);
            const juce::Typeface::Ptr heavy =
                juce::Typeface::createSystemTypefaceFor (CommonBinaryData::font_bold_otf, (size_t) CommonBinaryData::font_bold_otfSize);

            // The singleton is declared single-threaded, so no lock protects its first creation
            // inside font().
            JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ChartTypefaces)
        };

        // Every text call in this file gets its font here; the first call creates the typefaces.
        juce::Font font (float height, bool bold = false)
        {
            auto* typefaces = ChartTypefaces::getInstance();
            return juce::Font (bold ? typefaces->heavy : typefaces->regular).withHeight (height);
        }

        struct Curve
        {
            juce::String name;
            std::vector<juce::Point<double>> points; // x as the axis counts it, y in dB
        };

        /** One framed panel of a chart: axes, grid, curves and a legend. */
        struct Panel
        {
            juce::Rectangle<float> area;
            juce::String title, xLabel, yLabel;
            bool logX = false;
            double xMin = 0, xMax = 1, yMin = -1, yMax = 1;
            std::vector<double> xTicks, yTicks;
            // The default tick label is the plain number; responseChart swaps in a kHz form.
            std::function<juce::String (double)> xText = [] (double x) { return juce::String (x); };

            // With logX, x is placed by its ratio to xMin, so xMin must be above zero. For
            // example, on 20 to 20000 Hz, 632 Hz gives t = log(31.6) / log(1000) ≈ 0.5, which is
            // mid-frame.
            float px (double x) const
            {
                const double t = logX ? std::log (x / xMin) / std::log (xMax / xMin) : (x - xMin) / (xMax - xMin);
                return area.getX() + (float) t * area.getWidth();
            }

            // The axis is flipped because screen y grows downward: yMin lands on the bottom edge
            // and yMax on the top.
            float py (double y) const { return area.getBottom() - (float) ((y - yMin) / (yMax - yMin)) * area.getHeight(); }

            void draw (juce::Graphics& g, const std::vector<Curve>& curves) const
            {
                g.setColour (plate);
                g.fillRect (area);

                g.setFont (font (15.0f));
                // Each x tick gets a full-height grid line and a label centred 14 px below the
                // frame.
                for (double x : xTicks)
                {
                    g.setColour (grid);
                    g.drawVerticalLine ((int) px (x), area.getY(), area.getBottom());
                    g.setColour (dim);
                    g.drawText (xText (x), juce::Rectangle<float> (60.0f, 20.0f).withCentre ({ px (x), area.getBottom() + 14.0f }),
                                juce::Justification::centred);
                }
                for (double y : yTicks)
                {
                    g.setColour (grid);
                    g.drawHorizontalLine ((int) py (y), area.getX(), area.getRight());
                    g.setColour (dim);
                    // Y labels sit right-aligned in a 50 px box that ends 6 px left of the frame.
                    g.drawText (juce::String (y), juce::Rectangle<float> (area.getX() - 56.0f, py (y) - 10.0f, 50.0f, 20.0f),
                                juce::Justification::centredRight);
                }

                g.setColour (ink);
                g.setFont (font (19.0f, true));
                // The title and the y-axis label share one strip 34 px above the frame: the title
                // is left-aligned and the label right-aligned.
                g.drawText (title, area.withHeight (30.0f).translated (0.0f, -34.0f), juce::Justification::centredLeft);
                g.setFont (font (15.0f));
                g.setColour (dim);
                g.drawText (xLabel, area.withTop (area.getBottom() + 24.0f).withHeight (20.0f), juce::Justification::centred);
                g.drawText (yLabel, area.withHeight (30.0f).translated (0.0f, -34.0f), juce::Justification::centredRight);

                // Curves are clipped to the frame, and the state is restored afterwards so the
                // legend drawing is unaffected.
                g.saveState();
                g.reduceClipRegion (area.toNearestInt());
                for (size_t c = 0; c < curves.size(); ++c)
                {
                    juce::Path path;
                    for (size_t i = 0; i < curves[c].points.size(); ++i)
                    {
                        const auto& p = curves[c].points[i];
                        // Values are clamped to 10 dB beyond the axis range, so a very low point
                        // such as the -240 dB THD floor draws as a line leaving the bottom edge
                        // instead of a point at an extreme pixel position.
                        const juce::Point<float> q (px (p.x), py (juce::jlimit (yMin - 10.0, yMax + 10.0, p.y)));
                        if (i == 0)
                            path.startNewSubPath (q);
                        else
                            path.lineTo (q);
                    }
                    // The colour follows the curve's index, not its legend position, so colours
                    // stay matched across panels even when some curves are unnamed.
                    g.setColour (palette[c % std::size (palette)]);
                    g.strokePath (path, juce::PathStrokeType (2.5f, juce::PathStrokeType::curved));
                }
                g.restoreState();

                // The legend, top left inside the frame, over a backing of its own.
                int named = 0;
                for (const auto& c : curves)
                    named += c.name.isNotEmpty() ? 1 : 0;
                // The legend backing grows 22 px per named curve on a 12 px base; three names give
                // 78 px.
                if (named > 0)
                {
                    g.setColour (plate.withAlpha (0.9f));
                    g.fillRoundedRectangle (area.getX() + 4.0f, area.getY() + 4.0f, 220.0f, 12.0f + 22.0f * (float) named, 4.0f);
                }
                float y = area.getY() + 10.0f;
                for (size_t c = 0; c < curves.size(); ++c)
                {
                    // Unnamed curves still drew with their colour above but get no legend row.
                    if (curves[c].name.isEmpty())
                        continue;
                    g.setColour (palette[c % std::size (palette)]);
                    g.fillRect (area.getX() + 12.0f, y + 8.0f, 22.0f, 4.0f);
                    g.setColour (ink);
                    g.drawText (curves[c].name, juce::Rectangle<float> (area.getX() + 42.0f, y, 360.0f, 20.0f),
                                juce::Justification::centredLeft);
                    y += 22.0f;
                }
            }
        };

        // Returns count values spaced evenly in ratio from `from` to `to`; count must be at least
        // 2. With 20, 20000 and 61, each step multiplies by 10^(1/20), which gives 20 points per
        // decade, and i = 20 gives 200.
        std::vector<double> logSpaced (double from, double to, int count)
        {
            std::vector<double> values;
            for (int i = 0; i < count; ++i)
                values.push_back (from * std::pow (to / from, (double) i / (count - 1)));
            return values;
        }

        // Response curves are measured with a sine at this input level, which also appears in the
        // axis label and the text table.
        constexpr double responseLevel = -30.0;

        Curve responseCurve (const juce::String& name, const Settings& settings)
        {
            Curve curve{ name, {} };
            // Every response curve has the same 61 frequencies, which lets drawPlot index all
            // curves by one row number.
            for (double f : logSpaced (20.0, 20000.0, 61))
                curve.points.push_back ({ measure::snap (f), measure::gainDb (settings, f, responseLevel) });
            return curve;
        }

        juce::Image responseChart (const juce::String& title, const std::vector<Curve>& curves)
        {
            // The y range starts from the data's extremes. It is then widened to span at least 6
            // dB below the top and 12 dB in all, and rounded out to multiples of 5. A flat 0 dB
            // curve gives lo = floor(-6/5)·5 = -10 and hi = ceil(2/5)·5 = 5.
            double lo = 1e9, hi = -1e9;
            for (const auto& c : curves)
                for (const auto& p : c.points)
                    lo = std::min (lo, p.y), hi = std::max (hi, p.y);
            lo = std::floor (std::min (lo, hi - 6.0) / 5.0) * 5.0;
            hi = std::ceil (std::max (hi, lo + 12.0) / 5.0) * 5.0;

            Panel panel;
            panel.area = { 90.0f, 70.0f, 1060.0f, 500.0f };
            panel.title = title;
            panel.xLabel = "frequency (Hz)";
            panel.yLabel = "gain (dB), sine at " + juce::String ((int) responseLevel) + " dBFS in";
            panel.logX = true;
            panel.xMin = 20.0;
            panel.xMax = 20000.0;
            panel.yMin = lo;
            panel.yMax = hi;
            panel.xTicks = { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
            panel.xText = [] (double x) { return x >= 1000.0 ? juce::String (x / 1000.0) + "k" : juce::String (x); };
            // Spans over 40 dB use 10 dB ticks; the -10 to 5 example uses 5 dB ticks at -10, -5, 0
            // and 5.
            const double step = hi - lo > 40.0 ? 10.0 : 5.0;
            // The 1e-9 margin keeps the top tick despite floating-point accumulation in y.
            for (double y = lo; y <= hi + 1e-9; y += step)
                panel.yTicks.push_back (y);

            // The margins around the panel leave room for the y labels on the left, the title
            // above, and the tick and axis labels below.
            juce::Image image (juce::Image::RGB, 1200, 640, true);
            juce::Graphics g (image);
            g.fillAll (background);
            panel.draw (g, curves);
            return image;
        }

        // Draws one panel per gain setting, side by side 385 px apart. Four panels end at 80 +
        // 3·385 + 330 = 1565 px, inside the 1600 px image. Each panel shows harmonics 2 to 7 and
        // THD against input level.
        juce::Image harmonicsChart (const std::vector<std::pair<double, std::vector<measure::Harmonics>>>& byGain,
                                    const std::vector<double>& levels)
        {
            juce::Image image (juce::Image::RGB, 1600, 620, true);
            juce::Graphics g (image);
            g.fillAll (background);

            for (size_t p = 0; p < byGain.size(); ++p)
            {
                Panel panel;
                panel.area = { 80.0f + 385.0f * (float) p, 80.0f, 330.0f, 440.0f };
                panel.title = "Gain " + juce::String ((int) byGain[p].first) + " dB";
                panel.xLabel = "input level (dBFS), 1 kHz";
                // Only the first panel carries the y label and curve names, so only it draws a
                // legend; the other panels share its colours by index.
                panel.yLabel = p == 0 ? "dB below the fundamental" : "";
                panel.xMin = levels.front();
                panel.xMax = levels.back();
                panel.yMin = -140.0;
                panel.yMax = 0.0;
                panel.xTicks = { -40, -30, -20, -10, 0 };
                for (double y = -140.0; y <= 0.0; y += 20.0)
                    panel.yTicks.push_back (y);

                std::vector<Curve> curves;
                for (int k = 2; k <= 7; ++k)
                {
                    Curve c{ p == 0 ? "harmonic " + juce::String (k) : juce::String(), {} };
                    for (size_t i = 0; i < levels.size(); ++i)
                        c.points.push_back ({ levels[i], byGain[p].second[i].relativeDb[(size_t) k] });
                    curves.push_back (c);
                }
                Curve thd{ p == 0 ? "THD (2 to 7)" : juce::String(), {} };
                for (size_t i = 0; i < levels.size(); ++i)
                    thd.points.push_back ({ levels[i], 20.0 * std::log10 (std::max (byGain[p].second[i].thdPercent / 100.0, 1e-12)) });
                curves.push_back (thd);
                panel.draw (g, curves);
            }
            return image;
        }

        // The PNG is encoded entirely in memory first, so an encoding failure throws before any
        // byte reaches the temporary file.
        void writePng (const juce::Image& image, const Options& options)
        {
            const auto target = fileWrittenFor (options.plotFile);
            checkOutput (target, {}, options.overwrite, false);
            TemporaryOutput temporary (target);
            juce::MemoryOutputStream png;
            if (! juce::PNGImageFormat().writeImageToStream (image, png))
                fail ("cannot write " + shown (options.plotFile) + ": the picture could not be encoded");
            // The write loop handles partial writes by advancing `done`, and retries when a signal
            // interrupts the call.
            for (size_t done = 0; done < png.getDataSize();)
            {
                const auto n = ::write (temporary.descriptor(), static_cast<const char*> (png.getData()) + done, png.getDataSize() - done);
                if (n < 0 && errno == EINTR)
                    continue;
                // A write that returns zero bytes without an error is reported as a full disk.
                if (n <= 0)
                    fail ("cannot write " + shown (options.plotFile) + ": "
                          + juce::String (std::strerror (n < 0 ? errno : ENOSPC)).toLowerCase());
                done += (size_t) n;
            }
            // The target file is replaced only here, after every byte has been written.
            temporary.commit (options.overwrite);
        }
    } // namespace

    JUCE_IMPLEMENT_SINGLETON (ChartTypefaces)

    juce::String drawPlot (const Options& options, const Settings& settings)
    {
        // An empty chart name selects the response chart, and so does any name not tested below.
        const auto chart = options.plotChart.isEmpty() ? juce::String ("response") : options.plotChart;
        juce::String text;
        std::vector<Curve> curves;
        juce::Image image;

        if (chart == "harmonics")
        {
            std::vector<double> levels;
            // 21 input levels from -40 to 0 dBFS in 2 dB steps; whole numbers in a double
            // accumulate exactly.
            for (double level = -40.0; level <= 0.0; level += 2.0)
                levels.push_back (level);
            std::vector<std::pair<double, std::vector<measure::Harmonics>>> byGain;
            const auto& gainRange = CorvelParameters::get (CorvelParameters::gain).range;
            text << "harmonics of a 1 kHz sine, dB below the fundamental, and THD\n";
            for (double gainDb : { 38.0, 48.0, 58.0, 68.0 })
            {
                // gainRange.position turns each gain in dB into the value that settings.with takes
                // for the gain parameter.
                const auto at = settings.with (CorvelParameters::gain, (float) gainRange.position (gainDb));
                std::vector<measure::Harmonics> row;
                // The header columns line up with the widths below: 6 for the level, 8 for each
                // harmonic and 10 for THD, after a two-space indent.
                text << "Gain " << gainDb << " dB\n  in dBFS    H2      H3      H4      H5      H6      H7     THD %\n";
                for (double level : levels)
                {
                    row.push_back (measure::harmonics (at, 1000.0, level));
                    const auto& h = row.back();
                    text << "  " << juce::String (level, 0).paddedLeft (' ', 6);
                    for (int k = 2; k <= 7; ++k)
                        text << juce::String (h.relativeDb[(size_t) k], 1).paddedLeft (' ', 8);
                    text << juce::String (h.thdPercent, 4).paddedLeft (' ', 10) << "\n";
                }
                byGain.emplace_back (gainDb, row);
            }
            image = harmonicsChart (byGain, levels);
        }
        else
        {
            juce::String title;
            if (chart == "shelf")
            {
                title = "High Shelf at -15, 0 and +15 dB";
                // Shelf values 0, 0.5 and 1 are labelled -15, 0 and +15 dB.
                for (auto [name, value] :
                     { std::pair{ "High Shelf -15 dB", 0.0f }, { "High Shelf 0 dB", 0.5f }, { "High Shelf +15 dB", 1.0f } })
                    curves.push_back (responseCurve (name, settings.with (CorvelParameters::highShelfGain, value)));
            }
            else if (chart == "highpass")
            {
                title = "High pass off and on";
                curves.push_back (responseCurve ("High pass Off", settings.with (CorvelParameters::highPass, 0.0f)));
                curves.push_back (responseCurve ("High pass On", settings.with (CorvelParameters::highPass, 1.0f)));
            }
            else if (chart == "programs")
            {
                title = "The six factory programs";
                // A processor is built here only to count and name the programs. Each curve starts
                // from default Settings with just the program set, so the settings passed in do
                // not apply.
                CorvelProcessor processor;
                for (int i = 0; i < processor.getNumPrograms(); ++i)
                {
                    Settings program;
                    program.program = i;
                    curves.push_back (responseCurve (processor.getProgramName (i), program));
                }
            }
            else
            {
                title = "Frequency response";
                curves.push_back (responseCurve ({}, settings));
            }

            text << title << ": gain in dB of a sine at " << (int) responseLevel << " dBFS\n  Hz      ";
            for (const auto& c : curves)
                text << (c.name.isEmpty() ? juce::String ("gain") : c.name).paddedLeft (' ', 20);
            text << "\n";
            // Every sixth of the 61 points gives 11 rows: 20 Hz, about 40 Hz, about 80 Hz, and so
            // on, close to one row per octave. All curves are indexed with the first curve's row
            // numbers.
            for (size_t i = 0; i < curves.front().points.size(); i += 6)
            {
                text << "  " << juce::String (curves.front().points[i].x, 1).paddedRight (' ', 8);
                for (const auto& c : curves)
                    text << juce::String (c.points[i].y, 2).paddedLeft (' ', 20);
                text << "\n";
            }
            image = responseChart (title, curves);
        }

        // The PNG is written only after all measuring is done; a write failure throws, so the
        // caller gets the text only if the file was written.
        writePng (image, options);
        return text;
    }
} // namespace render
