/*
 * Paints sliders, buttons, tick boxes, text editor outlines, tabs, panel shadows and a footer in
 * one dark style on top of JUCE's LookAndFeel_V4. The constructor sets up the colours, typefaces
 * and shadow that the drawing methods read later. The framework calls those methods with slider
 * positions it has already worked out, in pixels for linear sliders and as a proportion for rotary
 * ones. Named component properties pick variants: StandardLinear and StandardRotary lead to
 * painters close to the framework's, and FromCentre moves the origin of the value track. The
 * default slider designs break the track around a ring-shaped thumb.
 */
#include "editor/TqLookAndFeel.h"

#include <BinaryData.h>

#include <cmath>

namespace
{
    // Only the property's presence counts: one that is set to false still switches its variant on.
    bool hasProperty (const juce::Component& component, const juce::Identifier& name)
    {
        return component.getProperties().contains (name);
    }

    // Either spelling marks a slider whose value track grows from a middle point instead of from
    // its start.
    bool isFromCentre (const juce::Component& component)
    {
        return hasProperty (component, "FromCentre") || hasProperty (component, "fromCentre");
    }

    // LinearBar counts as horizontal; LinearBarVertical and every other style not listed here
    // count as vertical.
    bool isHorizontalStyle (juce::Slider::SliderStyle style)
    {
        return style == juce::Slider::LinearHorizontal
            || style == juce::Slider::LinearBar
            || style == juce::Slider::TwoValueHorizontal
            || style == juce::Slider::ThreeValueHorizontal;
    }

    juce::Colour dimmedWhenDisabled (const juce::Component& component, juce::Colour colour)
    {
        return component.isEnabled() ? colour : colour.darker (0.4f);
    }

    // Butt ends stop the line exactly at both points, so it cannot grow into the gap kept around
    // the thumb. Two equal points make a track of no length.
    void strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to,
                     float thickness, juce::PathStrokeType::JointStyle joints)
    {
        juce::Path path;
        path.startNewSubPath (from);
        path.lineTo (to);
        g.strokePath (path, { thickness, joints, juce::PathStrokeType::butt });
    }

    juce::Path arcPath (juce::Point<float> centre, float radius, float fromAngle, float toAngle)
    {
        juce::Path path;
        path.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, fromAngle, toAngle, true);
        return path;
    }

    // Slider angles run clockwise from the top while cos and sin start at the right, hence the
    // quarter turn taken off: angle 0 gives the point straight above the centre.
    juce::Point<float> pointOnCircle (juce::Point<float> centre, float radius, float angle)
    {
        return { centre.x + radius * std::cos (angle - juce::MathConstants<float>::halfPi),
                 centre.y + radius * std::sin (angle - juce::MathConstants<float>::halfPi) };
    }

    // Thinner than the framework's track (at most 4, not 6) with a thumb of at least 10 pixels.
    struct LinearGeometry
    {
        // sliderPos is a pixel position, not a proportion. A horizontal slider 20 high gets a
        // track of min (5, 4) = 4; twice that is 8, so the thumb takes its floor of 10.
        LinearGeometry (int x, int y, int width, int height, float sliderPos, juce::Slider::SliderStyle style)
            : horizontal (isHorizontalStyle (style)),
              trackWidth (juce::jmin ((float) (horizontal ? height : width) * 0.25f, 4.0f)),
              thumbDiameter (juce::jmax (2.0f * trackWidth, 10.0f))
        {
            if (horizontal)
            {
                start = { (float) x, (float) y + (float) height * 0.5f };
                end = { (float) (x + width), start.y };
                thumb = { sliderPos, start.y };
            }
            else
            {
                // A vertical slider starts at the bottom, so y falls as the position moves towards
                // the end. Callers that clamp towards start or end therefore swap min and max
                // between the two orientations.
                start = { (float) x + (float) width * 0.5f, (float) (y + height) };
                end = { start.x, (float) y };
                thumb = { start.x, sliderPos };
            }
        }

        // The order of these members matters: they are initialised as declared, and trackWidth
        // reads horizontal while thumbDiameter reads trackWidth.
        bool horizontal;
        float trackWidth, thumbDiameter;
        juce::Point<float> start, end, thumb;
    };
}

