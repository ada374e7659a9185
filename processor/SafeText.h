#pragma once

#include <juce_core/juce_core.h>

// Text from outside (link messages, saved states) read without walking JUCE's parsers
// into undefined behaviour: JUCE steps through UTF-8 by lead bytes alone, multiplies
// exponents in signed ints, and negates INT_MIN.
namespace SafeText
{
    // Bytes decoded as UTF-8; a byte that does not start a complete, well-formed sequence
    // becomes U+FFFD, and a zero byte ends the text, as a JUCE string does.
    juce::String decodeUtf8 (const void* data, size_t size);

    // The text with its leading number made safe for JUCE's int and double parsers: an
    // integer part beyond the int range becomes 2147483647, an exponent of more than four
    // digits 9999. Both parsers then read what they read before wherever that was defined
    // (an exponent that large gives infinity or zero either way). Other text is unchanged.
    juce::String numberForParsing (const juce::String& text);
}
