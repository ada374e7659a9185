// The overlay window and the editor's control of it: open flag, ownership, menu, colour
// pickers and the per-instance values.
#include "EditorTestSupport.h"

namespace
{
    class Overlay : public OpenEditorTest
    {
    protected:
        bool isOpenInState() { return (bool) state().getProperty ("overlayOpen"); }
    };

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
    EXPECT_EQ (window.findColour (juce::DocumentWindow::textColourId).getARGB(), 0xff000000u);
    // See-through where the platform allows it; an opaque white otherwise (a bare X server).
    const auto background = window.getBackgroundColour();
    EXPECT_EQ (background.getAlpha(), juce::Desktop::canUseSemiTransparentWindows() ? 0 : 255);
    EXPECT_EQ (background.withAlpha ((juce::uint8) 0).getARGB(), 0x00ffffffu);
}

TEST_F (Overlay, ButtonTogglesTheOpenFlagAndVisibility)
{
    ASSERT_FALSE (isOpenInState());
    editor->buttonClicked (&editor->overlayButton);
    EXPECT_TRUE (isOpenInState());
    EXPECT_TRUE (editor->overlayWindow.isVisible());

    editor->buttonClicked (&editor->overlayButton);
    EXPECT_FALSE (isOpenInState());
    EXPECT_FALSE (editor->overlayWindow.isVisible());

    // Owned by another instance: the flag still toggles, but this editor shows nothing.
    processor->overlaySettings.owner = "someone-else";
    editor->buttonClicked (&editor->overlayButton);
    EXPECT_TRUE (isOpenInState());
    EXPECT_FALSE (editor->overlayWindow.isVisible());

    // Another button is not the overlay button.
    juce::TextButton other;
    editor->buttonClicked (&other);
    EXPECT_TRUE (isOpenInState());
}

TEST_F (Overlay, OwnershipChangesReachTheWindow)
{
    editor->buttonClicked (&editor->overlayButton);
    ASSERT_TRUE (editor->overlayWindow.isVisible());

    processor->overlaySettings.owner = "someone-else";
    EXPECT_TRUE (pumpUntil ([this] { return ! editor->overlayWindow.isVisible(); }, 1000));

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
    editor->overlayWindow.setTopLeftPosition (210, 220);
    EXPECT_EQ ((int) state().getProperty ("overlayScreenPosX"), 210);
    EXPECT_EQ ((int) state().getProperty ("overlayScreenPosY"), 220);

    // A size from elsewhere (the link, a restored state) reaches the view and the window.
    processor->setOverlaySize (300, 150, false);
    EXPECT_TRUE (pumpUntil ([this] { return editor->overlayPannerView.getWidth() == 300; }, 1000));
    EXPECT_EQ (editor->overlayPannerView.getHeight(), 150);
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

    window.maximiseButtonPressed();
    EXPECT_TRUE (pumpUntil ([&] { return editor->overlayPannerView.getWidth() == userArea.getWidth() - 40; }, 1000));
    EXPECT_EQ (editor->overlayPannerView.getHeight(), userArea.getHeight() - 40);

    // One pixel off the user area: filled again.
    window.setBounds (userArea.withTrimmedRight (1));
    window.maximiseButtonPressed();
    EXPECT_EQ (window.getBounds(), userArea);
}

TEST_F (Overlay, MenuOffersItsFourItemsAndSwitchesTheView)
{
    EXPECT_EQ (itemTexts (editor->createOverlayMenu()),
               juce::StringArray ({ "1 Set Marker Colour", "2 Reset Marker Colour", "3 Set Background Colour", "4 Set Top-Down View" }));

    processor->setOverlayIsTopDown (true, false);
    EXPECT_EQ (itemTexts (editor->createOverlayMenu())[3], "4 Set Equirectangular View");

    // Item 4 stores the other view, shows it and reports the view's size again.
    state().setProperty ("overlayWidth", 1, nullptr);
    editor->handleOverlayMenuResult (4);
    EXPECT_FALSE ((bool) state().getProperty ("overlayIsTopDown"));
    EXPECT_FALSE (editor->overlayPannerView.isTopDownView());
    EXPECT_EQ ((int) state().getProperty ("overlayWidth"), editor->overlayPannerView.getWidth());

    editor->handleOverlayMenuResult (4);
    EXPECT_TRUE ((bool) state().getProperty ("overlayIsTopDown"));
    EXPECT_TRUE (editor->overlayPannerView.isTopDownView());

    // Dismissed or unknown: nothing.
    editor->handleOverlayMenuResult (0);
    editor->handleOverlayMenuResult (9);
    EXPECT_TRUE ((bool) state().getProperty ("overlayIsTopDown"));
}

