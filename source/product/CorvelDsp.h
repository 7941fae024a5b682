#pragma once

#include "CorvelControls.h"
#include "CorvelDesign.h"
#include "CorvelDspKernels.h"
#include "qvk_dsp.h"

#include <atomic>
#include <cstdint>

/** Corvel's channel engine. All arithmetic is in double, whatever the
    host's sample type. What happens to one sample, top-down:

    1. Input stage: a sample that is not finite counts as 0; a dry copy goes
       into a delay as long as the latency; the sample, held within +-8,
       runs through the input transformer and the -6 dB pad.
    2. Interpolator: the oversampled values for it (4, 2 or 1 of them, by
       the sample rate).
    3. Saturator: each oversampled value times the drive (Gain), through
       the shaper curve.
    4. Decimator: back to one value at the host's rate; the two filters
       delay by the latency together.
    5. Output stage: the band limit (with a DC block), the High Shelf (with
       trim and polarity folded in), the 80 Hz high-pass mixed in by its
       switch, the output transformer, the Power crossfade with the dry
       copy, and the meter.

    The schedule around it: a block is cut into chunks of maxChunk; steps
    2 to 4 run a whole chunk at a time in vector kernels; the next chunk's
    step 1 runs alongside this chunk's step 5, two independent recursions
    the processor overlaps; stereo runs in the two lanes of one vector.

    In place: a host may pass one set of buffers as inputs and outputs, so
    every input sample is read (step 1, a chunk ahead) before the output
    sample in its place is written.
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

    /** The lamp's reading of meter 0: see lampReading(); 0 with Power off. */
    double getMeterValue (int index) override;

    /** The lamp's scale: a peak level as a reading, 0 at -60 dBFS and 1 at
        0 dBFS, rounded to single precision; lampDecibels() is its inverse.
    */
    static double lampReading (double peak) noexcept;
    static double lampDecibels (double reading) noexcept { return reading * 60.0 - 60.0; }

    /** Mono or stereo: the processor offers no more. */
    static constexpr int maxChannels = 2;

    /** The design for the current sample rate, and the controls' targets and
        glide: what the engine runs on.
    */
    const CorvelDesign& getDesign() const noexcept { return design; }
    const CorvelControls& getControls() const noexcept { return controls; }

    int getNumChannels() const noexcept { return numChannels; }

    /** Blocks are processed in chunks of at most this many samples, stage by
        stage, in buffers that belong to the engine: nothing is allocated
        however large a block the host sends. Short enough that a host's
        block holds several, so each chunk's input stage runs alongside the
        previous chunk's output stage; long enough that setting up each
        stage costs little beside its work.
    */
    static constexpr int maxChunk = 64;

private:
    friend struct CorvelDspProbe; // the tests' view of the recursions' states

    /** The first block after a new design takes its controls as sent. */
    void settleControlsAfterDesign() noexcept;
    void reset();

    template <typename Sample>
    void process (int numSamples, Sample const* const* inputs, Sample* const* outputs);

    void smoothControls (int n);
    void oversampledStage (int ch, int n, int slot);

    template <typename Sample>
    void serialStages (Sample* const* outputs, int outOffset, int outN, Sample const* const* inputs, int inOffset, int inN, int outSlot);

    template <int Channels, typename Sample>
    void serialStages (Sample* const* outputs, int outOffset, int outN, Sample const* const* inputs, int inOffset, int inN, int outSlot);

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
    double controlShelf[maxChunk][QVK::DSP::sectionCoefficients] = {};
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

    CorvelDesign design;
    CorvelControls controls;
    const CorvelKernels::KernelSet* kernels = &CorvelKernels::chooseKernels();

    // The recursions' states, by channel.
    double inputFlux[maxChannels] = {};
    double outputFlux[maxChannels] = {};
    double inputDcState[maxChannels] = {};
    double outputDcState[maxChannels] = {};
    double bandLimitState[maxChannels][2] = {};
    double shelfState[maxChannels][2] = {};
    double highPassState[maxChannels][2] = {};
    QVK::DSP::CircularBuffer* interpolatorHistory = nullptr;
    QVK::DSP::CircularBuffer* decimatorHistory = nullptr;
    QVK::DSP::CircularBuffer* dryDelay = nullptr;
    std::atomic<double> meter{ 0.0 }; // the output's peak, falling

    int numChannels = 0;
    bool controlsSettle = false;
};
