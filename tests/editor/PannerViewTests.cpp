// The panner views and their handles: mapping, mouse rules, attachments, view menu and painting.
#include "DrawingTestUtils.h"
#include "EditorTestSupport.h"

namespace
{
    using M = juce::ModifierKeys;

    class PannerView : public OpenEditorTest
    {
    protected:
        void press (PannerHandle& handle, juce::Point<float> at, juce::ModifierKeys mods)
        {
            handle.mouseDown (mouseEventOn (handle, at, mods, at));
        }

        void drag (PannerHandle& handle, juce::Point<float> from, juce::Point<float> to, juce::ModifierKeys mods)
        {
            handle.mouseDrag (mouseEventOn (handle, to, mods, from));
        }

        void release (PannerHandle& handle, juce::Point<float> from, juce::Point<float> to)
        {
            handle.mouseUp (mouseEventOn (handle, to, M(), from));
        }
    };
}

TEST_F (PannerView, EditorViewPressSetsTheDirectionInBothViews)
{
    // The editor's view is 380 x 190: centre (190, 95); the top-down radius is 85.
    struct Case
    {
        bool topDown;
        juce::Point<int> at;
        float azimuth, elevation;
    };

    const Case cases[] {
        { true, { 190, 20 }, 0.0f, 30.0f },    // straight above the centre: front; elevation untouched
        { true, { 100, 95 }, 90.0f, 30.0f },   // left
        { true, { 280, 95 }, -90.0f, 30.0f },  // right
        { true, { 190, 170 }, -180.0f, 30.0f }, // behind
        { false, { 0, 95 }, 180.0f, 0.0f },    // left edge
        { false, { 190, 95 }, 0.0f, 0.0f },    // middle
        { false, { 380, 95 }, 180.0f, 0.0f },  // right edge wraps to the left edge
        { false, { 95, 0 }, 90.0f, 90.0f },    // top edge
        { false, { 95, 190 }, 90.0f, -90.0f }, // bottom edge
        { false, { -10, 95 }, -170.5f, 0.0f }, // past the left edge: the right half's azimuths
        { false, { 390, 95 }, 170.5f, 0.0f },  // past the right edge: the left half's
        { false, { 285, -20 }, -90.0f, 90.0f }, // above the view: clamped
        { false, { 285, 400 }, -90.0f, -90.0f }, // below it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString() + (c.topDown ? " top-down" : " rectangular"));
        setParameterTo ("elevation", 30.0f);
        editor->pannerView.setTopDown (c.topDown);

        editor->pannerView.handle.anglesFromPosition (c.at);
        EXPECT_EQ (parameter ("azimuth"), c.azimuth);
        EXPECT_EQ (parameter ("elevation"), c.elevation);
        EXPECT_EQ (editor->pannerView.handle.getAzimuth(), c.azimuth);
    }
}

TEST_F (PannerView, MappingsRoundTrip)
{
    auto& handle = editor->pannerView.handle;

    // Rectangular: every whole-pixel position inside the view comes back as itself.
    editor->pannerView.setTopDown (false);
    for (int x = 0; x < 380; x += 19)
        for (int y = 0; y <= 190; y += 19)
        {
            const juce::Point<int> p (x, y);
            const auto back = handle.positionFromAngles (handle.azimuthFromPosition (p), handle.elevationFromPosition (p));
            EXPECT_NEAR (back.x, (float) x, 1.0e-3f) << p.toString();
            EXPECT_NEAR (back.y, (float) y, 1.0e-3f) << p.toString();
        }

    // Top-down: a direction's whole-pixel position gives back its azimuth, to within the pixel.
    editor->pannerView.setTopDown (true);
    for (float a = -165.0f; a <= 180.0f; a += 15.0f)
        for (float e : { -60.0f, 0.0f, 45.0f })
        {
            const auto p = handle.positionFromAngles (a, e).roundToInt();
            const auto back = handle.azimuthFromPosition (p);
            EXPECT_LT (std::abs (std::remainder (back - a, 360.0f)), 1.5f) << a << " " << e;
        }
}

TEST_F (PannerView, ForwardMappingPlacesDirectionsAsTheWordsSay)
{
    auto& handle = editor->pannerView.handle;
    editor->pannerView.setTopDown (true);
    EXPECT_EQ (handle.positionFromAngles (0.0f, 0.0f), juce::Point<float> (190.0f, 10.0f));
    EXPECT_NEAR (handle.positionFromAngles (90.0f, 0.0f).x, 105.0f, 1.0e-4f);
    EXPECT_NEAR (handle.positionFromAngles (0.0f, 90.0f).y, 95.0f, 1.0e-4f);

    editor->pannerView.setTopDown (false);
    EXPECT_EQ (handle.positionFromAngles (90.0f, 0.0f), juce::Point<float> (95.0f, 95.0f));
    EXPECT_EQ (handle.positionFromAngles (-180.0f, -90.0f), juce::Point<float> (380.0f, 190.0f));
}

