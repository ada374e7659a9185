#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The azimuth slider: the framework mapping mirrored end for end, so the range's maximum sits at
// the slider's start. Typed text is read as degrees and wrapped into the azimuth interval.
class Slider_reverse : public juce::Slider
{
public:
    Slider_reverse() = default;
    ~Slider_reverse() override;

    double getValueFromText (const juce::String& text) override;
    double proportionOfLengthToValue (double proportion) override;
    double valueToProportionOfLength (double value) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Slider_reverse)
};
