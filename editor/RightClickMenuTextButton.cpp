#include "editor/RightClickMenuTextButton.h"

RightClickMenuTextButton::~RightClickMenuTextButton() = default;

void RightClickMenuTextButton::internalClickCallback (const juce::ModifierKeys& modifiers)
{
    // The left button wins when both are held. A click without a mouse button (Return, a shortcut,
    // triggerClick) does nothing, so the button acts only on a real mouse click.
    if (modifiers.isLeftButtonDown())
    {
        juce::TextButton::internalClickCallback (modifiers);
    }
    else if (modifiers.isRightButtonDown())
    {
        if (rightClickCallback != nullptr)
            rightClickCallback();
    }
}