TEST_F (PannerView, PressDragAndReleaseRunOneGesturePerParameter)
{
    auto& handle = editor->pannerView.handle;
    GestureCounter azimuthGestures (*processor->apvts.getParameter ("azimuth"));
    GestureCounter elevationGestures (*processor->apvts.getParameter ("elevation"));
    GestureCounter widthGestures (*processor->apvts.getParameter ("width"));

    press (handle, { 95.0f, 95.0f }, M::leftButtonModifier);
    EXPECT_EQ (parameter ("azimuth"), 90.0f);
    drag (handle, { 95.0f, 95.0f }, { 285.0f, 0.0f }, M::leftButtonModifier);
    EXPECT_EQ (parameter ("azimuth"), -90.0f);
    EXPECT_EQ (parameter ("elevation"), 90.0f);
    release (handle, { 95.0f, 95.0f }, { 285.0f, 0.0f });

    EXPECT_EQ (azimuthGestures.begun, 1);
    EXPECT_EQ (azimuthGestures.ended, 1);
    EXPECT_EQ (elevationGestures.begun, 1);
    EXPECT_EQ (elevationGestures.ended, 1);
    EXPECT_EQ (widthGestures.begun, 0);

    // A second release ends nothing more.
    release (handle, { 0.0f, 0.0f }, { 0.0f, 0.0f });
    EXPECT_EQ (azimuthGestures.ended, 1);
}

TEST_F (PannerView, CtrlDragWidensTheSelectedSourceWithinItsRange)
{
    auto& handle = editor->pannerView.handle;
    GestureCounter widthGestures (*processor->apvts.getParameter ("width"));
    setParameterTo ("width", 20.0f);

    // Far from every entry: nothing is selected and the drag changes nothing.
    addEntry (id, 0.0, 0.0, 20.0);
    press (handle, { 20.0f, 20.0f }, M::ctrlModifier | M::leftButtonModifier);
    EXPECT_EQ (handle.getSelectedSource(), -1);
    drag (handle, { 20.0f, 20.0f }, { 20.0f, 0.0f }, M::ctrlModifier | M::leftButtonModifier);
    EXPECT_EQ (parameter ("width"), 20.0f);
    EXPECT_EQ (widthGestures.begun, 0);

    // On the own marker (the middle): up by half the view height widens by 90 degrees.
    press (handle, { 195.0f, 100.0f }, M::ctrlModifier | M::leftButtonModifier);
    EXPECT_EQ (handle.getSelectedSource(), indexOf (id));
    EXPECT_EQ (widthGestures.begun, 1);
    drag (handle, { 195.0f, 100.0f }, { 195.0f, 5.0f }, M::ctrlModifier | M::leftButtonModifier);
    EXPECT_EQ (parameter ("width"), 110.0f);
    drag (handle, { 195.0f, 100.0f }, { 195.0f, -400.0f }, M::ctrlModifier | M::leftButtonModifier);
    EXPECT_EQ (parameter ("width"), 180.0f);
    drag (handle, { 195.0f, 100.0f }, { 195.0f, 900.0f }, M::ctrlModifier | M::leftButtonModifier);
    EXPECT_EQ (parameter ("width"), 0.0f);
    release (handle, { 195.0f, 100.0f }, { 195.0f, 900.0f });
    EXPECT_EQ (widthGestures.ended, 1);
}

TEST_F (PannerView, ShiftDragRaisesOnlyInTheTopDownView)
{
    auto& handle = editor->pannerView.handle;
    addEntry (id, 0.0, 0.0, 0.0);
    editor->pannerView.setTopDown (true);

    // The own marker sits at the top of the circle.
    press (handle, { 190.0f, 12.0f }, M::shiftModifier | M::leftButtonModifier);
    ASSERT_EQ (handle.getSelectedSource(), indexOf (id));
    drag (handle, { 190.0f, 12.0f }, { 190.0f, -83.0f }, M::shiftModifier | M::leftButtonModifier);
    EXPECT_EQ (parameter ("elevation"), 45.0f);
    EXPECT_EQ (parameter ("azimuth"), 0.0f);
    drag (handle, { 190.0f, 12.0f }, { 190.0f, -900.0f }, M::shiftModifier | M::leftButtonModifier);
    EXPECT_EQ (parameter ("elevation"), 90.0f);
    release (handle, {}, {});

    // In the rectangular view a Shift-drag moves the source like a plain drag.
    editor->pannerView.setTopDown (false);
    setParameterTo ("elevation", 0.0f);
    press (handle, { 190.0f, 95.0f }, M::shiftModifier | M::leftButtonModifier);
    drag (handle, { 190.0f, 95.0f }, { 95.0f, 0.0f }, M::shiftModifier | M::leftButtonModifier);
    EXPECT_EQ (parameter ("azimuth"), 90.0f);
    EXPECT_EQ (parameter ("elevation"), 90.0f);
    release (handle, {}, {});
}

