/*
 * Draws sliders with TqLookAndFeel into small images and checks single pixels, runs of one colour
 * and pixel counts. Each of the two fixtures holds a look-and-feel and a slider, and its draw
 * method calls the drawing function directly with a thumb position or proportion, so no test sets
 * the slider's value. The slider supplies the colours, the enabled state and the named properties
 * that select a design. Those must be set before drawing; they last for the rest of the test, and
 * the next test gets a fresh fixture.
 */
#include "DrawingTestUtils.h"

#include "editor/Slider_reverse.h"
#include "editor/TqLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // A 15-pixel-high horizontal track from x = 10 to x = 190 with its centre at x = 100:
    // t = 3.75, D = 10, gap g = 9. Rows 6 to 8 lie fully inside the track.
    constexpr int areaX = 10, areaWidth = 180, areaHeight = 15, row = 7;

    // Draws on a strip 200 wide, which leaves 10 pixels beyond each end of the track. The ring
    // reaches 6 pixels from its centre, so it fits even with the thumb at an end.
    struct LinearSliderDrawing : public ::testing::Test
    {
        LinearSliderDrawing()
        {
            // Colours the slider does not set itself are looked up in its look-and-feel, which is
            // where the expected blue and grey come from.
            slider.setLookAndFeel (&lf);
            slider.setRange (-180.0, 180.0);
            slider.setSliderStyle (juce::Slider::LinearHorizontal);
        }

        ~LinearSliderDrawing() override { slider.setLookAndFeel (nullptr); }

        // Positions are pixels in the image, not slider values: 10 is the minimum end, 100 the
        // centre and 190 the maximum end. The last two arguments are for styles with several
        // values.
        juce::Image draw (float sliderPos, juce::Slider::SliderStyle style = juce::Slider::LinearHorizontal,
                          float minPos = 0.0f, float maxPos = 0.0f)
        {
            return renderImage (200, areaHeight, [&] (juce::Graphics& g)
            {
                lf.drawLinearSlider (g, areaX, 0, areaWidth, areaHeight, sliderPos, minPos, maxPos, style, slider);
            });
        }

        // Length of the run of exact colour c on the track row that starts at x.
        static int runFrom (const juce::Image& image, int x, int step, juce::Colour c)
        {
            // Stops at the image's edge or at the first pixel that differs at all, alpha included,
            // so a half-covered edge pixel ends the run. The result is 0 if the first pixel does
            // not match. Starting at 90 with step -1, a track that begins at 10 gives 81.
            int length = 0;

            for (; x >= 0 && x < image.getWidth() && image.getPixelAt (x, row) == c; x += step)
                ++length;

            return length;
        }

        TqLookAndFeel lf;
        Slider_reverse slider;
    };
}

TEST_F (LinearSliderDrawing, FromCentreAtZeroShowsOnlyRingMarksAndBackground)
{
    slider.getProperties().set ("FromCentre", true);
    const auto image = draw (100.0f);

    // No value track: blue only in the ring, whose band spans 94 to 106 around the centre.
    EXPECT_EQ (countExact (image, accentBlue, { 0, 0, 94, areaHeight }), 0);
    // The three rectangles cover columns 0 to 93, 94 to 106 and 107 to 199, so no column is left
    // out or counted twice.
    EXPECT_EQ (countExact (image, accentBlue, { 107, 0, 93, areaHeight }), 0);
    EXPECT_GT (countExact (image, accentBlue, { 94, 0, 13, areaHeight }), 0);

    // Near background up to 9 pixels before the thumb, far background from 9 pixels after it.
    EXPECT_EQ (runFrom (image, 90, -1, midGrey), 81);
    // The far track starts at 100 + 9 and its last pixel is 189, which makes 81.
    EXPECT_EQ (runFrom (image, 109, 1, midGrey), 81);
    EXPECT_TRUE (isTransparentAt (image, 92, row));
    EXPECT_TRUE (isTransparentAt (image, 107, row));

    // The centre mark straddles x = 100 inside the ring, half a pixel on each side.
    for (int x : { 99, 100 })
    {
        // Half a pixel of cover gives an alpha of about 128. The next check makes the pixel
        // opaque, so that it compares the colour alone.
        EXPECT_NEAR (image.getPixelAt (x, row).getAlpha(), 128, 3);
        EXPECT_TRUE (isNearly (image.getPixelAt (x, row).withAlpha ((juce::uint8) 255), midGrey));
    }

    // Marks and tracks are t = 3.75 high around y = 7.5.
    EXPECT_TRUE (isTransparentAt (image, 50, 4));
    // The band runs from 7.5 - 1.875 = 5.625 to 9.375. Rows 6 to 8 are fully covered and have the
    // exact colour, 5 and 9 are partly covered and not checked, 4 and 10 stay empty.
    EXPECT_EQ (image.getPixelAt (50, 6), midGrey);
    EXPECT_EQ (image.getPixelAt (50, 8), midGrey);
    EXPECT_TRUE (isTransparentAt (image, 50, 10));
}

