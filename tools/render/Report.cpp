/*
 * Gathers level statistics for the input and output of a render and formats them. Level
 * accumulates peak and pooled RMS across all channels. decibels turns a gain into dB text.
 * describe builds a one-line tab-separated summary and a short report from the collected
 * RenderFacts.
 */
#include "Report.h"

#include "CorvelDsp.h"

#include <cmath>

namespace render
{
    // A gain of 0.5 gives "-6.0"; zero or negative gives "-inf".
    juce::String decibels (double gain) { return gain <= 0.0 ? juce::String ("-inf") : juce::String (20.0 * std::log10 (gain), 1); }

    // unclippedPeak is taken before the optional clamp to ±1, so it can exceed full scale. The
    // peak and RMS then describe the clamped values that an integer file holds.
    void Level::add (const juce::AudioBuffer<float>& buffer, int start, int n, bool clipsAtFullScale)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        {
            for (int i = start; i < start + n; ++i)
            {
                double x = buffer.getSample (ch, i);
                unclippedPeak = std::max (unclippedPeak, std::abs (x));
                if (clipsAtFullScale)
                    x = juce::jlimit (-1.0, 1.0, x);
                peak = std::max (peak, std::abs (x));
                sumOfSquares += x * x;
                // count covers every sample in every channel, so the RMS is pooled across
                // channels.
                ++count;
            }
        }
    }

    // With no samples the RMS is 0, which decibels shows as "-inf".
    double Level::rms() const { return count == 0 ? 0.0 : std::sqrt (sumOfSquares / (double) count); }

    juce::String clippingWarning (const juce::String& outputName, juce::int64 clipped, const Level& out)
    {
        return "warning: " + outputName + ": " + juce::String (clipped) + " samples clipped at full scale (peak "
               + decibels (out.unclippedPeak) + " dBFS before clipping); lower Trim Gain or write 32-bit float";
    }

    void describe (FileResult& result, const RenderFacts& f)
    {
        // The summary fields are the program name, input peak, input RMS, output peak and output
        // RMS, separated by tabs.
        result.summary = f.programName + "\t" + decibels (f.in.peak) + "\t" + decibels (f.in.rms()) + "\t" + decibels (f.out.peak) + "\t"
                         + decibels (f.out.rms()) + "\n";

        auto& report = result.report;
        report << "in   " << f.inputLeaf << ": " << f.channels << " ch, " << f.sampleRate << " Hz, " << f.length << " samples, peak "
               << decibels (f.in.peak) << " dBFS, RMS " << decibels (f.in.rms()) << " dBFS\n";
        // The bit depth appears only when it is above zero, and clipping and kept latency appear
        // only when they apply.
        report << "out  " << f.outputLeaf << ": " << f.formatKey << (f.bits > 0 ? " " + juce::String (f.bits) + "-bit" : "") << ", peak "
               << decibels (f.out.peak) << " dBFS, RMS " << decibels (f.out.rms()) << " dBFS"
               << (f.clipped > 0 ? ", " + juce::String (f.clipped) + " samples clipped" : juce::String())
               << (f.latencyKept ? ", latency kept (" + juce::String (f.latency) + " samples)" : juce::String()) << "\n";
        report << "lamp " << juce::String (f.lamp, 3) << " (" << juce::String (CorvelDsp::lampDecibels (f.lamp), 1) << " dB)\n";
        report << "settings" << (f.bypassed ? " (bypassed)" : "") << (f.doublePrecision ? " (double)" : "") << ":";
        for (const auto& setting : f.settings)
            report << " " << setting << ";";
        report << " block " << f.block << "\n";
    }
} // namespace render
