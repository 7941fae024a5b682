#pragma once

#include "qvk_dsp.h"

/** Corvel's channel engine. */
class CorvelDsp : public QVK::BaseDsp
{
public:
    explicit CorvelDsp (QVK::BaseProcessor* owner);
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

private:
    template <typename Sample>
    void process (int numSamples, Sample const* const* inputs, Sample* const* outputs);

    template <typename Sample>
    void processBypassed (int numSamples, Sample const* const* inputs, Sample* const* outputs);

    int numChannels = 0;
    QVK::DSP::CircularBuffer* dryDelay = nullptr;
};