TEST_F (LinearSliderDrawing, FromCentreAtEitherEndRunsFromTheMiddleToTheGap)
{
    // The property's presence is what counts: even with 0 the centred design is expected below.
    slider.getProperties().set ("fromCentre", 0); // the other spelling, any value

    const auto atMax = draw (190.0f);
    // The value track ends the gap before the thumb, at 190 - 9 = 181, so pixels 100 to 180 are
    // blue. On the other side the background keeps its full length, 99 down to 10.
    EXPECT_EQ (runFrom (atMax, 100, 1, accentBlue), 81);
    EXPECT_EQ (runFrom (atMax, 99, -1, midGrey), 90);
    // Columns 182 and 183 lie between the track's end at 181 and the ring, which starts at 190 - 6
    // = 184.
    EXPECT_TRUE (isTransparentAt (atMax, 182, row));
    EXPECT_TRUE (isTransparentAt (atMax, 183, row));

    const auto atMin = draw (10.0f);
    EXPECT_EQ (runFrom (atMin, 99, -1, accentBlue), 81);
    EXPECT_EQ (runFrom (atMin, 100, 1, midGrey), 90);
    EXPECT_TRUE (isTransparentAt (atMin, 17, row));
}

TEST_F (LinearSliderDrawing, ThumbWithinTheGapOfTheCentreDrawsNoTrack)
{
    slider.getProperties().set ("FromCentre", true);

    // All three are at most 9 from the centre. At 109 the track would run from 100 to 109 - 9 =
    // 100, a length of exactly zero; nearer positions would make it negative.
    for (float pos : { 95.0f, 105.0f, 109.0f })
    {
        const auto image = draw (pos);
        // The ring's first and last columns, 89 and 101 for a thumb at 95. Blue is then ruled out
        // in 0 to 88 and in 102 to 199.
        const auto ringLeft = (int) pos - 6, ringRight = (int) pos + 6;
        EXPECT_EQ (countExact (image, accentBlue, { 0, 0, ringLeft, areaHeight }), 0) << pos;
        EXPECT_EQ (countExact (image, accentBlue, { ringRight + 1, 0, 200 - ringRight - 1, areaHeight }), 0) << pos;
    }
}

TEST_F (LinearSliderDrawing, WithoutFromCentreTrackStartsAtTheMinimum)
{
    const auto atMin = draw (10.0f);
    // The ring around 10 ends at column 16, so any blue from 17 on would be a value track.
    EXPECT_EQ (countExact (atMin, accentBlue, { 17, 0, 183, areaHeight }), 0);
    EXPECT_EQ (runFrom (atMin, 19, 1, midGrey), 171);
    EXPECT_TRUE (isTransparentAt (atMin, 17, row));

    // No centre mark: the middle of the track is plain background.
    const auto atMid = draw (150.0f);
    // Blue fills 10 to 140, up to 150 - 9 = 141, and grey resumes at 159 and runs to 189.
    EXPECT_EQ (runFrom (atMid, 10, 1, accentBlue), 131);
    EXPECT_EQ (runFrom (atMid, 159, 1, midGrey), 31);

    // A thumb within g of the far end leaves no far background.
    const auto nearEnd = draw (185.0f);
    // The far background would start at 185 + 9 = 194, past the track's end at 190. Counting from
    // 192 leaves out the ring, which ends at 191.
    EXPECT_EQ (countExact (nearEnd, midGrey, { 192, 0, 8, areaHeight }), 0);
}

