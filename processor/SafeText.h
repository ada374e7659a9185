#pragma once

#include <juce_core/juce_core.h>

// Text from outside (link messages, saved states, what a wrapper or host hands over) read
// without walking JUCE's parsers into undefined behaviour: JUCE steps through UTF-8 by lead
// bytes alone, multiplies exponents in signed ints, and negates INT_MIN.
namespace SafeText
{
    // Bytes decoded as UTF-8, accepting exactly the well-formed sequences of the Unicode
    // standard (no overlong form, no surrogate, nothing above U+10FFFF). Each maximal
    // ill-formed subpart (the longest start of a well-formed sequence that is not one, or
    // else a single byte) becomes one U+FFFD, as the standard recommends and browsers do.
    // A zero byte ends the text, as a JUCE string does. No ill-formed text reaches JUCE,
    // whose UTF-8 stepping trusts lead bytes: an overlong NUL there ends a string's count
    // but not its copy.
    juce::String decodeUtf8 (const void* data, size_t size);

    // The same, telling whether the bytes (up to a zero byte) were well-formed as they were:
    // false when anything was replaced.
    juce::String decodeUtf8 (const void* data, size_t size, bool& wasWellFormed);

    // A string that a wrapper or host made, re-decoded from its bytes up to its terminator:
    // JUCE keeps whatever bytes it was built from, well-formed or not, and writes what a
    // character reference in XML names (a surrogate, a value beyond U+10FFFF) as it comes.
    juce::String wellFormed (const juce::String& text);

    // Whether a string's bytes, up to its terminator, are well-formed UTF-8.
    bool isWellFormed (const juce::String& text);

    // The text with its leading number made safe for JUCE's int and double parsers: an
    // integer part beyond the int range becomes 2147483647, an exponent of more than four
    // digits 9999. Both parsers then read what they read before wherever that was defined
    // (an exponent that large gives infinity or zero either way). Other text is unchanged.
    juce::String numberForParsing (const juce::String& text);
}
