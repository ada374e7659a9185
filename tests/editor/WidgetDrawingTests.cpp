/*
 * Checks how TqLookAndFeel draws buttons, tick boxes, text editor outlines, the corner resizer and
 * tabs. Most tests call a draw method directly with a real component, render into an off-screen
 * image and read single pixels or count the visible ones. State such as connected edges,
 * enablement or focus is set on the component beforehand, because the draw methods take it from
 * there. Tests that need a real desktop window are skipped when none can be opened. The look and
 * feel must outlive its use by a component, so it is declared first and detached at the end.
 */
#include "DesktopTestSupport.h"
#include "DrawingTestUtils.h"

#include "editor/RightClickMenuTextButton.h"
#include "editor/TqLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    struct ButtonDrawing : public ::testing::Test
    {
        ButtonDrawing()
        {
            button.setLookAndFeel (&lf);
            button.setSize (60, 30);
        }

        ~ButtonDrawing() override { button.setLookAndFeel (nullptr); }

        // The fill colour goes in as an argument, while the outline colour is looked up on the
        // button, so a test sets that one with setColour first. The image has the button's size,
        // so pixel and button coordinates agree.
        juce::Image drawBackground (juce::Colour colour, bool highlighted = false, bool down = false)
        {
            return renderImage (60, 30, [&] (juce::Graphics& g)
            {
                lf.drawButtonBackground (g, button, colour, highlighted, down);
            });
        }

        // Declared before the button, hence destroyed after it.
        TqLookAndFeel lf;
        RightClickMenuTextButton button;
    };
}

TEST_F (ButtonDrawing, OnlySideConnectionsFlattenCorners)
{
    // Without an outline, a visible corner pixel can only come from the fill.
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);

    struct Case { int flags; bool leftRound, rightRound; };
    // Left and right connections each square off the two corners on their side; top and bottom
    // connections change nothing.
    const Case cases[] {
        { 0, true, true },
        { juce::Button::ConnectedOnLeft, false, true },
        { juce::Button::ConnectedOnRight, true, false },
        { juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight, false, false },
        { juce::Button::ConnectedOnTop, true, true },
        { juce::Button::ConnectedOnBottom | juce::Button::ConnectedOnTop, true, true },
    };

    for (const auto& c : cases)
    {
        // This replaces the previous flags rather than adding to them, so one button can serve
        // every case.
        button.setConnectedEdges (c.flags);
        const auto image = drawBackground (juce::Colours::white);

        // Corner size 8: the pixel one in from each corner lies outside a rounded corner.
        EXPECT_EQ (isTransparentAt (image, 1, 1), c.leftRound) << c.flags;
        // 28 and 58 mirror the 1 at the far edges of the 60 by 30 image. The centre of pixel (1,
        // 1) is 6.5 away from the arc's centre (8, 8) on both axes, about 9.2 in all and so beyond
        // the radius of 8.
        EXPECT_EQ (isTransparentAt (image, 1, 28), c.leftRound) << c.flags;
        EXPECT_EQ (isTransparentAt (image, 58, 1), c.rightRound) << c.flags;
        EXPECT_EQ (isTransparentAt (image, 58, 28), c.rightRound) << c.flags;
        EXPECT_EQ (image.getPixelAt (30, 15), juce::Colours::white) << c.flags;
    }
}

TEST_F (ButtonDrawing, UnconnectedOutlineIsHalfAPixel)
{
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::black);
    // With a transparent fill, the alpha in row 0 comes from the outline alone; x = 30 keeps clear
    // of the corners.
    const auto unconnected = drawBackground (juce::Colours::transparentBlack);
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);
    const auto connected = drawBackground (juce::Colours::transparentBlack);

    // The outline is centred on y = 0.5: a 0.5 line covers half of row 0, a 1.0 line all of it.
    EXPECT_NEAR (unconnected.getPixelAt (30, 0).getAlpha(), 128, 4);
    EXPECT_EQ (connected.getPixelAt (30, 0).getAlpha(), 255);
}

TEST_F (ButtonDrawing, InvisibleOverlayButtonShowsAVeilOnlyWhenTouched)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    const auto colour = button.findColour (juce::TextButton::buttonColourId);

    EXPECT_EQ (countVisible (drawBackground (colour)), 0);

    // This goes through the button's own painting instead of a direct call, so it also covers
    // whatever the button draws besides its background.
    const auto atRest = renderImage (60, 30, [&] (juce::Graphics& g) { button.paintEntireComponent (g, false); });
    EXPECT_EQ (countVisible (atRest), 0);

    const auto highlighted = drawBackground (colour, true, false);
    const auto down = drawBackground (colour, false, true);
    // The veil is white with little alpha: 13 of 255 is about 5 percent under the mouse, 51 is 20
    // percent when pressed.
    EXPECT_TRUE (isNearly (highlighted.getPixelAt (30, 15), juce::Colours::white.withAlpha ((juce::uint8) 13), 1));
    EXPECT_TRUE (isNearly (down.getPixelAt (30, 15), juce::Colours::white.withAlpha ((juce::uint8) 51), 1));
    // The veil keeps the rounded shape, so the corner stays clear even when pressed.
    EXPECT_TRUE (isTransparentAt (down, 1, 1));
}

