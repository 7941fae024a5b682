#pragma once

#include "CorvelParameters.h"
#include "qvk_base_processor.h"

/** Corvel's processor: the product's parameters, programs, engine and editor. */
class CorvelProcessor : public QVK::BaseProcessor
{
public:
    CorvelProcessor();
    ~CorvelProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;
    void createParameters() override;
    void createPresets() override;

    QVK::ParameterLink* gainLink = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvelProcessor)
};

/** The dB text of the knobs. */
namespace CorvelText
{
    juce::String decibelsToText (float value, CorvelParameters::DecibelRange range);
    float textToValue (const juce::String& text, CorvelParameters::DecibelRange range);
} // namespace CorvelText
