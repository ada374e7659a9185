// What an editor shares with the desktop and the other editors: the look-and-feel that styles
// every framework component while any editor is open, and the tooltip window it owns.
#include "EditorTestSupport.h"

TEST (EditorLookAndFeel, StaysTheDefaultWhileAnyEditorIsOpen)
{
    if (! canOpenDesktopWindows())
        GTEST_SKIP() << "no X display";

    auto firstProcessor = createProcessor();
    auto secondProcessor = createProcessor();
    auto isOurs = [] (juce::LookAndFeel& lf) { return dynamic_cast<TqLookAndFeel*> (&lf) != nullptr; };

    auto first = openEditor (*firstProcessor);
    auto second = openEditor (*secondProcessor);
    auto& shared = juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_TRUE (isOurs (shared));
    EXPECT_EQ (&first->azimuthSlider.getLookAndFeel(), &shared);
    EXPECT_EQ (&second->overlayWindow.getLookAndFeel(), &shared);

    // The one built last closes: the other keeps its sliders, menus and pickers styled.
    second.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &shared);
    EXPECT_EQ (&first->azimuthSlider.getLookAndFeel(), &shared);
    EXPECT_EQ (&first->overlayWindow.getLookAndFeel(), &shared);

    // So too the other way round.
    second = openEditor (*secondProcessor);
    first.reset();
    EXPECT_TRUE (isOurs (second->azimuthSlider.getLookAndFeel()));
    EXPECT_TRUE (isOurs (juce::LookAndFeel::getDefaultLookAndFeel()));

    // The last one closes: the framework's own look-and-feel comes back.
    second.reset();
    EXPECT_FALSE (isOurs (juce::LookAndFeel::getDefaultLookAndFeel()));

    // And a new editor takes over again.
    first = openEditor (*firstProcessor);
    EXPECT_TRUE (isOurs (first->azimuthSlider.getLookAndFeel()));
}

using EditorTooltip = EditorTest;

TEST_F (EditorTooltip, ShowsWhenThePointerRestsOnTheAzimuthSlider)
{
    auto editor = openEditor (*processor);
    auto& slider = editor->azimuthSlider;
    auto& tooltip = editor->tooltipWindow;

    // The editor's own tooltip window, inside the editor (a host's window may not let a
    // desktop window of ours show above it).
    EXPECT_EQ (tooltip.getParentComponent(), editor.get());
    EXPECT_EQ (slider.getTooltip(), "Azimuth");
    EXPECT_EQ (tooltip.getTipFor (slider), "Azimuth");
    EXPECT_FALSE (tooltip.isVisible());

    // The pointer comes to rest on the slider, as the editor's window reports it.
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    auto* peer = editor->getPeer();
    ASSERT_NE (peer, nullptr);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, slider.getBounds().getCentre().toFloat(), {},
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());

    EXPECT_TRUE (pumpUntil ([&] { return tooltip.isVisible(); }, 3000));
    EXPECT_TRUE (editor->getLocalBounds().contains (tooltip.getBounds()));
}
