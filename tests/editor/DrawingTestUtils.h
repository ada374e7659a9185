/*
 * Draws into an in-memory image and then examines its pixels, one at a time or by counting those
 * that satisfy a predicate. The counting helpers share one loop and differ only in the test they
 * pass to it.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Software-rendered snapshots for checking drawing by pixels.
inline juce::Image renderImage (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    // Cleared to transparent at the start, so whatever is visible later came from the draw
    // callback.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

inline juce::uint32 argbAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getARGB();
}

inline bool isTransparentAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y).getAlpha() == 0;
}

inline bool isNearly (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // Each channel is compared on its own: with a tolerance of 2, 100 matches 102 but not 103.
    auto close = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };
    return close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed())
        && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue());
}

inline int countPixels (const juce::Image& image, const std::function<bool (juce::Colour)>& matches,
                        juce::Rectangle<int> area = {})
{
    // An empty area means the whole image, so a computed rectangle that turns out empty counts
    // everything rather than nothing.
    if (area.isEmpty())
        area = image.getBounds();

    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
                ++count;

    return count;
}

inline int countExact (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area = {})
{
    // Blended pixels, such as antialiased edges, differ from the colour and are not counted.
    return countPixels (image, [colour] (juce::Colour c) { return c == colour; }, area);
}

inline int countVisible (const juce::Image& image, juce::Rectangle<int> area = {})
{
    return countPixels (image, [] (juce::Colour c) { return c.getAlpha() > 0; }, area);
}
