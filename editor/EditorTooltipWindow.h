#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's tooltip window, shown inside the editor. It shows a control's tip whenever the
// pointer rests on it, whether or not the editor's window holds the keyboard focus.
class EditorTooltipWindow : public juce::TooltipWindow
{
public:
    explicit EditorTooltipWindow (juce::Component& editor);
    ~EditorTooltipWindow() override;

    juce::String getTipFor (juce::Component& component) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorTooltipWindow)
};
