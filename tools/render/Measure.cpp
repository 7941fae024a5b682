/*
 * Measures the rendered sound with sines: each frequency is snapped to a whole number of cycles in
 * the measuring window, a sine at that frequency is rendered through renderMono at 48 kHz, and its
 * settling start is dropped. amplitudeAt then correlates the window with a sine and cosine at one
 * frequency, which picks out that component alone when its cycles are whole. gainDb compares the
 * fundamental's level with the input's; harmonics also reads harmonics 2 to 7.
 */
#include "Measure.h"

#include "Render.h"

#include "qvk_dsp.h"

#include <cmath>

namespace render
{
    namespace measure
    {
        namespace
        {
            using QVK::DSP::pi;

            /** A sine, rendered; the settled window of the output. */
            std::vector<float> renderSine (const Settings& settings, double frequency, double inputDbfs)
            {
                // Long enough for the 1.5 Hz DC blocks to forget the start.
                const int settle = frequency < 100.0 ? 72000 : 24000;
                // From dBFS to a peak amplitude: -20 dBFS gives 0.1.
                const double amplitude = std::pow (10.0, inputDbfs / 20.0);
                std::vector<float> input ((size_t) (settle + window));
                for (size_t i = 0; i < input.size(); ++i)
                    input[i] = (float) (amplitude * std::sin (2.0 * pi * frequency * (double) i / sampleRate));
                auto output = renderMono (settings, input, sampleRate);
                // The first settle samples are dropped: 72000 (1.5 s at 48 kHz) below 100 Hz, else
                // 24000 (0.5 s).
                return { output.begin() + settle, output.end() };
            }

            /** The amplitude of one whole-cycles frequency in the window. */
            double amplitudeAt (const std::vector<float>& x, int cycles, int startSample)
            {
                double s = 0.0, c = 0.0;
                for (int i = 0; i < window; ++i)
                {
                    const double phase = 2.0 * pi * cycles * (double) (i + startSample) / window;
                    s += x[(size_t) i] * std::sin (phase);
                    c += x[(size_t) i] * std::cos (phase);
                }
                // A sine of amplitude A over whole cycles gives sqrt (s² + c²) = A · window / 2,
                // so this returns A.
                return 2.0 * std::sqrt (s * s + c * c) / window;
            }

            // At least one cycle, so a very low frequency never snaps to 0 Hz.
            int cyclesFor (double frequency) { return std::max (1, (int) std::lround (frequency * window / sampleRate)); }
        } // namespace

        // For example, 1000 Hz gives lround (341.33) = 341 cycles, so 341 · 48000 / 16384 ≈ 999.02
        // Hz.
        double snap (double frequency) { return cyclesFor (frequency) * sampleRate / window; }

        double gainDb (const Settings& settings, double frequency, double inputDbfs)
        {
            const double f = snap (frequency);
            const auto y = renderSine (settings, f, inputDbfs);
            // Output level in dBFS less input level: -20 in and -14 out gives +6 dB.
            return 20.0 * std::log10 (amplitudeAt (y, cyclesFor (f), 0)) - inputDbfs;
        }

        Harmonics harmonics (const Settings& settings, double frequency, double inputDbfs)
        {
            Harmonics h;
            h.fundamental = snap (frequency);
            const int cycles = cyclesFor (h.fundamental);
            const auto y = renderSine (settings, h.fundamental, inputDbfs);
            const double a1 = amplitudeAt (y, cycles, 0);
            h.outputDbfs = 20.0 * std::log10 (a1);

            double sum = 0.0;
            for (int k = 2; k <= 7; ++k)
            {
                const double ak = amplitudeAt (y, k * cycles, 0);
                // Entries 0 and 1 stay 0. The 1e-12 floor keeps the logarithm finite when a
                // harmonic is absent.
                h.relativeDb[(size_t) k] = 20.0 * std::log10 (std::max (ak, 1e-12) / a1);
                sum += ak * ak;
            }
            // The harmonics' combined amplitude (root of the sum of squares) as a percentage of
            // the fundamental's.
            h.thdPercent = 100.0 * std::sqrt (sum) / a1;
            return h;
        }
    } // namespace measure
} // namespace render
