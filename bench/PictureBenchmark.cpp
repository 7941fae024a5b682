// What each of the editor's pictures costs to decode: the ones an editor
// shows on opening, one knob frame from its pack, and a knob's whole strip
// decoded from one PNG (as the editor once did, three times per opening).

#include "qvk_gui_pictures.h"

#include <CommonBinaryData.h>
#include <PluginBinaryData.h>

#include <benchmark/benchmark.h>

namespace
{
    std::pair<const char*, int> resource (const char* name)
    {
        int size = 0;
        const char* data = PluginBinaryData::getNamedResource (name, size);
        if (data == nullptr)
            data = CommonBinaryData::getNamedResource (name, size);
        return { data, size };
    }

    void decodePng (benchmark::State& state, const char* name)
    {
        const auto [data, size] = resource (name);
        for (auto _ : state)
        {
            auto image = juce::ImageFileFormat::loadFrom (data, (size_t) size);
            benchmark::DoNotOptimize (image.getPixelData());
            if (! image.isValid())
                state.SkipWithError ("not decoded");
        }
    }

    /** One frame of a pack. The cache goes with the last picture holding it,
        so each round decodes afresh.
    */
    void decodeFrame (benchmark::State& state, const char* name)
    {
        const auto [data, size] = resource (name);
        for (auto _ : state)
        {
            const QVK::Picture picture (data, size);
            auto frame = picture.getSection ({ 0, 50 * picture.getWidth(), picture.getWidth(), picture.getWidth() });
            benchmark::DoNotOptimize (frame.getPixelData());
            if (! frame.isValid())
                state.SkipWithError ("not decoded");
        }
    }

    /** The knob's frames as one strip PNG, as it was embedded before. */
    void decodeStrip (benchmark::State& state, const char* name)
    {
        const auto [data, size] = resource (name);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (QVK::Picture (data, size).toImage(), png);
        for (auto _ : state)
        {
            auto image = juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize());
            benchmark::DoNotOptimize (image.getPixelData());
        }
        state.counters["MB"] = (double) QVK::Picture (data, size).getWidth() * QVK::Picture (data, size).getHeight() * 4.0 / (1 << 20);
    }

    void typefaceFromMemory (benchmark::State& state)
    {
        for (auto _ : state)
        {
            auto typeface = juce::Typeface::createSystemTypefaceFor (CommonBinaryData::source_sans_pro_otf,
                                                                     (size_t) CommonBinaryData::source_sans_pro_otfSize);
            benchmark::DoNotOptimize (typeface.get());
        }
    }
} // namespace

BENCHMARK_CAPTURE (decodePng, Background, "Background_png")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodePng, About, "About_png")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodePng, ButtonHP, "ButtonHP_png")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodePng, SignalLED, "SignalLED_png")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodePng, banner, "banner_png")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFrame, GainKnob, "GainKnob_frames")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeFrame, TrimKnob, "TrimKnob_frames")->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (decodeStrip, GainKnob, "GainKnob_frames")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (decodeStrip, TrimKnob, "TrimKnob_frames")->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (typefaceFromMemory)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // JUCE reads every font installed on the machine the first time a
    // typeface is made in the process; the loop below only sees later ones.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    juce::Typeface::createSystemTypefaceFor (CommonBinaryData::font_bold_otf, (size_t) CommonBinaryData::font_bold_otfSize);
    std::printf ("first typeface in the process: %.1f ms\n", juce::Time::getMillisecondCounterHiRes() - start);

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