TEST_F (ButtonDrawing, DisabledButtonIsHalfTransparent)
{
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    // Enablement is not an argument of the draw call, so the look and feel has to ask the button
    // for it. Opaque white then comes out at about half of 255.
    button.setEnabled (false);
    EXPECT_NEAR (drawBackground (juce::Colours::white).getPixelAt (30, 15).getAlpha(), 128, 1);
}

TEST_F (ButtonDrawing, TinyButtonsDrawWithoutError)
{
    // Insets and corner sizes can leave nothing of such small bounds. The pixels are not compared;
    // the drawing only has to finish.
    for (auto [w, h] : { std::pair { 1, 30 }, { 60, 1 }, { 0, 0 } })
    {
        button.setSize (w, h);
        renderImage (60, 30, [&] (juce::Graphics& g) { lf.drawButtonBackground (g, button, juce::Colours::white, true, true); });
    }
}

TEST_F (ButtonDrawing, FullTextWidthUsesTheWholeWidth)
{
    // A long word in a narrow button: with the default indents it is squeezed further.
    button.setSize (40, 30);
    button.setButtonText ("WWWWWWWW");
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);

    // Returns the first and last columns that hold visible text. If nothing were drawn the result
    // would be { 40, -1 }, which the later comparison with the wider text would expose.
    auto textExtent = [&]
    {
        const auto image = renderImage (40, 30, [&] (juce::Graphics& g) { lf.drawButtonText (g, button, false, false); });
        int first = 40, last = -1;

        for (int x = 0; x < 40; ++x)
            if (countVisible (image, { x, 0, 1, 30 }) > 0)
            {
                first = juce::jmin (first, x);
                last = x;
            }

        return std::pair { first, last };
    };

    const auto indented = textExtent();
    // The value is false on purpose: the property's presence alone switches the narrow indents on.
    button.getProperties().set ("fullTextWidth", false);
    const auto full = textExtent();

    // Indents of 9 (min (font height 16 * 0.6, 2 + 15 / 2)) against 2 on each side.
    EXPECT_GE (indented.first, 9);
    // 15 / 2 is 7 in whole numbers, so the indent is 9 and the text may fill columns 9 to 30; the
    // bound leaves one more for smoothing.
    EXPECT_LE (indented.second, 31);
    EXPECT_LT (full.first, indented.first);
    EXPECT_GT (full.second, indented.second);
}

TEST (TickBoxDrawing, TickedBoxIsFilledAndShaded)
{
    TqLookAndFeel lf;
    juce::ToggleButton toggle;
    toggle.setLookAndFeel (&lf);

    const auto unticked = renderImage (30, 30, [&] (juce::Graphics& g)
    {
        lf.drawTickBox (g, toggle, 5.0f, 5.0f, 20.0f, 20.0f, false, true, false, false);
    });
    // Without a tick the box is hollow: the centre is clear and only the border shows.
    EXPECT_TRUE (isTransparentAt (unticked, 15, 15));
    EXPECT_EQ (unticked.getPixelAt (15, 5).getRed(), 255);

    const auto ticked = renderImage (30, 30, [&] (juce::Graphics& g)
    {
        // Ticked, but also disabled, highlighted and pressed: the colours expected below show that
        // these three flags do not tint the fill.
        lf.drawTickBox (g, toggle, 5.0f, 5.0f, 20.0f, 20.0f, true, false, true, true);
    });

    // Lighter at the centre, the tick colour towards (x + w, 0).
    const auto centre = ticked.getPixelAt (15, 15);
    EXPECT_TRUE (isNearly (centre, accentBlue.brighter (0.9f), 4));
    EXPECT_GT (centre.getBrightness(), ticked.getPixelAt (23, 7).getBrightness());
    // This pixel is close to the corner but still short of the gradient's end, hence the wide
    // tolerance.
    EXPECT_TRUE (isNearly (ticked.getPixelAt (24, 6), accentBlue, 24));
    toggle.setLookAndFeel (nullptr);
}

