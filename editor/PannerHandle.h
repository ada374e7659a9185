#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SourcePanner;
class VoramaAudioProcessorEditor;

// Lies over a whole panner view: draws the source markers, follows the azimuth, elevation and
// width parameters and turns presses and drags into parameter changes inside host gestures.
class PannerHandle : public juce::Component
{
public:
    PannerHandle (VoramaAudioProcessorEditor& editor, SourcePanner& ownerPanner, bool isOverlay);
    ~PannerHandle() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    void attachToParameters (juce::RangedAudioParameter& azimuthParameter,
                             juce::RangedAudioParameter& elevationParameter,
                             juce::RangedAudioParameter& widthParameter);

    // Sets this instance's own direction from a view position, inside gestures (begun if none is open).
    void anglesFromPosition (juce::Point<int> position);

    // Direction to view position and back, in the current view mode.
    juce::Point<float> positionFromAngles (float azimuthDegrees, float elevationDegrees) const;
    float azimuthFromPosition (juce::Point<int> position) const;
    float elevationFromPosition (juce::Point<int> position) const;

    // The marker under the press, if any: sets selectedSource and pickedPosition.
    void findSourceAt (const juce::MouseEvent& e);
    // Moves the source of registry entry index to a view position.
    void dragOtherSource (juce::Point<int> position, int index);

    void paintTopDown (juce::Graphics& g);
    void paintRectangular (juce::Graphics& g);
    void drawTopDownMarker (juce::Graphics& g, float azimuthDegrees, float elevationDegrees, float widthDegrees,
                            juce::Colour colour, const juce::String& name);
    void drawRectangularMarker (juce::Graphics& g, float azimuthDegrees, float elevationDegrees, float widthDegrees,
                                juce::Colour colour, const juce::String& name);

    float getAzimuth() const noexcept { return azimuth; }
    float getElevation() const noexcept { return elevation; }
    float getWidthDegrees() const noexcept { return width; }
    int getSelectedSource() const noexcept { return selectedSource; }
    bool isOverlayHandle() const noexcept { return isOverlay; }

    // 0 top-down, 1 rectangular; written by the owning panner view together with its own mode.
    int viewMode = 1;

private:
    void paintMarkers (juce::Graphics& g, bool topDown);
    void beginGesture (juce::ParameterAttachment* attachment, bool& open);
    // Sets a parameter inside a gesture, beginning one when none is open.
    void setInGesture (juce::ParameterAttachment* attachment, bool& open, float value);
    void endOpenGestures();
    bool selectionIsOwn() const;
    // Whether the current drag moves this instance's parameters (or another instance's marker).
    bool dragMovesOwnParameters() const;
    float getScale() const;
    const juce::String& getInstanceId() const;

    VoramaAudioProcessorEditor& editor;
    SourcePanner& ownerPanner;

    std::unique_ptr<juce::ParameterAttachment> azimuthAttachment, elevationAttachment, widthAttachment;
    bool azimuthGestureOpen = false, elevationGestureOpen = false, widthGestureOpen = false;

    juce::Point<float> plusEdgeDirection, minusEdgeDirection;

    // NaN until the attachments' first update, so that update always takes the value.
    float azimuth = std::numeric_limits<float>::quiet_NaN();
    float elevation = std::numeric_limits<float>::quiet_NaN();
    float width = std::numeric_limits<float>::quiet_NaN();

    bool isOverlay;
    float dragStartWidth = 0.0f, dragStartElevation = 0.0f;
    juce::Point<float> pickedPosition;
    int selectedSource = -1;
    // Set by a press that gives its drag something to move, cleared by the release.
    bool dragEnabled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PannerHandle)
};
