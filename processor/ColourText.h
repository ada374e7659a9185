#pragma once

#include <juce_core/juce_core.h>

// Colours travel and are stored as lower-case hexadecimal ARGB without leading zeros.
namespace ColourText
{
    inline juce::String toText (juce::uint32 argb)
    {
        return juce::String::toHexString ((juce::int64) argb);
    }

    inline juce::uint32 fromText (const juce::String& text)
    {
        return (juce::uint32) text.getHexValue32();
    }
}
