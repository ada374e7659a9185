// What a host sees of the panner handles' drags: every change inside a gesture of its
// parameter, no gesture here for another instance's marker, and no selection that outlives
// the press that made it.
#include "EditorTestSupport.h"

namespace
{
    using M = juce::ModifierKeys;

    // Listens on the processor as a host wrapper does: for each of the three direction
    // parameters, the gestures begun and ended and the changes made with or without one open.
    struct HostView : public juce::AudioProcessorListener
    {
        explicit HostView (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostView() override { processor.removeListener (this); }

        struct Parameter
        {
            int begun = 0, ended = 0, changes = 0, changesOutsideGesture = 0;
        };

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (auto* p = find (index))
            {
                ++p->changes;
                if (p->begun == p->ended)
                    ++p->changesOutsideGesture;
            }
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            if (auto* p = find (index))
                ++p->begun;
        }

        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
        {
            if (auto* p = find (index))
                ++p->ended;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        Parameter* find (int index) { return juce::isPositiveAndBelow (index, 3) ? &parameters[(size_t) index] : nullptr; }

        // "a", "e" and "w" for each parameter for which the predicate holds.
        std::string which (const std::function<bool (const Parameter&)>& predicate) const
        {
            std::string names;
            for (size_t i = 0; i < 3; ++i)
                if (predicate (parameters[i]))
                    names += "aew"[i];
            return names;
        }

        std::string changed() const { return which ([] (const Parameter& p) { return p.changes > 0; }); }
        std::string gestured() const { return which ([] (const Parameter& p) { return p.begun > 0; }); }
        std::string changedOutsideGestures() const { return which ([] (const Parameter& p) { return p.changesOutsideGesture > 0; }); }
        std::string leftOpen() const { return which ([] (const Parameter& p) { return p.begun != p.ended; }); }

        juce::AudioProcessor& processor;
        std::array<Parameter, 3> parameters {};
    };

    // One mouse event of a script; a drag and a release take the press's position as their start.
    struct Step
    {
        enum Kind { press, drag, release } kind;
        juce::Point<float> at;
        juce::ModifierKeys mods {};
    };

    class PannerGestures : public OpenEditorTest
    {
    protected:
        void SetUp() override
        {
            OpenEditorTest::SetUp();
            if (IsSkipped())
                return;

            // Rectangular views: the editor's is 380 x 190, the overlay's 400 x 200. This instance
            // sits in the middle of each; another instance at +90 degrees, a quarter from the left.
            editor->overlayPannerView.setSize (400, 200);
            addEntry (id, 0.0, 0.0, 20.0);
            addEntry ("other", 90.0, 0.0, 20.0);
            pumpFor (50);
        }

        void run (PannerHandle& handle, const std::vector<Step>& script)
        {
            juce::Point<float> down;
            for (const auto& step : script)
            {
                if (step.kind == Step::press)
                {
                    down = step.at;
                    handle.mouseDown (mouseEventOn (handle, step.at, step.mods, step.at));
                }
                else if (step.kind == Step::drag)
                {
                    handle.mouseDrag (mouseEventOn (handle, step.at, step.mods, down));
                }
                else
                {
                    handle.mouseUp (mouseEventOn (handle, step.at, step.mods, down));
                }
            }
        }

        SourceProperties& otherEntry() { return *processor->sources[indexOf ("other")]; }
    };