TEST_F (PannerView, ModifierPressesWithoutASelectionChangeNothing)
{
    auto& handle = editor->pannerView.handle;
    GestureCounter azimuthGestures (*processor->apvts.getParameter ("azimuth"));
    GestureCounter elevationGestures (*processor->apvts.getParameter ("elevation"));
    GestureCounter widthGestures (*processor->apvts.getParameter ("width"));
    setParameterTo ("elevation", 10.0f);
    setParameterTo ("width", 20.0f);
    editor->pannerView.setTopDown (true);

    // This instance's own entry has not come back over the link: not even its own marker can be
    // selected, and no drag rule applies.
    pumpFor (100);
    processor->removeSource (id);
    const auto own = handle.positionFromAngles (handle.getAzimuth(), handle.getElevation());
    for (auto mods : { M (M::ctrlModifier | M::leftButtonModifier), M (M::shiftModifier | M::leftButtonModifier),
                       M (M::ctrlModifier | M::rightButtonModifier) })
    {
        press (handle, own, mods);
        EXPECT_EQ (handle.getSelectedSource(), -1);
        drag (handle, own, own + juce::Point<float> (30.0f, -60.0f), mods);
        release (handle, own, own + juce::Point<float> (30.0f, -60.0f));
    }

    EXPECT_EQ (parameter ("azimuth"), 0.0f);
    EXPECT_EQ (parameter ("elevation"), 10.0f);
    EXPECT_EQ (parameter ("width"), 20.0f);
    EXPECT_EQ (azimuthGestures.begun + elevationGestures.begun + widthGestures.begun, 0);

    // Once listed, a right press with Ctrl held is a Ctrl press: it selects and opens no menu.
    addEntry (id, 0.0, 10.0, 20.0);
    juce::PopupMenu::dismissAllActiveMenus();
    press (handle, own, M::ctrlModifier | M::rightButtonModifier);
    EXPECT_EQ (handle.getSelectedSource(), indexOf (id));
    EXPECT_EQ (widthGestures.begun, 1);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());
    release (handle, own, own);
    EXPECT_EQ (widthGestures.ended, 1);
}

TEST_F (PannerView, CtrlPressedMidDragSwitchesToTheWidthRule)
{
    // Rectangular editor's view, 380 x 190: one degree of azimuth is 19/18 pixels.
    auto& handle = editor->pannerView.handle;
    GestureCounter widthGestures (*processor->apvts.getParameter ("width"));
    setParameterTo ("width", 20.0f);
    addEntry (id, 0.0, 0.0, 20.0);

    // A plain press in the editor's view selects nothing: the rest of the drag changes nothing.
    press (handle, { 190.0f, 95.0f }, M::leftButtonModifier);
    drag (handle, { 190.0f, 95.0f }, { 209.0f, 95.0f }, M::leftButtonModifier);
    EXPECT_EQ (parameter ("azimuth"), -18.0f);
    drag (handle, { 190.0f, 95.0f }, { 228.0f, 0.0f }, M::ctrlModifier | M::leftButtonModifier);
    EXPECT_EQ (parameter ("azimuth"), -18.0f);
    EXPECT_EQ (parameter ("elevation"), 0.0f);
    EXPECT_EQ (parameter ("width"), 20.0f);
    release (handle, {}, {});
    EXPECT_EQ (widthGestures.begun, 0);

    // In the overlay a plain press selects the marker under it; Ctrl pressed mid-drag widens it
    // from its width at the press, inside a width gesture begun on the way.
    auto& overlay = editor->overlayPannerView;
    overlay.setSize (400, 200);
    setParameterTo ("azimuth", 0.0f);
    press (overlay.handle, { 200.0f, 100.0f }, M::leftButtonModifier);
    ASSERT_EQ (overlay.handle.getSelectedSource(), indexOf (id));
    drag (overlay.handle, { 200.0f, 100.0f }, { 220.0f, 100.0f }, M::leftButtonModifier);
    EXPECT_EQ (parameter ("azimuth"), -18.0f);
    drag (overlay.handle, { 200.0f, 100.0f }, { 220.0f, 0.0f }, M::ctrlModifier | M::leftButtonModifier);
    EXPECT_EQ (parameter ("width"), 110.0f); // 20 + half the height's 90 degrees
    EXPECT_EQ (parameter ("azimuth"), -18.0f);
    release (overlay.handle, {}, {});

    EXPECT_EQ (widthGestures.begun, 1);
    EXPECT_EQ (widthGestures.ended, 1);
}

TEST_F (PannerView, DoubleClickResetsOnlyInTheEditorsView)
{
    struct Case
    {
        bool overlay, topDown;
        float azimuth, elevation;
    };

    for (const auto& c : { Case { false, true, 0.0f, 40.0f }, Case { false, false, 0.0f, 0.0f },
                           Case { true, false, 60.0f, 40.0f } })
    {
        setParameterTo ("azimuth", 60.0f);
        setParameterTo ("elevation", 40.0f);
        auto& view = c.overlay ? editor->overlayPannerView : editor->pannerView;
        view.setTopDown (c.topDown);

        view.handle.mouseDoubleClick (mouseEventOn (view.handle, { 10.0f, 10.0f }, M::leftButtonModifier, { 10.0f, 10.0f }, 2));
        EXPECT_EQ (parameter ("azimuth"), c.azimuth) << c.overlay << c.topDown;
        EXPECT_EQ (parameter ("elevation"), c.elevation) << c.overlay << c.topDown;
    }
}

TEST_F (PannerView, AttachmentsRepaintOnlyOnARealChange)
{
    for (auto* handle : { &editor->pannerView.handle, &editor->overlayPannerView.handle })
    {
        setParameterTo ("azimuth", 0.0f);
        RepaintCounter counter (*handle);
        for (const auto& [value, repaints] : { std::pair (0.0f, false), std::pair (25.0f, true), std::pair (25.0f, false) })
        {
            counter.reset();
            setParameterTo ("azimuth", value); // tells the attachments even when the value is the same
            EXPECT_EQ (counter.repaints() > 0, repaints) << value << (handle->isOverlayHandle() ? " overlay" : "");
        }
    }
}

