#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VoramaAudioProcessorEditor;

// The shared overlay window, always on top and see-through where the desktop allows it. Its
// moves, closes and maximises go into the processor's overlay settings and from there to every
// other instance.
class OverlayPanner : public juce::DocumentWindow
{
public:
    explicit OverlayPanner (VoramaAudioProcessorEditor& editor);
    ~OverlayPanner() override;

    void moved() override;
    void closeButtonPressed() override;
    void maximiseButtonPressed() override;

    static constexpr const char* title = "Orvisto Overlay";
    // The window's background where the desktop cannot show it see-through.
    static constexpr juce::uint32 opaqueBase = 0xff000000;

private:
    VoramaAudioProcessorEditor& editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayPanner)
};
