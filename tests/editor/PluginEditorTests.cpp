// The plug-in editor on real desktop windows (Xvfb): layout, painting, the view-mode timer,
// keys, control indices and what construction sends on the link.
#include "DrawingTestUtils.h"
#include "EditorTestSupport.h"
#include "TemporaryHome.h"

using PluginEditor = EditorTest;

TEST_F (PluginEditor, CreateEditorGivesTheEditorAtItsFixedSize)
{
    auto editor = openEditor (*processor);
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 490);
    EXPECT_EQ (editor->getHeight(), 375);
    EXPECT_FALSE (editor->isResizable());
    EXPECT_TRUE (processor->hasEditor());
}

TEST_F (PluginEditor, LayoutMeetsEveryRectangle)
{
    auto editor = openEditor (*processor);
    auto& e = *editor;

    const std::pair<const char*, juce::Rectangle<int>> expected[] {
        { "topPanel",        { 10, 10, 470, 210 } }, { "elevationSlider", { 405, 15, 70, 180 } },
        { "elevationLabel",  { 405, 195, 70, 20 } }, { "pannerView",      { 15, 20, 380, 190 } },
        { "lowerRightPanel", { 405, 225, 75, 110 } }, { "orderSlider",    { 405, 225, 75, 90 } },
        { "orderLabel",      { 405, 315, 75, 20 } }, { "lowerLeftPanel",  { 10, 225, 390, 110 } },
        { "azimuthSlider",   { 15, 230, 380, 30 } }, { "azimuthLabel",    { 15, 260, 380, 20 } },
        { "widthSlider",     { 15, 280, 380, 30 } }, { "widthLabel",      { 15, 310, 380, 20 } },
        { "overlayButton",   { 10, 340, 40, 30 } },  { "overlayLogo",     { 14, 344, 32, 22 } },
    };

    const std::map<std::string, juce::Rectangle<int>> actual {
        { "topPanel", e.topPanel }, { "elevationSlider", e.elevationSlider.getBounds() },
        { "elevationLabel", e.elevationLabel.getBounds() }, { "pannerView", e.pannerView.getBounds() },
        { "lowerRightPanel", e.lowerRightPanel }, { "orderSlider", e.orderSlider.getBounds() },
        { "orderLabel", e.orderLabel.getBounds() }, { "lowerLeftPanel", e.lowerLeftPanel },
        { "azimuthSlider", e.azimuthSlider.getBounds() }, { "azimuthLabel", e.azimuthLabel.getBounds() },
        { "widthSlider", e.widthSlider.getBounds() }, { "widthLabel", e.widthLabel.getBounds() },
        { "overlayButton", e.overlayButton.getBounds() }, { "overlayLogo", e.overlayLogo.getBounds() },
    };

    for (const auto& [name, rect] : expected)
        EXPECT_EQ (actual.at (name), rect) << name << " is " << actual.at (name).toString();

    // The panner view's handle fills it, and the view is centred under the azimuth slider.
    EXPECT_EQ (e.pannerView.handle.getBounds(), juce::Rectangle<int> (0, 0, 380, 190));
    EXPECT_EQ (e.pannerView.getBounds().getCentreX(), 205);
}

