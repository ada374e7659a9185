#include "editor/OverlayPanner.h"

#include "editor/VoramaAudioProcessorEditor.h"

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
    addToDesktop();
    setColour (juce::DocumentWindow::textColourId, juce::Colour (0xff000000));

    // Decoded here rather than through juce::ImageCache: the cache's timer would still run
    // when a host shuts JUCE down on a thread of its own after the last instance is gone.
    const auto icon = juce::ImageFileFormat::loadFrom (BinaryData::OrbLogoSquare45deg_png,
                                                       (size_t) BinaryData::OrbLogoSquare45deg_pngSize);
    if (auto* peer = getPeer())
        peer->setIcon (icon);
}

OverlayPanner::~OverlayPanner() = default;

void OverlayPanner::moved()
{
    juce::ResizableWindow::moved();
    editor.audioProcessor.setOverlayScreenPosition (getScreenPosition(), true);
}

void OverlayPanner::closeButtonPressed()
{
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
        editor.audioProcessor.setOverlaySize (getWidth() - 40, getHeight() - 40, true);
    else
        setBounds (display->userArea);
}