TEST (TextEditorDrawing, OutlineOnlyWhenEnabledAndOutsideAlerts)
{
    TqLookAndFeel lf;
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.setSize (100, 20);

    // Reads the editor's state at the time of each call, so it can be used again after a change.
    auto outline = [&]
    {
        return renderImage (100, 20, [&] (juce::Graphics& g) { lf.drawTextEditorOutline (g, 100, 20, editor); });
    };

    const auto enabled = outline();
    EXPECT_GT (enabled.getPixelAt (50, 0).getAlpha(), 0);
    // Smoothing can leave row 0 partly transparent, so alpha is raised to 255 to compare the
    // colour alone.
    EXPECT_TRUE (isNearly (enabled.getPixelAt (50, 0).withAlpha ((juce::uint8) 255), midGrey));
    EXPECT_TRUE (isTransparentAt (enabled, 50, 10));

    // A rounded outline with corner size min(w/2, h/2, 8): the very corner stays clear.
    EXPECT_TRUE (isTransparentAt (enabled, 0, 0));

    editor.setEnabled (false);
    EXPECT_EQ (countVisible (outline()), 0);

    editor.setLookAndFeel (nullptr);
}

TEST (TextEditorDrawing, FocusedOutlineIsLighterUnlessReadOnly)
{
    // Keyboard focus needs a window on the desktop.
    if (! canOpenDesktopWindows())
        GTEST_SKIP() << "no X display";

    TqLookAndFeel lf;
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.setBounds (0, 0, 100, 20);
    editor.addToDesktop (0);
    editor.setVisible (true);

    // Under a window manager the window can take the focus only once the manager has mapped it.
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    // Focus arrives through window messages, so each round asks for it and then dispatches for 10
    // ms. The loop gives up after two seconds, and the assertion below reports that.
    while (! editor.hasKeyboardFocus (true) && juce::Time::getMillisecondCounter() < end)
    {
        editor.grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    ASSERT_TRUE (editor.hasKeyboardFocus (true));

    auto outlineColour = [&]
    {
        const auto image = renderImage (100, 20, [&] (juce::Graphics& g) { lf.drawTextEditorOutline (g, 100, 20, editor); });
        return image.getPixelAt (50, 0).withAlpha ((juce::uint8) 255);
    };

    EXPECT_TRUE (isNearly (outlineColour(), juce::Colour (0xff9e9e9e)));

    // Focus is not given up here, yet a read-only editor must change from the lighter 9e grey to
    // the darker 78 one.
    editor.setReadOnly (true);
    EXPECT_TRUE (isNearly (outlineColour(), juce::Colour (0xff787878)));

    editor.removeFromDesktop();
    editor.setLookAndFeel (nullptr);
}

TEST (TextEditorDrawing, NoOutlineInsideAnAlertWindow)
{
    // An alert window always opens a desktop window.
    if (! canOpenDesktopWindows())
        GTEST_SKIP() << "no X display";

    TqLookAndFeel lf;
    juce::AlertWindow alert ("Alert", "Message", juce::MessageBoxIconType::NoIcon);
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.setSize (100, 20);
    alert.addAndMakeVisible (editor);

    // The editor is enabled, which would normally give it an outline. Only its place inside the
    // alert window suppresses it, and the look and feel must find that out from the editor's
    // parents.
    const auto image = renderImage (100, 20, [&] (juce::Graphics& g) { lf.drawTextEditorOutline (g, 100, 20, editor); });
    EXPECT_EQ (countVisible (image), 0);

    alert.removeChildComponent (&editor);
    editor.setLookAndFeel (nullptr);
}

TEST (CornerResizerDrawing, VisibleOnlyUnderTheMouse)
{
    TqLookAndFeel lf;

    auto draw = [&] (bool over, bool dragging)
    {
        return renderImage (20, 20, [&] (juce::Graphics& g) { lf.drawCornerResizer (g, 20, 20, over, dragging); });
    };

    EXPECT_EQ (countVisible (draw (false, false)), 0);
    // Dragging alone is not enough: once the mouse is no longer over the grip, nothing is drawn.
    EXPECT_EQ (countVisible (draw (false, true)), 0);

    const auto grip = draw (true, false);
    // Counts the fairly opaque pixels close to the given colour. Faint edge pixels are left out,
    // and alpha is raised to 255 so that only the colour is compared.
    auto countOf = [&] (juce::Colour colour)
    {
        return countPixels (grip, [colour] (juce::Colour c) { return c.getAlpha() > 100 && isNearly (c.withAlpha ((juce::uint8) 255), colour, 6); });
    };

    EXPECT_GT (countOf (juce::Colours::lightgrey), 10);
    EXPECT_GT (countOf (juce::Colours::darkgrey), 10);
    // The grip keeps to the lower right, so the opposite corner must stay empty.
    EXPECT_EQ (countVisible (grip, { 0, 0, 8, 8 }), 0);
}

TEST (TabDrawing, TabsShareTheBarsWidth)
{
    TqLookAndFeel lf;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (&lf);
    bar.setSize (301, 30);

    for (auto name : { "One", "Two", "A much longer third name" })
        bar.addTab (name, juce::Colours::grey, -1);

    // The width is divided in whole numbers, 301 / 3 = 100, and the long third name gets no more
    // than the short ones.
    for (int i = 0; i < bar.getNumTabs(); ++i)
        EXPECT_EQ (lf.getTabButtonBestWidth (*bar.getTabButton (i), 30), 100);

    bar.setSize (400, 30);
    EXPECT_EQ (lf.getTabButtonBestWidth (*bar.getTabButton (2), 30), 133);

    // A tab button outside any bar, or inside a bar without tabs.
    juce::TabBarButton loose ("Loose", bar);
    // The button was constructed with the three-tab bar but is not a child of it. The fallback of
    // 50, instead of 133, shows that the parent counts and not the bar given at construction.
    EXPECT_EQ (lf.getTabButtonBestWidth (loose, 30), 50);

    juce::TabbedButtonBar emptyBar (juce::TabbedButtonBar::TabsAtTop);
    emptyBar.setSize (300, 30);
    // Being a child does not make it a tab: the bar still has none, so dividing by their number
    // must be avoided.
    emptyBar.addChildComponent (loose);
    EXPECT_EQ (lf.getTabButtonBestWidth (loose, 30), 50);
    // The empty bar is destroyed before the button, so the two are separated first.
    emptyBar.removeChildComponent (&loose);

    bar.setLookAndFeel (nullptr);
}

TEST (TabDrawing, RoundTabsWithOnlyTheFrontOutlined)
{
    TqLookAndFeel lf;
    juce::TabbedButtonBar bar (juce::TabbedButtonBar::TabsAtTop);
    bar.setLookAndFeel (&lf);
    bar.setSize (200, 40);
    bar.addTab ("A", juce::Colours::white, -1);
    bar.addTab ("B", juce::Colours::white, -1);
    bar.setCurrentTabIndex (0);

    auto* front = bar.getTabButton (0);
    auto* back = bar.getTabButton (1);
    ASSERT_NE (front, nullptr);
    ASSERT_NE (back, nullptr);

    juce::Path shape;
    lf.createTabButtonShape (*front, shape, false, false);
    const auto area = front->getActiveArea();
    // The shape is a circle slightly smaller than the shorter side: an area of 100 by 40 would
    // give r = 19.6 and a diameter of 39.2.
    const auto r = 0.49f * (float) juce::jmin (area.getWidth(), area.getHeight());
    EXPECT_NEAR (shape.getBounds().getWidth(), 2.0f * r, 0.1f);
    // The path starts from the active area's own corner, hence half the width here, while the
    // pixel checks below use the button's coordinates.
    EXPECT_NEAR (shape.getBounds().getCentreX(), (float) area.getWidth() * 0.5f, 0.1f);
    EXPECT_NEAR (shape.getBounds().getCentreY(), (float) area.getHeight() * 0.5f, 0.1f);

    auto drawTab = [&] (juce::TabBarButton& b)
    {
        return renderImage (b.getWidth(), b.getHeight(), [&] (juce::Graphics& g) { lf.drawTabButton (b, g, false, false); });
    };

    const auto frontImage = drawTab (*front);
    const auto backImage = drawTab (*back);
    EXPECT_TRUE (front->isPaintingUnclipped());

    // Front tab: opaque white inside a blue ring; back tab: 0.9 alpha and no visible outline.
    const auto centre = juce::Point<int> (area.getCentreX(), area.getCentreY());
    EXPECT_EQ (frontImage.getPixelAt (centre.x, centre.y), juce::Colours::white);
    // 0.9 * 255 is 229.5, which rounds to 230.
    EXPECT_NEAR (backImage.getPixelAt (centre.x, centre.y).getAlpha(), 230, 1);
    // White and grey have equal red and blue, so a lead of more than 40 for blue picks out the
    // ring alone.
    EXPECT_GT (countPixels (frontImage, [] (juce::Colour c) { return c.getBlue() > c.getRed() + 40; }), 10);
    EXPECT_EQ (countPixels (backImage, [] (juce::Colour c) { return c.getBlue() > c.getRed() + 40; }), 0);
    EXPECT_TRUE (isTransparentAt (frontImage, area.getX(), area.getY()));

    bar.setLookAndFeel (nullptr);
}
