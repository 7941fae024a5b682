/*
 * Turns parameter changes into targets for the smoothed slots. set() dispatches on the parameter
 * index: switches become mixes of 0 or 1, Gain becomes the drive's inverse, and phase, trim or
 * shelf position redesigns the whole High Shelf, so its five coefficients carry trim and polarity.
 * setDefaults() pushes every default through set(). settle() copies the targets to current, so
 * nothing glides.
 */
#include "CorvelControls.h"

#include "CorvelParameters.h"
#include "qvk_dsp.h"

#include <algorithm>
#include <cmath>
#include <iterator>

void CorvelControls::set (int index, float value, double sampleRate)
{
    namespace P = CorvelParameters;
    switch (index)
    {
        case P::power:
            // A switch is on when its value is above 0.5. powerOn is atomic because the editor's
            // meter reads it.
            powerOn.store (value > 0.5f, std::memory_order_relaxed);
            target[powerMix] = value > 0.5f ? 1.0 : 0.0;
            break;
        case P::highPass:
            target[highPassMix] = value > 0.5f ? 1.0 : 0.0;
            break;
        case P::phase:
            // The value is stored before redesigning because designHighShelf reads phase, trim and
            // shelf position together.
            phaseInverted = (int) value != 0;
            designHighShelf (sampleRate);
            break;
        case P::gain:
            // Gain's decibels above unityDriveDecibels become an inverse linear drive. 20 dB above
            // gives 0.1, which smoothControls turns back into a drive of 10.
            target[inverseDrive] = std::pow (10.0, (P::get (P::gain).range.decibels ((double) value) - P::unityDriveDecibels) * (-0.05));
            break;
        case P::trimGain:
            trimPosition = value;
            designHighShelf (sampleRate);
            break;
        case P::highShelfGain:
            shelfPosition = value;
            designHighShelf (sampleRate);
            break;
        default:
            break;
    }
}

void CorvelControls::setDefaults (double sampleRate)
{
    for (const auto& p : CorvelParameters::table)
        set (p.index, p.isSwitch ? (float) p.defaultChoice : CorvelParameters::knobDefault, sampleRate);
}

void CorvelControls::settle() noexcept { std::copy (std::begin (target), std::end (target), std::begin (current)); }

// The tone control is a passive bridged network whose potentiometer moves
// both the shelf gain and its corner.
CorvelControls::ShelfCircuit CorvelControls::shelfCircuit (double v) noexcept
{
    using QVK::DSP::pi;
    const double R = 10000.0 * v * (1.0 - v) + 12500.0;
    const double A = 125000000.0 * v + 1700.0 * R;
    const double B = 125000000.0 * (1.0 - v) + 1700.0 * R;
    const double w0 = std::sqrt (8500.0 / (B * 2.2439999999999997e-12));
    const double Q = 1.0 / ((R * 2.2e-08 + 2.0399999999999998e-05) * w0);
    return { A / B, w0 / (2.0 * pi), Q, std::sqrt (A / B) * Q };
}

// The analog response is matched, then trim and polarity are folded into
// the numerator so they glide with the coefficients.
void CorvelControls::designHighShelf (double sampleRate)
{
    const auto circuit = shelfCircuit ((double) shelfPosition);
    QVK::DSP::prewarped (target + shelfB0, QVK::DSP::FilterSpec (QVK::DSP::highShelf, sampleRate, circuit.frequency)
                                               .withQ (circuit.q)
                                               .withGain (circuit.gain)
                                               .withNumeratorQ (circuit.q2));

    double k = std::pow (10.0, CorvelParameters::get (CorvelParameters::trimGain).range.decibels ((double) trimPosition) * 0.05);
    if (phaseInverted)
        k = -k;

    // Scaling only the numerator changes level and sign without moving the poles. A +6 dB trim
    // gives k ≈ 1.995, or -1.995 when inverted.
    target[shelfB0] *= k;
    target[shelfB1] *= k;
    target[shelfB2] *= k;
}
