#include "editor/EditorTooltipWindow.h"

EditorTooltipWindow::EditorTooltipWindow (juce::Component& editor)
    : juce::TooltipWindow (&editor)
{
}

EditorTooltipWindow::~EditorTooltipWindow() = default;

juce::String EditorTooltipWindow::getTipFor (juce::Component& component)
{
    // The framework shows tips only while one of this module's own windows has the focus; on
    // Linux a plug-in's window rarely does, the host's has it. The pointer events that bring a
    // component here come from the editor's own window, so resting on a control is enough.
    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
        return {};

    if (auto* client = dynamic_cast<juce::TooltipClient*> (&component))
        if (! component.isCurrentlyBlockedByAnotherModalComponent())
            return client->getTooltip();

    return {};
}
