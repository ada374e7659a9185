// The overlay window and the editor's control of it: open flag, ownership, menu, colour
// pickers and the per-instance values.
#include "DrawingTestUtils.h"
#include "EditorTestSupport.h"

namespace
{
    class Overlay : public OpenEditorTest
    {
    protected:
        // Reads the stored flag and not the window, because the two may differ: with another owner
        // the flag is true while the window stays hidden. A property that was never set reads as
        // false.
        bool isOpenInState() { return (bool) state().getProperty ("overlayOpen"); }
    };

    // The colour picker inside an open call-out box, once the box is on the desktop.
    juce::Component::SafePointer<juce::ColourSelector> findOpenPicker()
    {
        // Turns null by itself when the picker is deleted, which callers use to wait for the box
        // to go.
        juce::Component::SafePointer<juce::ColourSelector> picker;
        // The desktop is searched again on each pass until a picker turns up. After a second
        // without one the result is null, so callers must check it. With several boxes open the
        // last one found wins, so a test should close one box before opening the next.
        pumpUntil ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                    for (auto* child : box->getChildren())
                        if (auto* selector = dynamic_cast<juce::ColourSelector*> (child))
                            picker = selector;
            return picker != nullptr;
        }, 1000);
        return picker;
    }

    // Puts id, enabled state, tick and text of each item into one string, so a single list
    // comparison covers them all. An enabled, unticked item reads "1 Set Marker Colour"; a
    // disabled, ticked one would read "1 disabled ticked Set Marker Colour".
    juce::StringArray itemTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            texts.add (juce::String (it.getItem().itemID) + (it.getItem().isEnabled ? " " : " disabled ")
                       + (it.getItem().isTicked ? "ticked " : "") + it.getItem().text);
        return texts;
    }
}

TEST_F (Overlay, WindowHasItsTitleButtonsAndIcon)
{
    auto& window = editor->overlayWindow;
    EXPECT_EQ (window.getName(), "Orvisto Overlay");
    EXPECT_NE (window.getCloseButton(), nullptr);
    EXPECT_NE (window.getMaximiseButton(), nullptr);
    EXPECT_EQ (window.getMinimiseButton(), nullptr);
    EXPECT_TRUE (window.isOnDesktop());
    EXPECT_TRUE (window.isResizable());
    EXPECT_TRUE (window.isAlwaysOnTop());
    // The window is to be resized by its corner alone. A resizable window can carry either kind of
    // resizer as a child, so both kinds are counted.
    int corners = 0, borders = 0;
    for (auto* child : window.getChildren())
    {
        corners += dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr ? 1 : 0;
        borders += dynamic_cast<juce::ResizableBorderComponent*> (child) != nullptr ? 1 : 0;
    }
    EXPECT_EQ (corners, 1);
    EXPECT_EQ (borders, 0);
    EXPECT_EQ (window.findColour (juce::DocumentWindow::textColourId).getARGB(), 0xff000000u);
    // See-through where the platform allows it; an opaque black base otherwise (a bare X server).
    const auto transparent = juce::Desktop::canUseSemiTransparentWindows();
    EXPECT_EQ (window.getBackgroundColour().getARGB(), transparent ? 0x00ffffffu : OverlayPanner::opaqueBase);
    // Has to agree with the background colour: an opaque component promises to fill its whole
    // area, which a see-through background does not do.
    EXPECT_EQ (window.isOpaque(), ! transparent);
}

