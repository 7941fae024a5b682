#include "CorvelDsp.h"

#include <algorithm>

CorvelDsp::CorvelDsp (QVK::BaseProcessor* owner)
    : QVK::BaseDsp (owner)
    , dryDelay (new QVK::DSP::CircularBuffer())
{
    latency = 32;
}

CorvelDsp::~CorvelDsp()
{
    delete dryDelay;
}

void CorvelDsp::prepareToPlay (double newSampleRate, int maximumBlockSize, int numInputs, int numOutputs)
{
    const bool sameConfiguration = newSampleRate == sampleRate && maximumBlockSize == blockSize
                                   && numInputs == inputChannels && numOutputs == outputChannels;

    if (! sameConfiguration)
    {
        sampleRate = newSampleRate;
        blockSize = maximumBlockSize;
        inputChannels = numInputs;
        outputChannels = numOutputs;
        numChannels = std::min ({ numInputs, numOutputs, maxChannels });
        dryDelay = dryDelay->realloc (numChannels, latency);
    }

    dryDelay->clear();
}

void CorvelDsp::releaseResources() {}

void CorvelDsp::parameterChanged (int, float) {}

template <typename Sample>
void CorvelDsp::process (int numSamples, Sample const* const* inputs, Sample* const* outputs)
{
    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            outputs[ch][i] = (Sample) dryDelay->push (ch, (double) inputs[ch][i]);
}

template <typename Sample>
void CorvelDsp::processBypassed (int numSamples, Sample const* const* inputs, Sample* const* outputs)
{
    process (numSamples, inputs, outputs);
}

void CorvelDsp::processFloat (int n, float const* const* in, float* const* out) { process (n, in, out); }
void CorvelDsp::processDouble (int n, double const* const* in, double* const* out) { process (n, in, out); }
void CorvelDsp::processBypassedFloat (int n, float const* const* in, float* const* out) { processBypassed (n, in, out); }
void CorvelDsp::processBypassedDouble (int n, double const* const* in, double* const* out) { processBypassed (n, in, out); }

double CorvelDsp::getMeterValue (int)
{
    return 0.0;
}
