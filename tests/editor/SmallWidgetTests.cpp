/*
 * Tests a mirrored slider, a text button with a separate right-click callback and a small painted
 * logo. The slider tests call its conversions directly, without a mouse or a window. The button
 * tests feed modifier flags straight into the click dispatch and compare three counters, which
 * tell ordinary clicks from right clicks. The logo is checked first as computed rectangles, then
 * as pixels of an image it paints into. GoogleTest builds a new fixture for each test, so ranges,
 * suffixes and counts never carry over.
 */
#include "DrawingTestUtils.h"

#include "editor/OverlayLogo.h"
#include "editor/RightClickMenuTextButton.h"
#include "editor/Slider_reverse.h"
#include "editor/TqLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    struct AzimuthSlider : public ::testing::Test
    {
        AzimuthSlider()
        {
            slider.setRange (-180.0, 180.0);
            slider.setTextValueSuffix (juce::String::charToString ((juce::juce_wchar) 0x00b0));
        }

        Slider_reverse slider;
    };
}

TEST_F (AzimuthSlider, MirroredMapping)
{
    // The value falls as the proportion grows: value = 180 - 360 * p, so 0.25 gives 90.
    // Proportions outside 0 to 1 are clamped, which is why -0.5 also gives 180.
    const std::pair<double, double> proportionToValue[] {
        { 0.0, 180.0 }, { 1.0, -180.0 }, { 0.25, 90.0 }, { 0.5, 0.0 }, { -0.5, 180.0 }, { 1.5, -180.0 },
    };

    for (auto [proportion, value] : proportionToValue)
        EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (proportion), value) << proportion;

    // The inverse clamps as well: 90 gives (180 - 90) / 360 = 0.25, while 270 counts as 180 and
    // gives 0.
    const std::pair<double, double> valueToProportion[] {
        { 180.0, 0.0 }, { -180.0, 1.0 }, { 90.0, 0.25 }, { 0.0, 0.5 }, { 270.0, 0.0 }, { -200.0, 1.0 },
    };

    for (auto [value, proportion] : valueToProportion)
        EXPECT_DOUBLE_EQ (slider.valueToProportionOfLength (value), proportion) << value;

    for (double v = -180.0; v <= 180.0; v += 0.5)
        EXPECT_NEAR (slider.proportionOfLengthToValue (slider.valueToProportionOfLength (v)), v, 1e-9);
}

TEST_F (AzimuthSlider, SkewIsMirroredToo)
{
    // An ordinary JUCE slider with the same range is the reference. With the symmetric skew of 0.5
    // its position 0.25 stands for -45 instead of the linear -90, so the mirrored slider must give
    // -45 at 0.75.
    juce::Slider plain;
    juce::NormalisableRange<double> range (-180.0, 180.0, 0.0, 0.5, true);
    plain.setNormalisableRange (range);
    slider.setNormalisableRange (range);

    for (double p = 0.0; p <= 1.0; p += 0.125)
    {
        EXPECT_DOUBLE_EQ (slider.proportionOfLengthToValue (p), plain.proportionOfLengthToValue (1.0 - p));
        EXPECT_NEAR (slider.valueToProportionOfLength (plain.proportionOfLengthToValue (p)), 1.0 - p, 1e-12);
    }
}

TEST_F (AzimuthSlider, TextIsReadAndWrapped)
{
    const auto degree = juce::String::charToString ((juce::juce_wchar) 0x00b0);
    // Leading blanks and plus signs are skipped, and text without a number counts as 0. The
    // wrapped results follow fmod (v + 180, 360) - 180, whose remainder keeps the sign: 190 gives
    // 10 - 180 = -170, but -600 gives -60 - 180 = -240, still below the range.
    const std::pair<juce::String, double> cases[] {
        { "45", 45 }, { "45" + degree, 45 }, { "+45", 45 }, { "+ 45", 45 }, { "++45", 45 },
        { "   45", 45 }, { "  +45" + degree, 45 }, { " + 45", 45 }, { "\t++45", 45 },
        { "180", -180 }, { "190", -170 }, { "270", -90 }, { "360", 0 }, { "540", -180 },
        { "-90", -90 }, { "-180", -180 }, { "-190", -190 }, { "-600", -240 },
        { "12abc", 12 }, { "abc", 0 }, { "", 0 }, { degree, 0 },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ (slider.getValueFromText (text), expected) << text;
}

TEST_F (AzimuthSlider, TypedTextIgnoresTheValueFromTextFunction)
{
    // 99 matches neither expected result, so it would show up at once if the function were
    // consulted. It stays installed for the check without a suffix too.
    slider.valueFromTextFunction = [] (const juce::String&) { return 99.0; };
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("190" + slider.getTextValueSuffix()), -170.0);

    // Without a suffix every text matches the empty one.
    slider.setTextValueSuffix ({});
    EXPECT_DOUBLE_EQ (slider.getValueFromText ("30"), 30.0);
}

TEST_F (AzimuthSlider, OutOfRangeResultIsConstrainedBySlider)
{
    // Parsing alone returns -190; it is setValue that limits it to the range's lower end.
    slider.setValue (slider.getValueFromText ("-190"));
    EXPECT_DOUBLE_EQ (slider.getValue(), -180.0);
}

namespace
{
    // Exposes the click dispatch the framework calls for every click.
    struct ClickableButton : public RightClickMenuTextButton
    {
        using RightClickMenuTextButton::internalClickCallback;
    };

    // Listener calls and onClick are counted apart because a JUCE button notifies them separately;
    // an ordinary click must reach both, a right click neither.
    struct OverlayButton : public ::testing::Test, private juce::Button::Listener
    {
        OverlayButton()
        {
            button.addListener (this);
            button.onClick = [this] { ++onClicks; };
            button.rightClickCallback = [this] { ++rightClicks; };
        }

