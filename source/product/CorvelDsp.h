#pragma once

#include "CorvelDspKernels.h"
#include "qvk_dsp.h"

#include <atomic>
#include <cstdint>

/** Corvel's channel engine: input transformer, oversampled saturator, band
    limit, High Shelf with trim and polarity, switchable 80 Hz high-pass,
    output transformer and a Power crossfade to the latency-matched dry
    signal. All arithmetic is in double, whatever the host's sample type.
*/
class CorvelDsp : public QVK::BaseDsp
{
public:
    CorvelDsp();
    ~CorvelDsp() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) override;
    void releaseResources() override;
    void parameterChanged (int index, float value) override;
    void processFloat (int numSamples, float const* const* inputs, float* const* outputs) override;
    void processDouble (int numSamples, double const* const* inputs, double* const* outputs) override;
    void processBypassedFloat (int numSamples, float const* const* inputs, float* const* outputs) override;
    void processBypassedDouble (int numSamples, double const* const* inputs, double* const* outputs) override;
    double getMeterValue (int index) override;

    static constexpr int maxChannels = 8;
    static constexpr int numSmoothed = 8;

    enum Slot
    {
        powerMix = 0,
        inverseDrive = 1,
        shelfB0 = 2,
        shelfB1 = 3,
        shelfA1 = 4,
        shelfB2 = 5,
        shelfA2 = 6,
        highPassMix = 7
    };

    // Read by the tests: the designed state is part of the engine's contract.
    double inverseSampleRate = 0.0;
    std::atomic<bool> powerOn{ true };
    bool phaseInverted = false;
    float trimPosition = 0.0f;
    float shelfPosition = 0.0f;
    double smoothingCoefficient = 0.0;
    double current[numSmoothed] = {};
    double target[numSmoothed] = {};
    double saturator[CorvelKernels::saturatorOrder + 1] = {};
    double saturatorLo = 0.0;
    double saturatorHi = 0.0;
    double bandLimit[5] = {};
    double bandLimitState[maxChannels][2] = {};
    double shelfState[maxChannels][2] = {};
    double highPass[5] = {};
    double highPassState[maxChannels][2] = {};
    double preUpsamplingGain = 0.5011872336272722;
    double outputGain = 1.0;
    double inputFluxGain = 0.0;
    double outputFluxGain = 0.0;
    double fluxLeak = 0.0;
    double inputFlux[maxChannels] = {};
    double outputFlux[maxChannels] = {};
    double dcBlock[5] = {};
    double inputDcState[maxChannels] = {};
    double outputDcState[maxChannels] = {};
    double meterRelease = 0.0;
    std::atomic<double> meter{ 0.0 };
    int oversampling = 1;
    double interpolatorTaps[QVK::DSP::maxOversampling][QVK::DSP::interpolatorLength] = {};
    double decimatorTaps[QVK::DSP::maxDecimatorLength] = {};
    QVK::DSP::CircularBuffer* interpolatorHistory = nullptr;
    QVK::DSP::CircularBuffer* decimatorHistory = nullptr;
    QVK::DSP::CircularBuffer* dryDelay = nullptr;

    int getNumChannels() const noexcept { return numChannels; }

    /** The analog High Shelf at a potentiometer position 0..1: shelf gain
        (linear), corner frequency (Hz), Q of the poles and of the zeros.
    */
    struct ShelfCircuit
    {
        double gain, frequency, q, q2;
    };

    static ShelfCircuit shelfCircuit (double position) noexcept;

    /** One sample through a transformer core: its permeability falls as the
        flux nears saturation, and the flux integrates the DC-blocked signal
        with a leak.
    */
    static double transformer (double x, double& flux, double& dcState, const double* dc, double inverseSampleRate, double fluxGain,
                               double leak) noexcept
    {
        double phi = flux;
        const double x1 = (1.0 - (phi * phi) * (phi * phi)) * x;
        const double y = dc[0] * x1 + dcState;
        dcState = x1 * dc[1] - dc[2] * y;
        phi = ((inverseSampleRate * y) * fluxGain - leak * phi) + phi;
        const double t = std::max (-1.0, phi);
        flux = phi > 1.0 ? 1.0 : t;
        return y;
    }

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

    /** Peak voltage gain of the modelled amplifier stage: sqrt(1.2) * 10^1.2. */
    static const double VOLTGAIN;

    /** Blocks are processed in chunks of at most this many samples, stage by
        stage, in buffers that belong to the engine: nothing is allocated
        however large a block the host sends. Short enough that a host's
        block holds several, so each chunk's input stage runs alongside the
        previous chunk's output stage; long enough that setting up each
        stage costs little beside its work.
    */
    static constexpr int maxChunk = 64;

protected:
    /** The first block after a new design takes its controls as sent. */
    void settleControlsAfterDesign() noexcept;

private:
    void applyDefaults();
    void designHighShelf();
    void reset();

    template <typename Sample>
    void process (int numSamples, Sample const* const* inputs, Sample* const* outputs);

    void smoothControls (int n);
    void oversampledStage (int ch, int n, int slot);

    template <typename Sample>
    void serialStages (Sample* const* outputs, int outOffset, int outN, Sample const* const* inputs, int inOffset, int inN, int outSlot);

    template <int Channels, typename Sample>
    void serialStages (Sample* const* outputs, int outOffset, int outN, Sample const* const* inputs, int inOffset, int inN, int outSlot,
                       int numChans);

    // Per-chunk working buffers, padded for whole vector lanes.
    static constexpr int padding = CorvelKernels::group;
    // Each phase of the oversampled signal in a row: the values before the
    // chunk that the decimator reaches back to, rounded up to whole vectors
    // so the chunk's own values start on a vector boundary, then the chunk.
    static constexpr int phaseFront =
        (CorvelKernels::phaseHistory + CorvelKernels::lanes - 1) / CorvelKernels::lanes * CorvelKernels::lanes;
    static constexpr int phaseRow = phaseFront + maxChunk + padding;
    static_assert (phaseRow % CorvelKernels::lanes == 0);
    double controlPower[maxChunk] = {};
    double controlDrive[maxChunk + padding] = {};
    double controlShelf[maxChunk][5] = {};
    double controlHighPass[maxChunk] = {};
    int lastControl = 0; // the controls settled there, if before the chunk's end
    double dryChunk[2][maxChannels][maxChunk] = {};
    double upsamplerInput[2][maxChannels][CorvelKernels::signalHistory + maxChunk + padding] = {};
    alignas (64) double phaseBuffer[maxChannels][QVK::DSP::maxOversampling][phaseRow] = {};
    double decimated[maxChannels][maxChunk + padding] = {};

    // Where each decimator tap finds its value for a chunk's first output,
    // in phaseBuffer[ch]; worked out when the engine is prepared.
    int decimatorWhere[QVK::DSP::maxDecimatorLength] = {};

    template <typename Sample>
    void processBypassed (int numSamples, Sample const* const* inputs, Sample* const* outputs);

    int numChannels = 0;
    bool controlsSettle = false;
};
