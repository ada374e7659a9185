/*
 * Checks the colours, fonts, shadow, embedded logo and footer geometry that the editor is drawn
 * with. Constants and table entries are compared as exact ARGB values, while the drawing methods
 * are rendered into an off-screen image whose pixels are then read or counted. Expected values are
 * written out as literals, so changing a shade or a margin has to be repeated here. Tests that
 * need a TqLookAndFeel build their own, and none relies on another having run first.
 */
#include "DrawingTestUtils.h"

#include "editor/OverlayLogo.h"
#include "editor/TqLookAndFeel.h"

#include <BinaryData.h>
#include <gtest/gtest.h>

TEST (Palette, GreysAndDerivedShades)
{
    EXPECT_EQ (darkGrey.getARGB(), 0xff424242u);
    EXPECT_EQ (midGrey.getARGB(), 0xff787878u);
    EXPECT_EQ (lightGrey.getARGB(), 0xffe4e4e4u);
    EXPECT_EQ (accentBlue.getARGB(), 0xff56c2edu);
    EXPECT_EQ (accentLightBlue.getARGB(), 0xff8ed6f3u);

    // brighter (a) moves each channel towards 255, leaving (255 - c) / (1 + a) of the gap. For
    // darkGrey 255 - 189 / 1.4 = 120 (0x78), and for midGrey 255 - 135 / 5 = 228 (0xe4), so the
    // three greys are steps of one another.
    EXPECT_EQ (darkGrey.brighter (0.4f), midGrey);
    EXPECT_EQ (midGrey.brighter (4.0f), lightGrey);

    struct Shade { juce::Colour colour; juce::uint32 expected; };
    // darker (a) divides each channel by 1 + a and drops the fraction: 66 / 1.3 = 50.8 gives 50,
    // which is 0x32. An expected value rounded to nearest would be one too high.
    const Shade shades[] {
        { darkGrey.darker (0.2f), 0xff373737 },
        { darkGrey.darker (0.3f), 0xff323232 },
        { darkGrey.darker (0.4f), 0xff2f2f2f },
        { darkGrey.brighter (0.4f), 0xff787878 },
        { midGrey.brighter (0.4f), 0xff9e9e9e },
        { darkGrey.withAlpha (0.0f), 0x00424242 },
        { accentBlue.darker (0.4f), 0xff3d8aa9 },
    };

    for (const auto& s : shades)
        EXPECT_EQ (s.colour.getARGB(), s.expected) << std::hex << s.expected;
}

TEST (Palette, OtherSourceFilesHoldTheSameGreys)
{
    // The colour table is filled in TqLookAndFeel.cpp and the logo is painted in OverlayLogo.cpp,
    // each with its own copy of the header's constants.
    TqLookAndFeel lf;
    EXPECT_EQ (lf.findColour (juce::TextButton::buttonColourId), darkGrey);
    EXPECT_EQ (lf.findColour (juce::ComboBox::outlineColourId), midGrey);
    EXPECT_EQ (lf.findColour (juce::Label::textColourId), lightGrey);

    OverlayLogo logo;
    // paint is called directly, so the logo needs a size but neither a parent nor a window.
    logo.setSize (32, 22);
    const auto image = renderImage (32, 22, [&] (juce::Graphics& g) { logo.paint (g); });
    EXPECT_EQ (image.getPixelAt (0, 10), midGrey);
}