        ~OverlayButton() override { button.removeListener (this); }

        void buttonClicked (juce::Button*) override { ++listenerClicks; }

        ClickableButton button;
        int listenerClicks = 0, onClicks = 0, rightClicks = 0;
    };

    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);
    const juce::ModifierKeys middle (juce::ModifierKeys::middleButtonModifier);
}

TEST_F (OverlayButton, RightClickCallsOnlyTheCallback)
{
    button.internalClickCallback (right);
    EXPECT_EQ (rightClicks, 1);
    EXPECT_EQ (listenerClicks, 0);
    EXPECT_EQ (onClicks, 0);

    // An extra modifier must not change the choice of path: the callback runs a second time and
    // the listener count stays at 0.
    button.internalClickCallback (right.withFlags (juce::ModifierKeys::ctrlModifier));
    EXPECT_EQ (rightClicks, 2);
    EXPECT_EQ (listenerClicks, 0);
}

TEST_F (OverlayButton, LeftClickWinsOverRight)
{
    // Each of the three sets holds the left flag, so each must count as one ordinary click, even
    // the one that holds the right flag as well.
    for (const auto& mods : { left, left.withFlags (juce::ModifierKeys::rightButtonModifier),
                              left.withFlags (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier) })
        button.internalClickCallback (mods);

    EXPECT_EQ (listenerClicks, 3);
    EXPECT_EQ (onClicks, 3);
    EXPECT_EQ (rightClicks, 0);
}

TEST_F (OverlayButton, LeftClickTogglesAToggleButton)
{
    button.setClickingTogglesState (true);
    button.internalClickCallback (left);
    EXPECT_TRUE (button.getToggleState());
    // Had the right click taken the ordinary path, it would have flipped the state back to false.
    button.internalClickCallback (right);
    EXPECT_TRUE (button.getToggleState());
}

TEST_F (OverlayButton, ClicksWithoutLeftOrRightButtonDoNothing)
{
    button.internalClickCallback (middle);
    button.internalClickCallback (juce::ModifierKeys());
    button.internalClickCallback (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier));

    // triggerClick goes through a posted message and the modifiers of the moment: no button held.
    button.triggerClick();
    // The posted click is delivered only while messages are dispatched; without this the counters
    // would be read before it had a chance to arrive.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (listenerClicks, 0);
    EXPECT_EQ (onClicks, 0);
    EXPECT_EQ (rightClicks, 0);
}

TEST_F (OverlayButton, RightClickWithoutCallbackIsHarmless)
{
    button.rightClickCallback = nullptr;
    // With nothing to call, the right click must still not fall back to the ordinary click path.
    button.internalClickCallback (right);
    EXPECT_EQ (listenerClicks, 0);
}

TEST (OverlayLogo, GeometryOnTheEditorsLogoArea)
{
    // The frame takes the full width and half of it as height, centred vertically: (22 - 16) / 2 =
    // 3.
    EXPECT_EQ (OverlayLogo::getFrameArea (32.0f, 22.0f), juce::Rectangle<float> (0.0f, 3.0f, 32.0f, 16.0f));

    // The dot measures a tenth of the width, 3.2, and is centred across: (32 - 3.2) / 2 = 14.4.
    // Its centre is at y = 9, two above the component's middle.
    const auto dot = OverlayLogo::getDotArea (32.0f, 22.0f);
    EXPECT_FLOAT_EQ (dot.getX(), 14.4f);
    EXPECT_FLOAT_EQ (dot.getY(), 7.4f);
    EXPECT_FLOAT_EQ (dot.getWidth(), 3.2f);
    EXPECT_FLOAT_EQ (dot.getHeight(), 3.2f);

    // On a square component the dot is centred.
    const auto squareDot = OverlayLogo::getDotArea (40.0f, 40.0f);
    EXPECT_FLOAT_EQ (squareDot.getCentreX(), 20.0f);
    EXPECT_FLOAT_EQ (squareDot.getCentreY(), 20.0f);
}

TEST (OverlayLogo, PaintsFrameAndDotOnly)
{
    OverlayLogo logo;
    logo.setSize (32, 22);
    const auto image = renderImage (32, 22, [&] (juce::Graphics& g) { logo.paint (g); });

    // The 2.5-pixel line lies inside the frame: two full rows and columns, then a half one.
    for (auto [x, y] : { std::pair { 0, 10 }, { 1, 10 }, { 31, 10 }, { 30, 10 }, { 16, 3 }, { 16, 4 }, { 16, 18 }, { 16, 17 } })
        EXPECT_EQ (image.getPixelAt (x, y), midGrey) << x << "," << y;

    EXPECT_NEAR (image.getPixelAt (2, 10).getAlpha(), 128, 2);

    // The first two points lie above and below the frame, which spans y = 3 to 19; the other two
    // lie inside it, between line and dot.
    for (auto [x, y] : { std::pair { 16, 1 }, { 16, 20 }, { 5, 10 }, { 16, 13 } })
        EXPECT_TRUE (isTransparentAt (image, x, y)) << x << "," << y;

    // The dot covers (14.4, 7.4) to (17.6, 10.6).
    EXPECT_EQ (image.getPixelAt (15, 8).getRed(), midGrey.getRed());
    EXPECT_GT (image.getPixelAt (15, 8).getAlpha(), 200);
    EXPECT_GT (image.getPixelAt (16, 9).getAlpha(), 200);
    // These pixels begin 1.4 beyond the dot's right and lower edges, so not even a smoothed edge
    // reaches them.
    EXPECT_TRUE (isTransparentAt (image, 19, 9));
    EXPECT_TRUE (isTransparentAt (image, 16, 12));
}