TEST_F (Overlay, ButtonTogglesTheOpenFlagAndVisibility)
{
    ASSERT_FALSE (isOpenInState());
    // The handler is called directly and no messages are pumped, so flag and visibility must both
    // have changed by the time it returns.
    editor->buttonClicked (&editor->overlayButton);
    EXPECT_TRUE (isOpenInState());
    EXPECT_TRUE (editor->overlayWindow.isVisible());

    editor->buttonClicked (&editor->overlayButton);
    EXPECT_FALSE (isOpenInState());
    EXPECT_FALSE (editor->overlayWindow.isVisible());

    // Owned by another instance: the flag still toggles, but this editor shows nothing.
    processor->overlaySettings.owner = "someone-else";
    // The second click left the flag false, so this one turns it true, and it is ownership alone
    // that keeps the window hidden.
    editor->buttonClicked (&editor->overlayButton);
    EXPECT_TRUE (isOpenInState());
    EXPECT_FALSE (editor->overlayWindow.isVisible());

    // Another button is not the overlay button.
    juce::TextButton other;
    // The flag is true at this point, so a handler that did not check which button it was given
    // would turn it false.
    editor->buttonClicked (&other);
    EXPECT_TRUE (isOpenInState());
}

TEST_F (Overlay, OwnershipChangesReachTheWindow)
{
    editor->buttonClicked (&editor->overlayButton);
    ASSERT_TRUE (editor->overlayWindow.isVisible());

    // The owner is written straight into the settings and the editor is not called. The window
    // follows once messages are dispatched, hence the waits.
    processor->overlaySettings.owner = "someone-else";
    EXPECT_TRUE (pumpUntil ([this] { return ! editor->overlayWindow.isVisible(); }, 1000));

    // The open flag was never cleared, so getting ownership back is enough to show the window
    // again.
    processor->overlaySettings.owner = processor->connectionManager.getInstanceId();
    EXPECT_TRUE (pumpUntil ([this] { return editor->overlayWindow.isVisible(); }, 1000));
}

TEST_F (Overlay, CloseHidesTheWindowAndStoresTheFlag)
{
    editor->buttonClicked (&editor->overlayButton);
    ASSERT_TRUE (editor->overlayWindow.isVisible());

    editor->overlayWindow.closeButtonPressed();
    EXPECT_FALSE (editor->overlayWindow.isVisible());
    EXPECT_FALSE (isOpenInState());
}

TEST_F (Overlay, MovesAreStoredAndNewSizesApplied)
{
    // The shown window's place is stored once it rests there.
    editor->buttonClicked (&editor->overlayButton);
    // Lets the messages caused by showing the window run before it is moved.
    pumpFor (100);
    placeAsTheUser (editor->overlayWindow, editor->overlayWindow.getBounds().withPosition (210, 220));
    EXPECT_TRUE (pumpUntil ([this] { return (int) state().getProperty ("overlayScreenPosX") == 210; }, 1000));
    // Just x is waited for, so y must have been stored by the time x is.
    EXPECT_EQ ((int) state().getProperty ("overlayScreenPosY"), 220);

    // A size from elsewhere (the link, a restored state) reaches the view and the window.
    processor->setOverlaySize (300, 150, false);
    EXPECT_TRUE (pumpUntil ([this] { return editor->overlayPannerView.getWidth() == 300; }, 1000));
    EXPECT_EQ (editor->overlayPannerView.getHeight(), 150);
    // The window may be larger than the view by its title bar and frame, so this is a lower bound.
    // The new size must also leave the position stored above untouched.
    EXPECT_GE (editor->overlayWindow.getWidth(), 300);
    EXPECT_EQ (editor->overlayWindow.getPosition(), juce::Point<int> (210, 220));
}

TEST_F (Overlay, MaximiseFillsTheUserAreaThenShrinksBy40)
{
    auto& window = editor->overlayWindow;
    editor->buttonClicked (&editor->overlayButton);
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds());
    ASSERT_NE (display, nullptr);
    const auto userArea = display->userArea;

    window.maximiseButtonPressed();
    EXPECT_EQ (window.getBounds(), userArea);

    // The window now fills the user area exactly, so this press shrinks the view instead: an area
    // of 1920 x 1040 would give 1880 x 1000. The view gets its size once messages run, unlike the
    // filling, which is checked at once.
    window.maximiseButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return editor->overlayPannerView.getWidth() == userArea.getWidth() - 40; }, 1000));
    EXPECT_EQ (editor->overlayPannerView.getHeight(), userArea.getHeight() - 40);

    // One pixel off the user area: filled again.
    window.setBounds (userArea.withTrimmedRight (1));
    // The test for "already filled" is exact: a window one pixel too narrow counts as not filled,
    // so the press fills it and does not shrink it.
    window.maximiseButtonPressed();
    EXPECT_EQ (window.getBounds(), userArea);
}