TEST_F (PluginEditor, SlidersAndLabelsAreSetUpAsTheirParameters)
{
    auto editor = openEditor (*processor);
    auto& e = *editor;
    const auto degree = juce::String::charToString ((juce::juce_wchar) 0x00b0);

    struct Row
    {
        juce::Slider& slider;
        juce::Label& label;
        const char* caption;
        juce::Slider::SliderStyle style;
        int textBoxWidth, textBoxHeight;
        bool fromCentre;
        juce::String suffix;
        double minimum, maximum;
    };

    const Row rows[] {
        { e.azimuthSlider, e.azimuthLabel, "Azimuth", juce::Slider::LinearHorizontal, 75, 20, true, degree, -180.0, 180.0 },
        { e.elevationSlider, e.elevationLabel, "Elevation", juce::Slider::LinearVertical, 75, 20, true, degree, -90.0, 90.0 },
        { e.widthSlider, e.widthLabel, "Width", juce::Slider::LinearHorizontal, 75, 20, false, degree, 0.0, 180.0 },
        { e.orderSlider, e.orderLabel, "Order", juce::Slider::LinearVertical, 25, 15, false, {}, 1.0, 7.0 },
    };

    for (const auto& r : rows)
    {
        SCOPED_TRACE (r.caption);
        EXPECT_EQ (r.slider.getSliderStyle(), r.style);
        EXPECT_EQ (r.slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_EQ (r.slider.getTextBoxWidth(), r.textBoxWidth);
        EXPECT_EQ (r.slider.getTextBoxHeight(), r.textBoxHeight);
        EXPECT_TRUE (r.slider.isTextBoxEditable());
        EXPECT_EQ (r.slider.getProperties().contains ("FromCentre"), r.fromCentre);
        EXPECT_EQ (r.slider.getTextValueSuffix(), r.suffix);
        EXPECT_EQ (r.slider.getMinimum(), r.minimum);
        EXPECT_EQ (r.slider.getMaximum(), r.maximum);

        EXPECT_EQ (r.label.getText(), r.caption);
        EXPECT_EQ (r.label.getFont().getHeight(), 15.0f);
        EXPECT_TRUE (r.label.getFont().isBold());
        EXPECT_EQ (r.label.getJustificationType(), juce::Justification::centred);
        EXPECT_FALSE (r.label.isEditableOnSingleClick() || r.label.isEditableOnDoubleClick());
    }

    EXPECT_EQ (e.azimuthSlider.getTooltip(), "Azimuth");
    EXPECT_EQ (e.overlayButton.getButtonText(), "");
    EXPECT_EQ (e.overlayButton.findColour (juce::TextButton::buttonColourId).getAlpha(), 0);
    EXPECT_EQ (e.overlayButton.findColour (juce::ComboBox::outlineColourId).getAlpha(), 0);

    // The attachment carries slider moves to the parameter.
    e.azimuthSlider.setValue (45.0, juce::sendNotificationSync);
    EXPECT_EQ (processor->apvts.getRawParameterValue ("azimuth")->load(), 45.0f);
}

TEST_F (PluginEditor, PaintsBackgroundFooterAndPanels)
{
    auto editor = openEditor (*processor);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 490);
    ASSERT_EQ (image.getHeight(), 375);

    ASSERT_TRUE (saveSnapshot (image, "plugin-editor.png"));

    // Background: the bottom strip of the footer, beyond every shadow and text.
    for (const auto& p : { juce::Point<int> (60, 373), juce::Point<int> (250, 373), juce::Point<int> (3, 373) })
        EXPECT_EQ (argbAt (image, p.x, p.y), 0xff323232u) << p.toString();

    // Panels where no child draws.
    const std::pair<const char*, juce::Point<int>> panelPoints[] {
        { "top, left margin", { 12, 100 } }, { "top, between view and elevation", { 400, 100 } },
        { "lower left, left margin", { 12, 280 } }, { "lower left, right margin", { 397, 280 } },
        { "lower right", { 410, 250 } },
    };
    for (const auto& [where, p] : panelPoints)
        EXPECT_EQ (argbAt (image, p.x, p.y), 0xff424242u) << where;

    // The 5-pixel gaps between panels are not panel: only shadow over background.
    EXPECT_NE (argbAt (image, 402, 280), 0xff424242u);
    EXPECT_NE (argbAt (image, 200, 222), 0xff424242u);

    // The own panner view is opaque black inside its outline.
    EXPECT_EQ (argbAt (image, 20, 25), 0xff000000u);
}

TEST_F (PluginEditor, PannerViewsTakeTheirBackgroundColours)
{
    state().setProperty ("overlayBackgroundColour", "80ff0000", nullptr);
    auto editor = openEditor (*processor);

    EXPECT_EQ (editor->pannerView.getBackgroundColour().getARGB(), 0xff000000u);
    EXPECT_EQ (editor->overlayPannerView.getBackgroundColour().getARGB(), 0x80ff0000u);
    EXPECT_FALSE (editor->pannerView.isOverlayView());
    EXPECT_TRUE (editor->overlayPannerView.isOverlayView());
}

TEST_F (PluginEditor, TopDownViewIsRestoredAndStoredByTheTimer)
{
    struct Case
    {
        juce::var saved;
        bool topDown;
    };

    for (const auto& c : { Case { true, true }, Case { false, false }, Case { {}, false } })
    {
        if (c.saved.isVoid())
            state().removeProperty ("topDownView", nullptr);
        else
            state().setProperty ("topDownView", c.saved, nullptr);

        auto editor = openEditor (*processor);
        EXPECT_EQ (editor->pannerView.isTopDownView(), c.topDown) << c.saved.toString();
        EXPECT_EQ (editor->pannerView.handle.viewMode, c.topDown ? 0 : 1);
    }

    // A view chosen on the panner view reaches the state within a timer period or so.
    state().setProperty ("topDownView", false, nullptr);
    auto editor = openEditor (*processor);
    editor->pannerView.setTopDown (true);
    EXPECT_TRUE (pumpUntil ([&] { return (bool) state().getProperty ("topDownView"); }, 500));

    editor->pannerView.setTopDown (false);
    EXPECT_TRUE (pumpUntil ([&] { return ! (bool) state().getProperty ("topDownView"); }, 500));
    EXPECT_TRUE (editor->isTimerRunning());
    EXPECT_EQ (editor->getTimerInterval(), 33);
}

