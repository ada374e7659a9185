/*
 * Paints a direction view's background, outline, dashed guides and direction words, and switches
 * it between top-down and rectangular. A right press opens a menu whose choice goes through
 * setTopDown to both copies of the view mode, then lays out the handle and the view again, ending
 * in a repaint. An overlay has no menu, scales its lines and words by the editor's scale factor
 * and reports its layouts to the editor's overlay window.
 */
#include "editor/SourcePanner.h"

#include "editor/TqLookAndFeel.h"
#include "editor/VoramaAudioProcessorEditor.h"

// The handle is declared before isOverlay and so is built first: it gets the constructor's
// argument, not the member, and at that point the panner it refers to has its later members still
// unset.
SourcePanner::SourcePanner (VoramaAudioProcessorEditor& e, bool overlay)
    : editor (e), handle (e, *this, overlay), isOverlay (overlay), backgroundColour (0x00000000)
{
    addAndMakeVisible (handle);
}

SourcePanner::~SourcePanner() = default;

//==============================================================================
void SourcePanner::setViewMode (int mode)
{
    // The mode is kept twice: isTopDownView reads the handle's copy and drawDirectionLabels this
    // view's own, so writing only one would let the words disagree with the reported mode.
    handle.viewMode = mode;
    viewMode = mode;
}

void SourcePanner::setTopDown (bool topDown)
{
    setViewMode (topDown ? 0 : 1);
    // The handle's size has not changed, so the setBounds in resized() would not trigger its
    // layout: it is called by hand, once the new mode is set.
    handle.resized();
    resized();
}

bool SourcePanner::isTopDownView() const
{
    return handle.viewMode == 0;
}

void SourcePanner::setBackgroundColour (juce::Colour colour)
{
    backgroundColour = colour;
    repaint();
}

void SourcePanner::resized()
{
    handle.setBounds (getLocalBounds());

    // The overlay window reports its content's size with its place, once it has come to rest.
    if (isOverlay)
        editor.overlayWindow.contentResized();

    repaint();
}

//==============================================================================
void SourcePanner::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isRightButtonDown() || isOverlay)
        return;

    juce::PopupMenu menu;
    menu.addItem (1, "Top-down view");
    menu.addItem (2, "Rectangular view");

    menu.showMenuAsync (juce::PopupMenu::Options(),
                        [safeThis = juce::Component::SafePointer<SourcePanner> (this)] (int result)
                        {
                            // The menu answers after mouseDown has returned, so the view may be
                            // gone by then; a dismissed menu gives 0, which changes nothing.
                            if (safeThis == nullptr || (result != 1 && result != 2))
                                return;

                            safeThis->setTopDown (result == 1);
                        });
}

//==============================================================================
float SourcePanner::getScale() const
{
    return isOverlay ? juce::Component::getApproximateScaleFactorForComponent (&editor) : 1.0f;
}

std::pair<float, float> SourcePanner::dashLengthsFor (float scale)
{
    // Scale 2 gives 6 and 4; scale 0.2 gives 1 and 0, a dash without a gap.
    return { (float) juce::roundToInt (3.0f * scale), (float) juce::roundToInt (2.0f * scale) };
}

void SourcePanner::paint (juce::Graphics& g)
{
    const auto scale = getScale();
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.fillAll (backgroundColour);

    g.setColour (accentBlue);
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, h), 1.0f);

    g.setColour (juce::Colours::white);
    g.setOpacity (0.5f);

    const auto [dash, gap] = dashLengthsFor (scale);
    const float dashes[] { dash, gap };

    const juce::Line<float> guides[] { { 0.0f, 0.5f * h, w, 0.5f * h },
                                       { 0.5f * w, 0.0f, 0.5f * w, h },
                                       { 0.25f * w, 0.0f, 0.25f * w, h },
                                       { 0.75f * w, 0.0f, 0.75f * w, h } };

    // Both lengths round to 0 at a tiny scale, where a dash pattern would never advance: the
    // guides are drawn solid then.
    for (const auto& line : guides)
    {
        if (dash > 0.0f || gap > 0.0f)
            g.drawDashedLine (line, dashes, 2, scale, 0);
        else
            g.drawLine (line, scale);
    }

    drawDirectionLabels (g);
}

void SourcePanner::drawDirectionLabels (juce::Graphics& g)
{
    const int f = juce::roundToInt (15.0f * getScale());
    const int w = getWidth(), h = getHeight();

    struct Word
    {
        const char* text;
        int x, y;
    };

    const Word topDownWords[] { { "top/bottom", w / 2, h / 2 }, { "left", w / 4, h / 2 }, { "right", (3 * w) / 4, h / 2 },
                                { "back", w / 2, h - f / 2 }, { "front", w / 2, f / 2 } };
    // Back lies at both ends of the azimuth axis, so the word is anchored on each side edge and
    // only the half inside the view shows there.
    const Word rectangularWords[] { { "front", w / 2, h / 2 }, { "left", w / 4, h / 2 }, { "right", (3 * w) / 4, h / 2 },
                                    { "bottom", w / 2, h - f / 2 }, { "top", w / 2, f / 2 },
                                    { "back", 0, h / 2 }, { "back", w, h / 2 } };

    auto draw = [&] (const Word& word)
    {
        g.setFont (juce::Font ((float) f, juce::Font::bold));
        // A box as large as the view, centred on the anchor.
        g.drawText (word.text, juce::Rectangle<int> (word.x - w / 2, word.y - h / 2, w, h), juce::Justification::centred, false);
    };

    if (viewMode == 0)
        for (const auto& word : topDownWords)
            draw (word);
    else if (viewMode == 1)
        for (const auto& word : rectangularWords)
            draw (word);
}