TEST_F (LinearSliderDrawing, DisabledSliderDimsTrackAndThumbOnly)
{
    slider.getProperties().set ("FromCentre", true);

    juce::Component parent;
    parent.addChildComponent (slider);
    // The slider's own flag stays on; it counts as disabled because its parent is. The parent does
    // not own it, the fixture does.
    parent.setEnabled (false);

    const juce::Colour dimmed (0xff3d8aa9);
    const auto image = draw (190.0f);

    EXPECT_EQ (runFrom (image, 100, 1, dimmed), 81);
    EXPECT_EQ (countExact (image, accentBlue), 0);
    EXPECT_EQ (runFrom (image, 99, -1, midGrey), 90);
    // Column 185 is on the ring, 5 left of the thumb's centre, so this shows the thumb dimmed like
    // the track.
    EXPECT_TRUE (isNearly (image.getPixelAt (185, row), dimmed, 3));
    parent.removeChildComponent (&slider);
}

TEST_F (LinearSliderDrawing, ColoursSetOnTheSliderWin)
{
    slider.setColour (juce::Slider::trackColourId, juce::Colours::red);
    slider.setColour (juce::Slider::backgroundColourId, juce::Colours::green);
    const auto image = draw (150.0f);
    // Column 50 is on the value side of the thumb at 150 and column 180 is beyond it, so each
    // colour is checked on its own part of the track.
    EXPECT_EQ (image.getPixelAt (50, row), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (180, row), juce::Colours::green);
}

TEST_F (LinearSliderDrawing, VerticalFromCentreRunsUpAndDown)
{
    slider.getProperties().set ("FromCentre", true);

    // Vertical: 15 wide, 180 high from y = 10 (maximum) to y = 190 (minimum); column 7.
    auto drawVertical = [&] (float pos)
    {
        return renderImage (areaHeight, 200, [&] (juce::Graphics& g)
        {
            lf.drawLinearSlider (g, 0, 10, areaHeight, 180, pos, pos, pos, juce::Slider::LinearVertical, slider);
        });
    };

    // The vertical counterpart of runFrom. The constant row serves as the column here, since the
    // track is again 15 pixels across.
    auto columnRun = [] (const juce::Image& image, int y, int step, juce::Colour c)
    {
        int length = 0;

        for (; y >= 0 && y < image.getHeight() && image.getPixelAt (row, y) == c; y += step)
            ++length;

        return length;
    };

    const auto top = drawVertical (10.0f);
    // With y growing downwards the maximum is at the top: blue runs from 99 up to 10 + 9 = 19,
    // which is 81 pixels.
    EXPECT_EQ (columnRun (top, 99, -1, accentBlue), 81);
    EXPECT_EQ (columnRun (top, 100, 1, midGrey), 90);

    const auto bottom = drawVertical (190.0f);
    EXPECT_EQ (columnRun (bottom, 100, 1, accentBlue), 81);
}

TEST_F (LinearSliderDrawing, OwnDesignDrawsOneThumbForMultiValueStyles)
{
    slider.getProperties().set ("FromCentre", true);

    for (auto style : { juce::Slider::TwoValueHorizontal, juce::Slider::ThreeValueHorizontal })
    {
        const auto image = draw (100.0f, style, 30.0f, 170.0f);
        EXPECT_GT (countExact (image, accentBlue, { 94, 0, 13, areaHeight }), 0);
        EXPECT_EQ (countExact (image, accentBlue, { 0, 0, 93, areaHeight }), 0);
        EXPECT_EQ (countExact (image, accentBlue, { 108, 0, 92, areaHeight }), 0);

        // Nothing outside the track's band: no pointers at the minimum and maximum positions.
        EXPECT_EQ (countVisible (image, { 0, 0, 200, 5 }), countVisible (image, { 90, 0, 20, 5 }));
        // The second rectangle lies inside the first, so equal counts mean that nothing is visible
        // outside columns 90 to 109, around the thumb.
        EXPECT_EQ (countVisible (image, { 0, 10, 200, 5 }), countVisible (image, { 90, 10, 20, 5 }));
    }
}