TEST_F (PluginEditor, OnlyAltSIsHandled)
{
    // Alt+S saves pictures on the desktop: keep them off the user's.
    const TemporaryHome home;
    auto editor = openEditor (*processor);
    using M = juce::ModifierKeys;

    const std::tuple<const char*, juce::KeyPress, bool> cases[] {
        { "Alt+s", juce::KeyPress ('s', M::altModifier, 0), true },
        { "Alt+S", juce::KeyPress ('S', M::altModifier, 0), true },
        { "Alt+s with its text character", juce::KeyPress ('s', M::altModifier, 's'), true },
        { "Alt+Shift+S", juce::KeyPress ('S', M::altModifier | M::shiftModifier, 0), false },
        { "Ctrl+Alt+S", juce::KeyPress ('s', M::altModifier | M::ctrlModifier, 0), false },
        { "plain S", juce::KeyPress ('s', M::noModifiers, 's'), false },
        { "Alt+A", juce::KeyPress ('a', M::altModifier, 0), false },
    };

    for (const auto& [name, key, handled] : cases)
        EXPECT_EQ (editor->keyPressed (key), handled) << name;
}

TEST_F (PluginEditor, ControlParameterIndices)
{
    auto editor = openEditor (*processor);
    auto& e = *editor;

    const std::pair<juce::Component*, int> cases[] {
        { &e.azimuthSlider, 0 }, { &e.elevationSlider, 1 }, { &e.widthSlider, 2 }, { &e.orderSlider, 3 },
        { &e.azimuthLabel, -1 }, { &e.orderLabel, -1 }, { &e.overlayButton, -1 }, { &e.pannerView, -1 },
        { &e.overlayPannerView, -1 }, { &e, -1 },
    };

    for (const auto& [component, index] : cases)
        EXPECT_EQ (e.getControlParameterIndex (*component), index) << component->getName();

    // The indices are those of the parameters behind the sliders.
    const auto& params = processor->getParameters();
    ASSERT_GE (params.size(), 4);
    const char* ids[] { "azimuth", "elevation", "width", "order" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (params[i], processor->apvts.getParameter (ids[i]));
}

TEST_F (PluginEditor, OverlayWindowFollowsOpenFlagAndOwnership)
{
    struct Case
    {
        bool open;
        const char* owner; // nullptr: this instance
        bool shown;
    };

    for (const auto& c : { Case { true, "none", true }, Case { true, nullptr, true },
                           Case { true, "someone-else", false }, Case { false, "none", false } })
    {
        const auto owner = c.owner != nullptr ? juce::String (c.owner) : processor->connectionManager.getInstanceId();
        processor->setOverlayOpen (c.open, false);
        processor->overlaySettings.owner = owner;

        auto editor = openEditor (*processor);
        EXPECT_EQ (editor->overlayWindow.isVisible(), c.shown) << c.open << " " << owner;
        EXPECT_EQ (editor->overlayWindow.getName(), "Orvisto Overlay");
        EXPECT_EQ (editor->overlayWindow.getContentComponent(), &editor->overlayPannerView);
        EXPECT_TRUE (editor->overlayWindow.isAlwaysOnTop());
    }
}

TEST_F (PluginEditor, OverlayPlacedAndSizedFromTheState)
{
    processor->setOverlayScreenPosition ({ 120, 140 }, false);
    processor->setOverlaySize (320, 160, false);
    processor->setOverlayIsTopDown (true, false);

    auto editor = openEditor (*processor);
    EXPECT_EQ (editor->overlayWindow.getPosition(), juce::Point<int> (120, 140));
    EXPECT_EQ (editor->overlayPannerView.getWidth(), 320);
    EXPECT_EQ (editor->overlayPannerView.getHeight(), 160);
    EXPECT_TRUE (editor->overlayPannerView.isTopDownView());
    EXPECT_FALSE (editor->pannerView.isTopDownView());
}

//==============================================================================
TEST_F (EditorOnTheLink, ConstructionSendsOnlyTheClaimWhileNobodyOwnsTheOverlay)
{
    processor->setOverlayOpen (true, false);
    const auto frames = framesWrittenByConstruction();
    EXPECT_EQ (frames, std::vector<std::string> { "OverlayOwner " + id });
    EXPECT_FALSE (processor->isSendingSuppressed());
}

TEST_F (EditorOnTheLink, ConstructionSendsNothingWhileAnotherInstanceOwnsTheOverlay)
{
    processor->setOverlayOpen (true, false);
    processor->overlaySettings.owner = "someone-else";
    EXPECT_EQ (framesWrittenByConstruction(), std::vector<std::string> {});
    EXPECT_FALSE (editor->overlayWindow.isVisible());
}

TEST_F (EditorOnTheLink, ClosingTheOwningEditorReleasesTheOverlay)
{
    framesWrittenByConstruction();

    processor->overlaySettings.owner = juce::String (id);
    editor.reset();
    EXPECT_TRUE (peer->nextFrameStartingWith ("OverlayOwner none").has_value());
}