//==============================================================================
TqLookAndFeel::TqLookAndFeel()
{
    // Changing the scheme does not run the base class's colour setup again, so colours it has
    // already registered stay as they are; those that should differ are set by id below.
    getCurrentColourScheme().setUIColour (ColourScheme::widgetBackground, juce::Colours::white.withAlpha (0.6f));

    setColour (juce::Slider::thumbColourId, accentBlue);
    setColour (juce::Slider::trackColourId, accentBlue);
    setColour (juce::Slider::backgroundColourId, midGrey);
    setColour (juce::Slider::rotarySliderFillColourId, accentLightBlue);
    setColour (juce::Slider::rotarySliderOutlineColourId, midGrey);
    // Alpha 0 hides the background, highlight and outline of a slider's text box, leaving only the
    // text.
    setColour (juce::Slider::textBoxBackgroundColourId, darkGrey.withAlpha (0.0f));
    setColour (juce::Slider::textBoxHighlightColourId, darkGrey.withAlpha (0.0f));
    setColour (juce::Slider::textBoxOutlineColourId, darkGrey.withAlpha (0.0f));
    setColour (juce::Slider::textBoxTextColourId, lightGrey);
    setColour (juce::ComboBox::outlineColourId, midGrey);
    setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ComboBox::buttonColourId, juce::Colours::black);
    setColour (juce::ComboBox::textColourId, lightGrey);
    setColour (juce::TextButton::buttonOnColourId, darkGrey.darker (0.2f));
    setColour (juce::TextButton::buttonColourId, darkGrey);
    setColour (juce::TextButton::textColourOnId, lightGrey);
    setColour (juce::TextButton::textColourOffId, lightGrey);
    setColour (juce::TabbedComponent::outlineColourId, darkGrey.withAlpha (0.0f));
    setColour (juce::TabbedButtonBar::tabOutlineColourId, darkGrey.withAlpha (0.0f));
    setColour (juce::TabbedButtonBar::frontOutlineColourId, accentBlue);
    setColour (juce::ResizableWindow::backgroundColourId, darkGrey);
    setColour (juce::TextEditor::backgroundColourId, darkGrey);
    setColour (juce::TextEditor::focusedOutlineColourId, midGrey.brighter (0.4f));
    setColour (juce::TextEditor::outlineColourId, midGrey);
    setColour (juce::TextEditor::highlightColourId, accentBlue);
    setColour (juce::ToggleButton::tickColourId, accentBlue);
    setColour (juce::PopupMenu::backgroundColourId, darkGrey);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, darkGrey.brighter (0.4f));
    setColour (juce::PopupMenu::textColourId, lightGrey);
    setColour (juce::ToggleButton::tickDisabledColourId, juce::Colours::black);
    setColour (juce::ToggleButton::textColourId, lightGrey);
    setColour (juce::Label::textColourId, lightGrey);
    setColour (juce::ListBox::backgroundColourId, darkGrey.darker (0.4f));

    // These typefaces come from data built into the binary, so they need not be installed on the
    // system.
    regularTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::zektonrg_ttf, BinaryData::zektonrg_ttfSize);
    boldTypeface = juce::Typeface::createSystemTypefaceFor (BinaryData::zekton_bd_ttf, BinaryData::zekton_bd_ttfSize);
    titleTypeface = regularTypeface;

    // JUCE 7 has no FontOptions: a font built from the typeface takes its name and style.
    titleFont = juce::Font (titleTypeface).withHeight (36.0f);

    panelShadow = juce::DropShadow (juce::Colours::black.withAlpha (0.3f), 15, { 0, 5 });
}

TqLookAndFeel::~TqLookAndFeel() = default;