TEST_F (Overlay, PickedColoursAreStoredAndShown)
{
    struct Case
    {
        const char* pickerName;
        juce::uint32 colour;
        const char* storedBackground; // nullptr: the background stays as it was
        bool customMarker;
    };

    const Case cases[] {
        { "Background Colour", 0x1affffff, "1affffff", false },
        { "Background Colour", 0x00000000, "0", false },
        { "Marker Colour", 0xff123456, nullptr, true },
        { "Something Else", 0xff654321, nullptr, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.pickerName);
        processor->clearCustomColour();
        processor->setOverlayBackgroundColour ("ff111111", false);

        juce::ColourSelector picker (juce::ColourSelector::showAlphaChannel | juce::ColourSelector::showColourAtTop);
        picker.setName (c.pickerName);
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

    juce::Component::SafePointer<juce::ColourSelector> picker;
    pumpUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* box = dynamic_cast<juce::CallOutBox*> (juce::Desktop::getInstance().getComponent (i)))
                for (auto* child : box->getChildren())
                    if (auto* selector = dynamic_cast<juce::ColourSelector*> (child))
                        picker = selector;
        return picker != nullptr;
    }, 1000);
    ASSERT_NE (picker, nullptr);
    EXPECT_EQ (picker->getName(), "Marker Colour");
    EXPECT_EQ (picker->findColour (juce::ColourSelector::backgroundColourId), darkGrey);

    // While the editor lives, a picked colour becomes the marker colour.
    picker->setCurrentColour (juce::Colours::orange);
    EXPECT_TRUE (pumpUntil ([this] { return processor->hasCustomColour(); }, 1000));
    processor->clearCustomColour();

    editor.reset();
    if (picker != nullptr)
        picker->setCurrentColour (juce::Colours::purple);
    pumpFor (100);
    EXPECT_FALSE (processor->hasCustomColour());
    EXPECT_EQ (picker, nullptr); // the box went with the editor
}

TEST_F (Overlay, InstanceValuesFollowTheRegistry)
{
    // This instance's own entry comes back over the link at some point; let it settle first.
    pumpFor (200);
    const auto& sources = processor->sources;
    const auto before = sources.size();

    addEntry ("a", 1.0, 2.0, 3.0);
    addEntry ("b", 4.0, 5.0, 6.0);
    addEntry ("c", 7.0, 8.0, 9.0);
    EXPECT_TRUE (pumpUntil ([&] { return editor->instanceValues.size() == (size_t) (before + 3) * 5; }, 1000));

    processor->removeSource ("b");
    EXPECT_TRUE (pumpUntil ([&] { return editor->instanceValues.size() == (size_t) (before + 2) * 5; }, 1000));

    for (int i = 0; i < sources.size(); ++i)
    {
        const juce::Value* fields[] { &sources[i]->azimuth, &sources[i]->elevation, &sources[i]->width,
                                      &sources[i]->trackName, &sources[i]->colour };
        for (size_t k = 0; k < 5; ++k)
            EXPECT_TRUE (editor->instanceValues[(size_t) i * 5 + k].refersToSameSourceAs (*fields[k])) << i << " " << k;
    }

    EXPECT_TRUE (editor->findInstanceValue (sources.getLast()->colour));
    EXPECT_FALSE (editor->findInstanceValue (sources.getLast()->id));
    EXPECT_FALSE (editor->findInstanceValue (processor->numSources));
}
