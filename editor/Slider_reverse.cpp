#include "editor/Slider_reverse.h"

#include <cmath>

Slider_reverse::~Slider_reverse() = default;

double Slider_reverse::getValueFromText (const juce::String& text)
{
    // Parsed here rather than by the slider, whose valueFromTextFunction (set by the parameter
    // attachment) would clamp before the value could be wrapped.
    auto t = text.trimStart();
    const auto suffix = getTextValueSuffix();

    if (t.endsWith (suffix))
        t = t.dropLastCharacters (suffix.length());

    while (t.startsWithChar ('+'))
        t = t.substring (1).trimStart();

    const auto degrees = t.initialSectionContainingOnly ("0123456789.,-").getDoubleValue();
    return std::fmod (degrees + 180.0, 360.0) - 180.0;
}

double Slider_reverse::proportionOfLengthToValue (double proportion)
{
    return juce::Slider::proportionOfLengthToValue (juce::jlimit (0.0, 1.0, 1.0 - proportion));
}

double Slider_reverse::valueToProportionOfLength (double value)
{
    // Clamped like the proportion above: the framework's range asserts on a value beyond it.
    return 1.0 - juce::Slider::valueToProportionOfLength (juce::jlimit (getMinimum(), getMaximum(), value));
}