//==============================================================================
void TqLookAndFeel::drawPanelShadow (juce::Graphics& g, juce::Rectangle<int> area, float cornerSize)
{
    // Only the shadow is painted, and it also falls inside the area, so a panel has to be filled
    // after this call to cover it.
    juce::Path path;
    path.addRoundedRectangle (area.toFloat(), cornerSize);
    panelShadow.drawForPath (g, path);
}

TqLookAndFeel::FooterLayout TqLookAndFeel::getFooterLayout (juce::Rectangle<int> bounds)
{
    FooterLayout layout;
    // Bounds of 400 by 40 at the origin give an area of 380 by 30 at (10, 5). The maker box is
    // then 190 by 34 at (10, 3), and the product box 190 by 30 at (200, 5). An odd width leaves
    // its extra pixel to the product box.
    layout.area = bounds.reduced (10, 5);

    auto rest = layout.area;
    auto left = rest.removeFromLeft (rest.getWidth() / 2);
    layout.makerBox = { left.getX(), left.getY() - 2, left.getWidth(), left.getHeight() + 4 };
    layout.productBox = rest;
    return layout;
}

void TqLookAndFeel::drawFooter (juce::Graphics& g, juce::Rectangle<int> bounds, juce::String productName)
{
    const auto layout = getFooterLayout (bounds);

    g.setColour (midGrey);
    g.setFont (juce::Font ("Arial", 15.0f, juce::Font::plain));
    g.drawText (JucePlugin_VersionString, layout.area, juce::Justification::bottomRight, false);

    g.setColour (accentBlue);
    g.setFont (titleFont);
    // Right-aligned here and left-aligned for the product name, so the two texts meet at the
    // middle of the footer.
    g.drawText ("Veltrane", layout.makerBox, juce::Justification::bottomRight, false);

    g.setColour (midGrey);
    // Passing only a height keeps the current typeface, so this relies on titleFont having been
    // set just before.
    g.setFont (24.0f);
    g.drawText (productName, layout.productBox, juce::Justification::bottomLeft, false);
}

