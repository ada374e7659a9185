#pragma once

#include <juce_core/juce_core.h>

class VoramaAudioProcessor;

// The processors alive in this module, for the diagnostic entry points that a test host
// calls: a read-only report of each instance's link state and registry, and the same move
// of another instance's source that an overlay drag makes. The entry points are built only
// with the test suite (ORVISTO_TEST_ENTRY_POINTS).
class InstanceDirectory
{
public:
    static void add (VoramaAudioProcessor& processor);
    static void remove (VoramaAudioProcessor& processor);

    // One line per processor ("hub=1 self=<id> count=<n>"), then one per registry entry
    // (id, azimuth, elevation, width, track name, colour, separated by tabs).
    static juce::String describe();

    // Moves the registry entry with that identifier and sends it, as dragging its marker does.
    static bool dragSource (const juce::String& id, double azimuth, double elevation);

private:
    static juce::CriticalSection& lock();
    static juce::Array<VoramaAudioProcessor*>& processors();
};
