#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VoramaAudioProcessorEditor;

// The shared overlay window, always on top and see-through where the desktop allows it. Where
// the user puts it, its size, and its closes and maximises go into the processor's overlay
// settings and from there to every other instance.
class OverlayPanner : public juce::DocumentWindow,
                      private juce::Timer
{
public:
    explicit OverlayPanner (VoramaAudioProcessorEditor& editor);
    ~OverlayPanner() override;

    void moved() override;
    void closeButtonPressed() override;
    void maximiseButtonPressed() override;
    void setVisible (bool shouldBeVisible) override;

    // Places the window and sizes its content as the stored settings say. Nothing of this is
    // reported back: the settings hold it already.
    void applyStoredPlacement (juce::Point<int> position, int contentWidth, int contentHeight);

    // The content tells of each change of its size.
    void contentResized();

    // Reports at once a placement that the user has given and that is still waiting to settle.
    void reportPendingPlacement();

    static constexpr const char* title = "Orvisto Overlay";
    // The window's background where the desktop cannot show it see-through.
    static constexpr juce::uint32 opaqueBase = 0xff000000;

    // A window manager answers a move or resize with configure events that can still carry the
    // window's earlier place or size, and its reparenting reports transient ones. So the window
    // judges its placement once it has stood still this long.
    static constexpr int settleMs = 200;

    // A placement that nobody here gave is undone at rest, but a window manager that keeps the
    // window there is not fought for ever.
    static constexpr int maxReapplications = 3;

private:
    // The user's drags of the title bar and the corner place the window through its constrainer.
    struct UserPlacement : public juce::ComponentBoundsConstrainer
    {
        explicit UserPlacement (OverlayPanner& w) : window (w) {}
        void applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds) override;

        OverlayPanner& window;
    };

    void placementChanged();
    void timerCallback() override;
    void settle();

    VoramaAudioProcessorEditor& editor;
    UserPlacement userPlacement { *this };
    bool applyingStoredPlacement = false;
    bool placingForTheUser = false;

    // Since the window last rested at its stored placement (message thread).
    bool userHasPlaced = false;
    int reapplications = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayPanner)
};
