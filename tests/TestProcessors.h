/*
 * Test doubles for the processor. RecordingDsp stands in for the engine: it counts prepare,
 * process and bypass calls and logs every parameter change it is sent. RecordingProcessor installs
 * it through useEngine and keeps a plain pointer to it, while the processor owns it. HostListener
 * records what the processor reports to a host. The two free helpers look a parameter up by index
 * and run one silent block.
 */
#pragma once

#include "CorvelProcessor.h"

#include <utility>
#include <vector>

/** An engine that records what the processor hands it. Processing doubles the
    signal in place (so a test sees that the host buffer itself was processed);
    the bypass path is a 32-sample delay.
*/
struct RecordingDsp : QVK::BaseDsp
{
    // The latency is set before any preparation, so prepareToPlay can size the delay line from
    // getLatency().
    RecordingDsp() { setLatency (32); }
    ~RecordingDsp() override { delete delay; }

    void prepareToPlay (double rate, int block, int ins, int outs) override
    {
        ++prepareCalls;
        sampleRate = rate;
        blockSize = block;
        inputs = ins;
        outputs = outs;
        // The delay is sized from the output count and the latency, so the bypass path lags by the
        // reported 32 samples.
        delay = delay->realloc (outs, getLatency());
    }

    void releaseResources() override {}
    void parameterChanged (int index, float value) override { changes.emplace_back (index, value); }

    template <typename Sample>
    void record (int n, Sample const* const* in, Sample* const* out)
    {
        ++processCalls;
        // The addresses are stored untyped so a test can compare them with the host buffer's
        // channel arrays, whichever sample type ran.
        lastInputs = (const void*) in;
        lastOutputs = (const void*) out;
        // The loop runs over the output count from the last preparation, not over n. Before any
        // prepare that count is 0, so nothing is written.
        for (int ch = 0; ch < outputs; ++ch)
            for (int i = 0; i < n; ++i)
                out[ch][i] = in[ch][i] * 2;
    }

    template <typename Sample>
    void bypass (int n, Sample const* const* in, Sample* const* out)
    {
        ++bypassCalls;
        for (int ch = 0; ch < outputs; ++ch)
            for (int i = 0; i < n; ++i)
                out[ch][i] = (Sample) delay->push (ch, in[ch][i]);
    }

    void processFloat (int n, float const* const* in, float* const* out) override { record (n, in, out); }
    void processDouble (int n, double const* const* in, double* const* out) override { record (n, in, out); }
    void processBypassedFloat (int n, float const* const* in, float* const* out) override { bypass (n, in, out); }
    void processBypassedDouble (int n, double const* const* in, double* const* out) override { bypass (n, in, out); }
    double getMeterValue (int) override { return meterLevel; }

    std::vector<std::pair<int, float>> changes;
    double meterLevel = 0.0;
    int prepareCalls = 0, processCalls = 0, bypassCalls = 0;

    // What the last preparation handed over; never a new design, so the
    // processor's own comparison decides what it sends again.
    double sampleRate = 0.0;
    int blockSize = 0, inputs = 0, outputs = 0;
    const void* lastInputs = nullptr;
    const void* lastOutputs = nullptr;
    QVK::DSP::CircularBuffer* delay = new QVK::DSP::CircularBuffer();
};

/** The product processor with its engine swapped for a recording one. */
class RecordingProcessor : public CorvelProcessor
{
public:
    RecordingProcessor()
    {
        auto recording = std::make_unique<RecordingDsp>();
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        recorder = recording.get();
        useEngine (std::move (recording));
    }

    RecordingDsp* recorder;
};

/** Counts what a host would be told. */
struct HostListener : juce::AudioProcessorListener
{
    explicit HostListener (juce::AudioProcessor& p)
        : processor (p)
    {
        processor.addListener (this);
    }
    ~HostListener() override { processor.removeListener (this); }

    // Changes are appended in the order the host would be notified.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { values.emplace_back (index, value); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestureBegins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestureEnds; }

    juce::AudioProcessor& processor;
    std::vector<std::pair<int, float>> values;
    int latencyChanges = 0, gestureBegins = 0, gestureEnds = 0;
};

// The result is dereferenced unchecked, so the index must name a parameter.
inline juce::RangedAudioParameter& parameter (QVK::BaseProcessor& p, int index) { return *p.findParameter (p.getParameterIDAt (index)); }

inline void processOneBlock (juce::AudioProcessor& p, int numSamples = 64)
{
    // The buffer has one channel per output and is cleared, so the block is silence.
    juce::AudioBuffer<float> buffer (p.getTotalNumOutputChannels(), numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}
