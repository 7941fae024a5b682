/*
 * Works out every value that depends on the sample rate in one pass: the glide and meter time
 * constants, the oversampling factor and its filters, the saturator polynomial and its limits, and
 * the filter sections the output stage runs.
 */
#include "CorvelDesign.h"

#include <cmath>

const double CorvelDesign::VOLTGAIN = std::sqrt (1.2) * std::pow (10.0, 1.2);

void CorvelDesign::designFor (double fs)
{
    sampleRate = fs;
    inverseSampleRate = 1.0 / fs;
    // A one-pole glide step per sample. At 48 kHz this is 1 - exp(-1/2400) ≈ 0.000417 of the
    // remaining distance.
    smoothingCoefficient = 1.0 - std::exp (-1.0 / (glideTime * fs));

    oversampling = QVK::DSP::oversamplingFactor (fs);
    QVK::DSP::designOversamplingFilters (oversampling, interpolatorTaps, decimatorTaps);

    QVK::DSP::chebyWaveshaper (saturatorOrder, saturator, HARMONICS, saturatorScale());
    QVK::DSP::chebyLimits (saturatorOrder, saturator, &saturatorLo, &saturatorHi);

    // The high-pass and the DC block: first-order bilinear designs.
    QVK::DSP::prototype (highPass, QVK::DSP::FilterSpec (QVK::DSP::firstOrderHighPass, fs, highPassCorner).withQ (0.7071067811865476));
    QVK::DSP::prototype (dcBlock, QVK::DSP::FilterSpec (QVK::DSP::firstOrderHighPass, fs, dcBlockCorner).withQ (0.7071067811865476));

    double lowPass[QVK::DSP::sectionCoefficients];
    QVK::DSP::prewarped (lowPass, QVK::DSP::FilterSpec (QVK::DSP::firstOrderLowPass, fs, bandLimitCorner));
    // The DC block and the first-order low-pass multiply into one second-order section, stored as
    // b0, b1, a1, b2, a2.
    const double hb0 = dcBlock[0], hb1 = dcBlock[1], ha1 = dcBlock[2];
    const double lb0 = lowPass[0], lb1 = lowPass[1], la1 = lowPass[2];
    bandLimit[0] = hb0 * lb0;
    bandLimit[1] = hb0 * lb1 + lb0 * hb1;
    bandLimit[2] = ha1 + la1;
    bandLimit[3] = hb1 * lb1;
    bandLimit[4] = ha1 * la1;

    fluxLeak = 1.0 - std::exp (-1.0 / (fluxLeakTime * fs));
    inputFluxGain = 1.0 / (inputFluxPerVolt / VOLTGAIN);
    outputFluxGain = 1.0 / (outputFluxPerVolt / VOLTGAIN);

    meterRelease = (std::exp (-1.0 / (meterReleaseTime * fs)) - 1.0) + 1.0;
}
