/*
 * Copies a rectangle of an X window into 32-bit pixels, row by row. Both public calls open their
 * own display connection, look up the window's attributes, hand the area to readArea and close the
 * connection again. When the display does not open or an Xlib call returns failure, the result
 * keeps width 0 and no pixels.
 */
#include "WindowPixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
    WindowPixels readArea (Display* display, Window window, int x, int y, int width, int height, int depth)
    {
        WindowPixels pixels;

        if (auto* image = XGetImage (display, window, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap))
        {
            pixels.width = width;
            pixels.height = height;
            pixels.depth = depth;
            pixels.argb.reserve ((size_t) (width * height));

            // Below depth 32 the top byte carries no alpha, so it is filled in: 0x00123456 becomes
            // 0xff123456.
            const std::uint32_t opaque = depth == 32 ? 0 : 0xff000000u;
            for (int row = 0; row < height; ++row)
                for (int column = 0; column < width; ++column)
                    pixels.argb.push_back (opaque | (std::uint32_t) XGetPixel (image, column, row));

            XDestroyImage (image);
        }

        return pixels;
    }
}

WindowPixels WindowPixels::read (unsigned long window)
{
    WindowPixels pixels;

    if (auto* display = XOpenDisplay (nullptr))
    {
        XWindowAttributes attributes {};
        // XGetImage on an unmapped window raises BadMatch, on which Xlib's default handler exits
        // the process, so the map state is tested first.
        if (XGetWindowAttributes (display, (Window) window, &attributes) != 0 && attributes.map_state == IsViewable)
            pixels = readArea (display, (Window) window, 0, 0, attributes.width, attributes.height, attributes.depth);

        XCloseDisplay (display);
    }

    return pixels;
}

WindowPixels WindowPixels::readScreen (int x, int y, int width, int height)
{
    WindowPixels pixels;

    if (auto* display = XOpenDisplay (nullptr))
    {
        const auto root = DefaultRootWindow (display);
        XWindowAttributes attributes {};
        if (XGetWindowAttributes (display, root, &attributes) != 0)
            pixels = readArea (display, root, x, y, width, height, attributes.depth);

        XCloseDisplay (display);
    }

    return pixels;
}