TEST (TqLookAndFeel, ColourTableInOrder)
{
    struct Entry { int id; juce::uint32 argb; };
    // The entries 0x00424242 are darkGrey at zero alpha: they draw nothing, but their RGB part is
    // still compared.
    const Entry table[] {
        { juce::Slider::thumbColourId, 0xff56c2ed },
        { juce::Slider::trackColourId, 0xff56c2ed },
        { juce::Slider::backgroundColourId, 0xff787878 },
        { juce::Slider::rotarySliderFillColourId, 0xff8ed6f3 },
        { juce::Slider::rotarySliderOutlineColourId, 0xff787878 },
        { juce::Slider::textBoxBackgroundColourId, 0x00424242 },
        { juce::Slider::textBoxHighlightColourId, 0x00424242 },
        { juce::Slider::textBoxOutlineColourId, 0x00424242 },
        { juce::Slider::textBoxTextColourId, 0xffe4e4e4 },
        { juce::ComboBox::outlineColourId, 0xff787878 },
        { juce::ComboBox::backgroundColourId, 0x00000000 },
        { juce::ComboBox::buttonColourId, 0xff000000 },
        { juce::ComboBox::textColourId, 0xffe4e4e4 },
        { juce::TextButton::buttonOnColourId, 0xff373737 },
        { juce::TextButton::buttonColourId, 0xff424242 },
        { juce::TextButton::textColourOnId, 0xffe4e4e4 },
        { juce::TextButton::textColourOffId, 0xffe4e4e4 },
        { juce::TabbedComponent::outlineColourId, 0x00424242 },
        { juce::TabbedButtonBar::tabOutlineColourId, 0x00424242 },
        { juce::TabbedButtonBar::frontOutlineColourId, 0xff56c2ed },
        { juce::ResizableWindow::backgroundColourId, 0xff424242 },
        { juce::TextEditor::backgroundColourId, 0xff424242 },
        { juce::TextEditor::focusedOutlineColourId, 0xff9e9e9e },
        { juce::TextEditor::outlineColourId, 0xff787878 },
        { juce::TextEditor::highlightColourId, 0xff56c2ed },
        { juce::ToggleButton::tickColourId, 0xff56c2ed },
        { juce::PopupMenu::backgroundColourId, 0xff424242 },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xff787878 },
        { juce::PopupMenu::textColourId, 0xffe4e4e4 },
        { juce::ToggleButton::tickDisabledColourId, 0xff000000 },
        { juce::ToggleButton::textColourId, 0xffe4e4e4 },
        { juce::Label::textColourId, 0xffe4e4e4 },
        { juce::ListBox::backgroundColourId, 0xff2f2f2f },
    };
    // Stops the build if a row is added or lost without the count being changed too.
    static_assert (std::size (table) == 33);

    TqLookAndFeel lf;
    juce::LookAndFeel_V4 framework;

    for (const auto& e : table)
    {
        // findColour answers black for an id that was never set, which would pass for the entries
        // that expect 0xff000000, so presence is checked separately.
        EXPECT_TRUE (lf.isColourSpecified (e.id)) << std::hex << e.id;
        EXPECT_EQ (lf.findColour (e.id).getARGB(), e.argb) << std::hex << e.id;
    }

    // Ids outside the table keep the framework's colours.
    for (auto id : { (int) juce::PopupMenu::highlightedTextColourId, (int) juce::AlertWindow::backgroundColourId,
                     (int) juce::ScrollBar::thumbColourId, (int) juce::CaretComponent::caretColourId })
        EXPECT_EQ (lf.findColour (id), framework.findColour (id)) << std::hex << id;
}

