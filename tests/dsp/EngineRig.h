#pragma once

// Drives a CorvelDsp directly, without a processor, in blocks of a chosen size.

#include <CorvelDsp.h>
#include <CorvelParameters.h>

#include <vector>

namespace dsptest
{
    struct EngineRig
    {
        explicit EngineRig (double fs = 48000.0, int channels = 2, int block = 512)
            : blockSize (block)
        {
            dsp.prepareToPlay (fs, block, channels, channels);
        }

        /** Processes the channels in place, block by block, in double. */
        void render (std::vector<std::vector<double>>& channels)
        {
            const int length = (int) channels[0].size();
            for (int start = 0; start < length; start += blockSize)
            {
                const int n = std::min (blockSize, length - start);
                double* pointers[8];
                for (size_t ch = 0; ch < channels.size(); ++ch)
                    pointers[ch] = channels[ch].data() + start;
                dsp.processDouble (n, pointers, pointers);
            }
        }

        std::vector<double> renderMono (std::vector<double> x)
        {
            std::vector<std::vector<double>> channels{ std::move (x) };
            render (channels);
            return channels[0];
        }

        /** Sets a parameter by index, as the processor does between blocks. */
        void set (int index, float value) { dsp.parameterChanged (index, value); }

        CorvelDsp dsp;
        int blockSize;
    };

    using namespace CorvelParameters;
} // namespace dsptest
