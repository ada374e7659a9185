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
        { false, { 285, -20 }, -90.0f, 90.0f }, // above the view: clamped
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
    // The own parameters stay where they are, though the press opened their gestures.
    EXPECT_EQ (parameter ("azimuth"), 0.0f);
    EXPECT_EQ (azimuthGestures.begun, 1);
    EXPECT_EQ (azimuthGestures.ended, 1);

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

TEST_F (PannerView, SetTopDownWritesBothModesAndTheOverlayReportsItsSize)
{
    auto& view = editor->overlayPannerView;
    view.setTopDown (true);
    EXPECT_EQ (view.getViewMode(), 0);
    EXPECT_EQ (view.handle.viewMode, 0);

    // The size is reported again even when it has not changed.
    state().setProperty ("overlayWidth", 1, nullptr);
    view.setTopDown (false);
    EXPECT_EQ (view.getViewMode(), 1);
    EXPECT_EQ (view.handle.viewMode, 1);
    EXPECT_EQ ((int) state().getProperty ("overlayWidth"), view.getWidth());

    // The editor's own view reports nothing.
    state().setProperty ("overlayWidth", 1, nullptr);
    editor->pannerView.setTopDown (true);
    EXPECT_EQ ((int) state().getProperty ("overlayWidth"), 1);
}

TEST_F (PannerView, DashLengthsScaleAndNeverVanish)
{
    const std::tuple<float, float, float> cases[] { { 1.0f, 3.0f, 2.0f }, { 1.5f, 4.0f, 3.0f }, { 2.5f, 8.0f, 5.0f },
                                                    { 0.1f, 1.0f, 1.0f } };
    for (const auto& [scale, dash, gap] : cases)
        EXPECT_EQ (SourcePanner::dashLengthsFor (scale), std::make_pair (dash, gap)) << scale;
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