TEST_F (PannerView, ParameterChangesReachBothHandles)
{
    setParameterTo ("azimuth", -45.0f);
    setParameterTo ("width", 30.0f);
    EXPECT_EQ (editor->pannerView.handle.getAzimuth(), -45.0f);
    EXPECT_EQ (editor->overlayPannerView.handle.getAzimuth(), -45.0f);
    EXPECT_EQ (editor->overlayPannerView.handle.getWidthDegrees(), 30.0f);

    // From another thread (host automation), through the attachments' asynchronous update.
    std::thread automation ([this] { setParameterTo ("elevation", 12.5f); });
    automation.join();
    EXPECT_TRUE (pumpUntil ([this] { return editor->pannerView.handle.getElevation() == 12.5f
                                         && editor->overlayPannerView.handle.getElevation() == 12.5f; }, 1000));
}

TEST_F (PannerView, OverlayDragMovesAnotherInstanceThroughTheRegistry)
{
    auto& view = editor->overlayPannerView;
    view.setSize (400, 200);
    auto& other = addEntry ("other", 90.0, 10.0, 0.0);
    auto& handle = view.handle;

    // Rectangular: the marker sits at (100, 88.9); grabbed 3 pixels off, moved 50 to the right.
    GestureCounter azimuthGestures (*processor->apvts.getParameter ("azimuth"));
    press (handle, { 103.0f, 91.0f }, M::leftButtonModifier);
    EXPECT_EQ (handle.getSelectedSource(), indexOf ("other"));
    drag (handle, { 103.0f, 91.0f }, { 153.0f, 91.0f }, M::leftButtonModifier);
    EXPECT_DOUBLE_EQ ((double) other.azimuth.getValue(), 45.0);
    EXPECT_NEAR ((double) other.elevation.getValue(), 10.8, 1.0e-4); // from the marker's whole-pixel row 88
    release (handle, {}, {});
    // The own parameters stay where they are, without a gesture.
    EXPECT_EQ (parameter ("azimuth"), 0.0f);
    EXPECT_EQ (azimuthGestures.begun, 0);

    // Top-down: only the azimuth changes. The marker is dragged to straight below the centre.
    view.setTopDown (true);
    const auto elevationBefore = (double) other.elevation.getValue();
    const auto at = handle.positionFromAngles (45.0f, (float) elevationBefore);
    press (handle, at, M::leftButtonModifier);
    ASSERT_EQ (handle.getSelectedSource(), indexOf ("other"));
    const juce::Point<float> grabbed ((float) (int) at.x, (float) (int) at.y);
    drag (handle, at, at + (juce::Point<float> (200.0f, 150.0f) - grabbed), M::leftButtonModifier);
    EXPECT_NEAR ((double) other.azimuth.getValue(), -180.0, 1.0e-4);
    EXPECT_EQ ((double) other.elevation.getValue(), elevationBefore);
    release (handle, {}, {});

    // A press on nothing selects nothing, and the drag after it moves nothing.
    press (handle, { 5.0f, 5.0f }, M::leftButtonModifier);
    EXPECT_EQ (handle.getSelectedSource(), -1);
    const auto before = (double) other.azimuth.getValue();
    drag (handle, { 5.0f, 5.0f }, { 50.0f, 50.0f }, M::leftButtonModifier);
    EXPECT_EQ ((double) other.azimuth.getValue(), before);
    release (handle, {}, {});
}

TEST_F (PannerView, HitTestPicksTheLastEntryWithinFourteenPixels)
{
    auto& handle = editor->overlayPannerView.handle;
    editor->overlayPannerView.setSize (400, 200);
    setParameterTo ("azimuth", 180.0f); // this instance out of the way, at the left edge
    addEntry ("a", 0.0, 0.0, 0.0);   // at (200, 100)
    addEntry ("b", -9.0, 0.0, 0.0);  // at (210, 100)
    addEntry ("c", -18.0, 0.0, 0.0); // at (220, 100)

    const std::pair<float, const char*> cases[] { { 205.0f, "b" }, { 187.0f, "a" }, { 186.0f, nullptr },
                                                  { 234.0f, nullptr }, { 233.0f, "c" } };
    for (const auto& [x, expected] : cases)
    {
        handle.findSourceAt (mouseEventOn (handle, { x, 100.0f }, M::leftButtonModifier, { x, 100.0f }));
        EXPECT_EQ (handle.getSelectedSource(), expected != nullptr ? indexOf (expected) : -1) << x;
    }
}

TEST_F (PannerView, RightPressOpensTheViewMenuOnlyOnTheEditorsView)
{
    juce::PopupMenu::dismissAllActiveMenus();

    press (editor->overlayPannerView.handle, { 10.0f, 10.0f }, M::rightButtonModifier);
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    editor->pannerView.mouseDown (mouseEventOn (editor->pannerView, { 10.0f, 10.0f }, M::leftButtonModifier, { 10.0f, 10.0f }));
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus());

    press (editor->pannerView.handle, { 10.0f, 10.0f }, M::rightButtonModifier);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpFor (50);

    // Dismissed: the view is still the one it was.
    EXPECT_FALSE (editor->pannerView.isTopDownView());
}

