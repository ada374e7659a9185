// The shared overlay window on a desktop with a window manager (openbox under Xvfb, started by
// scripts/with-openbox.sh): three linked instances, each editor in a host window of its own,
// driven by real clicks and read back from the X server.
#include "EditorTestSupport.h"
#include "XServerProbe.h"

namespace
{
    class OverlayUnderAWindowManager : public LinkedEditors, public ::testing::WithParamInterface<int>
    {
    protected:
        void SetUp() override
        {
            LinkedEditors::SetUp();
            if (IsSkipped())
                return;

            ASSERT_TRUE (probe.isOpen());
            ASSERT_TRUE (probe.hasWindowManager()) << "run under a window manager: scripts/with-openbox.sh";
        }

        // Each editor in a window of its own, as a host shows it; the first one lies under the
        // overlay's stored place. The second instance's editor opens first and owns the overlay,
        // so the three editors are the hub's, the owner's and another client's.
        void openEditorsInHostWindows()
        {
            editors.resize (instances.size());
            for (size_t i : { 1, 2, 0 })
            {
                editors[i] = openEditor (*instances[i]);
                if (i == 1)
                {
                    ASSERT_TRUE (pumpUntil ([this] { return commonOwner() == idOf (*instances[1]); }, 5000));
                }
            }

            for (size_t i = 0; i < editors.size(); ++i)
            {
                auto host = std::make_unique<juce::DocumentWindow> ("Host " + juce::String ((int) i), juce::Colours::black, 0, true);
                host->setContentNonOwned (editors[i].get(), true);
                host->setTopLeftPosition (60 + 620 * (int) i, 200);
                host->setVisible (true);
                hosts.push_back (std::move (host));
            }

            // Every host window is up where the window manager put it, and the editors know it.
            ASSERT_TRUE (pumpUntil ([this]
            {
                for (auto& h : hosts)
                    if (! probe.isMapped (XServerProbe::windowOf (*h)) || probe.screenPosition (XServerProbe::windowOf (*h)) != h->getScreenPosition())
                        return false;
                return true;
            }, patienceMs));
        }

        // A click on an editor's overlay button, in its host window brought to the front first
        // (the window manager's focus grab on a click into another window can take the click
        // from JUCE's window now and then). The text tells how many clicks the button took.
        std::string pressOverlayButton (size_t editor)
        {
            const auto host = XServerProbe::windowOf (*hosts[editor]);
            probe.activate (host);
            pumpUntil ([&] { return probe.activeWindow() == host; }, patienceMs);
            pumpFor (50);

            struct Clicks : juce::Button::Listener
            {
                void buttonClicked (juce::Button*) override { ++count; }
                int count = 0;
            } clicks;

            auto& button = editors[editor]->overlayButton;
            button.addListener (&clicks);
            // Under a sanitizer on a loaded machine a click into a window that has just come to
            // the front is now and then never delivered; one that was not taken is given again.
            for (int attempt = 0; attempt < 3 && clicks.count == 0; ++attempt)
            {
                probe.clickAt (button.getScreenBounds().getCentre(), [] { pumpFor (20); });
                pumpUntil ([&] { return clicks.count > 0; }, patienceMs / 2);
            }
            button.removeListener (&clicks);
            const auto [under, pointer] = probe.underPointer();
            return "editor " + std::to_string (editor) + "'s button took " + std::to_string (clicks.count) + " clicks; pointer at "
                   + pointer.toString().toStdString() + " over window " + std::to_string (under) + ", the editor's host window is "
                   + std::to_string (host) + ", its button at "
                   + button.getScreenBounds().toString().toStdString();
        }

        bool storedEverywhere (juce::Point<int> place) const
        {
            for (auto& p : instances)
                if (storedPlace (*p) != place)
                    return false;
            return true;
        }

        bool openEverywhere (bool open) const
        {
            for (auto& p : instances)
                if ((bool) p->apvts.state.getProperty ("overlayOpen") != open)
                    return false;
            return true;
        }

        juce::Point<int> storedPlace (VoramaAudioProcessor& p) const
        {
            return { (int) p.apvts.state.getProperty ("overlayScreenPosX"), (int) p.apvts.state.getProperty ("overlayScreenPosY") };
        }

