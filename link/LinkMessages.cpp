/*
 * Builds the link's text messages and turns received ones back into fields. A message is a line of
 * words parted by single separators, and fields are found by position, so each builder and its
 * reader must agree on the order. Received payloads go through splitWords or leadingWords, then
 * overlayFields or sourceFields, which fall back to defaults for missing words.
 */
#include "link/LinkMessages.h"

#include "processor/SafeText.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace LinkMessages
{
    namespace
    {
        // Writes the pieces in order into an empty block, which then holds exactly the payload.
        juce::MemoryBlock build (std::initializer_list<juce::String> pieces)
        {
            juce::MemoryBlock block;
            {
                // The stream may reserve more than it writes and trims the block when destroyed,
                // so it has to end before the block is returned.
                juce::MemoryOutputStream out (block, false);
                for (const auto& piece : pieces)
                    out.write (piece.toRawUTF8(), piece.getNumBytesAsUTF8());
            }
            return block;
        }
    }

    juce::MemoryBlock newConnection (const juce::String& id)  { return build ({ "NewConnection ", id }); }
    juce::MemoryBlock removeInstance (const juce::String& id) { return build ({ "RemoveInstance ", id }); }
    juce::MemoryBlock overlayOwner (const juce::String& id)   { return build ({ "OverlayOwner ", id }); }
    juce::MemoryBlock overlayOwnerNone()                      { return build ({ "OverlayOwner none" }); }

    // Pieces are written unescaped: a separator inside an id or number would shift the words after
    // it. The track name may hold spaces because it stands between two marker words.
    juce::MemoryBlock sourceProperties (const juce::String& senderId, const juce::String& sourceId,
                                        const juce::String& azimuth, const juce::String& elevation,
                                        const juce::String& width, const juce::String& trackName,
                                        const juce::String& colour)
    {
        return build ({ "SourceProperties ", senderId, " ", sourceId, " ", azimuth, " ", elevation, " ", width,
                        " TrackName ", trackName, " TrackColour ", colour });
    }

    // overlayFields reads these back as words 2 to 8; a change of order must be made in both.
    juce::MemoryBlock overlay (const juce::String& senderId, const juce::String& open,
                               const juce::String& screenX, const juce::String& screenY,
                               const juce::String& width, const juce::String& height,
                               const juce::String& backgroundColour, const juce::String& isTopDown)
    {
        return build ({ "Overlay ", senderId, " ", open, " ", screenX, " ", screenY, " ", width, " ", height,
                        " ", backgroundColour, " ", isTopDown });
    }

    // Every separator ends a word, so "a  b" gives "a", "" and "b", and a trailing space adds an
    // empty last word. Positions therefore hold even when a field is empty.
    juce::StringArray splitWords (const juce::MemoryBlock& payload)
    {
        juce::StringArray words;
        const auto text = SafeText::decodeUtf8 (payload.getData(), payload.getSize());
        if (text.isEmpty())
            return words;

        auto start = text.getCharPointer();
        for (auto p = start;; ++p)
        {
            const auto c = *p;
            if (c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n')
            {
                words.add (juce::String (start, p));
                if (c == 0)
                    break;
                start = p + 1;
            }
        }
        return words;
    }

    // Cuts before decoding, which spares the rest of a long payload: with count 2, "Overlay a 1 0"
    // is cut to "Overlay a".
    juce::StringArray leadingWords (const juce::MemoryBlock& payload, int count)
    {
        // The separators are single bytes that no multi-byte sequence contains, so the prefix
        // can be cut on bytes.
        const auto* bytes = static_cast<const char*> (payload.getData());
        size_t end = 0;
        for (int separators = 0; end < payload.getSize() && bytes[end] != 0; ++end)
        {
            const auto c = bytes[end];
            if ((c == ' ' || c == '\t' || c == '\r' || c == '\n') && ++separators == count)
                break;
        }

        auto words = splitWords (juce::MemoryBlock (bytes, end));
        // With a count of 0 the loop above never stops early, so everything was split and is
        // removed here.
        words.removeRange (count, words.size());
        return words;
    }

    // An index past the end gives an empty string, so the readers below need no length checks.
    juce::String word (const juce::StringArray& words, int index)
    {
        return juce::isPositiveAndBelow (index, words.size()) ? words[index] : juce::String();
    }

    int integer (const juce::String& w)
    {
        // Reads leading digits: "12px" gives 12, no digits give 0. Where long is wider than int,
        // the limit turns 3000000000 into INT_MAX instead of letting the cast wrap it.
        const long n = std::strtol (w.toRawUTF8(), nullptr, 10);
        return (int) juce::jlimit<long> (INT_MIN, INT_MAX, n);
    }

    double real (const juce::String& w)
    {
        // JUCE's var turns a double NaN into text through an int conversion, which is undefined,
        // and a received record's angles go out again that way.
        const auto value = SafeText::numberForParsing (w).getDoubleValue();
        return std::isnan (value) ? 0.0 : value;
    }

    // Casting a float outside int's range is undefined, so such values are caught first. NaN needs
    // its own test because it fails both comparisons. The rest drop their fraction: 2.9 gives 2,
    // -2.9 gives -2.
    int truncateToInt (float value)
    {
        if (std::isnan (value))
            return 0;
        if (value >= 2147483520.0f)   // the largest float below 2^31
            return INT_MAX;
        if (value <= -2147483648.0f)
            return INT_MIN;
        return (int) value;
    }

    OverlayFields overlayFields (const juce::StringArray& words)
    {
        OverlayFields f;
        // Any integer but 0 counts as open; a missing word, or one without digits, reads as
        // closed.
        f.open = integer (word (words, 2)) != 0;
        f.position = { integer (word (words, 3)), integer (word (words, 4)) };
        f.width = (float) real (word (words, 5));
        f.height = (float) real (word (words, 6));
        f.backgroundColour = word (words, 7);
        f.isTopDown = (float) real (word (words, 8)) != 0.0f;
        return f;
    }

    SourceProperties::Fields sourceFields (const juce::StringArray& words)
    {
        SourceProperties::Fields record;
        record.id = word (words, 2);
        // Passing through float rounds the value to single precision, although the record keeps a
        // double.
        record.azimuth = (double) (float) real (word (words, 3));
        record.elevation = (double) (float) real (word (words, 4));
        record.width = (double) (float) real (word (words, 5));

        int nameIndex = -1, colourIndex = -1;
        // Finds the first match of each marker, whatever its case, and stops once both are known.
        for (int i = 0; i < words.size() && (nameIndex < 0 || colourIndex < 0); ++i)
        {
            if (colourIndex < 0 && words[i].equalsIgnoreCase ("TrackColour"))
                colourIndex = i;
            if (nameIndex < 0 && words[i].equalsIgnoreCase ("TrackName"))
                nameIndex = i;
        }

        // With TrackName at 6 and TrackColour at 9, the two words from 7 are joined, as in "Lead
        // Vox". Double spaces survive as empty words. A missing marker or the reverse order leaves
        // the name empty.
        if (nameIndex >= 0 && colourIndex > nameIndex + 1)
            record.trackName = words.joinIntoString (" ", nameIndex + 1, colourIndex - nameIndex - 1);

        // A marker that is the last word has nothing after it, and word() then gives an empty
        // colour.
        record.colour = colourIndex >= 0 ? word (words, colourIndex + 1) : juce::String();
        return record;
    }

    // Copies field by field, so a field added to sourceFields reaches this record only if it is
    // copied here too.
    SourceProperties sourceRecord (const juce::StringArray& words)
    {
        const auto fields = sourceFields (words);
        SourceProperties record;
        record.id = fields.id;
        record.azimuth = fields.azimuth;
        record.elevation = fields.elevation;
        record.width = fields.width;
        record.trackName = fields.trackName;
        record.colour = fields.colour;
        return record;
    }
}