TEST_F (PannerView, SetTopDownWritesBothModesAndReportsNoSize)
{
    auto& view = editor->overlayPannerView;
    view.setTopDown (true);
    EXPECT_EQ (view.getViewMode(), 0);
    EXPECT_EQ (view.handle.viewMode, 0);

    view.setTopDown (false);
    EXPECT_EQ (view.getViewMode(), 1);
    EXPECT_EQ (view.handle.viewMode, 1);

    // A switch changes no size: neither the shown overlay nor the editor's own view reports one.
    editor->buttonClicked (&editor->overlayButton);
    state().setProperty ("overlayWidth", 1, nullptr);
    view.setTopDown (true);
    editor->pannerView.setTopDown (true);
    pumpFor (OverlayPanner::settleMs + 100);
    EXPECT_EQ ((int) state().getProperty ("overlayWidth"), 1);
}

TEST_F (PannerView, DashLengthsRoundTiesToEven)
{
    const std::tuple<float, float, float> cases[] { { 1.0f, 3.0f, 2.0f }, { 1.5f, 4.0f, 3.0f }, { 2.5f, 8.0f, 5.0f },
                                                    { 0.2f, 1.0f, 0.0f }, { 0.1f, 0.0f, 0.0f } };
    for (const auto& [scale, dash, gap] : cases)
        EXPECT_EQ (SourcePanner::dashLengthsFor (scale), std::make_pair (dash, gap)) << scale;
}

TEST_F (PannerView, OverlayScalesDashesLinesAndWordsButNotTheOutline)
{
    auto& view = editor->overlayPannerView;
    view.setSize (400, 200);
    view.setBackgroundColour (juce::Colours::transparentBlack);
    setParameterTo ("width", 0.0f); // this instance's marker: dots in the middle, no band

    struct Look
    {
        std::vector<int> litRuns, darkRuns; // along the left quarter guide
        int guideAlpha = 0;                  // across it, on a dash
        int wordRows = 0;                    // the rows the word "top" takes
        juce::Image image;
    };

    // The scale comes from a parent, as a host's own scaling would: the editor keeps the
    // transform the wrapper gives it.
    juce::Component scaledParent;
    scaledParent.addChildComponent (*editor);

    auto look = [&] (float scale)
    {
        scaledParent.setTransform (juce::AffineTransform::scale (scale));
        Look result;
        result.image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        const auto& image = result.image;

        std::vector<std::pair<bool, int>> runs;
        for (int y = 20; y < 80; ++y)
        {
            const bool lit = image.getPixelAt (100, y).getAlpha() > 40;
            if (runs.empty() || runs.back().first != lit)
                runs.emplace_back (lit, 0);
            ++runs.back().second;
        }

        // The first and the last run may be cut by the rows looked at.
        for (size_t i = 1; i + 1 < runs.size(); ++i)
            (runs[i].first ? result.litRuns : result.darkRuns).push_back (runs[i].second);

        for (int x = 96; x <= 104; ++x)
            result.guideAlpha += image.getPixelAt (x, 21).getAlpha();

        for (int y = 1; y < 40; ++y)
            if (countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 40; }, { 175, y, 22, 1 }) > 0)
                ++result.wordRows;

        EXPECT_EQ (argbAt (image, 50, 0), accentBlue.getARGB()) << scale; // the outline, always 1 px
        EXPECT_TRUE (isTransparentAt (image, 50, 1)) << scale;
        return result;
    };

    const auto plain = look (1.0f);
    EXPECT_EQ (plain.litRuns, std::vector<int> (plain.litRuns.size(), 3));
    EXPECT_EQ (plain.darkRuns, std::vector<int> (plain.darkRuns.size(), 2));
    EXPECT_GE (plain.litRuns.size(), 8u);

    const auto scaled = look (1.5f);
    ASSERT_TRUE (saveSnapshot (scaled.image, "overlay-view-scale-1.5.png"));
    EXPECT_EQ (scaled.litRuns, std::vector<int> (scaled.litRuns.size(), 4));
    EXPECT_EQ (scaled.darkRuns, std::vector<int> (scaled.darkRuns.size(), 3));
    EXPECT_GE (scaled.litRuns.size(), 6u);
    EXPECT_NEAR ((double) scaled.guideAlpha / plain.guideAlpha, 1.5, 0.15);
    EXPECT_NEAR ((double) scaled.wordRows / plain.wordRows, 22.0 / 15.0, 0.2);

    // So small that both dash lengths round to 0: the painting still ends, with solid guides.
    look (0.1f);
}

