#pragma once

// Corvel's engine written plainly from the algorithm: sample by sample,
// each stage one scalar function, each dot product one loop. It runs on the
// same design and controls as the product engine, which must produce the
// same bits, faster.

#include "CorvelControls.h"
#include "CorvelDesign.h"
#include "qvk_dsp.h"

#include <atomic>

class ReferenceDsp : public QVK::BaseDsp
{
public:
    ReferenceDsp();
    ~ReferenceDsp() override;

    void prepareToPlay (double sampleRate, int maximumBlockSize, int numInputs, int numOutputs) override;
    void releaseResources() override {}
    void parameterChanged (int index, float value) override;
    void processFloat (int numSamples, float const* const* inputs, float* const* outputs) override;
    void processDouble (int numSamples, double const* const* inputs, double* const* outputs) override;
    void processBypassedFloat (int numSamples, float const* const* inputs, float* const* outputs) override;
    void processBypassedDouble (int numSamples, double const* const* inputs, double* const* outputs) override;
    double getMeterValue (int index) override;

    static constexpr int maxChannels = 2;

private:
    friend struct CorvelDspProbe; // the tests' view of the recursions' states

    template <typename Sample>
    void processLiterally (int numSamples, Sample const* const* inputs, Sample* const* outputs);

    template <typename Sample>
    void processBypassed (int numSamples, Sample const* const* inputs, Sample* const* outputs);

    void reset();

    CorvelDesign design;
    CorvelControls controls;
    int numChannels = 0;
    bool controlsSettle = false;

    double inputFlux[maxChannels] = {}, outputFlux[maxChannels] = {};
    double inputDcState[maxChannels] = {}, outputDcState[maxChannels] = {};
    double bandLimitState[maxChannels][2] = {}, shelfState[maxChannels][2] = {}, highPassState[maxChannels][2] = {};
    QVK::DSP::CircularBuffer* interpolatorHistory = nullptr;
    QVK::DSP::CircularBuffer* decimatorHistory = nullptr;
    QVK::DSP::CircularBuffer* dryDelay = nullptr;
    std::atomic<double> meter{ 0.0 };
};
