#include "editor/OverlayPanner.h"

#include "editor/VoramaAudioProcessorEditor.h"
#include "editor/WindowStacking.h"

#include <BinaryData.h>

OverlayPanner::OverlayPanner (VoramaAudioProcessorEditor& e)
    : juce::DocumentWindow (title, juce::Colour (0x00ffffff),
                            juce::DocumentWindow::maximiseButton | juce::DocumentWindow::closeButton, true),
      editor (e)
{
    // Without a compositing manager the framework makes the window opaque white, and the default
    // background with the guides, words and white dots on it vanishes. Over black the stored
    // background stays as dark as it looks on a see-through window over most desktops.
    if (! juce::Desktop::canUseSemiTransparentWindows())
        setBackgroundColour (juce::Colour (opaqueBase));

    setAlwaysOnTop (true);
    setVisible (false);
    setResizable (true, true);

    // The window's own limits, kept by the constrainer that tells the user's placing apart.
    if (const auto* own = getConstrainer())
    {
        userPlacement.setSizeLimits (own->getMinimumWidth(), own->getMinimumHeight(),
                                     own->getMaximumWidth(), own->getMaximumHeight());
        userPlacement.setMinimumOnscreenAmounts (own->getMinimumWhenOffTheTop(), own->getMinimumWhenOffTheLeft(),
                                                 own->getMinimumWhenOffTheBottom(), own->getMinimumWhenOffTheRight());
    }
    setConstrainer (&userPlacement);

    addToDesktop();
    setColour (juce::DocumentWindow::textColourId, juce::Colour (0xff000000));

    // Decoded here rather than through juce::ImageCache: the cache's timer would still run
    // when a host shuts JUCE down on a thread of its own after the last instance is gone.
    const auto icon = juce::ImageFileFormat::loadFrom (BinaryData::OrbLogoSquare45deg_png,
                                                       (size_t) BinaryData::OrbLogoSquare45deg_pngSize);
    if (auto* peer = getPeer())
        peer->setIcon (icon);
}

OverlayPanner::~OverlayPanner()
{
    // The constrainer goes before the window's base.
    setConstrainer (nullptr);
}

void OverlayPanner::setVisible (bool shouldBeVisible)
{
    const bool wasVisible = isVisible();
    juce::DocumentWindow::setVisible (shouldBeVisible);

    if (! shouldBeVisible)
    {
        // A hidden window reports nothing, also not what it was about to.
        stopTimer();
        userHasPlaced = false;
        reapplications = 0;
        return;
    }

    if (! wasVisible && isAlwaysOnTop())
        if (auto* peer = getPeer())
            WindowStacking::keepAbove (*peer);
}

//==============================================================================
void OverlayPanner::UserPlacement::applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds)
{
    const juce::ScopedValueSetter<bool> placing (window.placingForTheUser, true);
    juce::ComponentBoundsConstrainer::applyBoundsToComponent (component, bounds);
}

void OverlayPanner::applyStoredPlacement (juce::Point<int> position, int contentWidth, int contentHeight)
{
    const juce::ScopedValueSetter<bool> applying (applyingStoredPlacement, true);
    setTopLeftPosition (position);
    editor.overlayPannerView.setSize (contentWidth, contentHeight);
}

void OverlayPanner::moved()
{
    juce::ResizableWindow::moved();
    placementChanged();
}

void OverlayPanner::contentResized()
{
    placementChanged();
}

void OverlayPanner::placementChanged()
{
    if (applyingStoredPlacement || ! isVisible())
        return;

    // The user's own placing: the title bar, the corner, the maximise button, or a window
    // manager's move or resize made while a mouse button is held.
    if (placingForTheUser || juce::ModifierKeys::getCurrentModifiersRealtime().isAnyMouseButtonDown())
        userHasPlaced = true;

    startTimer (settleMs);
}

void OverlayPanner::timerCallback()
{
    stopTimer();
    settle();
}

void OverlayPanner::reportPendingPlacement()
{
    if (isTimerRunning() && userHasPlaced)
        timerCallback();
}

void OverlayPanner::settle()
{
    if (! isVisible())
        return;

    auto& processor = editor.audioProcessor;
    const auto& settings = processor.overlaySettings;
    const juce::Point<int> storedPosition ((int) settings.screenX.getValue(), (int) settings.screenY.getValue());
    const int storedWidth = (int) settings.width.getValue(), storedHeight = (int) settings.height.getValue();

    const auto position = getScreenPosition();
    const auto& content = editor.overlayPannerView;
    const bool hasMoved = position != storedPosition;
    const bool hasResized = content.getWidth() != storedWidth || content.getHeight() != storedHeight;

    if (! (hasMoved || hasResized))
    {
        userHasPlaced = false;
        reapplications = 0;
        return;
    }

    if (userHasPlaced)
    {
        // Stored and sent, in one message for both.
        userHasPlaced = false;
        reapplications = 0;

        if (hasMoved)
            processor.setOverlayScreenPosition (position, ! hasResized);
        if (hasResized)
            processor.setOverlaySize (content.getWidth(), content.getHeight(), true);
        return;
    }

    // Nobody here placed it so: a window manager's late or transient answer. The window goes back
    // to its stored placement and is judged again once that has settled. Where the window manager
    // keeps it elsewhere, it stays there, and the stored placement waits for the next showing.
    if (reapplications < maxReapplications)
    {
        ++reapplications;
        applyStoredPlacement (storedPosition, storedWidth, storedHeight);
        startTimer (settleMs);
    }
}

//==============================================================================
void OverlayPanner::closeButtonPressed()
{
    reportPendingPlacement();
    setVisible (false);
    editor.audioProcessor.setOverlayOpen (false, true);
}

void OverlayPanner::maximiseButtonPressed()
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        return;

    // Alternates between filling the user area and shrinking the content by 40 pixels each way.
    if (getBounds() == display->userArea)
    {
        editor.audioProcessor.setOverlaySize (getWidth() - 40, getHeight() - 40, true);
    }
    else
    {
        const juce::ScopedValueSetter<bool> placing (placingForTheUser, true);
        setBounds (display->userArea);
    }
}