TEST_F (PannerView, TopDownMarkerDrawsItsArcAndSizesItsDotsByElevation)
{
    auto& view = editor->overlayPannerView;
    view.setSize (400, 400); // centre (200, 200), radius 190
    view.setTopDown (true);
    auto& handle = view.handle;

    auto marker = [&] (float elevation, float width)
    {
        return renderImage (400, 400, [&] (juce::Graphics& g)
        {
            handle.drawTopDownMarker (g, 0.0f, elevation, width, juce::Colours::red, "Bass Guitar");
        });
    };
    auto at = [&] (float a, float e) { return handle.positionFromAngles (a, e).roundToInt(); };
    auto isRed = [] (juce::Colour c) { return isNearly (c, juce::Colours::red, 8); };
    auto isArc = [] (juce::Colour c) { return isNearly (c, darkGrey, 8); };

    // In front, 90 degrees wide: the arc covers the directions from -45 to +45 at the source's distance.
    const auto front = marker (0.0f, 90.0f);
    ASSERT_TRUE (saveSnapshot (front, "top-down-marker.png"));
    EXPECT_TRUE (isNearly (front.getPixelAt (at (0.0f, 0.0f).x, at (0.0f, 0.0f).y), juce::Colours::white));
    for (float a : { 30.0f, -30.0f })
        EXPECT_TRUE (isArc (front.getPixelAt (at (a, 0.0f).x, at (a, 0.0f).y))) << a;
    for (float a : { 60.0f, -60.0f, 180.0f })
        EXPECT_TRUE (isTransparentAt (front, at (a, 0.0f).x, at (a, 0.0f).y)) << a;
    for (float a : { 45.0f, -45.0f })
        EXPECT_TRUE (isRed (front.getPixelAt (at (a, 0.0f).x, at (a, 0.0f).y))) << a;

    // Straight up or down every dot sits on the centre and the arc has no length; the edge dots
    // are 22.5 pixels wide above, 7.5 below, and the name box rises with them.
    const auto up = marker (90.0f, 90.0f), down = marker (-90.0f, 90.0f);
    EXPECT_TRUE (isRed (up.getPixelAt (209, 200)));
    EXPECT_TRUE (isRed (down.getPixelAt (202, 200)));
    EXPECT_TRUE (isTransparentAt (down, 206, 200));
    EXPECT_EQ (countPixels (up, isArc), 0);

    auto nameRows = [&] (const juce::Image& image)
    {
        juce::Range<int> rows;
        for (int y = 150; y < 215; ++y)
            for (int x = 140; x < 260; ++x)
                if (std::abs (x - 200) > 14 && isRed (image.getPixelAt (x, y)))
                    rows = rows.isEmpty() ? juce::Range<int> (y, y + 1) : rows.getUnionWith (juce::Range<int> (y, y + 1));
        return rows;
    };

    const auto upName = nameRows (up), downName = nameRows (down);
    EXPECT_TRUE (juce::Range<int> (167, 187).contains (upName)) << upName.getStart() << " " << upName.getEnd();
    EXPECT_TRUE (juce::Range<int> (182, 202).contains (downName)) << downName.getStart() << " " << downName.getEnd();
    EXPECT_EQ (downName.getStart() - upName.getStart(), 15);
}

TEST_F (PannerView, RectangularBandAndDotsWrapAroundTheEdges)
{
    auto& view = editor->overlayPannerView;
    view.setSize (400, 200);
    auto& handle = view.handle;

    auto marker = [&] (float azimuth, float width)
    {
        return renderImage (400, 200, [&] (juce::Graphics& g)
        {
            handle.drawRectangularMarker (g, azimuth, 0.0f, width, juce::Colours::red, {});
        });
    };
    auto isRed = [] (juce::Colour c) { return isNearly (c, juce::Colours::red, 8); };
    auto isBand = [] (juce::Colour c) { return isNearly (c, darkGrey, 8); };

    // At x = 2, 90 degrees wide: the band runs from x = -48 to 52 and comes back from 352 at the right edge.
    const auto wide = marker (178.2f, 90.0f);
    ASSERT_TRUE (saveSnapshot (wide, "rectangular-marker-wrapping.png"));
    EXPECT_TRUE (isBand (wide.getPixelAt (30, 100)));
    EXPECT_TRUE (isBand (wide.getPixelAt (375, 100)));
    EXPECT_TRUE (isTransparentAt (wide, 200, 100));
    EXPECT_TRUE (isRed (wide.getPixelAt (52, 100)));
    EXPECT_TRUE (isRed (wide.getPixelAt (352, 100)));
    EXPECT_TRUE (isNearly (wide.getPixelAt (2, 100), juce::Colours::white));
    EXPECT_TRUE (isNearly (wide.getPixelAt (399, 100), juce::Colours::white)); // the centre dot's copy

    // Width 0: no band; both edge dots lie on the source and show again at the other edge.
    const auto narrow = marker (178.2f, 0.0f);
    EXPECT_EQ (countPixels (narrow, isBand), 0);
    EXPECT_TRUE (isRed (narrow.getPixelAt (2, 100)));
    EXPECT_TRUE (isRed (narrow.getPixelAt (396, 100)));

    // Away from the edges nothing is copied.
    const auto middle = marker (0.0f, 0.0f);
    EXPECT_TRUE (isTransparentAt (middle, 2, 100));
    EXPECT_TRUE (isTransparentAt (middle, 396, 100));
}

TEST_F (PannerView, NameBoxKeepsItsSizeAtAnyScale)
{
    auto& view = editor->overlayPannerView;
    view.setSize (400, 200);
    juce::Component scaledParent;   // the editor keeps the transform the wrapper gives it
    scaledParent.addChildComponent (*editor);
    scaledParent.setTransform (juce::AffineTransform::scale (2.0f));

    const auto image = renderImage (400, 200, [&] (juce::Graphics& g)
    {
        view.handle.drawRectangularMarker (g, 0.0f, 0.0f, 0.0f, juce::Colours::red,
                                           "A track name much longer than the box is wide");
    });

    // Box: 150 x 20 with its top at 100 - 15 * 2 - 10 = 60; the name is cut at its sides.
    auto isRed = [] (juce::Colour c) { return c.getAlpha() > 40 && c.getRed() > 150 && c.getGreen() < 100; };
    EXPECT_GT (countPixels (image, isRed, { 125, 60, 150, 20 }), 0);
    EXPECT_EQ (countPixels (image, isRed, { 0, 0, 400, 60 }), 0);
    EXPECT_EQ (countPixels (image, isRed, { 0, 60, 125, 20 }), 0);
    EXPECT_EQ (countPixels (image, isRed, { 275, 60, 125, 20 }), 0);
}

