#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The overlay button's logo: a vertically centred 2:1 frame with a dot in it.
class OverlayLogo : public juce::Component
{
public:
    OverlayLogo() = default;
    ~OverlayLogo() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr float frameThickness = 2.5f;
    static juce::Rectangle<float> getFrameArea (float width, float height);
    static juce::Rectangle<float> getDotArea (float width, float height);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayLogo)
};
