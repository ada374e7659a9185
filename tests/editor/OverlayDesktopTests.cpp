// The overlay window as the X server shows it, on a desktop of the test's own
// (scripts/desktop-run.sh): a plain X server, on which no window can be see-through, or one with
// a compositing manager, on which the overlay is.
#include "DrawingTestUtils.h"
#include "EditorTestSupport.h"
#include "WindowPixels.h"

namespace
{
    juce::Image imageOf (const WindowPixels& pixels)
    {
        // The server holds premultiplied values, as the framework's ARGB images do.
        juce::Image image (juce::Image::ARGB, pixels.width, pixels.height, true, juce::SoftwareImageType());
        juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
            {
                const auto argb = pixels.argb[(size_t) (y * pixels.width + x)];
                reinterpret_cast<juce::PixelARGB*> (data.getPixelPointer (x, y))
                    ->setARGB ((juce::uint8) (argb >> 24), (juce::uint8) (argb >> 16), (juce::uint8) (argb >> 8), (juce::uint8) argb);
            }

        return image;
    }

    float brightnessOf (juce::Colour c) { return juce::jmax (c.getFloatRed(), c.getFloatGreen(), c.getFloatBlue()); }
}

TEST_F (LinkedEditors, OverlayWindowShowsThreeSourcesLegiblyAtTheDefaultBackground)
{
    // Which desktop this run has; a compositing manager takes a moment to claim the screen.
    const auto desktop = juce::SystemStats::getEnvironmentVariable ("ORVISTO_DESKTOP", {});
    if (desktop == "compositing")
    {
        ASSERT_TRUE (pumpUntil ([] { return juce::Desktop::canUseSemiTransparentWindows(); }, 5000));
    }
    else if (desktop == "plain")
    {
        ASSERT_FALSE (juce::Desktop::canUseSemiTransparentWindows());
    }
    const bool seeThrough = juce::Desktop::canUseSemiTransparentWindows();

    linkInstances (3);
    ASSERT_TRUE (giveTracks());
    auto& a = *instances[0];
    ASSERT_EQ (a.apvts.state.getProperty ("overlayBackgroundColour").toString(), "1affffff");
    a.setOverlayScreenPosition ({ 40, 40 }, false);
    a.setOverlaySize (600, 300, false);
    a.setOverlayOpen (true, false);
    editors.push_back (openEditor (a));
    auto& window = editors[0]->overlayWindow;
    auto& view = editors[0]->overlayPannerView;
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); }, 3000));
    pumpFor (500); // painted and put on the screen

    // The window's own pixels, and what the screen shows where it stands.
    const auto own = WindowPixels::read ((unsigned long) (juce::pointer_sized_uint) window.getWindowHandle());
    ASSERT_GT (own.width, 0);
    const auto bounds = window.getScreenBounds();
    const auto shown = imageOf (WindowPixels::readScreen (bounds.getX(), bounds.getY(), own.width, own.height));
    ASSERT_TRUE (saveSnapshot (shown, seeThrough ? "overlay-window-compositing-desktop.png" : "overlay-window-plain-desktop.png"));

    EXPECT_EQ (window.isOpaque(), ! seeThrough);
    EXPECT_EQ (own.depth, seeThrough ? 32 : 24);

    // Places in the view, in the window's pixels.
    const auto windowImage = imageOf (own);
    const auto origin = window.getLocalArea (&view, view.getLocalBounds()).getPosition();
    auto at = [&] (const juce::Image& image, juce::Point<float> inView)
    {
        return image.getPixelAt (origin.x + (int) inView.x, origin.y + (int) inView.y);
    };
    auto onView = [&] (float azimuth, float elevation) { return view.handle.positionFromAngles (azimuth, elevation); };
    const auto desktopColour = imageOf (WindowPixels::readScreen (bounds.getRight() + 20, bounds.getY(), 1, 1)).getPixelAt (0, 0);

    // Two places where nothing but the background shows.
    for (const auto& empty : { juce::Point<float> (75.0f, 40.0f), juce::Point<float> (525.0f, 250.0f) })
    {
        const auto background = at (shown, empty);
        SCOPED_TRACE (background.toDisplayString (true));

        if (seeThrough)
        {
            // The window holds the default background's 10 % white, and the desktop shows through it.
            EXPECT_LT (at (windowImage, empty).getAlpha(), 0x30);
            EXPECT_TRUE (isNearly (background, desktopColour.overlaidWith (juce::Colour (0x1affffffu)), 3))
                << desktopColour.toDisplayString (true);
            continue;
        }

        // An opaque dark base under the 10 % white: dark, not the framework's white.
        EXPECT_LT (brightnessOf (background), 0.2f);

        // On it the white centre dots, each track's colour, the words and the guides stand out.
        for (const auto& track : tracks)
        {
            SCOPED_TRACE (track.name);
            EXPECT_GT (brightnessOf (at (shown, onView (track.azimuth, track.elevation))), 0.9f);
            EXPECT_TRUE (isNearly (at (shown, onView (track.azimuth - track.width / 2.0f, track.elevation)),
                                   juce::Colour (track.colour), 8));
        }

        auto brighterPixels = [&] (juce::Rectangle<int> inView, float by)
        {
            return countPixels (shown, [&] (juce::Colour c) { return brightnessOf (c) > brightnessOf (background) + by; },
                                inView + origin);
        };
        EXPECT_GT (brighterPixels ({ 285, 0, 30, 16 }, 0.3f), 10); // "top"
        EXPECT_GT (brighterPixels ({ 60, 149, 30, 2 }, 0.15f), 10); // the horizontal guide, one pixel across two rows
    }
}
