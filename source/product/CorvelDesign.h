#pragma once

// What Corvel's engine designs for a sample rate: the filters, the
// saturator's curve, the oversampling filters and the time constants. The
// product engine and the plain reference engine both run on it.

#include "CorvelDspKernels.h"
#include "qvk_dsp.h"

struct CorvelDesign
{
    /** Peak voltage gain of the modelled amplifier stage: sqrt(1.2) * 10^1.2. */
    static const double VOLTGAIN;

    static constexpr int saturatorOrder = CorvelKernels::saturatorOrder;

    /** The amplifier's signature: a cosine of amplitude 1 / saturatorScale()
        into the saturator comes out with these harmonics, even and odd
        orders well below the fundamental.
    */
    static constexpr double HARMONICS[saturatorOrder + 1] = {
        0.0,
        1.0,
        9.54992586021435e-05,
        -0.0017782794100389228,
        2.7542287033381633e-05,
        -0.0004415704473533125,
        7.2443596007498914e-06,
        -7.673614893618186e-05,
    };

    static double saturatorScale() noexcept { return VOLTGAIN / 8.7; }

    /** The -6 dB pad before the oversampler, 10^(-6/20). */
    static constexpr double preUpsamplingPad = 0.5011872336272722;

    /** The cores' flux per volt of signal, input and output transformer. */
    static constexpr double inputFluxPerVolt = 0.38, outputFluxPerVolt = 0.53;

    /** Time constants, in seconds: the cores' flux leak, the controls' glide
        and the meter's fall.
    */
    static constexpr double fluxLeakTime = 5.0, glideTime = 0.05, meterReleaseTime = 0.015;

    /** Corners, in Hz: the switchable high-pass, the DC blocks and the band limit. */
    static constexpr double highPassCorner = 80.0, dcBlockCorner = 1.5, bandLimitCorner = 39500.0;

    /** Designs everything for a sample rate. */
    void designFor (double sampleRate);

    double sampleRate = 0.0;
    double inverseSampleRate = 0.0;
    double smoothingCoefficient = 0.0;
    double meterRelease = 0.0;
    int oversampling = 1;
    double interpolatorTaps[QVK::DSP::maxOversampling][QVK::DSP::interpolatorLength] = {};
    double decimatorTaps[QVK::DSP::maxDecimatorLength] = {};
    double saturator[saturatorOrder + 1] = {};
    double saturatorLo = 0.0;
    double saturatorHi = 0.0;
    double highPass[QVK::DSP::sectionCoefficients] = {};
    double dcBlock[QVK::DSP::sectionCoefficients] = {};
    double bandLimit[QVK::DSP::sectionCoefficients] = {}; // the band limit and a DC block, cascaded
    double inputFluxGain = 0.0;
    double outputFluxGain = 0.0;
    double fluxLeak = 0.0;
};