TEST_F (LinearSliderDrawing, BarStylesFillARectangle)
{
    const auto image = draw (100.0f, juce::Slider::LinearBar);
    // The fill runs from the area's left edge at 10 to the position at 100. Rows 0 and 14 are left
    // out, because the bar's long edges cover their pixels only in part, as the alpha check on row
    // 0 shows.
    EXPECT_EQ (countExact (image, accentBlue, { 10, 1, 90, 13 }), 90 * 13);
    EXPECT_EQ (countVisible (image, { 100, 0, 100, areaHeight }), 0);
    EXPECT_LT (image.getPixelAt (50, 0).getAlpha(), 255);

    const auto vertical = renderImage (20, 100, [&] (juce::Graphics& g)
    {
        lf.drawLinearSlider (g, 0, 0, 20, 100, 60.0f, 0.0f, 0.0f, juce::Slider::LinearBarVertical, slider);
    });
    // A vertical bar fills from the position down to the bottom, 100 - 60 = 40 rows. Here it is
    // the outer columns, 0 and 19, that are left out.
    EXPECT_EQ (countExact (vertical, accentBlue, { 1, 60, 18, 40 }), 18 * 40);
    EXPECT_EQ (countVisible (vertical, { 0, 0, 20, 60 }), 0);
}

TEST_F (LinearSliderDrawing, StandardLinearFillsTheThumbWithAShadow)
{
    slider.getProperties().set ("StandardLinear", true);
    const auto image = draw (100.0f);

    // Filled thumb of diameter 10 over the value track, and a shadow to its lower right.
    EXPECT_EQ (image.getPixelAt (100, row), accentBlue);
    EXPECT_EQ (image.getPixelAt (60, row), accentBlue);
    EXPECT_EQ (image.getPixelAt (150, row), midGrey);
    // This pixel is about 8 from the thumb's centre, outside its radius of 5, and below the track,
    // so only the shadow can colour it.
    EXPECT_GT (image.getPixelAt (106, 12).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (106, 12).getRed(), 0);

    // Rounded ends reach past the track's end points.
    EXPECT_GT (image.getPixelAt (8, row).getAlpha(), 0);
    // Round caps of radius t / 2 = 1.875 stretch the track from 8.125 to 191.875, which touches
    // pixels 8 and 191.
    EXPECT_GT (image.getPixelAt (191, row).getAlpha(), 0);
}

TEST_F (LinearSliderDrawing, StandardLinearMultiValueStylesDrawPointers)
{
    slider.getProperties().set ("StandardLinear", true);
    const auto twoValue = renderImage (200, 30, [&] (juce::Graphics& g)
    {
        lf.drawLinearSlider (g, areaX, 0, areaWidth, 30, 100.0f, 40.0f, 160.0f, juce::Slider::TwoValueHorizontal, slider);
    });

    // One pointer above the track at the minimum, one below it at the maximum.
    EXPECT_GT (countExact (twoValue, accentBlue, { 30, 0, 20, 10 }), 0);
    // Each rectangle reaches 10 pixels to either side of its pointer's position, 40 or 160. The
    // last check makes sure the maximum has no pointer above the track as well.
    EXPECT_GT (countExact (twoValue, accentBlue, { 150, 20, 20, 10 }), 0);
    EXPECT_EQ (countExact (twoValue, accentBlue, { 150, 0, 20, 10 }), 0);
}

namespace
{
    struct RotarySliderDrawing : public ::testing::Test
    {
        RotarySliderDrawing()
        {
            slider.setLookAndFeel (&lf);
            slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            // Red for the value arc and lime for the thumb let the tests count each by colour
            // alone.
            slider.setColour (juce::Slider::trackColourId, juce::Colours::red);
            slider.setColour (juce::Slider::thumbColourId, juce::Colours::lime);
        }

        ~RotarySliderDrawing() override { slider.setLookAndFeel (nullptr); }

        juce::Image draw (int size, float proportion)
        {
            const auto params = slider.getRotaryParameters();
            // The image is at least 1 x 1 so that there is something to draw on, while the drawing
            // function still gets the real size, 0 included.
            return renderImage (juce::jmax (size, 1), juce::jmax (size, 1), [&] (juce::Graphics& g)
            {
                lf.drawRotarySlider (g, 0, 0, size, size, proportion, params.startAngleRadians, params.endAngleRadians, slider);
            });
        }

        static int countRed (const juce::Image& image)
        {
            // The limits accept partly covered edge pixels of the arc but reject the lime thumb,
            // greys and the red of a disabled slider, which is 182.
            return countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 128 && c.getRed() > 200 && c.getGreen() < 60; });
        }

        TqLookAndFeel lf;
        juce::Slider slider;
    };
}

