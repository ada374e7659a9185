/*
 * Builds one 490 x 375 component that shows sliders, dials, buttons, tabs and a text box in the
 * look-and-feel's styles, and saves it as a PNG at twice that size. The constructor sets up the
 * children first and calls setSize last, which makes resized place them. Taking the snapshot then
 * runs paint, the children's own drawing and paintOverChildren, in that order. The test checks the
 * picture's width, that it was written and that the file exceeds 1000 bytes; how the drawing looks
 * is for a person to judge.
 */
#include "DrawingTestUtils.h"

#include "editor/OverlayLogo.h"
#include "editor/RightClickMenuTextButton.h"
#include "editor/Slider_reverse.h"
#include "editor/TqLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
    // Every drawing variant on the editor's background, saved as a PNG for looking at.
    class Showcase : public juce::Component
    {
    public:
        Showcase()
        {
            // Children without a look-and-feel of their own take their parent's, so this one call
            // reaches the controls added below.
            setLookAndFeel (&lf);

            for (juce::Slider* s : std::initializer_list<juce::Slider*> { &azimuth, &elevation, &width, &standardLinear, &bar, &twoValue, &disabled })
                addAndMakeVisible (s);

            // The range has to come before the value. A slider clips a new value to its current
            // range, which starts as 0 to 10, so 60 would end up as 10.
            azimuth.setRange (-180.0, 180.0);
            azimuth.setValue (60.0);
            // The look-and-feel picks its drawing variant from such named properties. With this
            // one the value track starts at the middle, here 0, so 60 fills a sixth of the 360
            // range.
            azimuth.getProperties().set ("FromCentre", true);
            azimuth.setTextValueSuffix (juce::String::charToString ((juce::juce_wchar) 0x00b0));
            azimuth.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 20);

            elevation.setSliderStyle (juce::Slider::LinearVertical);
            elevation.setRange (-90.0, 90.0);
            elevation.setValue (30.0);
            elevation.getProperties().set ("FromCentre", true);
            elevation.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 20);

            width.setRange (0.0, 180.0);
            width.setValue (45.0);
            width.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 75, 20);

            standardLinear.setRange (0.0, 1.0);
            standardLinear.setValue (0.4);
            standardLinear.getProperties().set ("StandardLinear", true);
            standardLinear.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

            bar.setSliderStyle (juce::Slider::LinearBar);
            bar.setRange (0.0, 100.0, 1.0);
            bar.setValue (70.0);

            twoValue.setSliderStyle (juce::Slider::TwoValueHorizontal);
            twoValue.setRange (0.0, 1.0);
            // Allowed only for two- and three-value styles, so the style is set first. The two
            // thumbs end up a fifth of the range from either end.
            twoValue.setMinAndMaxValues (0.2, 0.8);
            twoValue.getProperties().set ("StandardLinear", true);
            twoValue.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);

            disabled.setRange (-180.0, 180.0);
            disabled.setValue (-90.0);
            disabled.getProperties().set ("FromCentre", true);
            disabled.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
            disabled.setEnabled (false);

            const char* rotaryFlags[] { "", "FromCentre", "forWidth", "StandardRotary" };

            // A range without a step would show several decimals in the text box. The bar needs no
            // such call, as its step of 1 already gives whole numbers.
            for (auto* s : { &elevation, &width })
                s->setNumDecimalPlacesToDisplay (0);

            azimuth.setNumDecimalPlacesToDisplay (0);

            for (int i = 0; i < 4; ++i)
            {
                auto& r = rotaries[i];
                addAndMakeVisible (r);
                r.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
                r.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
                r.setRange (0.0, 1.0);
                // The FromCentre dial gets a value below 0.5, so its arc runs from the top to the
                // left.
                r.setValue (i == 1 ? 0.3 : 0.65);

                if (*rotaryFlags[i] != 0)
                    r.getProperties().set (rotaryFlags[i], true);
            }

            for (auto* b : { &plainButton, &leftButton, &rightButton })
                addAndMakeVisible (b);

            plainButton.setButtonText ("Button");
            leftButton.setButtonText ("Left");
            rightButton.setButtonText ("Right");
            // Connected edges tell the look-and-feel which sides meet. They must agree with
            // resized, where the left button ends at 105 + 60 = 165, the right one's x.
            leftButton.setConnectedEdges (juce::Button::ConnectedOnRight);
            rightButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
            rightButton.setToggleState (true, juce::dontSendNotification);

            addAndMakeVisible (overlayButton);
            addAndMakeVisible (logo);
            // The logo was added after the button and would cover it. Behind it, the logo shows
            // through the transparent button colours set next.
            logo.toBack();
            overlayButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            overlayButton.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);

            addAndMakeVisible (tickOff);
            addAndMakeVisible (tickOn);
            tickOff.setButtonText ("Off");
            tickOn.setButtonText ("On");
            tickOn.setToggleState (true, juce::dontSendNotification);

            addAndMakeVisible (tabs);
            // An index of -1 appends, so the tabs keep this order and index 1 below selects "Map".
            for (auto name : { "Top", "Map", "Both" })
                tabs.addTab (name, darkGrey.brighter (0.2f), -1);
            tabs.setCurrentTabIndex (1);

            addAndMakeVisible (textEditor);
            textEditor.setText ("Text editor");

            setSize (490, 375);
        }

        // The base class outlives the member lf, so its pointer to it is cleared first.
        ~Showcase() override { setLookAndFeel (nullptr); }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (darkGrey.darker (0.3f));
            lf.drawFooter (g, getLocalBounds(), "Orvisto");

            // Both shadows go down before either panel is filled. The panels are only 5 pixels
            // apart (220 to 225), so a later shadow could darken the panel beside it.
            for (auto panel : panels)
                lf.drawPanelShadow (g, panel, 8.0f);

            g.setColour (darkGrey);

            for (auto panel : panels)
                g.fillRoundedRectangle (panel.toFloat(), 8.0f);
        }

        void paintOverChildren (juce::Graphics& g) override
        {
            // The resizer grip as it shows under the mouse, in the top panel's corner.
            g.saveState();
            // A 20 x 20 grip at this origin ends at (480, 220), the first panel's bottom right
            // corner.
            g.setOrigin ({ 460, 200 });
            lf.drawCornerResizer (g, 20, 20, true, false);
            g.restoreState();
        }

        void resized() override
        {
            azimuth.setBounds (15, 15, 300, 50);
            width.setBounds (15, 70, 300, 50);
            disabled.setBounds (15, 125, 300, 20);
            standardLinear.setBounds (15, 150, 300, 20);
            twoValue.setBounds (15, 175, 300, 30);
            elevation.setBounds (325, 15, 70, 190);

            // Four rows of 47 end at 15 + 188 = 203, inside the first panel, which ends at 220.
            for (int i = 0; i < 4; ++i)
                rotaries[i].setBounds (400, 15 + i * 47, 70, 47);

            bar.setBounds (15, 230, 180, 20);
            plainButton.setBounds (15, 260, 80, 28);
            leftButton.setBounds (105, 260, 60, 28);
            rightButton.setBounds (165, 260, 60, 28);
            tickOff.setBounds (15, 295, 70, 24);
            tickOn.setBounds (90, 295, 70, 24);
            tabs.setBounds (240, 230, 235, 40);
            textEditor.setBounds (240, 285, 160, 24);

            overlayButton.setBounds (10, 340, 40, 30);
            // Derived from the button's bounds, so it must follow them: 40 x 30 less 4 on each
            // side gives 32 x 22.
            logo.setBounds (overlayButton.getBounds().reduced (4));
        }

        // Declared before the controls, so it is destroyed after them.
        TqLookAndFeel lf;
        const juce::Rectangle<int> panels[2] { { 10, 10, 470, 210 }, { 10, 225, 470, 110 } };

        Slider_reverse azimuth;
        juce::Slider elevation, width, standardLinear, bar, twoValue, disabled;
        juce::Slider rotaries[4];
        juce::TextButton plainButton, leftButton, rightButton;
        RightClickMenuTextButton overlayButton;
        OverlayLogo logo;
        juce::ToggleButton tickOff, tickOn;
        juce::TabbedButtonBar tabs { juce::TabbedButtonBar::TabsAtTop };
        juce::TextEditor textEditor;
    };
}

TEST (Showcase, SavesAPicture)
{
    Showcase showcase;
    const auto image = showcase.createComponentSnapshot (showcase.getLocalBounds(), true, 2.0f);
    ASSERT_EQ (image.getWidth(), 980);

    const juce::File file (juce::String (ORVISTO_TEST_OUTPUT_DIR) + "/editor-showcase.png");
    // FileOutputStream appends to an existing file, so a picture from an earlier run has to go
    // first.
    file.deleteFile();
    {
        // The inner block closes the stream, so all its bytes are on disk before the size is read
        // below.
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE (png.writeImageToStream (image, stream));
    }

    EXPECT_GT (file.getSize(), 1000);
}