TEST (TqLookAndFeel, CallOutBoxesAreWhiteAtEightyPercent)
{
    TqLookAndFeel lf;
    const auto widgetBackground = lf.getCurrentColourScheme().getUIColour (
        juce::LookAndFeel_V4::ColourScheme::widgetBackground);
    // The scheme holds white at 0x99 (153 of 255, 60%), yet the box drawn below comes out at 0xcc
    // (204 of 255, 80%). The drawn alpha is therefore not the scheme's, and both values need their
    // own check.
    EXPECT_EQ (widgetBackground.getARGB(), 0x99ffffffu);

    // Every other entry of the dark scheme is left alone.
    const auto dark = juce::LookAndFeel_V4::getDarkColourScheme();
    EXPECT_EQ (lf.getCurrentColourScheme().getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground),
               dark.getUIColour (juce::LookAndFeel_V4::ColourScheme::windowBackground));

    juce::Component parent, content;
    parent.setSize (300, 300);
    content.setSize (100, 100);
    // Given a parent, the box becomes its child instead of a desktop window. It is declared after
    // content and parent so that it is destroyed before them.
    juce::CallOutBox box (content, { 140, 140, 20, 20 }, &parent);

    juce::Path shape;
    shape.addRectangle (0.0f, 0.0f, (float) box.getWidth(), (float) box.getHeight());
    // A blank shadow cache, so only the fill shows.
    juce::Image cache (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
    const auto image = renderImage (box.getWidth(), box.getHeight(), [&] (juce::Graphics& g)
    {
        lf.drawCallOutBoxBackground (box, g, shape, cache);
    });
    // Premultiplied storage rounds the white channels by a step or two.
    EXPECT_TRUE (isNearly (image.getPixelAt (box.getWidth() / 2, box.getHeight() / 2), juce::Colour (0xccffffff), 3));
}

TEST (TqLookAndFeel, FontsShadowAndFooterHeight)
{
    TqLookAndFeel lf;

    // Fatal checks, because both typefaces are dereferenced below.
    ASSERT_NE (lf.regularTypeface, nullptr);
    ASSERT_NE (lf.boldTypeface, nullptr);
    EXPECT_EQ (lf.titleTypeface.get(), lf.regularTypeface.get());
    // The two faces share a family name and differ in style alone, so a font has to carry both
    // name and style to pick the right one.
    EXPECT_EQ (lf.regularTypeface->getName(), lf.boldTypeface->getName());
    EXPECT_NE (lf.regularTypeface->getStyle(), lf.boldTypeface->getStyle());
    EXPECT_TRUE (lf.boldTypeface->getStyle().containsIgnoreCase ("bold"));

    EXPECT_EQ (lf.titleFont.getTypefaceName(), lf.regularTypeface->getName());
    EXPECT_EQ (lf.titleFont.getTypefaceStyle(), lf.regularTypeface->getStyle());
    EXPECT_FLOAT_EQ (lf.titleFont.getHeight(), 36.0f);
    // Comparing pointers shows that the title font resolves to this very typeface and not to an
    // installed font of the same name.
    EXPECT_EQ (lf.titleFont.getTypefacePtr().get(), lf.regularTypeface.get());

    EXPECT_EQ (lf.labelFont.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
    EXPECT_FLOAT_EQ (lf.labelFont.getHeight(), 15.0f);
    EXPECT_TRUE (lf.labelFont.isBold());

    EXPECT_EQ (lf.footerHeight, 40);
    // Alpha 0x4c is 76 of 255, about 30%; the shadow test at the end reads the same 76 back from a
    // rendered pixel.
    EXPECT_EQ (lf.panelShadow.colour.getARGB(), 0x4c000000u);
    EXPECT_EQ (lf.panelShadow.radius, 15);
    EXPECT_EQ (lf.panelShadow.offset, juce::Point<int> (0, 5));
}

TEST (Resources, LogoIsASquarePng)
{
    const auto logo = juce::ImageCache::getFromMemory (BinaryData::OrbLogoSquare45deg_png,
                                                       BinaryData::OrbLogoSquare45deg_pngSize);
    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 512);
    EXPECT_EQ (logo.getHeight(), 512);
    EXPECT_TRUE (logo.hasAlphaChannel());
    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0);
    EXPECT_EQ (logo.getPixelAt (256, 256).getAlpha(), 255);
}