//==============================================================================
void TqLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float minSliderPos, float maxSliderPos,
                                      juce::Slider::SliderStyle style, juce::Slider& slider)
{
    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        g.setColour (slider.findColour (juce::Slider::trackColourId));
        // The fill runs from the bar's start to the value: a vertical bar at y 0, 100 high, with
        // sliderPos 30 is filled from 30 down to 100. The half pixel on each side narrows it
        // across its length only.
        g.fillRect (isHorizontalStyle (style)
                        ? juce::Rectangle<float> ((float) x, (float) y + 0.5f, sliderPos - (float) x, (float) height - 1.0f)
                        : juce::Rectangle<float> ((float) x + 0.5f, sliderPos, (float) width - 1.0f, (float) (y + height) - sliderPos));
        return;
    }

    if (hasProperty (slider, "StandardLinear"))
    {
        drawFrameworkStyleLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    // Own design: one thumb at sliderPos (two- and three-value styles included), drawn as a ring with
    // the track interrupted for gap pixels on either side of its centre.
    const LinearGeometry geo (x, y, width, height, sliderPos, style);
    const auto S = geo.start, E = geo.end, T = geo.thumb;
    const auto t = geo.trackWidth;
    const auto D = geo.thumbDiameter;
    const bool fromCentre = isFromCentre (slider);

    // M is where the value track begins: the position of value 0 for a from-centre slider,
    // otherwise the start. A range of -180 to 180 without skew puts it halfway. The slider's range
    // has to contain 0 for this lookup.
    const auto M = fromCentre ? S + (E - S) * (float) slider.valueToProportionOfLength (0.0) : S;
    const auto valueColour = dimmedWhenDisabled (slider, slider.findColour (juce::Slider::trackColourId));

    // A mark one pixel long and as thick as the track. It keeps the ends and the origin visible
    // where the thumb's gap leaves no track.
    auto fillMark = [&] (juce::Point<float> at)
    {
        g.fillRect (geo.horizontal ? juce::Rectangle<float> (at.x - 0.5f, S.y - t * 0.5f, 1.0f, t)
                                   : juce::Rectangle<float> (S.x - t * 0.5f, at.y - 0.5f, t, 1.0f));
    };

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    fillMark (S);
    fillMark (E);

    if (fromCentre)
        fillMark (M);

    // With a thumb of 10 this is 9 pixels: the ring reaches 6 from its centre, radius 5 plus half
    // its 2 pixel line, which leaves 3 pixels clear before the track resumes.
    const auto gap = D * 0.5f + 4.0f;
    const auto curved = juce::PathStrokeType::curved;

    // The clamp keeps the rest of the track from running backwards when the thumb is near the end:
    // with E.x at 200 and T.x at 195, 204 becomes 200 and nothing is left to draw.
    if (geo.horizontal)
        strokeLine (g, { juce::jmin (E.x, T.x + gap), T.y }, E, t, curved);
    else
        strokeLine (g, { T.x, juce::jmax (E.y, T.y - gap) }, E, t, curved);

    // From the centre, the value track covers only the stretch between the origin and the thumb,
    // so the start side needs background too. Otherwise the value track itself fills that side.
    if (fromCentre)
    {
        if (geo.horizontal)
            strokeLine (g, { juce::jmax (S.x, T.x - gap), T.y }, S, t, curved);
        else
            strokeLine (g, { T.x, juce::jmin (S.y, T.y + gap) }, S, t, curved);
    }

    g.setColour (dimmedWhenDisabled (slider, slider.findColour (juce::Slider::thumbColourId)));
    g.drawEllipse (juce::Rectangle<float> (D, D).withCentre (T), 2.0f);

    auto trackFrom = M;
    juce::Point<float> trackTo;

    if (! fromCentre)
    {
        trackTo = geo.horizontal ? juce::Point<float> (juce::jmax (S.x, T.x - gap), T.y)
                                 : juce::Point<float> (T.x, juce::jmin (S.y, T.y + gap));
    }
    else if (geo.horizontal)
    {
        // The track stops a gap short of the thumb and vanishes when the thumb is within a gap of
        // the origin. With M.x at 100 and a gap of 9, a thumb at 120 gives 100 to 111, one at 80
        // gives 100 to 89, and one at 105 or 95 gives no length.
        if (T.x >= M.x)
        {
            if (T.x > M.x + gap)
                trackTo = { T.x - gap, T.y };
            else
                trackFrom = trackTo = { M.x + gap, M.y };
        }
        else
        {
            trackTo = { juce::jmin (M.x, T.x + gap), T.y };
        }
    }
    else
    {
        // The same cases along y, where a larger y lies nearer the start: this first branch is for
        // a thumb below the origin.
        if (T.y >= M.y)
        {
            if (T.y > M.y + gap)
                trackTo = { T.x, T.y - gap };
            else
                trackFrom = trackTo = { M.x, M.y + gap };
        }
        else
        {
            trackTo = { T.x, juce::jmin (M.y, T.y + gap) };
        }
    }

    g.setColour (valueColour);
    strokeLine (g, trackFrom, trackTo, t, juce::PathStrokeType::mitered);
}

