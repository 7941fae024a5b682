/*
 * Turns a FilterSpec into five normalised biquad coefficients in one of two ways. prototype uses
 * closed-form bilinear designs for every type, working from the digital angle of a frequency kept
 * just under Nyquist. prewarped sends the first-order low-pass, low-pass, high-pass and high-shelf
 * to designs that also match the analog magnitude at Nyquist and at one or two other frequencies,
 * and hands every other type to prototype. All paths share one layout in c: b0, b1, a1, b2, a2,
 * each divided by a0.
 */
#include "qvk_dsp.h"

#include <algorithm>
#include <cmath>

namespace QVK
{
    namespace DSP
    {
        namespace
        {
            // Divides by a0 so the leading denominator term becomes an implied 1. The order is b0,
            // b1, a1, b2, a2, with the second-order terms placed after the first-order ones, and
            // every design here writes that same layout.
            void normalise (double* c, double b0, double b1, double b2, double a0, double a1, double a2)
            {
                c[0] = b0 / a0;
                c[1] = b1 / a0;
                c[2] = a1 / a0;
                c[3] = b2 / a0;
                c[4] = a2 / a0;
            }

            double square (double x) { return x * x; }
        } // namespace

        void prototype (double* c, const FilterSpec& spec)
        {
            const auto type = spec.type;
            const double fs = spec.sampleRate, f = spec.frequency, q = spec.q, g = spec.gain, q2 = spec.numeratorQ;
            // Holds the frequency at no more than 0.995 of Nyquist so that w stays below pi and
            // sin(w) stays above zero; at 48000 Hz a request of 30000 Hz becomes 23880 Hz.
            const double fc = std::min (f, 0.995 * fs * 0.5);
            const double w = 2.0 * pi * fc / fs;
            const double s = std::sin (w);
            const double cs = std::cos (w);

            // A cut shelf with a second Q swaps the roles, so that q keeps
            // shaping the numerator's side of the transition.
            const bool swapped = q2 > 0.0 && g < 1.0;
            const double qd = swapped ? q2 : q;
            const double qn = swapped ? q : q2;
            const double alpha = s / (2.0 * qd);
            // With no second Q, qn is 0 and the numerator takes the same bandwidth as the
            // denominator, which gives the plain shelf.
            const double alphaN = qn > 0.0 ? s / (2.0 * qn) : alpha;
            // A is the square root of the linear gain. Summing the low shelf's coefficients at z =
            // 1 gives 4A²(1 - cs) over 4(1 - cs), so its DC gain is A * A = g.
            const double A = std::sqrt (g);
            const double sqrtA2 = 2.0 * std::sqrt (A);

            // Types with no case here leave c as it was.
            switch (type)
            {
                // The first-order cases share the pole term (s - 1 - cs) / (1 + s + cs). At z = 1
                // the low-pass gives 2gs / 2s = g, and at z = -1 its numerator cancels, so the
                // gain is g at DC and 0 at Nyquist.
                case firstOrderLowPass:
                    normalise (c, g * s, g * s, 0.0, 1.0 + s + cs, s - 1.0 - cs, 0.0);
                    break;
                // At z = -1 this gives 2g(1 + cs) / 2(1 + cs) = g, and at DC the numerator
                // cancels.
                case firstOrderHighPass:
                    normalise (c, g * (1.0 + cs), -g * (1.0 + cs), 0.0, 1.0 + s + cs, s - 1.0 - cs, 0.0);
                    break;
                // The gain is g at DC and 1 at Nyquist; the high shelf below mirrors it, with 1 at
                // DC and g at Nyquist.
                case firstOrderLowShelf:
                    normalise (c, g * s + (1.0 + cs), g * s - (1.0 + cs), 0.0, 1.0 + s + cs, s - 1.0 - cs, 0.0);
                    break;
                case firstOrderHighShelf:
                    normalise (c, s + g * (1.0 + cs), s - g * (1.0 + cs), 0.0, 1.0 + s + cs, s - 1.0 - cs, 0.0);
                    break;
                case firstOrderAllPass:
                    normalise (c, g * (s - 1.0 - cs), g * (1.0 + s + cs), 0.0, 1.0 + s + cs, s - 1.0 - cs, 0.0);
                    break;
                // At z = 1 the sums are 2g(1 - cs) over 2(1 - cs), so the DC gain is g whatever
                // the Q.
                case lowPass:
                    normalise (c, g * (1.0 - cs) / 2.0, g * (1.0 - cs), g * (1.0 - cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
                    break;
                case highPass:
                    normalise (c, g * (1.0 + cs) / 2.0, -g * (1.0 + cs), g * (1.0 + cs) / 2.0, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
                    break;
                case bandPass:
                    normalise (c, g * alpha, 0.0, -g * alpha, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
                    break;
                // The zeros sit on the unit circle at w, so the gain at fc is zero, while at DC it
                // is g.
                case notch:
                    normalise (c, g, -2.0 * g * cs, g, 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
                    break;
                case allPass:
                    normalise (c, g * (1.0 - alpha), -2.0 * g * cs, g * (1.0 + alpha), 1.0 + alpha, -2.0 * cs, 1.0 - alpha);
                    break;
                case lowShelf:
                    normalise (c, A * ((A + 1.0) - (A - 1.0) * cs + sqrtA2 * alphaN), 2.0 * A * ((A - 1.0) - (A + 1.0) * cs),
                               A * ((A + 1.0) - (A - 1.0) * cs - sqrtA2 * alphaN), (A + 1.0) + (A - 1.0) * cs + sqrtA2 * alpha,
                               -2.0 * ((A - 1.0) + (A + 1.0) * cs), (A + 1.0) + (A - 1.0) * cs - sqrtA2 * alpha);
                    break;
                case highShelf:
                    normalise (c, A * ((A + 1.0) + (A - 1.0) * cs + sqrtA2 * alphaN), -2.0 * A * ((A - 1.0) + (A + 1.0) * cs),
                               A * ((A + 1.0) + (A - 1.0) * cs - sqrtA2 * alphaN), (A + 1.0) - (A - 1.0) * cs + sqrtA2 * alpha,
                               2.0 * ((A - 1.0) - (A + 1.0) * cs), (A + 1.0) - (A - 1.0) * cs - sqrtA2 * alpha);
                    break;
            }
        }

        //======================================================================
        namespace
        {
            // One-pole low-pass matched at Nyquist and where the analog
            // magnitude is m, instead of the bilinear image's zero at Nyquist.
            void matchedFirstOrderLowPass (double* c, double fs, double f, double g)
            {
                const double w0 = 2.0 * pi * f;
                // r is the analog one-pole magnitude at Nyquist, 1 / sqrt(1 + (fs / 2f)²), capped
                // below 1. At 48000 Hz and 12000 Hz it is 2 / sqrt(20), about 0.447, whose square
                // root, about 0.669, is raised to the floor set for m.
                const double r = std::min (2.0 / std::sqrt (square (fs / f) + 4.0), 0.999999);
                const double m = std::max (std::sqrt (r), 0.7071067811865476);
                const double t = std::tan (w0 * std::sqrt (1.0 - m * m) / m / (2.0 * fs));
                const double e = std::sqrt ((m * m - r * r) * (1.0 - m * m)) * t / (1.0 - m * m);

                // The gain is g at DC, because c[0] + c[1] and 1 + c[2] are both 2e / (1 + e)
                // apart from the factor g, and g * r at Nyquist. Setting c[3] and c[4] to zero
                // leaves a first-order section inside the biquad layout.
                c[0] = g * (r + e) / (1.0 + e);
                c[1] = g * (e - r) / (1.0 + e);
                c[2] = (e - 1.0) / (e + 1.0);
                c[3] = 0.0;
                c[4] = 0.0;
            }

            void matchedHighPass (double* c, double fs, double f, double q, double g)
            {
                const double w0 = 2.0 * pi * f;
                // Caps the matching frequency at 0.85 of Nyquist so the tan terms below stay
                // finite.
                const double wc = std::min (w0, 0.85 * pi * fs);
                auto M = [&] (double w) { return 1.0 / std::sqrt (square (w0 / (q * w)) + square (1.0 - square (w0 / w))); };

                const double Ma = M (wc);
                const double Mb = M (std::sqrt (wc));
                const double Ta = std::tan (wc / (2.0 * fs));
                const double Tb = std::tan (std::sqrt (wc) / (2.0 * fs));
                // The floor keeps the square root's argument positive when the matched magnitudes
                // would make it negative.
                const double K = std::sqrt (std::max (square (Ma * Tb / Mb) - Ta * Ta, 0.000001)) * Tb / (Ta * Ta - Tb * Tb);

                // Numerator taps in the ratio 1, -2, 1 put a double zero at DC; at Nyquist the
                // gain works out to g * Ma / K.
                normalise (c, g * Ma / K, -2.0 * g * Ma / K, g * Ma / K, Ta * Ta + Ta / K + 1.0, 2.0 * (Ta * Ta - 1.0),
                           Ta * Ta - Ta / K + 1.0);
            }

            void matchedLowPass (double* c, double fs, double f, double q, double g)
            {
                const double w0 = 2.0 * pi * f;
                // GN becomes the result's Nyquist gain divided by g, since summing the
                // coefficients at z = -1 gives 4gPR * GN over 4RP.
                double GN = 2.0 / std::sqrt (square (2.0 - square (0.7071067811865476 * fs / f)) + square (fs / (f * q)));

                // P and R divide by (GN - 1)², so GN is pushed 0.000001 away from 1, staying on
                // its own side.
                if (std::abs (GN - 1.0) < 0.000001)
                    GN = GN < 1.0 ? 0.999999 : 1.000001;

                auto M = [&] (double w) { return 1.0 / std::sqrt (square (w / (q * w0)) + square (1.0 - square (w / w0))); };

                double Wd;

                // Above this Q the analog response has a peak, and the match point wp is tied to
                // it. wp is held below a fixed multiple of fs that keeps wp / (2 fs) under pi / 2,
                // so the tan stays finite.
                if (q > 0.7071077811865476)
                {
                    const double wp = std::min (w0 * std::sqrt (1.0 - 1.0 / (2.0 * q * q)), 3.1258846903218442 * fs);
                    // Mp is kept above GN so that Mp² - GN² inside the fourth root stays positive.
                    const double Mp = std::max (M (wp), 1.000001 * GN);
                    const double T = std::clamp (std::abs (std::tan (wp / (2.0 * fs))), 0.000001, 1000000.0);
                    Wd = T * std::pow ((Mp * Mp - GN * GN) / (Mp * Mp - 1.0), 0.25);
                }
                else
                {
                    // Without a peak, Wd takes the smaller of two estimates: one from the fourth
                    // root of 1 - GN², the other the tan-warped frequency found from x2.
                    const double x2 = ((2.0 - 1.0 / (q * q)) + std::sqrt (4.0 / GN + (1.0 - 4.0 * q * q) / (q * q * q * q))) / 2.0;
                    const double wx = w0 * std::sqrt (x2);
                    Wd = std::min (std::pow (1.0 - GN * GN, 0.25) * w0 / (2.0 * fs), std::tan (wx / (2.0 * fs)));
                }

                // wa and wb are the analog frequencies whose bilinear images fall at Wd and Wd /
                // sqrt(GN); matching M at those two points fixes P and R.
                const double wa = 2.0 * fs * std::atan (Wd);
                const double wb = 2.0 * fs * std::atan (Wd / std::sqrt (GN));
                const double Ma = M (wa);
                const double Mb = M (wb);

                const double P = std::sqrt (GN * (Ma * Ma - Mb * Mb) / (square (GN - 1.0) * (GN + Mb * Mb)));
                const double R = std::sqrt (GN * GN * (Ma * Ma - Mb * Mb) / (square (GN - 1.0) * (GN + Ma * Ma) * Mb * Mb));
                const double sqrtGN = std::sqrt (GN);

                // At z = 1 both sums come to 4PR Wd², with an extra g in the numerator, so the DC
                // gain is g.
                normalise (c, g * P * (R * (GN + Wd * Wd) + sqrtGN * Wd), 2.0 * g * P * R * (Wd * Wd - GN),
                           g * P * (R * (GN + Wd * Wd) - sqrtGN * Wd), R * (P * Wd * Wd + Wd + P), 2.0 * R * P * (Wd * Wd - 1.0),
                           R * (P * Wd * Wd - Wd + P));
            }

            // The bilinear image of a shelf whose denominator and numerator are
            // solved for separately, so that it meets the analog magnitude at
            // two frequencies as well as at DC and Nyquist.
            void matchedHighShelf (double* c, double fs, double f, double q, double g, double q2)
            {
                const double w0 = 2.0 * pi * f;
                const double qn = q2 > 0.0 ? q2 : q;
                const double wN = pi * fs;
                // Caps the matching frequency at 0.7 of Nyquist before tan is taken.
                const double wc = std::min (w0, 0.7 * wN);

                auto M = [&] (double w)
                {
                    // M is the analog shelf's magnitude, equal to 1 at w = 0. g enters only
                    // through this numerator, so the gain reaches the coefficients only through
                    // GN, Ma and Mb.
                    const double numerator = g * square (w / (w0 * qn)) + square (1.0 - g * square (w / w0));
                    const double denominator = square (w / (w0 * q)) + square (1.0 - square (w / w0));
                    return std::sqrt (numerator / denominator);
                };

                // The result keeps GN exactly as its Nyquist gain, because its coefficients sum to
                // 4GN over 4 at z = -1.
                const double GN = M (wN);
                const double T = std::tan (wc / (2.0 * fs));
                // T2 sets the numerator's match point so that the DC gain, GN * T2² / T², comes to
                // 1.
                const double T2 = T / std::sqrt (GN);
                const double Ma = M (2.0 * fs * std::atan (T));
                const double Mb = M (2.0 * fs * std::atan (T2));

                double y = qn;
                double z = 0.0;

                // Starting from qn, this alternates between the denominator's Q (z) and the
                // numerator's Q (y), solving each with the other held. It runs a fixed nine times
                // with no test for convergence.
                for (int iteration = 0; iteration < 9; ++iteration)
                {
                    z = Ma / std::sqrt (GN / (y * y) + square (GN - 1.0));
                    y = 1.0 / (Mb * std::sqrt ((1.0 / GN) / (z * z) + square (1.0 / GN - 1.0)));
                }

                normalise (c, GN * (1.0 + T2 * T2 + T2 / y), 2.0 * GN * (T2 * T2 - 1.0), GN * (1.0 + T2 * T2 - T2 / y), 1.0 + T * T + T / z,
                           2.0 * (T * T - 1.0), 1.0 + T * T - T / z);
            }
        } // namespace

        // Only these four types get matched designs; every other type takes prototype's
        // coefficients unchanged.
        void prewarped (double* c, const FilterSpec& spec)
        {
            const double fs = spec.sampleRate, f = spec.frequency, q = spec.q, g = spec.gain, q2 = spec.numeratorQ;
            switch (spec.type)
            {
                case firstOrderLowPass:
                    matchedFirstOrderLowPass (c, fs, f, g);
                    return;
                case lowPass:
                    matchedLowPass (c, fs, f, q, g);
                    return;
                case highPass:
                    matchedHighPass (c, fs, f, q, g);
                    return;
                case highShelf:
                    matchedHighShelf (c, fs, f, q, g, q2);
                    return;
                default:
                    prototype (c, spec);
                    return;
            }
        }
    } // namespace DSP
} // namespace QVK
