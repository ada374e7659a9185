/*
 * Draws the frame and dot from the component's current size at each paint, so a resize has no
 * layout to update.
 */
#include "editor/OverlayLogo.h"

#include "editor/TqLookAndFeel.h"

OverlayLogo::~OverlayLogo() = default;

juce::Rectangle<float> OverlayLogo::getFrameArea (float width, float height)
{
    return { 0.0f, (height - width * 0.5f) * 0.5f, width, width * 0.5f };
}

juce::Rectangle<float> OverlayLogo::getDotArea (float width, float height)
{
    // At 100 by 100 the dot is 10 wide at (45, 45), centred in the frame.
    return { 0.45f * width, (height - width * 0.5f) * 0.5f + 0.2f * height, 0.1f * width, 0.1f * width };
}

void OverlayLogo::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (midGrey);
    g.drawRect (getFrameArea (w, h), frameThickness);
    g.fillEllipse (getDotArea (w, h));
}

void OverlayLogo::resized() {}
