#pragma once

#include "qvk_base_processor.h"

/** Corvel's processor: the product's parameters, programs, engine and editor. */
class CorvelProcessor : public QVK::BaseProcessor
{
public:
    /** Parameter indices as the engine, the programs and the editor use them. */
    enum ParameterIndex
    {
        power = 0,
        highPass = 1,
        phase = 2,
        gain = 3,
        trimGain = 4,
        highShelfGain = 5
    };

    CorvelProcessor();
    ~CorvelProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;
    void createParameters() override;
    void createPresets() override;

    QVK::ParameterLink* gainLink = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvelProcessor)
};

/** The dB text of the float parameters: value v shows v * scale + offset. */
namespace CorvelText
{
    juce::String decibelsToText (float value, double scale, double offset);
    float textToValue (const juce::String& text, double scale, double offset);
} // namespace CorvelText
