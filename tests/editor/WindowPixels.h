#pragma once

#include <cstdint>
#include <vector>

// A window's pixels as the X server holds them, read back over a connection of its own. Kept
// apart from JUCE, whose names Xlib's macros would clash with.
struct WindowPixels
{
    int width = 0, height = 0, depth = 0;
    std::vector<std::uint32_t> argb; // row by row; alpha 0xff where the window has no alpha channel

    // Nothing (width 0) when the window cannot be read.
    static WindowPixels read (unsigned long window);

    // What the screen shows in an area, whichever windows make it up (with a compositing
    // manager, what it has composed), as opaque pixels.
    static WindowPixels readScreen (int x, int y, int width, int height);
};
