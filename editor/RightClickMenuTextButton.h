#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// A text button whose right click calls rightClickCallback instead of clicking the button.
class RightClickMenuTextButton : public juce::TextButton
{
public:
    RightClickMenuTextButton() = default;
    ~RightClickMenuTextButton() override;

    std::function<void()> rightClickCallback;

protected:
    void internalClickCallback (const juce::ModifierKeys& modifiers) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RightClickMenuTextButton)
};