TEST_F (PannerView, PaintsBackgroundOutlineGuidesAndMarkers)
{
    auto& view = editor->overlayPannerView;
    view.setSize (400, 200);
    view.setBackgroundColour (juce::Colours::transparentBlack);
    addEntry ("other", 90.0, 0.0, 0.0, "ffff0000", "Bass");
    setParameterTo ("azimuth", -90.0f);

    const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    ASSERT_TRUE (saveSnapshot (image, "overlay-view.png"));

    EXPECT_TRUE (isTransparentAt (image, 20, 40));                // nothing filled behind a clear background
    EXPECT_EQ (argbAt (image, 50, 0), accentBlue.getARGB());      // outline
    EXPECT_GT (countVisible (image, { 99, 20, 3, 20 }), 0);       // the left quarter guide
    EXPECT_TRUE (isNearly (image.getPixelAt (100, 100), juce::Colours::red)); // the other instance at +90
    EXPECT_TRUE (isNearly (image.getPixelAt (300, 100), accentBlue));        // this one, without a colour yet
    auto reddish = [] (juce::Colour c) { return c.getAlpha() > 100 && c.getRed() > 150 && c.getGreen() < 80; };
    EXPECT_GT (countPixels (image, reddish, { 25, 75, 150, 15 }), 0); // the track name "Bass" above it

    editor->pannerView.setTopDown (true);
    ASSERT_TRUE (saveSnapshot (editor->pannerView.createComponentSnapshot (editor->pannerView.getLocalBounds()),
                               "editor-view-top-down.png"));
}

//==============================================================================
namespace
{
    Frames sourcePropertiesFrames (const Frames& frames)
    {
        Frames found;
        for (const auto& f : frames)
            if (f.rfind ("SourceProperties ", 0) == 0)
                found.push_back (f);
        return found;
    }
}

TEST_F (EditorOnTheLink, DraggingAnotherInstancesMarkerSendsTheMovedEntry)
{
    framesWrittenByConstruction();
    auto& view = editor->overlayPannerView;
    view.setSize (400, 200);
    auto& handle = view.handle;

    processor->addSource ("other");
    auto& other = *processor->sources.getLast();
    other.azimuth = 90.0;
    other.elevation = 0.0;
    other.width = 30.0;
    other.trackName = "Lead Vox";
    other.colour = "ff00ff00";
    peer->framesFor (100);

    const std::string sent = "SourceProperties " + id + " other ";
    const std::string rest = " TrackName Lead Vox TrackColour ff00ff00";

    // Moved by (+50, -50) in the rectangular view: azimuth and elevation.
    handle.mouseDown (mouseEventOn (handle, { 100.0f, 100.0f }, M::leftButtonModifier, { 100.0f, 100.0f }));
    handle.mouseDrag (mouseEventOn (handle, { 150.0f, 50.0f }, M::leftButtonModifier, { 100.0f, 100.0f }));
    handle.mouseUp (mouseEventOn (handle, { 150.0f, 50.0f }, M(), { 100.0f, 100.0f }));
    EXPECT_EQ (sourcePropertiesFrames (peer->framesFor (150)), Frames { sent + "45.0 45.0 30.0" + rest });

    // Ctrl widens it by a quarter of the height's 180 degrees, and that is sent too.
    handle.mouseDown (mouseEventOn (handle, { 150.0f, 50.0f }, M::ctrlModifier | M::leftButtonModifier, { 150.0f, 50.0f }));
    ASSERT_EQ (handle.getSelectedSource(), processor->sources.indexOf (&other));
    handle.mouseDrag (mouseEventOn (handle, { 150.0f, 0.0f }, M::ctrlModifier | M::leftButtonModifier, { 150.0f, 50.0f }));
    handle.mouseUp (mouseEventOn (handle, { 150.0f, 0.0f }, M(), { 150.0f, 50.0f }));
    EXPECT_EQ (sourcePropertiesFrames (peer->framesFor (150)), Frames { sent + "45.0 45.0 75.0" + rest });

    // Shift in the top-down view raises it.
    view.setTopDown (true);
    const auto at = handle.positionFromAngles (45.0f, 45.0f);
    handle.mouseDown (mouseEventOn (handle, at, M::shiftModifier | M::leftButtonModifier, at));
    ASSERT_EQ (handle.getSelectedSource(), processor->sources.indexOf (&other));
    handle.mouseDrag (mouseEventOn (handle, at - juce::Point<float> (0.0f, 40.0f), M::shiftModifier | M::leftButtonModifier, at));
    handle.mouseUp (mouseEventOn (handle, at, M(), at));
    EXPECT_EQ (sourcePropertiesFrames (peer->framesFor (150)), Frames { sent + "45.0 63.0 75.0" + rest });
}

