#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The shared overlay window's settings as this instance knows them. Every field is a
// juce::Value, so a copy is a live view of the same values.
struct OverlaySettings
{
    juce::Value open;
    juce::Value screenX;
    juce::Value screenY;
    juce::Value width;
    juce::Value height;
    juce::Value owner;
    juce::Value backgroundColour;
    juce::Value isTopDown;

    // Settings that senders may read on any thread (playback is prepared and state
    // restored on host threads).
    static OverlaySettings createThreadSafe();
};
