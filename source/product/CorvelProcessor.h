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
    std::vector<int> presetColumns() const override;

    /** Couples Gain and Trim while the editor holds the right button. */
    void setGainLinked (bool shouldBeLinked) noexcept { gainLink->setEnabled (shouldBeLinked); }
    bool isGainLinked() const noexcept { return gainLink->isEnabled(); }

protected:
    /** Replaces the engine (the tests put a recording one in). */
    void useEngine (std::unique_ptr<QVK::BaseDsp> newEngine);

private:
    std::unique_ptr<QVK::ParameterLink> gainLink;
    std::unique_ptr<QVK::BaseDsp> engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvelProcessor)
};

/** The dB text of the knobs. */
namespace CorvelText
{
    juce::String decibelsToText (float value, CorvelParameters::DecibelRange range);
    float textToValue (const juce::String& text, CorvelParameters::DecibelRange range);
} // namespace CorvelText