TEST_F (Overlay, MenuOffersItsFourItemsAndSwitchesTheView)
{
    EXPECT_EQ (itemTexts (editor->createOverlayMenu()),
               juce::StringArray ({ "1 Set Marker Colour", "2 Reset Marker Colour", "3 Set Background Colour", "4 Set Top-Down View" }));

    // The text of item 4 names the view it would switch to, not the current one, and follows the
    // stored value each time the menu is created.
    processor->setOverlayIsTopDown (true, false);
    EXPECT_EQ (itemTexts (editor->createOverlayMenu())[3], "4 Set Equirectangular View");

    // Item 4 stores the other view and shows it.
    editor->handleOverlayMenuResult (4);
    EXPECT_FALSE ((bool) state().getProperty ("overlayIsTopDown"));
    EXPECT_FALSE (editor->overlayPannerView.isTopDownView());

    editor->handleOverlayMenuResult (4);
    EXPECT_TRUE ((bool) state().getProperty ("overlayIsTopDown"));
    EXPECT_TRUE (editor->overlayPannerView.isTopDownView());

    // Dismissed or unknown: nothing.
    editor->handleOverlayMenuResult (0);
    // A popup menu reports 0 when it is dismissed; 9 matches none of the four items. Either one
    // toggling the view would show in the flag below.
    editor->handleOverlayMenuResult (9);
    EXPECT_TRUE ((bool) state().getProperty ("overlayIsTopDown"));
}

TEST_F (Overlay, PickedColoursAreStoredAndShown)
{
    // The picker's name decides where its colour goes, so each row pairs a name with the one place
    // that may change. An unknown name must change neither.
    struct Case
    {
        const char* pickerName;
        juce::uint32 colour;
        const char* storedBackground; // nullptr: the background stays as it was
        bool customMarker;
    };

    // The background is stored as hex text without leading zeros, so fully transparent black
    // becomes "0" and not "00000000".
    const Case cases[] {
        { "Background Colour", 0x1affffff, "1affffff", false },
        { "Background Colour", 0x00000000, "0", false },
        { "Marker Colour", 0xff123456, nullptr, true },
        { "Something Else", 0xff654321, nullptr, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pickerName);
        // Both targets are put back to known values first, so a result left by the previous row
        // cannot pass for this one.
        processor->clearCustomColour();
        processor->setOverlayBackgroundColour ("ff111111", false);

        // Without showAlphaChannel the picker forces its colour opaque, and the 0x1a of the first
        // row would be lost.
        juce::ColourSelector picker (juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showColourAtTop);
        picker.setName (c.pickerName);
        // No notification is sent, so the direct call below is the one delivery of the colour.
        picker.setCurrentColour (juce::Colour (c.colour), juce::dontSendNotification);
        editor->changeListenerCallback (&picker);

        EXPECT_EQ (state().getProperty ("overlayBackgroundColour").toString(), c.storedBackground != nullptr ? c.storedBackground : "ff111111");
        if (c.storedBackground != nullptr)
        {
            EXPECT_EQ (editor->overlayPannerView.getBackgroundColour().getARGB(), c.colour);
        }

        EXPECT_EQ (processor->hasCustomColour(), c.customMarker);
        if (c.customMarker)
        {
            EXPECT_EQ (processor->getSourceColour().getARGB(), c.colour);
        }
    }

    // Anything but a picker is ignored.
    juce::ChangeBroadcaster other;
    // A ChangeBroadcaster that is not a ColourSelector; the check is that the callback returns
    // without treating it as one.
    editor->changeListenerCallback (&other);

    // Reset clears a custom colour, and is harmless without one.
    processor->setCustomColour (juce::Colours::green);
    editor->handleOverlayMenuResult (2);
    EXPECT_FALSE (processor->hasCustomColour());
    editor->handleOverlayMenuResult (2);
    EXPECT_FALSE (processor->hasCustomColour());
}

