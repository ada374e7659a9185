#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Asks the desktop's window manager to keep a top-level window above the others.
class WindowStacking
{
public:
    // JUCE 7's X11 peer states "above" only when it creates its window, and a window manager
    // forgets the state when the window is hidden (withdrawn): so it is asked again after each
    // showing. Elsewhere the peer keeps the state itself and this does nothing.
    static void keepAbove (juce::ComponentPeer& peer);
};
