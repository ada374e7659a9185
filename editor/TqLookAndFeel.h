#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Palette. Each grey is derived from the one before it, so the order of these lines matters.
const juce::Colour darkGrey (0xff424242);
const juce::Colour midGrey = darkGrey.brighter (0.4f);
const juce::Colour lightGrey = midGrey.brighter (4.0f);
const juce::Colour accentBlue (0xff56c2ed);
const juce::Colour accentLightBlue (0xff8ed6f3);

// The plug-in's look-and-feel: colour table, fonts, footer and panel helpers, and the drawing of
// sliders, buttons, text editor outlines, the window resizer and tab bars.
class TqLookAndFeel : public juce::LookAndFeel_V4
{
public:
    TqLookAndFeel();
    ~TqLookAndFeel() override;

    //==============================================================================
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics& g, juce::TextButton& button,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

    void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& textEditor) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    void drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    int getTabButtonBestWidth (juce::TabBarButton& button, int tabDepth) override;
    void drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver, bool isMouseDown) override;
    void createTabButtonShape (juce::TabBarButton& button, juce::Path& path, bool isMouseOver, bool isMouseDown) override;
    void fillTabButtonShape (juce::TabBarButton& button, juce::Graphics& g, const juce::Path& path,
                             bool isMouseOver, bool isMouseDown) override;

    //==============================================================================
    // Draws only the shadow; the caller fills the panel afterwards.
    void drawPanelShadow (juce::Graphics& g, juce::Rectangle<int> area, float cornerSize);

    // Version, maker word and product name along the bottom edge of bounds.
    void drawFooter (juce::Graphics& g, juce::Rectangle<int> bounds, juce::String productName);

    struct FooterLayout
    {
        juce::Rectangle<int> area;       // version text, bottom-right
        juce::Rectangle<int> makerBox;   // maker word, bottom-right: ends at the middle
        juce::Rectangle<int> productBox; // product name, bottom-left: starts at the middle
    };

    static FooterLayout getFooterLayout (juce::Rectangle<int> bounds);

    //==============================================================================
    juce::Typeface::Ptr regularTypeface;
    juce::Typeface::Ptr boldTypeface;
    juce::Typeface::Ptr titleTypeface;
    juce::Font titleFont { 14.0f };
    juce::Font labelFont { juce::Font::getDefaultSansSerifFontName(), 15.0f, juce::Font::bold };
    int footerHeight = 40;
    juce::DropShadow panelShadow;

private:
    void drawFrameworkStyleLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPos, float minSliderPos, float maxSliderPos,
                                         juce::Slider::SliderStyle style, juce::Slider& slider);
    void drawFrameworkStyleRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                         float sliderPosProportional, float rotaryStartAngle,
                                         float rotaryEndAngle, juce::Slider& slider);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TqLookAndFeel)
};