TEST_F (Overlay, APickerThatOutlivesTheEditorNeverCallsIntoIt)
{
    editor->handleOverlayMenuResult (1);

    auto picker = findOpenPicker();
    ASSERT_NE (picker, nullptr);

    // While the editor lives, a picked colour becomes the marker colour.
    picker->setCurrentColour (juce::Colours::orange);
    // The picker announces its change through the message queue, so the colour arrives only after
    // dispatching. It is cleared again so that a later arrival of purple would be noticed.
    EXPECT_TRUE (pumpUntil ([this] { return processor->hasCustomColour(); }, 1000));
    processor->clearCustomColour();

    // The box closes only asynchronously, so the picker is still there when its colour changes.
    editor.reset();
    // If the picker had gone together with the editor, the colour change below would prove
    // nothing.
    ASSERT_NE (picker, nullptr);
    picker->setCurrentColour (juce::Colours::purple);
    // Gives the change message time to reach any listener still registered, and the box time to be
    // deleted.
    pumpFor (100);
    EXPECT_FALSE (processor->hasCustomColour());
    EXPECT_EQ (picker, nullptr); // the box went with the editor
}

TEST_F (Overlay, MenuItemsOneAndThreeLaunchTheirPickers)
{
    // Known colours for the pickers to open with; the background has an alpha of 0x80, so a picker
    // that dropped alpha would be noticed.
    processor->setCustomColour (juce::Colour (0xff20a040));
    processor->setOverlayBackgroundColour ("80123456", false);

    struct Case
    {
        int item;
        const char* name;
        juce::uint32 shown;        // the colour the picker opens with
        bool alpha;                // whether the picker keeps an alpha value
        std::function<bool()> stored; // the picked colour 0x40ff0000 has arrived
    };

    // Both pickers are given 0x40ff0000. The marker picker keeps no alpha, so 0xffff0000 arrives;
    // the background picker does, so "40ff0000" is stored.
    const Case cases[] {
        { 1, "Marker Colour", 0xff20a040, false, [this] { return processor->getSourceColour().getARGB() == 0xffff0000; } },
        { 3, "Background Colour", 0x80123456, true, [this] { return state().getProperty ("overlayBackgroundColour").toString() == "40ff0000"; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor->handleOverlayMenuResult (c.item);
        // Handed over to the call-out box at once.
        EXPECT_EQ (editor->markerColourSelector, nullptr);
        EXPECT_EQ (editor->backgroundColourSelector, nullptr);

        auto picker = findOpenPicker();
        ASSERT_NE (picker, nullptr);
        EXPECT_EQ (picker->getName(), c.name);
        EXPECT_EQ (picker->getCurrentColour().getARGB(), c.shown);
        EXPECT_EQ (picker->getWidth(), 300);
        EXPECT_EQ (picker->getHeight(), 400);
        EXPECT_EQ (picker->findColour (juce::ColourSelector::backgroundColourId), darkGrey);

        picker->setCurrentColour (juce::Colour (0x40ff0000));
        EXPECT_EQ (picker->getCurrentColour().getAlpha(), c.alpha ? 0x40 : 0xff);
        EXPECT_TRUE (pumpUntil (c.stored, 1000));

        // The box is closed and its deletion awaited, so that findOpenPicker cannot return this
        // picker in the next round.
        picker->findParentComponentOfClass<juce::CallOutBox>()->dismiss();
        EXPECT_TRUE (pumpUntil ([&] { return picker == nullptr; }, 1000));
    }
}

TEST_F (Overlay, AnyEntryFieldChangeRepaintsTheOverlayView)
{
    // This instance's own entry comes back over the link; its arrival repaints too.
    ASSERT_TRUE (pumpUntil ([this] { return indexOf (id) >= 0; }, 1000));
    auto& other = addEntry ("other", 10.0, 0.0, 0.0);
    // Changes to the new entry are heard once the editor holds its values, so the test waits for
    // that before it counts repaints.
    ASSERT_TRUE (pumpUntil ([&] { return editor->findInstanceValue (other.colour); }, 1000));

    // Repaints caused by adding the entry must be over before counting starts.
    pumpFor (100);
    RepaintCounter counter (editor->overlayPannerView);
    const std::pair<juce::Value*, juce::var> changes[] { { &other.azimuth, 20.0 }, { &other.elevation, 5.0 },
                                                         { &other.width, 30.0 }, { &other.trackName, "Keys" },
                                                         { &other.colour, "ff00ff00" }, { &other.id, "renamed" } };
    for (const auto& [field, value] : changes)
    {
        // The id is the one field whose change must not repaint. Proving an absence uses up the
        // whole wait, so it gets 300 ms, while the others may take up to 1000 and end at the first
        // repaint.
        const bool isId = field == &other.id;
        counter.reset();
        *field = value;
        EXPECT_EQ (counter.repaintedWithin (isId ? 300 : 1000), ! isId) << value.toString();
    }
}

TEST_F (Overlay, InstanceValuesFollowTheRegistry)
{
    // This instance's own entry comes back over the link; let it arrive, then list two more.
    ASSERT_TRUE (pumpUntil ([this] { return indexOf (id) >= 0; }, 1000));
    const auto& sources = processor->sources;
    ASSERT_EQ (sources.size(), 1);

    addEntry ("a", 1.0, 2.0, 3.0);
    addEntry ("b", 4.0, 5.0, 6.0);
    // Five values are held per entry, so three entries make 15, and removing one leaves 10.
    EXPECT_TRUE (pumpUntil ([&] { return editor->instanceValues.size() == 15; }, 1000));

    processor->removeSource ("a");
    EXPECT_TRUE (pumpUntil ([&] { return editor->instanceValues.size() == 10; }, 1000));

    // Entry i occupies the slots from i * 5, in the order of the fields below. After the removal
    // the second entry must sit in slots 5 to 9. Sharing the same source is required, since an
    // equal but separate value would not report changes.
    for (int i = 0; i < sources.size(); ++i)
    {
        const juce::Value* fields[] { &sources[i]->azimuth, &sources[i]->elevation, &sources[i]->width,
                                      &sources[i]->trackName, &sources[i]->colour };
        for (size_t k = 0; k < 5; ++k)
            EXPECT_TRUE (editor->instanceValues[(size_t) i * 5 + k].refersToSameSourceAs (*fields[k])) << i << " " << k;
    }

    EXPECT_TRUE (editor->findInstanceValue (sources.getLast()->colour));
    // An entry's id and the source count are not among the held values, so looking them up must
    // fail.
    EXPECT_FALSE (editor->findInstanceValue (sources.getLast()->id));
    EXPECT_FALSE (editor->findInstanceValue (processor->numSources));
}

//==============================================================================
TEST_F (EditorOnTheLink, EveryOverlayChangeClaimsUntilAnOwnerIsSet)
{
    processor->setOverlayOpen (true, false);
    processor->setOverlayScreenPosition ({ 100, 120 }, false);
    processor->setOverlaySize (300, 150, false);
    // The overlay is already open in the state, and the single frame expected is this instance's
    // claim to own it.
    ASSERT_EQ (framesWrittenByConstruction(), Frames { "OverlayOwner " + id });
    EXPECT_TRUE (editor->overlayWindow.isVisible());

    // Sends one frame as the hub and counts the claims that come back within 200 ms. Other frames
    // are ignored.
    auto claimsAfter = [this] (const std::string& fromHub)
    {
        peer->sendFrame (fromHub);
        int claims = 0;
        for (const auto& f : peer->framesFor (200))
            claims += f == "OverlayOwner " + id ? 1 : 0;
        return claims;
    };
    // The x position alone varies; y and size repeat what was set above, so a frame with a new x
    // changes exactly one value.
    auto moveTo = [] (int x) { return "Overlay hub 1 " + std::to_string (x) + " 120 300 150 0 0"; };

    // The hub accepts nothing yet: every change of a listened overlay value claims again.
    EXPECT_EQ (claimsAfter (moveTo (110)), 1);
    EXPECT_EQ (claimsAfter (moveTo (130)), 1);
    // Claiming does not hold up the change itself: the position from the hub reaches both the
    // state and the window.
    EXPECT_EQ ((int) processor->apvts.state.getProperty ("overlayScreenPosX"), 130);
    EXPECT_EQ (editor->overlayWindow.getX(), 130);

    // Owned (by this instance, then by another): no more claims, and the other's ownership hides the window.
    EXPECT_EQ (claimsAfter ("OverlayOwner " + id), 0);
    // x does change here, from 130 to 150, so it is the known owner that prevents a claim.
    EXPECT_EQ (claimsAfter (moveTo (150)), 0);
    EXPECT_TRUE (editor->overlayWindow.isVisible());
    // Releasing the ownership is enough to make an open editor claim again, without any other
    // change.
    EXPECT_EQ (claimsAfter ("OverlayOwner none"), 1);
    EXPECT_EQ (claimsAfter ("OverlayOwner someone-else"), 0);
    EXPECT_FALSE (editor->overlayWindow.isVisible());
}

//==============================================================================
TEST_F (LinkedEditors, OneOfThreeOpenEditorsOwnsTheOverlayAndAnotherTakesOverWhenItCloses)
{
    linkInstances (3);
    const juce::String names[] { "Lead Vox", "Bass", "Drums" };
    for (size_t i = 0; i < instances.size(); ++i)
    {
        auto& p = *instances[i];
        p.setOverlayOpen (true, false);
        p.setOverlayScreenPosition ({ 40, 40 }, false);
        p.setOverlaySize (480, 240, false);
        p.setOverlayBackgroundColour ("ff202020", false);
        juce::AudioProcessor::TrackProperties track;
        track.name = names[i];
        // Hues a third of the circle apart, and azimuths of -120, -20 and 80 below, keep the three
        // sources distinct in the saved picture.
        track.colour = juce::Colour::fromHSV ((float) i / 3.0f, 0.7f, 0.95f, 1.0f);
        p.updateTrackProperties (track);
        setParameter (p, "azimuth", -120.0f + 100.0f * (float) i);
        setParameter (p, "width", 30.0f);
    }
    // The overlay is open in all three states, but without an editor nobody claims it.
    ASSERT_EQ (commonOwner(), "none");

    openEditors();
    // Waits until all instances agree on a real owner other than notThis. The owner is read again
    // after the extra wait, so a late change would be returned and not missed.
    auto settledOwner = [this] (const juce::String& notThis)
    {
        pumpUntil ([&] { const auto o = commonOwner(); return o.isNotEmpty() && o != "none" && o != notThis; }, 5000);
        pumpFor (200); // later claims arrive and are dropped
        return commonOwner();
    };

    const auto owner = settledOwner ({});
    const auto winner = indexOfInstance (owner);
    // Which editor wins is not fixed, so the test goes by this index, which must be valid before
    // it is used below.
    ASSERT_GE (winner, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (editors[(size_t) i]->overlayWindow.isVisible(), i == winner) << i;

    auto& window = editors[(size_t) winner]->overlayWindow;
    // Waits until the winner has heard the third instance's track name, so that the snapshot is
    // not taken before that entry is complete.
    ASSERT_TRUE (pumpUntil ([&] { return entryFor (*instances[(size_t) winner], idOf (*instances[2]))->trackName.toString() == "Drums"; }, 3000));
    ASSERT_TRUE (saveSnapshot (window.createComponentSnapshot (window.getLocalBounds(), true, 1.0f),
                               "overlay-window-three-instances.png"));

    // The owner's editor closes: it releases the overlay, and one of the two others wins.
    editors[(size_t) winner].reset();
    // The old owner is excluded, because the instances may still agree on it until the release has
    // spread.
    const auto next = indexOfInstance (settledOwner (owner));
    ASSERT_GE (next, 0);
    EXPECT_NE (next, winner);
    for (int i = 0; i < 3; ++i)
    {
        // The winner's editor has been deleted and its pointer is null, so it must be skipped. The
        // window reference taken above is dead as well.
        if (i != winner)
        {
            EXPECT_EQ (editors[(size_t) i]->overlayWindow.isVisible(), i == next) << i;
        }
    }
}

TEST_F (LinkedEditors, TheOwnersWindowSettingsReachEveryInstance)
{
    linkInstances (3);
    for (auto& p : instances)
    {
        p->setOverlayOpen (true, false);
        p->setOverlaySize (400, 200, false);
    }
    openEditors();
    ASSERT_TRUE (pumpUntil ([this] { const auto o = commonOwner(); return o.isNotEmpty() && o != "none"; }, 5000));
    auto& ownerEditor = *editors[(size_t) indexOfInstance (commonOwner())];
    auto& window = ownerEditor.overlayWindow;

    // True once every instance's state holds the expected value, false if that takes longer than 3
    // seconds.
    auto everywhere = [this] (const char* key, const juce::var& expected)
    {
        return pumpUntil ([&]
        {
            for (auto& p : instances)
                if (p->apvts.state.getProperty (key) != expected)
                    return false;
            return true;
        }, 3000);
    };

    placeAsTheUser (window, window.getBounds().withPosition (150, 160));
    EXPECT_TRUE (everywhere ("overlayScreenPosX", 150));
    EXPECT_TRUE (everywhere ("overlayScreenPosY", 160));

    placeAsTheUser (window, window.getBounds().withSize (window.getWidth() + 60, window.getHeight() + 30));
    // The frame around the view keeps its size, so the view grows by just as much as the window:
    // 400 + 60 = 460 and 200 + 30 = 230.
    EXPECT_EQ (ownerEditor.overlayPannerView.getWidth(), 460);
    EXPECT_TRUE (everywhere ("overlayWidth", 460));
    EXPECT_TRUE (everywhere ("overlayHeight", 230));
    for (auto& e : editors)
        EXPECT_TRUE (pumpUntil ([&] { return e->overlayPannerView.getWidth() == 460; }, 1000));

    // Maximise fills the user area; the second press shrinks the content to it less 40 each way.
    const auto userArea = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds())->userArea;
    window.maximiseButtonPressed();
    EXPECT_EQ (window.getBounds(), userArea);
    EXPECT_TRUE (everywhere ("overlayScreenPosX", userArea.getX()));
    // What is stored as the width is that of the view, not of the window around it, so it is
    // compared with the view and not with the user area.
    EXPECT_TRUE (everywhere ("overlayWidth", ownerEditor.overlayPannerView.getWidth()));
    window.maximiseButtonPressed();
    EXPECT_TRUE (everywhere ("overlayWidth", userArea.getWidth() - 40));
    EXPECT_TRUE (everywhere ("overlayHeight", userArea.getHeight() - 40));
    EXPECT_TRUE (pumpUntil ([&] { return ownerEditor.overlayPannerView.getWidth() == userArea.getWidth() - 40; }, 1000));

    // Close hides the window and stores "overlayOpen" false everywhere; no editor shows it.
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    // Waiting for the flag to arrive everywhere comes first, so the visibility checks below see
    // the editors after the closing has spread.
    EXPECT_TRUE (everywhere ("overlayOpen", false));
    for (auto& e : editors)
        EXPECT_FALSE (e->overlayWindow.isVisible());
}
