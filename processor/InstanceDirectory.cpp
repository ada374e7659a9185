/*
 * Keeps a list of the processors registered in this module and lets C entry points read or change
 * their source records from outside. A processor joins through add and leaves through remove; the
 * list holds bare pointers and owns nothing, so a processor must leave before it is destroyed.
 * describe and dragSource take the message thread first and the list's lock second, then walk the
 * processors' own entries.
 */
#include "processor/InstanceDirectory.h"

#include "processor/SafeText.h"
#include "processor/VoramaAudioProcessor.h"

#include <cstring>

juce::CriticalSection& InstanceDirectory::lock()
{
    // Created on first use, so it exists however early the first processor is built.
    static juce::CriticalSection instance;
    return instance;
}

juce::Array<VoramaAudioProcessor*>& InstanceDirectory::processors()
{
    static juce::Array<VoramaAudioProcessor*> instance;
    return instance;
}

void InstanceDirectory::add (VoramaAudioProcessor& processor)
{
    const juce::ScopedLock sl (lock());
    processors().addIfNotAlreadyThere (&processor);
}

void InstanceDirectory::remove (VoramaAudioProcessor& processor)
{
    const juce::ScopedLock sl (lock());
    processors().removeFirstMatchingValue (&processor);
}

juce::String InstanceDirectory::describe()
{
    // The registry lives on the message thread; a host may call from any thread.
    const juce::MessageManagerLock messageThread;
    const juce::ScopedLock sl (lock());
    juce::String text;

    for (auto* p : processors())
    {
        text << "hub=" << (p->connectionManager.isHub() ? 1 : 0)
             << " self=" << p->ownSourceProperties.id.toString()
             << " count=" << (int) p->numSources.getValue() << "\n";

        for (auto* entry : p->sources)
            text << entry->id.toString() << "\t" << entry->azimuth.toString() << "\t" << entry->elevation.toString()
                 << "\t" << entry->width.toString() << "\t" << entry->trackName.toString() << "\t"
                 << entry->colour.toString() << "\n";
    }

    return text;
}

bool InstanceDirectory::dragSource (const juce::String& id, double azimuth, double elevation)
{
    const juce::MessageManagerLock messageThread;
    // Taken after the message thread, since a message thread waiting here for the list while
    // another thread held it and waited for the message thread would deadlock.
    const juce::ScopedLock sl (lock());

    for (auto* p : processors())
        for (auto* entry : p->sources)
            if (entry->id.toString() == id)
            {
                entry->azimuth = azimuth;
                entry->elevation = elevation;
                // The entry must hold the new angles before it is sent. The first match ends the
                // search, so one processor sends the move even when several list the same
                // identifier.
                p->connectionManager.sendSourceProperties (*entry);
                return true;
            }

    return false;
}

// Built only for the test suite's host: the installed bundles let no code in a host move a source.
#if ORVISTO_TEST_ENTRY_POINTS
extern "C" __attribute__ ((visibility ("default"))) int orvistoDescribeInstances (char* buffer, int size)
{
    // With no usable buffer the result is the full byte count without the terminator, so a caller
    // needs one byte more than that.
    const auto text = InstanceDirectory::describe().toStdString();
    if (buffer == nullptr || size <= 0)
        return (int) text.size();

    // Cut, if it must be, before a character rather than inside one.
    auto n = std::min ((size_t) size - 1, text.size());
    // With size 5 and the bytes of "abcé", n starts at 4, on the second byte of é, and steps back
    // to 3, so "abc" is written.
    while (n > 0 && n < text.size() && ((unsigned char) text[n] & 0xc0) == 0x80)
        --n;
    std::memcpy (buffer, text.data(), n);
    buffer[n] = 0;
    return (int) n;
}

extern "C" __attribute__ ((visibility ("default"))) int orvistoDragSource (const char* id, double azimuth, double elevation)
{
    // A null id gives 0 before strlen can read it; otherwise 1 means an entry was found and moved.
    return id != nullptr && InstanceDirectory::dragSource (SafeText::decodeUtf8 (id, std::strlen (id)), azimuth, elevation) ? 1 : 0;
}
#endif
