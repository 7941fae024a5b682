#pragma once

#include "CorvelProcessor.h"
#include "qvk_gui_editor.h"

/** Corvel's front panel: three switches, three knobs and the signal lamp on
    the background picture. Holding the right button on Gain or Trim couples
    the two, so gain can be traded against output level.
*/
class CorvelEditor : public QVK::BaseEditor
{
public:
    explicit CorvelEditor (CorvelProcessor& processor);
    ~CorvelEditor() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvelEditor)
};