void TqLookAndFeel::drawFrameworkStyleLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPos, float minSliderPos, float maxSliderPos,
                                                    juce::Slider::SliderStyle style, juce::Slider& slider)
{
    const LinearGeometry geo (x, y, width, height, sliderPos, style);
    const auto trackWidth = geo.trackWidth;
    const auto horizontal = geo.horizontal;
    const juce::PathStrokeType stroke (trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    const bool isTwoVal = style == juce::Slider::TwoValueVertical || style == juce::Slider::TwoValueHorizontal;
    const bool isThreeVal = style == juce::Slider::ThreeValueVertical || style == juce::Slider::ThreeValueHorizontal;

    juce::Path backgroundTrack;
    backgroundTrack.startNewSubPath (geo.start);
    backgroundTrack.lineTo (geo.end);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (backgroundTrack, stroke);

    // Point placement as in LookAndFeel_V4, which leaves out the area's offset for the cross axis.
    juce::Point<float> minPoint, maxPoint, thumbPoint;

    if (isTwoVal || isThreeVal)
    {
        minPoint = { horizontal ? minSliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : minSliderPos };

        if (isThreeVal)
            thumbPoint = { horizontal ? sliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : sliderPos };

        maxPoint = { horizontal ? maxSliderPos : (float) width * 0.5f, horizontal ? (float) height * 0.5f : maxSliderPos };
    }
    else
    {
        minPoint = geo.start;
        maxPoint = geo.thumb;
    }

    juce::Path valueTrack;
    valueTrack.startNewSubPath (minPoint);
    // With three values the track ends at the middle thumb, with two it spans minimum to maximum,
    // and with one it runs from the start to the thumb.
    valueTrack.lineTo (isThreeVal ? thumbPoint : maxPoint);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.strokePath (valueTrack, stroke);

    // A two-value slider has no middle thumb and its thumbPoint was not set, so it gets only the
    // pointers further down.
    if (! isTwoVal)
    {
        const auto centre = isThreeVal ? thumbPoint : maxPoint;
        const auto shadowRadius = 0.6f * geo.thumbDiameter;

        juce::Path shadowShape;
        // 6.4 radians is slightly more than a full turn (about 6.28), so the arc overlaps its own
        // beginning and leaves no notch in the circle.
        shadowShape.addCentredArc (centre.x, centre.y, shadowRadius, shadowRadius, 0.0f, 0.0f, 6.4f, true);
        juce::DropShadow (juce::Colours::black.withAlpha (0.5f), 2, { 2, 2 }).drawForPath (g, shadowShape);

        g.setColour (slider.findColour (juce::Slider::thumbColourId));
        g.fillEllipse (juce::Rectangle<float> (geo.thumbDiameter, geo.thumbDiameter).withCentre (centre));
    }

    if (isTwoVal || isThreeVal)
    {
        // A quarter of the cross size never exceeds 0.4 of it, so sr equals trackWidth. At 4, each
        // pointer is 8 wide and starts 4 before its position, which centres it there.
        const auto sr = juce::jmin (trackWidth, (float) (horizontal ? height : width) * 0.4f);
        const auto pointerColour = slider.findColour (juce::Slider::thumbColourId);
        const auto size = trackWidth * 2.0f;

        if (horizontal)
        {
            // The minimum's pointer sits above the track line and the maximum's below it, so both
            // stay visible when the values meet. The jmax and jmin keep them from leaving the
            // slider when it is thin.
            drawPointer (g, minSliderPos - sr, juce::jmax (0.0f, (float) y + (float) height * 0.5f - size),
                         size, pointerColour, 2);
            drawPointer (g, maxSliderPos - trackWidth, juce::jmin ((float) (y + height) - size, (float) y + (float) height * 0.5f),
                         size, pointerColour, 4);
        }
        else
        {
            // On a vertical slider the minimum's pointer goes to the left of the track and the
            // maximum's to the right.
            drawPointer (g, juce::jmax (0.0f, (float) x + (float) width * 0.5f - size), minSliderPos - trackWidth,
                         size, pointerColour, 1);
            drawPointer (g, juce::jmin ((float) (x + width) - size, (float) x + (float) width * 0.5f), maxSliderPos - sr,
                         size, pointerColour, 3);
        }
    }
}

void TqLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                      float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    if (hasProperty (slider, "StandardRotary"))
    {
        drawFrameworkStyleRotarySlider (g, x, y, width, height, sliderPosProportional,
                                        rotaryStartAngle, rotaryEndAngle, slider);
        return;
    }

    constexpr auto twoPi = juce::MathConstants<float>::twoPi;

    // The 10 pixel margin leaves room for the thumb ring, whose centre runs on the circle itself.
    // A dial smaller than 20 gets an empty area instead of a negative one.
    const juce::Rectangle<float> bounds ((float) (x + 10), (float) (y + 10),
                                         (float) juce::jmax (width - 20, 0), (float) juce::jmax (height - 20, 0));
    const auto centre = bounds.getCentre();
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto a0 = rotaryStartAngle, a1 = rotaryEndAngle;
    const auto angle = a0 + sliderPosProportional * (a1 - a0);

    const auto t = juce::jmin ((float) width * 0.25f, 4.0f);
    const auto D = juce::jmax (2.0f * t, 10.0f);
    // Turns the linear slider's gap of 9 pixels into an angle: about 0.22 radians at radius 40.
    // Using atan2 keeps a radius of 0 defined, where it gives a quarter turn.
    const auto gapAngle = std::atan2 (D * 0.5f + 4.0f, radius);
    const bool centred = isFromCentre (slider);

    const juce::PathStrokeType stroke (t, juce::PathStrokeType::curved, juce::PathStrokeType::butt);
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));

    if (centred)
    {
        // A centred dial has a closed ring as its background, starting just past the thumb and
        // going all the way round to just before it, whatever the rotary range is.
        g.strokePath (arcPath (centre, radius, angle + gapAngle, angle - gapAngle + twoPi), stroke);
    }
    else
    {
        // The arc shrinks to nothing once the thumb is within a gap of the end. The two short arcs
        // after it, 0.05 radians each, mark both ends of the range.
        g.strokePath (arcPath (centre, radius, juce::jmin (a1, angle + gapAngle), a1), stroke);
        g.strokePath (arcPath (centre, radius, a1 + 0.025f, a1 - 0.025f), stroke);
        g.strokePath (arcPath (centre, radius, a0 - 0.025f, a0 + 0.025f), stroke);
    }

    float arcStart, arcEnd;

    if (centred)
    {
        // The top of the dial (2 pi) is the middle of the default rotary range.
        arcStart = (a0 + a1) * 0.5f;
        // Stops a gap short of the thumb on either side of the top, and at the top when the thumb
        // is nearer than that. With a gap of 0.22, a thumb 1 radian past the top gives an arc of
        // 0.78. The fixed 2 pi matches arcStart only while the range is symmetric about the top.
        arcEnd = angle <= twoPi ? juce::jmin (angle + gapAngle, twoPi) : juce::jmax (angle - gapAngle, twoPi);
    }
    else
    {
        arcStart = a0;
        arcEnd = juce::jmax (a0, angle - gapAngle);
    }

    if (hasProperty (slider, "forWidth"))
    {
        // Replaces the arc with one that spreads evenly around a middle, so it must follow the
        // code above, whose arcStart it reads. Without FromCentre the middle is that of the range.
        // The proportion sets the spread: 0 gives no arc, 0.5 a quarter circle and 1 a half
        // circle.
        const auto middle = (arcStart + a1) * 0.5f;
        const auto halfSpread = sliderPosProportional * juce::MathConstants<float>::halfPi;
        arcStart = middle - halfSpread;
        arcEnd = middle + halfSpread;
    }

    g.setColour (dimmedWhenDisabled (slider, slider.findColour (juce::Slider::trackColourId)));
    g.strokePath (arcPath (centre, radius, arcStart, arcEnd), stroke);

    g.setColour (dimmedWhenDisabled (slider, slider.findColour (juce::Slider::thumbColourId)));
    g.drawEllipse (juce::Rectangle<float> (D, D).withCentre (pointOnCircle (centre, radius, angle)), 2.0f);
}