    const auto left = M (M::leftButtonModifier);
    const auto ctrl = M (M::ctrlModifier | M::leftButtonModifier);
    const auto shift = M (M::shiftModifier | M::leftButtonModifier);
}

TEST_F (PannerGestures, EveryChangeOfADragLiesInsideAGestureOfItsParameter)
{
    struct Case
    {
        const char* what;
        bool overlay, topDown;
        std::vector<Step> script;
        const char* changed;  // of this instance's parameters
        const char* gestured;
    };

    const juce::Point<float> ownInEditor (190.0f, 95.0f), ownInOverlay (200.0f, 100.0f), otherInOverlay (100.0f, 100.0f);
    const juce::Point<float> ownInEditorTopDown (190.0f, 10.0f);

    const Case cases[] {
        { "plain drag in the editor's view", false, false,
          { { Step::press, { 95.0f, 95.0f }, left }, { Step::drag, { 285.0f, 10.0f }, left }, { Step::release, { 285.0f, 10.0f } } },
          "ae", "ae" },
        { "Ctrl press on nothing, Ctrl released mid-drag", false, false,
          { { Step::press, { 20.0f, 20.0f }, ctrl }, { Step::drag, { 40.0f, 0.0f }, ctrl },
            { Step::drag, { 300.0f, 150.0f }, left }, { Step::release, { 300.0f, 150.0f } } },
          "", "" },
        { "Ctrl press on the own marker, Ctrl released mid-drag", false, false,
          { { Step::press, ownInEditor, ctrl }, { Step::drag, ownInEditor + juce::Point<float> (0.0f, -40.0f), ctrl },
            { Step::drag, { 300.0f, 150.0f }, left }, { Step::release, { 300.0f, 150.0f } } },
          "aew", "aew" },
        { "rectangular Shift-drag", false, false,
          { { Step::press, ownInEditor, shift }, { Step::drag, { 95.0f, 10.0f }, shift }, { Step::release, { 95.0f, 10.0f } } },
          "ae", "ae" },
        { "top-down Shift-drag", false, true,
          { { Step::press, ownInEditorTopDown, shift }, { Step::drag, ownInEditorTopDown + juce::Point<float> (30.0f, -40.0f), shift },
            { Step::release, {} } },
          "e", "e" },
        { "overlay: the own marker, Ctrl pressed mid-drag", true, false,
          { { Step::press, ownInOverlay, left }, { Step::drag, { 250.0f, 100.0f }, left },
            { Step::drag, { 250.0f, 50.0f }, ctrl }, { Step::release, { 250.0f, 50.0f } } },
          "aw", "aew" },
        { "overlay: another instance's marker", true, false,
          { { Step::press, otherInOverlay, left }, { Step::drag, { 150.0f, 50.0f }, left },
            { Step::drag, { 150.0f, 20.0f }, ctrl }, { Step::release, {} } },
          "", "" },
        { "overlay: Ctrl on another instance's marker", true, false,
          { { Step::press, otherInOverlay, ctrl }, { Step::drag, { 100.0f, 50.0f }, ctrl }, { Step::release, {} } },
          "", "" },
        { "overlay: Shift on another instance's marker, top-down", true, true,
          { { Step::press, { 115.0f, 100.0f }, shift }, { Step::drag, { 115.0f, 60.0f }, shift }, { Step::release, {} } },
          "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setParameterTo ("azimuth", 0.0f);
        setParameterTo ("elevation", 0.0f);
        setParameterTo ("width", 20.0f);
        addEntry ("other", 90.0, 0.0, 20.0);
        auto& view = c.overlay ? editor->overlayPannerView : editor->pannerView;
        view.setTopDown (c.topDown);

        HostView host (*processor);
        run (view.handle, c.script);

        EXPECT_EQ (host.changedOutsideGestures(), "");
        EXPECT_EQ (host.leftOpen(), "");
        EXPECT_EQ (host.changed(), c.changed);
        EXPECT_EQ (host.gestured(), c.gestured);
        view.setTopDown (false);
    }
}

TEST_F (PannerGestures, AReleaseClearsTheSelectionAndAnEmptyPressSelectsNothing)
{
    auto& overlay = editor->overlayPannerView.handle;
    const juce::Point<float> ownInOverlay (200.0f, 100.0f), otherInOverlay (100.0f, 100.0f), empty (330.0f, 40.0f);

    // A marker is selected by its press and let go at the release.
    run (overlay, { { Step::press, ownInOverlay, left } });
    EXPECT_EQ (overlay.getSelectedSource(), indexOf (id));
    run (overlay, { { Step::release, ownInOverlay } });
    EXPECT_EQ (overlay.getSelectedSource(), -1);

    // A right or a middle press runs no hit test: the drag after it must not move what an
    // earlier press selected, neither this instance nor another one.
    for (const auto& earlier : { ownInOverlay, otherInOverlay })
        for (auto button : { M::rightButtonModifier, M::middleButtonModifier })
        {
            SCOPED_TRACE (juce::String (earlier == ownInOverlay ? "own" : "other") + " marker, button " + juce::String (button));
            run (overlay, { { Step::press, earlier, left }, { Step::release, earlier } });

            HostView host (*processor);
            const auto otherAzimuth = (double) otherEntry().azimuth.getValue();
            run (overlay, { { Step::press, empty, M (button) }, { Step::drag, empty + juce::Point<float> (-90.0f, 30.0f), M (button) },
                            { Step::release, empty } });

            EXPECT_EQ (host.changed(), "");
            EXPECT_EQ (host.gestured(), "");
            EXPECT_EQ (parameter ("azimuth"), 0.0f);
            EXPECT_EQ ((double) otherEntry().azimuth.getValue(), otherAzimuth);
        }

    // The editor's view: a middle press begins nothing and moves nothing, and a Ctrl press that
    // selected the own marker leaves no selection for a later press's Ctrl rule.
    auto& own = editor->pannerView.handle;
    HostView host (*processor);
    run (own, { { Step::press, { 50.0f, 50.0f }, M (M::middleButtonModifier) }, { Step::drag, { 100.0f, 20.0f }, M (M::middleButtonModifier) },
                { Step::release, {} } });
    EXPECT_EQ (host.changed(), "");
    EXPECT_EQ (host.gestured(), "");

    setParameterTo ("width", 20.0f);
    run (own, { { Step::press, { 190.0f, 95.0f }, ctrl }, { Step::release, {} } });
    EXPECT_EQ (own.getSelectedSource(), -1);
    run (own, { { Step::press, { 190.0f, 95.0f }, left }, { Step::drag, { 190.0f, 0.0f }, ctrl }, { Step::release, {} } });
    EXPECT_EQ (parameter ("width"), 20.0f);
}