        // The overlay windows that the editors show, and their X windows.
        std::vector<OverlayPanner*> shownWindows() const
        {
            std::vector<OverlayPanner*> shown;
            for (auto& e : editors)
                if (e->overlayWindow.isVisible())
                    shown.push_back (&e->overlayWindow);
            return shown;
        }

        // How long a step driven through the X server and the window manager may take on a
        // busy machine; a step that works takes a fraction of it.
        static constexpr int patienceMs = 10000;

        XServerProbe probe;
        // Declared after the editors: every host window goes before its editor.
        std::vector<std::unique_ptr<juce::DocumentWindow>> hosts;
    };
}

TEST_P (OverlayUnderAWindowManager, FirstOpenFromAnyEditorShowsOneWindowThatStaysInPlaceAndAboveTheHosts)
{
    const auto presser = (size_t) GetParam();
    linkInstances (3);
    openEditorsInHostWindows();
    pumpFor (200);
    ASSERT_EQ (commonOwner(), idOf (*instances[1]));
    ASSERT_TRUE (instances[0]->connectionManager.isHub());
    const size_t owner = 1;
    const auto place = storedPlace (*instances[0]);

    // The first open, from this editor: the owner's editor shows the one window, every instance
    // holds the open flag, and the window stays at its stored place.
    auto clicked = pressOverlayButton (presser);
    ASSERT_TRUE (pumpUntil ([&] { return openEverywhere (true) && probe.isMapped (XServerProbe::windowOf (editors[owner]->overlayWindow)); }, patienceMs))
        << clicked;
    auto& window = editors[owner]->overlayWindow;
    const auto w = XServerProbe::windowOf (window);

    juce::StringArray places;
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto seen = probe.screenPosition (w);
        if (places.isEmpty() || places[places.size() - 1] != seen.toString())
            places.add (seen.toString());
        for (auto& p : instances)
            if (storedPlace (*p) != place)
                places.add ("stored " + storedPlace (*p).toString());
        pumpFor (10);
    }
    EXPECT_EQ (places, juce::StringArray (place.toString())) << clicked;
    EXPECT_EQ (shownWindows(), std::vector<OverlayPanner*> { &window });

    // Dragged by its title bar: every instance stores the new place, and the window stays there.
    const auto dragged = place + juce::Point<int> (150, 80);
    const juce::Point<int> grip (60, 10);
    probe.drag (place + grip, dragged + grip, [] { pumpFor (20); });
    EXPECT_TRUE (pumpUntil ([&] { return storedEverywhere (dragged); }, patienceMs));
    pumpFor (OverlayPanner::settleMs + 300);
    EXPECT_EQ (probe.screenPosition (w), dragged);
    EXPECT_TRUE (storedEverywhere (dragged));

    // Closed and opened again from the same editor, then a host window brought to the front:
    // the overlay stays above it.
    clicked = pressOverlayButton (presser);
    ASSERT_TRUE (pumpUntil ([&] { return openEverywhere (false) && ! probe.isMapped (w); }, patienceMs)) << clicked;
    EXPECT_TRUE (shownWindows().empty());
    clicked = pressOverlayButton (presser);
    ASSERT_TRUE (pumpUntil ([&] { return openEverywhere (true) && probe.isMapped (w); }, patienceMs)) << clicked;

    const auto host = XServerProbe::windowOf (*hosts[0]);
    probe.activate (host);
    ASSERT_TRUE (pumpUntil ([&] { return probe.isStackedAbove (host, XServerProbe::windowOf (*hosts[1]))
                                         && probe.isStackedAbove (host, XServerProbe::windowOf (*hosts[2])); }, patienceMs));
    pumpFor (100);
    EXPECT_TRUE (probe.hasState (w, "_NET_WM_STATE_ABOVE"));
    EXPECT_TRUE (probe.isStackedAbove (w, host));
    EXPECT_EQ (probe.screenPosition (w), dragged);
    EXPECT_TRUE (openEverywhere (true));
}

INSTANTIATE_TEST_SUITE_P (FromEachEditor, OverlayUnderAWindowManager, ::testing::Values (0, 1, 2),
                          [] (const ::testing::TestParamInfo<int>& p) { return "Editor" + std::to_string (p.param); });
