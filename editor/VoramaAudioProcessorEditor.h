#pragma once

#include "editor/EditorTooltipWindow.h"
#include "editor/OverlayLogo.h"
#include "editor/OverlayPanner.h"
#include "editor/RightClickMenuTextButton.h"
#include "editor/Slider_reverse.h"
#include "editor/SourcePanner.h"
#include "editor/TqLookAndFeel.h"
#include "processor/MessageThreadGuard.h"
#include "processor/VoramaAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <vector>

// The plug-in window: the own panner view and the four sliders on three panels above a footer,
// the overlay button, and the shared overlay window with its view of every instance.
//
// A wrapper may build and delete it on a thread of its own while JUCE's message thread runs
// beside it: the guard, its first base, holds that thread still from before the first
// component exists until construction ends, and from the start of destruction until the last
// base (the timer among them) is gone.
class VoramaAudioProcessorEditor : private MessageThreadGuard,
                                   public juce::AudioProcessorEditor,
                                   public juce::Timer,
                                   public juce::Button::Listener,
                                   public juce::Value::Listener,
                                   public juce::ChangeListener
{
public:
    VoramaAudioProcessorEditor (VoramaAudioProcessor& processor, juce::AudioProcessorValueTreeState& state);
    ~VoramaAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    int getControlParameterIndex (juce::Component& control) override;
    void timerCallback() override;
    void buttonClicked (juce::Button* button) override;
    void valueChanged (juce::Value& value) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    // The shared overlay: visibility from the open flag and the ownership, the per-instance
    // values that repaint the overlay view, and the overlay button's menu.
    void updateOverlayVisibility();
    void rebuildInstanceValues();
    bool findInstanceValue (const juce::Value& value) const;
    juce::PopupMenu createOverlayMenu() const;
    void showOverlayMenu();
    void handleOverlayMenuResult (int result);

    // Saves pictures of the editor (Alt+S).
    void takeScreenshot();

    static constexpr int editorWidth = 490;
    static constexpr int editorHeight = 375;
    static constexpr int timerPeriodMs = 33;

    //==============================================================================
    // One look-and-feel for every open editor of the plug-in: the desktop default while any is
    // open, so closing one leaves the others' sliders, menus and pickers styled.
    juce::SharedResourcePointer<TqLookAndFeel> customLookAndFeel;
    VoramaAudioProcessor& audioProcessor;
    juce::AudioProcessorValueTreeState& valueTreeState;

    Slider_reverse azimuthSlider;
    juce::Label azimuthLabel;
    juce::Slider elevationSlider;
    juce::Label elevationLabel;
    juce::Slider widthSlider;
    juce::Label widthLabel;
    juce::Slider orderSlider;
    juce::Label orderLabel;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<SliderAttachment> azimuthSliderAttachment, elevationSliderAttachment,
                                      widthSliderAttachment, orderSliderAttachment;

    juce::Rectangle<int> lowerRightPanel;
    juce::Rectangle<int> lowerLeftPanel;
    juce::Rectangle<int> topPanel;

    SourcePanner pannerView;
    SourcePanner overlayPannerView;
    RightClickMenuTextButton overlayButton;
    OverlayLogo overlayLogo;
    OverlayPanner overlayWindow;

    juce::Value overlayScreenXValue, overlayScreenYValue, overlayWidthValue, overlayHeightValue,
                overlayOpenValue, overlayOwnerValue;
    juce::Value numSourcesValue;
    std::vector<juce::Value> instanceValues;

    std::unique_ptr<juce::ColourSelector> markerColourSelector;
    std::unique_ptr<juce::ColourSelector> backgroundColourSelector;

    EditorTooltipWindow tooltipWindow;

private:
    void setUpSlider (juce::Slider& slider, std::unique_ptr<SliderAttachment>& attachment, const juce::String& parameterId);
    void setUpLabel (juce::Label& label, const juce::String& text);
    void launchColourSelector (std::unique_ptr<juce::ColourSelector>& holder, int selectorFlags, const juce::String& name,
                               juce::Colour initialColour);

    // Pickers handed to call-out boxes; a box can outlive the editor, so its picker is
    // detached from the editor when the editor goes.
    juce::Array<juce::Component::SafePointer<juce::ColourSelector>> launchedSelectors;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoramaAudioProcessorEditor)
};