//==============================================================================
TEST_F (LinkedEditors, DraggingAnotherInstancesMarkerMovesItsParameters)
{
    linkInstances (2);
    auto& a = *instances[0];
    auto& b = *instances[1];
    a.setOverlayOpen (true, false);
    a.setOverlaySize (400, 200, false);
    editors.push_back (openEditor (a));
    auto& editor = *editors[0];
    ASSERT_TRUE (pumpUntil ([&] { return editor.overlayWindow.isShowing() && editor.overlayPannerView.getWidth() == 400; }, 3000));
    auto& handle = editor.overlayPannerView.handle;

    auto bParameter = [&b] (const char* name) { return b.apvts.getRawParameterValue (name)->load(); };
    setParameter (b, "azimuth", 90.0f);
    setParameter (b, "elevation", 10.0f);
    setParameter (b, "width", 30.0f);
    auto* entry = entryFor (a, idOf (b));
    ASSERT_NE (entry, nullptr);
    auto entryValue = [] (const juce::Value& v) { return (double) v.getValue(); };
    ASSERT_TRUE (pumpUntil ([&] { return entryValue (entry->azimuth) == 90.0 && entryValue (entry->elevation) == 10.0
                                      && entryValue (entry->width) == 30.0; }, 3000));

    GestureCounter azimuthGestures (*b.apvts.getParameter ("azimuth"));
    GestureCounter elevationGestures (*b.apvts.getParameter ("elevation"));
    GestureCounter widthGestures (*b.apvts.getParameter ("width"));
    auto gesturesClosed = [] (const GestureCounter& c) { return c.begun > 0 && c.ended == c.begun; };

    auto dragMarker = [&] (juce::ModifierKeys mods, juce::Point<float> by)
    {
        const auto at = handle.positionFromAngles ((float) entryValue (entry->azimuth), (float) entryValue (entry->elevation));
        handle.mouseDown (mouseEventOn (handle, at, mods, at));
        ASSERT_EQ (handle.getSelectedSource(), a.sources.indexOf (entry));
        handle.mouseDrag (mouseEventOn (handle, at + by, mods, at));
        handle.mouseUp (mouseEventOn (handle, at + by, juce::ModifierKeys(), at));
    };

    // Rectangular: B's marker (at (100, 88.9), grabbed at its whole-pixel row 88) moves by (+50, -50).
    dragMarker (juce::ModifierKeys::leftButtonModifier, { 50.0f, -50.0f });
    EXPECT_NEAR (entryValue (entry->elevation), 55.8, 1.0e-4); // written here as the view gives it
    ASSERT_TRUE (pumpUntil ([&] { return bParameter ("azimuth") == 45.0f && bParameter ("elevation") == 56.0f; }, 3000));
    EXPECT_TRUE (gesturesClosed (azimuthGestures));
    EXPECT_TRUE (gesturesClosed (elevationGestures));
    EXPECT_EQ (bParameter ("width"), 30.0f);
    // B's own message follows and brings its parameter's steps back here.
    EXPECT_TRUE (pumpUntil ([&] { return entryValue (entry->elevation) == 56.0; }, 3000));

    // Ctrl: B's width follows, and B's next message keeps it instead of snapping the marker back.
    dragMarker (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier, { 0.0f, -50.0f });
    ASSERT_TRUE (pumpUntil ([&] { return bParameter ("width") == 75.0f; }, 3000));
    EXPECT_TRUE (gesturesClosed (widthGestures));

    // Another instance's change repaints this overlay view.
    RepaintCounter counter (editor.overlayPannerView);
    setParameter (b, "azimuth", -30.0f);
    EXPECT_TRUE (pumpUntil ([&] { return entryValue (entry->azimuth) == -30.0; }, 3000));
    EXPECT_EQ (entryValue (entry->width), 75.0);
    EXPECT_TRUE (counter.repaintedWithin (1000));

    // Shift in the top-down view: only B's elevation.
    editor.overlayPannerView.setTopDown (true);
    dragMarker (juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier, { 0.0f, -40.0f });
    ASSERT_TRUE (pumpUntil ([&] { return bParameter ("elevation") == 74.0f; }, 3000));
    EXPECT_EQ (bParameter ("azimuth"), -30.0f);
    EXPECT_EQ (bParameter ("width"), 75.0f);
}

TEST_F (LinkedEditors, BothViewsShowThreeInstances)
{
    linkInstances (3);
    ASSERT_TRUE (giveTracks());
    auto& a = *instances[0];

    a.setOverlaySize (600, 300, false);
    editors.push_back (openEditor (a));
    auto& editor = *editors[0];
    auto& view = editor.overlayPannerView;
    view.setBackgroundColour (juce::Colour (0xff202020));

    for (bool topDown : { false, true })
    {
        SCOPED_TRACE (topDown ? "top-down" : "rectangular");
        view.setTopDown (topDown);
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
        ASSERT_TRUE (saveSnapshot (image, topDown ? "overlay-three-instances-top-down.png" : "overlay-three-instances-rectangular.png"));

        // Each instance's edge dot at azimuth - width / 2, in its own colour, where the mapping puts it.
        for (const auto& track : tracks)
        {
            const auto p = view.handle.positionFromAngles (track.azimuth - track.width / 2.0f, track.elevation).roundToInt();
            EXPECT_TRUE (isNearly (image.getPixelAt (p.x, p.y), juce::Colour (track.colour), 8)) << track.name;
        }
    }

    editor.pannerView.setTopDown (false);
    ASSERT_TRUE (saveSnapshot (editor.pannerView.createComponentSnapshot (editor.pannerView.getLocalBounds()),
                               "editor-view-rectangular.png"));
}
