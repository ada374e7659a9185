// What the overlay window reports of its place and size, and the overlay button of every
// linked editor.
#include "EditorTestSupport.h"

namespace
{
    // A client instance's editor whose overlay window this instance owns, shown.
    class OwnedOverlayOnTheLink : public EditorOnTheLink
    {
    protected:
        void SetUp() override
        {
            EditorOnTheLink::SetUp();
            if (IsSkipped())
                return;

            openOwnedOverlay();
        }

        void openOwnedOverlay()
        {
            processor->setOverlayOpen (true, false);
            framesWrittenByConstruction();
            peer->sendFrame ("OverlayOwner " + id);
            ASSERT_TRUE (pumpUntil ([this] { return processor->overlaySettings.owner.toString() == juce::String (id); }, 1000));
            ASSERT_TRUE (pumpUntil ([this] { return editor->overlayWindow.isShowing() && isAtItsStoredPlacement(); }, 3000));
            peer->framesFor (OverlayPanner::settleMs + 200);
        }

        bool isAtItsStoredPlacement() const
        {
            const auto& state = processor->apvts.state;
            return editor->overlayWindow.getScreenPosition()
                       == juce::Point<int> ((int) state.getProperty ("overlayScreenPosX"), (int) state.getProperty ("overlayScreenPosY"))
                && editor->overlayPannerView.getWidth() == (int) state.getProperty ("overlayWidth")
                && editor->overlayPannerView.getHeight() == (int) state.getProperty ("overlayHeight");
        }

        // The "Overlay" frames this instance writes within the time.
        Frames overlayFramesFor (int ms)
        {
            Frames overlay;
            for (auto& f : peer->framesFor (ms))
                if (f.rfind ("Overlay ", 0) == 0)
                    overlay.push_back (f);
            return overlay;
        }

        std::string overlayFrame (int open, int x, int y, int w, int h) const
        {
            return "Overlay " + id + " " + std::to_string (open) + " " + std::to_string (x) + " " + std::to_string (y) + " "
                   + std::to_string (w) + " " + std::to_string (h) + " 1affffff 0";
        }
    };
}

TEST_F (OwnedOverlayOnTheLink, SettingsFromTheLinkAreAppliedWithoutBeingSentBack)
{
    peer->sendFrame ("Overlay hub 1 130 140 320 160 1affffff 0");
    EXPECT_EQ (overlayFramesFor (OverlayPanner::settleMs + 300), Frames {});
    EXPECT_EQ (editor->overlayWindow.getScreenPosition(), juce::Point<int> (130, 140));
    EXPECT_EQ (editor->overlayPannerView.getWidth(), 320);
    EXPECT_EQ (editor->overlayPannerView.getHeight(), 160);
}

TEST_F (OwnedOverlayOnTheLink, TheWindowReportsWhereTheUserLeavesItOnceAndAHiddenWindowNothing)
{
    auto& window = editor->overlayWindow;

    // Dragged through several places: only the last one goes out.
    for (int x = 200; x <= 240; x += 10)
    {
        placeAsTheUser (window, window.getBounds().withPosition (x, 250));
        pumpFor (20);
    }
    EXPECT_EQ (overlayFramesFor (OverlayPanner::settleMs + 300), Frames { overlayFrame (1, 240, 250, 500, 250) });

    // Resized: the content's new size, in one message.
    placeAsTheUser (window, window.getBounds().withSize (window.getWidth() + 30, window.getHeight() + 20));
    EXPECT_EQ (overlayFramesFor (OverlayPanner::settleMs + 300), Frames { overlayFrame (1, 240, 250, 530, 270) });
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("overlayWidth"), 530);

    // Owned by another instance, the window hides: whatever moves it then stays unreported.
    peer->sendFrame ("OverlayOwner someone-else");
    ASSERT_TRUE (pumpUntil ([&] { return ! window.isVisible(); }, 1000));
    window.setTopLeftPosition (300, 310);
    window.setSize (400, 300);
    EXPECT_EQ (overlayFramesFor (OverlayPanner::settleMs + 300), Frames {});
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("overlayScreenPosX"), 240);
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("overlayWidth"), 530);
}

TEST_F (OwnedOverlayOnTheLink, APlacementThatNobodyHereGaveIsUndoneAndNeverSent)
{
    auto& window = editor->overlayWindow;
    const juce::Rectangle<int> elsewhere (0, 0, 128, 128);

    // As a window manager's late answer would: moved and shrunk to the window's first size.
    window.setBounds (elsewhere);
    EXPECT_TRUE (pumpUntil ([&] { return isAtItsStoredPlacement(); }, OverlayPanner::settleMs + 1000));

    // Put there again each time right after it went back: after a few tries it stays there.
    int tries = 0;
    do
        window.setBounds (elsewhere);
    while (++tries < 10 && pumpUntil ([&] { return isAtItsStoredPlacement(); }, OverlayPanner::settleMs + 500));
    // (A window manager's own answers to the tries can spend some of them, or let them start again.)
    EXPECT_LT (tries, 10);
    EXPECT_EQ (overlayFramesFor (OverlayPanner::settleMs + 300), Frames {});
    EXPECT_EQ (window.getBounds(), elsewhere);
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("overlayWidth"), 500);
}

TEST_F (OwnedOverlayOnTheLink, APlaceGivenJustBeforeAClosingStillGoesOut)
{
    struct Case
    {
        const char* what;
        std::function<void()> close;
        std::string then;
    };

    const Case cases[] {
        { "the close button", [this] { editor->overlayWindow.closeButtonPressed(); }, overlayFrame (0, 260, 270, 500, 250) },
        { "the editor closing", [this] { editor.reset(); }, "OverlayOwner none" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor.reset();
        processor->setOverlayScreenPosition ({ 100, 100 }, false);
        openOwnedOverlay();

        placeAsTheUser (editor->overlayWindow, editor->overlayWindow.getBounds().withPosition (260, 270));
        c.close();
        EXPECT_EQ (peer->framesFor (200), (Frames { overlayFrame (1, 260, 270, 500, 250), c.then }));
        EXPECT_EQ ((int) processor->apvts.state.getProperty ("overlayScreenPosX"), 260);
    }
}

//==============================================================================
TEST_F (LinkedEditors, TheOverlayButtonOfEveryEditorOpensAndClosesTheOneWindow)
{
    linkInstances (3);
    openEditors();
    ASSERT_TRUE (pumpUntil ([this] { const auto o = commonOwner(); return o.isNotEmpty() && o != "none"; }, 5000));
    pumpFor (200);
    const auto owner = indexOfInstance (commonOwner());

    // Each press in another editor than the one before; the owner's editor alone shows the window.
    bool open = false;
    for (int presser : { 2, 0, 1, 2, 1, 0 })
    {
        SCOPED_TRACE ("pressed in editor " + std::to_string (presser) + ", owner " + std::to_string (owner));
        editors[(size_t) presser]->buttonClicked (&editors[(size_t) presser]->overlayButton);
        open = ! open;

        EXPECT_TRUE (pumpUntil ([&]
        {
            for (auto& p : instances)
                if ((bool) p->apvts.state.getProperty ("overlayOpen") != open)
                    return false;
            return true;
        }, 3000));
        EXPECT_TRUE (pumpUntil ([&] { return editors[(size_t) owner]->overlayWindow.isVisible() == open; }, 1000));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (editors[(size_t) i]->overlayWindow.isVisible(), open && i == owner) << i;
    }
}
