#pragma once

#include "processor/SourceProperties.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

// The text grammar of the instance link: one payload per frame, words joined by single
// spaces, the kind first. Builders take the field texts ready-made; readers split a
// payload into words and turn words into fields. Nothing here touches a socket.
namespace LinkMessages
{
    juce::MemoryBlock newConnection (const juce::String& id);
    juce::MemoryBlock removeInstance (const juce::String& id);
    juce::MemoryBlock sourceProperties (const juce::String& senderId, const juce::String& sourceId,
                                        const juce::String& azimuth, const juce::String& elevation,
                                        const juce::String& width, const juce::String& trackName,
                                        const juce::String& colour);
    juce::MemoryBlock overlay (const juce::String& senderId, const juce::String& open,
                               const juce::String& screenX, const juce::String& screenY,
                               const juce::String& width, const juce::String& height,
                               const juce::String& backgroundColour, const juce::String& isTopDown);
    juce::MemoryBlock overlayOwner (const juce::String& id);
    juce::MemoryBlock overlayOwnerNone();

    // The payload decoded as UTF-8 and split at every space, tab, carriage return and line
    // feed; two separators in a row leave an empty word, an empty payload has no words.
    juce::StringArray splitWords (const juce::MemoryBlock& payload);

    // The first count words as splitWords gives them, without decoding the rest.
    juce::StringArray leadingWords (const juce::MemoryBlock& payload, int count);

    // A word beyond the last one reads as empty text.
    juce::String word (const juce::StringArray& words, int index);

    // Leading sign and decimal digits, 0 when there are none; saturates instead of overflowing.
    // A real that reads as NaN ("nan") is 0.
    int integer (const juce::String& word);
    double real (const juce::String& word);

    // A float truncated toward zero and held inside the int range; NaN gives 0.
    int truncateToInt (float value);

    struct OverlayFields
    {
        bool open = false;
        juce::Point<int> position;
        float width = 0.0f, height = 0.0f;
        juce::String backgroundColour;
        bool isTopDown = false;
    };

    OverlayFields overlayFields (const juce::StringArray& words);

    // A fresh record (plain values) from the words of a "SourceProperties" message. A missing
    // "TrackName" or "TrackColour" marker gives an empty name, a missing "TrackColour" an
    // empty colour.
    SourceProperties sourceRecord (const juce::StringArray& words);
    // The same fields as plain values.
    SourceProperties::Fields sourceFields (const juce::StringArray& words);
}