void TqLookAndFeel::drawFrameworkStyleRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPosProportional, float rotaryStartAngle,
                                                    float rotaryEndAngle, juce::Slider& slider)
{
    const auto bounds = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (10.0f);
    const auto centre = bounds.getCentre();
    const auto radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f;
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // The line is 8 wide from a radius of 16 upwards; a smaller dial gets half its radius, so a
    // radius of 10 gives 5.
    const auto lineWidth = juce::jmin (8.0f, radius * 0.5f);
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    // Unlike the framework, the arcs run on the full radius rather than half a line inside it.
    g.setColour (slider.findColour (juce::Slider::rotarySliderOutlineColourId));
    g.strokePath (arcPath (centre, radius, rotaryStartAngle, rotaryEndAngle), stroke);

    // A disabled dial shows its outline and thumb but no value arc.
    if (slider.isEnabled())
    {
        const auto from = isFromCentre (slider) ? (rotaryStartAngle + rotaryEndAngle) * 0.5f : rotaryStartAngle;
        g.setColour (slider.findColour (juce::Slider::rotarySliderFillColourId));
        g.strokePath (arcPath (centre, radius, from, angle), stroke);
    }

    const auto thumbCentre = pointOnCircle (centre, radius, angle);
    const auto thumbColour = slider.findColour (juce::Slider::thumbColourId);

    // A radial gradient that reaches the plain thumb colour 8 pixels from the centre. That is the
    // thumb's rim at the full line width of 8; a smaller thumb ends while still somewhat brighter.
    g.setGradientFill (juce::ColourGradient (thumbColour.brighter (0.6f), thumbCentre,
                                             thumbColour, thumbCentre - juce::Point<float> (8.0f, 0.0f), true));
    g.fillEllipse (juce::Rectangle<float> (lineWidth * 2.0f, lineWidth * 2.0f).withCentre (thumbCentre));
}