TEST (TqLookAndFeel, FooterLayout)
{
    const auto editor = TqLookAndFeel::getFooterLayout ({ 0, 0, 490, 375 });
    // The area is the bounds less 10 at each side and 5 at top and bottom: 490 - 20 = 470 and 375
    // - 10 = 365. The maker box takes the left half and reaches 2 further up and down, so its
    // height is 369.
    EXPECT_EQ (editor.area, juce::Rectangle<int> (10, 5, 470, 365));
    EXPECT_EQ (editor.makerBox, juce::Rectangle<int> (10, 3, 235, 369));
    EXPECT_EQ (editor.productBox, juce::Rectangle<int> (245, 5, 235, 365));

    // An odd area width: the maker word's half is rounded toward zero.
    const auto odd = TqLookAndFeel::getFooterLayout ({ 0, 0, 491, 100 });
    EXPECT_EQ (odd.area.getWidth(), 471);
    EXPECT_EQ (odd.makerBox.getWidth(), 235);
    // The product box takes what the maker box leaves, 471 - 235 = 236, so the two meet at x = 245
    // without a gap or an overlap.
    EXPECT_EQ (odd.productBox, juce::Rectangle<int> (245, 5, 236, 90));

    const auto tiny = TqLookAndFeel::getFooterLayout ({ 0, 0, 15, 8 });
    // 15 - 20 and 8 - 10 would be negative; the size stops at zero instead.
    EXPECT_EQ (tiny.area.getWidth(), 0);
    EXPECT_EQ (tiny.area.getHeight(), 0);
}

TEST (TqLookAndFeel, FooterTextsSitInTheBottomBand)
{
    TqLookAndFeel lf;
    const auto image = renderImage (490, 375, [&] (juce::Graphics& g)
    {
        lf.drawFooter (g, { 0, 0, 490, 375 }, "Orvisto");
    });

    const auto band = juce::Rectangle<int> (0, 375 - lf.footerHeight, 490, lf.footerHeight);
    // Equal counts mean that no visible pixel lies outside the band, which here covers y 335 to
    // 374.
    EXPECT_EQ (countVisible (image), countVisible (image, band));

    // Faint antialiased edge pixels are left out by the alpha limit. The rest are made opaque
    // before comparing, so that just their RGB has to match. The cast selects the 0 to 255
    // overload of withAlpha rather than the float one.
    auto isBlue = [] (juce::Colour c) { return c.getAlpha() > 200 && isNearly (c.withAlpha ((juce::uint8) 255), accentBlue, 8); };
    auto isGrey = [] (juce::Colour c) { return c.getAlpha() > 200 && isNearly (c.withAlpha ((juce::uint8) 255), midGrey, 8); };

    // Maker word in blue ending at the middle; product name and version in grey to its right.
    EXPECT_GT (countPixels (image, isBlue, { 10, 335, 235, 40 }), 50);
    // Colours must not cross x = 245, so these counts are exactly zero, while the others are loose
    // minimums that leave room for differences in glyph rendering.
    EXPECT_EQ (countPixels (image, isBlue, { 245, 0, 245, 375 }), 0);
    EXPECT_GT (countPixels (image, isGrey, { 245, 335, 120, 40 }), 50);
    EXPECT_EQ (countPixels (image, isGrey, { 0, 0, 245, 375 }), 0);
}

TEST (TqLookAndFeel, PanelShadowFallsBelowThePanel)
{
    TqLookAndFeel lf;

    for (auto corner : { 8.0f, 0.0f })
    {
        const auto image = renderImage (100, 100, [&] (juce::Graphics& g)
        {
            lf.drawPanelShadow (g, { 20, 20, 60, 40 }, corner);
        });

        // Offset by 5 down: more shadow under the bottom edge than over the top edge.
        EXPECT_GT (image.getPixelAt (50, 63).getAlpha(), image.getPixelAt (50, 17).getAlpha());
        // No panel is painted over the shadow, so the centre shows its plain black at full
        // strength, away from the blurred edges.
        EXPECT_EQ (image.getPixelAt (50, 40).getARGB() & 0x00ffffffu, 0u);
        EXPECT_NEAR (image.getPixelAt (50, 40).getAlpha(), 76, 3);
    }
}