TEST_F (RotarySliderDrawing, OwnDesignAtMinimumHasNoValueArc)
{
    EXPECT_EQ (countRed (draw (100, 0.0f)), 0);
    EXPECT_GT (countRed (draw (100, 1.0f)), 100);
}

TEST_F (RotarySliderDrawing, CentredAtTheTopHasNoValueArc)
{
    slider.getProperties().set ("FromCentre", true);
    EXPECT_EQ (countRed (draw (100, 0.5f)), 0);

    // Either side of the top the arc grows from it towards the thumb.
    const auto leftSide = draw (100, 0.1f), rightSide = draw (100, 0.9f);
    EXPECT_GT (countRed (leftSide), 50);
    EXPECT_GT (countRed (rightSide), 50);
    // Drawing the picture 50 to the left leaves only its right half on this canvas, so an arc for
    // 0.1 must stay left of the top. The next line checks the left half for 0.9.
    EXPECT_EQ (countRed (renderImage (50, 100, [&] (juce::Graphics& g) { g.drawImageAt (leftSide, -50, 0); })), 0);
    EXPECT_EQ (countRed (renderImage (50, 100, [&] (juce::Graphics& g) { g.drawImageAt (rightSide, 0, 0); })), 0);
}

TEST_F (RotarySliderDrawing, ForWidthGrowsToBothSides)
{
    slider.getProperties().set ("forWidth", true);
    EXPECT_EQ (countRed (draw (100, 0.0f)), 0);

    const auto image = draw (100, 0.5f);
    const auto leftHalf = countRed (renderImage (50, 100, [&] (juce::Graphics& g) { g.drawImageAt (image, 0, 0); }));
    const auto rightHalf = countRed (renderImage (50, 100, [&] (juce::Graphics& g) { g.drawImageAt (image, -50, 0); }));
    EXPECT_GT (leftHalf, 20);
    // The halves should mirror each other; the margin of 8 allows for edge pixels that round
    // differently.
    EXPECT_NEAR (leftHalf, rightHalf, 8);
}

TEST_F (RotarySliderDrawing, BelowTwentyPixelsDrawsWithoutError)
{
    // Colours set on a component live among its properties, so only the flag is removed again.
    for (auto variant : { "", "FromCentre", "forWidth", "StandardRotary" })
    {
        if (*variant != 0)
            slider.getProperties().set (variant, true);

        // The results are not looked at: drawing only has to finish at these sizes, at both ends
        // of the range and in the middle.
        for (int size : { 0, 5, 19 })
            for (float proportion : { 0.0f, 0.5f, 1.0f })
                draw (size, proportion);

        if (*variant != 0)
            slider.getProperties().remove (variant);
    }

    // Own design: radius 0, but the ring of diameter D still shows at the centre.
    const auto image = draw (19, 0.3f);
    // The thumb is lime, so strongly green pixels prove that the ring was drawn.
    EXPECT_GT (countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 128 && c.getGreen() > 200 && c.getRed() < 60; }), 0);
}

TEST_F (RotarySliderDrawing, DisabledDimsValueArcAndThumb)
{
    slider.setEnabled (false);
    const auto image = draw (100, 1.0f);
    EXPECT_EQ (countRed (image), 0);
    // The arc is still drawn, but its red drops to 182. That is below countRed's limit of 200,
    // hence the zero above and a separate count here.
    EXPECT_GT (countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 200 && c.getRed() == 182 && c.getGreen() == 0; }), 50);
}

TEST_F (RotarySliderDrawing, StandardRotaryFillsFromTheStartOrCentre)
{
    slider.getProperties().set ("StandardRotary", true);
    // countRed looks for red, so this design's fill colour is made red too.
    slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colours::red);

    EXPECT_GT (countRed (draw (100, 1.0f)), 100);

    slider.getProperties().set ("FromCentre", true);
    EXPECT_LT (countRed (draw (100, 0.5f)), 5);

    // Disabled: no value arc at all, and colours not dimmed.
    slider.getProperties().remove ("FromCentre");
    slider.setEnabled (false);
    const auto disabled = draw (100, 1.0f);
    // The same proportion gave more than 100 red pixels while enabled, so the zero comes from the
    // disabled state. The exact grey below shows that the background arc keeps its full colour.
    EXPECT_EQ (countRed (disabled), 0);
    EXPECT_GT (countExact (disabled, midGrey), 50);
}
