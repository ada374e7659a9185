#pragma once

#include <juce_data_structures/juce_data_structures.h>

// One instance's sound source as the instances tell each other. Every field is a
// juce::Value, so a copy of a record is a live view of the same values.
struct SourceProperties
{
    juce::Value id;
    juce::Value azimuth;
    juce::Value elevation;
    juce::Value width;
    juce::Value trackName;
    juce::Value colour;

    // The same fields as plain values, as a received record carries them: applying one costs
    // no value objects.
    struct Fields
    {
        juce::String id;
        double azimuth = 0.0, elevation = 0.0, width = 0.0;
        juce::String trackName, colour;
    };

    // A record whose fields may be read on any thread and whose angles may be written
    // on the audio thread (the processor's own record). A change of the angles made on
    // another thread reaches their listeners through deliverChangesMadeElsewhere.
    static SourceProperties createThreadSafe();

    // Message thread: tells the angles' listeners of changes other threads made.
    void deliverChangesMadeElsewhere();
};
