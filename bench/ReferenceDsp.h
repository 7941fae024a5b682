#pragma once

// The engine's processing written plainly from the algorithm: sample by
// sample, each dot product one scalar loop. The product engine must produce
// the same bits, faster.

#include <CorvelDsp.h>

class ReferenceDsp : public CorvelDsp
{
public:
    using CorvelDsp::CorvelDsp;

    void processFloat (int numSamples, float const* const* inputs, float* const* outputs) override;
    void processDouble (int numSamples, double const* const* inputs, double* const* outputs) override;

private:
    template <typename Sample>
    void processLiterally (int numSamples, Sample const* const* inputs, Sample* const* outputs);
};
