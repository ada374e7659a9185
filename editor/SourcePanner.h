#pragma once

#include "editor/PannerHandle.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VoramaAudioProcessorEditor;

// A view of source directions: background, outline, dashed guides and direction words, either
// top-down (front at the top, left on the left) or as a rectangular azimuth-elevation map. Its
// handle fills it and draws and moves the markers.
class SourcePanner : public juce::Component
{
public:
    SourcePanner (VoramaAudioProcessorEditor& editor, bool isOverlay);
    ~SourcePanner() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void setTopDown (bool topDown);
    bool isTopDownView() const;
    void setBackgroundColour (juce::Colour colour);
    juce::Colour getBackgroundColour() const noexcept { return backgroundColour; }
    int getViewMode() const noexcept { return viewMode; }
    bool isOverlayView() const noexcept { return isOverlay; }

    void drawDirectionLabels (juce::Graphics& g);

    // The dash and gap of the guide lines at a scale, each rounded to whole pixels.
    static std::pair<float, float> dashLengthsFor (float scale);

private:
    void setViewMode (int mode);
    float getScale() const;

    VoramaAudioProcessorEditor& editor;

public:
    PannerHandle handle;

private:
    bool isOverlay;
    juce::Colour backgroundColour;
    int viewMode = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SourcePanner)
};