//==============================================================================
void TqLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                          bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    constexpr auto cornerSize = 8.0f;
    // Half a pixel is taken off each side so that the outline, which is centred on this edge,
    // stays within the button.
    const auto bounds = button.getLocalBounds().toFloat().reduced (0.5f, 0.5f);

    auto baseColour = backgroundColour.withMultipliedSaturation (button.hasKeyboardFocus (true) ? 1.3f : 0.9f)
                                      .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);

    // A pressed button gets the stronger contrast even when the mouse is also over it.
    if (shouldDrawButtonAsDown || shouldDrawButtonAsHighlighted)
        baseColour = baseColour.contrasting (shouldDrawButtonAsDown ? 0.2f : 0.05f);

    g.setColour (baseColour);

    // Only side connections flatten corners: buttons stacked on top of each other keep them round.
    const auto flatOnLeft = button.isConnectedOnLeft();
    const auto flatOnRight = button.isConnectedOnRight();

    if (flatOnLeft || flatOnRight)
    {
        juce::Path path;
        // The flags are top left, top right, bottom left and bottom right, so each connected side
        // loses both of its curves and joins its neighbour with a straight edge.
        path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(),
                                  cornerSize, cornerSize, ! flatOnLeft, ! flatOnRight, ! flatOnLeft, ! flatOnRight);
        g.fillPath (path);

        g.setColour (button.findColour (juce::ComboBox::outlineColourId));
        g.strokePath (path, juce::PathStrokeType (1.0f));
    }
    else
    {
        g.fillRoundedRectangle (bounds, cornerSize);

        g.setColour (button.findColour (juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (bounds, cornerSize, 0.5f);
    }
}

void TqLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                    bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                            : juce::TextButton::textColourOffId)
                       .withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    const int yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    const int cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);

    int leftIndent = 2, rightIndent = 2;

    if (! hasProperty (button, "fullTextWidth"))
    {
        // A connected side gets the smaller indent, which lets text run closer to the neighbour.
        // For a wide button 30 high with a 16 pixel font, cornerSize is 15: a free side gets min
        // (10, 2 + 7) = 9 and a connected one min (10, 2 + 3) = 5.
        leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
        rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    }

    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    // On a very narrow button the indents can use up the whole width, and the text is then left
    // out. Otherwise it may wrap onto two lines.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2, 0.0f);
}

void TqLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                 bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                                 bool shouldDrawButtonAsDown)
{
    const juce::Rectangle<float> box (x, y, w, h);
    constexpr auto cornerSize = 4.0f;

    // Drawn in both states; for a ticked box the outline in the tick colour goes over it.
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (box, cornerSize, 1.0f);

    if (! ticked)
        return;

    // A ticked box is a shaded fill in the tick colour rather than a tick mark.
    const auto tickColour = component.findColour (juce::ToggleButton::tickColourId);
    g.setColour (tickColour);
    g.drawRoundedRectangle (box, cornerSize, 1.0f);
    g.fillRoundedRectangle (box, cornerSize);

    g.setGradientFill (juce::ColourGradient (tickColour.brighter (0.9f), box.getCentreX(), box.getCentreY(),
                                             tickColour, x + w, 0.0f, true));
    g.fillRoundedRectangle (box, cornerSize);
}

void TqLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor)
{
    // An editor placed directly in an alert window gets no outline from here, and neither does a
    // disabled one further down.
    if (dynamic_cast<juce::AlertWindow*> (textEditor.getParentComponent()) != nullptr)
        return;

    // Half of either side limits the radius, so an editor 10 high gets corners of 5 instead of 8.
    const auto cornerSize = juce::jmin ((float) width * 0.5f, (float) height * 0.5f, 8.0f);

    if (! textEditor.isEnabled())
        return;

    // A read-only editor keeps the normal outline even while it has the focus, as nothing can be
    // typed into it.
    const bool focused = textEditor.hasKeyboardFocus (true) && ! textEditor.isReadOnly();
    g.setColour (textEditor.findColour (focused ? juce::TextEditor::focusedOutlineColourId
                                                : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, cornerSize, 0.5f);
}

void TqLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // The grip appears only while the mouse is over it, which includes dragging it.
    if (isMouseOver)
        juce::LookAndFeel_V4::drawCornerResizer (g, w, h, isMouseOver, isMouseDragging);
}

//==============================================================================
int TqLookAndFeel::getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth)
{
    // All tabs share the bar's width equally, whatever their text: 3 tabs on a bar 400 wide get
    // 133 each. The count is checked first to avoid dividing by zero, and 50 stands in when there
    // is no bar or no tab.
    if (auto* bar = button.findParentComponentOfClass<juce::TabbedButtonBar>())
        if (bar->getNumTabs() > 0)
            return bar->getWidth() / bar->getNumTabs();

    return 50;
}

void TqLookAndFeel::createTabButtonShape (juce::TabBarButton& button, juce::Path& path, bool isMouseOver, bool isMouseDown)
{
    // Only the active area's size counts here; drawTabButton moves the shape to its position.
    const auto area = button.getActiveArea();
    const auto w = (float) area.getWidth(), h = (float) area.getHeight();
    // Just under half of the smaller side, so the circle keeps a small margin inside the active
    // area: 40 by 30 gives a radius of 14.7.
    const auto radius = 0.49f * juce::jmin (w, h);

    path.addCentredArc (w * 0.5f, h * 0.5f, radius, radius, 0.0f, 0.0f, 6.4f, true);
    path.closeSubPath();
}

void TqLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown)
{
    juce::Path shape;
    createTabButtonShape (button, shape, isMouseOver, isMouseDown);

    const auto area = button.getActiveArea();
    shape.applyTransform (juce::AffineTransform::translation ((float) area.getX(), (float) area.getY()));

    // The round tab may reach beyond the button's bounds.
    button.setPaintingIsUnclipped (true);

    // The fill goes first because the text is drawn on top of it. The shape must already have been
    // moved, since it is filled where it lies.
    fillTabButtonShape (button, g, shape, isMouseOver, isMouseDown);
    drawTabButtonText (button, g, isMouseOver, isMouseDown);
}

void TqLookAndFeel::fillTabButtonShape (juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path,
                                        bool isMouseOver, bool isMouseDown)
{
    // Passes everything on unchanged, so the tab's fill and outline are the framework's and only
    // the round shape differs.
    juce::LookAndFeel_V4::fillTabButtonShape (button, g, path, isMouseOver, isMouseDown);
}
