/*
 * Draws source markers over a panner view and turns mouse drags into azimuth, elevation and width.
 * The editor's view shows and moves this instance's source, while the overlay also shows the other
 * sources in the processor's registry. mouseDown chooses what a drag works on and records its
 * starting values, mouseDrag applies the change, and mouseUp closes the host gestures. Changes to
 * the own source go through the parameter attachments; those to another instance's source go into
 * its registry entry and out through the connection manager. Painting and hit testing share
 * positionFromAngles, and the two FromPosition methods turn pixels back into angles.
 */
#include "editor/PannerHandle.h"

#include "editor/SourcePanner.h"
#include "editor/TqLookAndFeel.h"
#include "editor/VoramaAudioProcessorEditor.h"
#include "processor/ColourText.h"

#include <cmath>

namespace
{
    const float radiansPerDegree = (float) (juce::MathConstants<double>::pi / 180.0);

    float toDegrees (float radians)
    {
        return radians * 180.0f / juce::MathConstants<float>::pi;
    }

    // In pixels of the panner view, measured from a marker's centre; getScale does not enlarge it.
    constexpr int hitRadius = 14;

    juce::Colour colourFromText (const juce::String& text)
    {
        // Empty text and "0" fall back to the default colour, as a zero ARGB value does for the
        // own marker in paintMarkers.
        if (text.isEmpty() || text == "0")
            return accentBlue;

        return juce::Colour (ColourText::fromText (text));
    }

    float numberOf (const juce::Value& value)
    {
        return (float) (double) value.getValue();
    }
}

// The handle can be used before attachToParameters: the gesture helpers skip null attachments, and
// the angles then live in the members alone.
PannerHandle::PannerHandle (VoramaAudioProcessorEditor& e, SourcePanner& owner, bool overlay)
    : editor (e), ownerPanner (owner), isOverlay (overlay)
{
}

PannerHandle::~PannerHandle()
{
    // A view closed in the middle of a drag would leave the host's gesture open for good.
    endOpenGestures();

    // The attachments go only after the gestures have ended, because endOpenGestures reaches the
    // host through them.
    widthAttachment.reset();
    elevationAttachment.reset();
    azimuthAttachment.reset();
}

//==============================================================================
void PannerHandle::attachToParameters (juce::RangedAudioParameter& azimuthParameter,
                                       juce::RangedAudioParameter& elevationParameter,
                                       juce::RangedAudioParameter& widthParameter)
{
    auto attach = [this] (std::unique_ptr<juce::ParameterAttachment>& holder, juce::RangedAudioParameter& parameter,
                          float& member)
    {
        // member refers to a field of this object, not to a local of the lambda, so the stored
        // callback can go on writing to it after attach has returned.
        holder = std::make_unique<juce::ParameterAttachment> (parameter, [this, &member] (float value)
        {
            if (value == member)
                return;

            member = value;
            resized();
        });
        // Runs the callback with the parameter's present value, so the field is right before the
        // first change arrives.
        holder->sendInitialUpdate();
    };

    attach (azimuthAttachment, azimuthParameter, azimuth);
    attach (elevationAttachment, elevationParameter, elevation);
    attach (widthAttachment, widthParameter, width);
}

// There is no layout to redo, since marker positions are worked out from the panner's size at each
// paint. The attachment callback and mouseDoubleClick also call this to show changed angles.
void PannerHandle::resized()
{
    repaint();
}

//==============================================================================
juce::Point<float> PannerHandle::positionFromAngles (float a, float e) const
{
    const auto w = (float) ownerPanner.getWidth(), h = (float) ownerPanner.getHeight();
    const auto cx = w / 2.0f, cy = h / 2.0f;

    if (viewMode == 0)
    {
        // The radius shrinks with the cosine of the elevation. In a 220 by 220 view r is 100, so
        // azimuth 90 at elevation 60 lands at (60, 110), 50 pixels left of the centre. Elevation
        // -60 lands on the same point; only the size of the edge dots tells the two apart.
        const auto r = juce::jmin (w, h) / 2.0f - 10.0f;
        const auto ar = a * radiansPerDegree, er = e * radiansPerDegree;
        return { cx - r * std::sin (ar) * std::cos (er), cy - r * std::cos (ar) * std::cos (er) };
    }

    // Positive azimuth runs left and positive elevation up. In a 400 by 200 view, azimuth 90 and
    // elevation 45 give (100, 50).
    return { cx - (a / 180.0f) * (w / 2.0f), cy - (e / 90.0f) * (h / 2.0f) };
}

float PannerHandle::azimuthFromPosition (juce::Point<int> p) const
{
    const auto w = (float) ownerPanner.getWidth(), h = (float) ownerPanner.getHeight();
    const auto cx = w / 2.0f, cy = h / 2.0f;

    // The arguments are ordered so that straight up is 0 and left is +90. Distance from the centre
    // plays no part.
    if (viewMode == 0)
        return toDegrees (std::atan2 (-((float) p.x - cx), -((float) p.y - cy)));

    // The rectangular view wraps horizontally.
    auto x = (float) p.x;
    if (p.x < 0)
        x += w;

    // In a view 400 wide, x = -10 becomes 390 and yields -171 degrees, and x = 410 becomes 10 and
    // yields +171, so a drag past one edge carries on from the other.
    const auto f = std::fmod (x, w);
    return 2.0f * ((cx - f) / w) * 180.0f;
}

float PannerHandle::elevationFromPosition (juce::Point<int> p) const
{
    const auto h = (float) ownerPanner.getHeight();
    const auto cy = h / 2.0f;
    // Unlike azimuth, elevation stops at the edges: a pointer above or below the view gives +90 or
    // -90. At height 200, y = 50 gives 45.
    return 2.0f * ((cy - juce::jmin (juce::jmax ((float) p.y, 0.0f), h)) / h) * 90.0f;
}

// Moves this instance's own source to a point given in the panner's coordinates. Each new angle
// goes into the member as well as the parameter, and setInGesture opens a gesture if none is open
// yet.
void PannerHandle::anglesFromPosition (juce::Point<int> p)
{
    azimuth = azimuthFromPosition (p);

    // The top-down view yields no elevation.
    if (viewMode != 0)
    {
        elevation = elevationFromPosition (p);
        setInGesture (elevationAttachment.get(), elevationGestureOpen, elevation);
    }

    setInGesture (azimuthAttachment.get(), azimuthGestureOpen, azimuth);
}

void PannerHandle::beginGesture (juce::ParameterAttachment* attachment, bool& open)
{
    // A press that follows a press without a release keeps the gesture already open.
    if (attachment == nullptr || open)
        return;

    // The flag is set only when a gesture has really begun, so that endOpenGestures sends the host
    // one end for each begin.
    attachment->beginGesture();
    open = true;
}

void PannerHandle::setInGesture (juce::ParameterAttachment* attachment, bool& open, float value)
{
    if (attachment == nullptr)
        return;

    // A modifier pressed mid-drag can bring in a parameter that the press did not touch.
    beginGesture (attachment, open);
    attachment->setValueAsPartOfGesture (value);
}

//==============================================================================
const juce::String& PannerHandle::getInstanceId() const
{
    return editor.audioProcessor.connectionManager.getInstanceId();
}

float PannerHandle::getScale() const
{
    return isOverlay ? juce::Component::getApproximateScaleFactorForComponent (&editor) : 1.0f;
}

void PannerHandle::findSourceAt (const juce::MouseEvent& e)
{
    selectedSource = -1;

    // Markers are placed in the panner's coordinates, so the pointer is converted to them before
    // the two are compared.
    const auto pointer = e.getEventRelativeTo (&ownerPanner).getPosition();
    const auto& sources = editor.audioProcessor.sources;

    for (int i = 0; i < sources.size(); ++i)
    {
        const auto* entry = sources.getUnchecked (i);
        const bool own = entry->id.toString() == getInstanceId();

        // The own marker is tested where paintMarkers draws it, from the live members and not from
        // its registry entry.
        const auto marker = own ? positionFromAngles (azimuth, elevation)
                                : positionFromAngles (numberOf (entry->azimuth), numberOf (entry->elevation));

        // Only the centre of a marker counts, not its edge dots. The distance is cut to a whole
        // number, so 13.9 is a hit and 14.0 a miss.
        const auto distance = std::hypot ((double) (pointer.x - (int) marker.x), (double) (pointer.y - (int) marker.y));

        // The last entry within reach wins.
        if ((int) distance < hitRadius)
        {
            selectedSource = i;
            pickedPosition = marker;
        }
    }
}

void PannerHandle::dragOtherSource (juce::Point<int> p, int index)
{
    auto& sources = editor.audioProcessor.sources;

    // The registry may have changed since the press.
    if (! juce::isPositiveAndBelow (index, sources.size()))
        return;

    auto* entry = sources.getUnchecked (index);

    // The overlay can also drag this instance's own marker. That must go through the parameters,
    // so that the host sees the move, and not out as a message to another instance.
    if (entry->id.toString() == getInstanceId())
    {
        anglesFromPosition (p);
        return;
    }

    // No gesture is opened here: the parameters behind this entry belong to another instance. In
    // the top-down view its elevation stays as it was.
    entry->azimuth = (double) azimuthFromPosition (p);
    if (viewMode != 0)
        entry->elevation = (double) elevationFromPosition (p);

    editor.audioProcessor.connectionManager.sendSourceProperties (*entry);
}

//==============================================================================
bool PannerHandle::selectionIsOwn() const
{
    // With nothing selected the index is -1, which the range check turns down, so the answer is
    // false.
    const auto& sources = editor.audioProcessor.sources;
    return juce::isPositiveAndBelow (selectedSource, sources.size())
        && sources.getUnchecked (selectedSource)->id.toString() == getInstanceId();
}

bool PannerHandle::dragMovesOwnParameters() const
{
    // The editor's view works on the own parameters whatever is selected; in the overlay the
    // selected entry decides.
    return ! isOverlay || selectionIsOwn();
}

void PannerHandle::mouseDown (const juce::MouseEvent& e)
{
    const auto& mods = e.mods;
    auto& sources = editor.audioProcessor.sources;

    // Nothing that an earlier press selected carries over to this one's drag.
    selectedSource = -1;
    dragEnabled = false;

    // Ctrl or Shift counts with whichever button is pressed, so Ctrl with the right button goes on
    // to the marker search and is not handed to the panner.
    const bool modified = mods.isCtrlDown() || mods.isShiftDown();
    const bool plain = mods.isLeftButtonDown() && ! modified;

    if (plain && ! isOverlay)
    {
        // No marker has to be hit here: the source jumps to the pointer at once. As selectedSource
        // stays -1, pressing Ctrl later in this drag, or Shift in the top-down view, finds no
        // entry and changes nothing.
        dragEnabled = true;
        beginGesture (azimuthAttachment.get(), azimuthGestureOpen);
        beginGesture (elevationAttachment.get(), elevationGestureOpen);
        anglesFromPosition (e.getEventRelativeTo (&ownerPanner).getPosition());
        return;
    }

    // A right, middle or other press alone moves nothing.
    if (! plain && ! modified)
    {
        if (mods.isRightButtonDown() && ! isOverlay)
            ownerPanner.mouseDown (e);
        return;
    }

    // The marker under the pointer is what the rest of the press works on; without one the
    // drag after it changes nothing.
    findSourceAt (e);
    if (! juce::isPositiveAndBelow (selectedSource, sources.size()))
        return;

    dragEnabled = true;

    // Ctrl widens, Shift raises the selected marker; either drag starts from the marker's
    // values at this press, whichever rule the drag takes on the way.
    const auto* entry = sources.getUnchecked (selectedSource);
    // For the own marker the members are read, which the attachments keep in step with the
    // parameters; for another source its entry is the only place that holds the values.
    const bool fromEntry = isOverlay && ! selectionIsOwn();
    dragStartWidth = fromEntry ? numberOf (entry->width) : width;
    dragStartElevation = fromEntry ? numberOf (entry->elevation) : elevation;

    // Another instance's marker moves that instance's parameters, inside its own gestures.
    if (! dragMovesOwnParameters())
        return;

    // These branches mirror those in mouseDrag, so the gestures opened here fit the drag that
    // follows if the keys stay as they are.
    if (mods.isCtrlDown())
    {
        beginGesture (widthAttachment.get(), widthGestureOpen);
    }
    else if (mods.isShiftDown() && viewMode == 0)
    {
        beginGesture (elevationAttachment.get(), elevationGestureOpen);
    }
    else
    {
        // A plain press in the overlay and Shift in the rectangular view move the source.
        beginGesture (azimuthAttachment.get(), azimuthGestureOpen);
        beginGesture (elevationAttachment.get(), elevationGestureOpen);
    }
}

void PannerHandle::mouseDrag (const juce::MouseEvent& e)
{
    if (! dragEnabled)
        return;

    // The modifiers are read afresh from each event, so the rule can change during a drag, while
    // the offset still counts from the press.
    const auto& mods = e.mods;
    auto& sources = editor.audioProcessor.sources;
    const auto offset = e.getOffsetFromDragStart();
    const auto h = (float) ownerPanner.getHeight();

    // Writes a new width or elevation into the selected entry. The editor's view and this
    // instance's own marker move the own parameter; another instance's marker in the overlay is
    // sent to that instance, as its position drag is, so its parameters follow and its next
    // message does not snap the marker back.
    auto applyToSelection = [&] (juce::Value SourceProperties::* field, float newValue, float& member,
                                 juce::ParameterAttachment* attachment, bool& gestureOpen)
    {
        // Checked at every step, because the registry can shrink while the button is held.
        if (! juce::isPositiveAndBelow (selectedSource, sources.size()))
            return;

        auto* entry = sources.getUnchecked (selectedSource);
        entry->*field = (double) newValue;

        // The own source needs its parameter set besides its entry, since painting and the host
        // work from the parameter's side.
        if (dragMovesOwnParameters())
        {
            member = newValue;
            setInGesture (attachment, gestureOpen, newValue);
        }
        else
        {
            editor.audioProcessor.connectionManager.sendSourceProperties (*entry);
        }
    };

    if (mods.isCtrlDown())
    {
        // Dragging up widens. The full height stands for 180 degrees, so 100 pixels up in a view
        // 400 high adds 45, held within 0 to 180.
        applyToSelection (&SourceProperties::width,
                          juce::jmin (juce::jmax (dragStartWidth - ((float) offset.y / h) * 180.0f, 0.0f), 180.0f),
                          width, widthAttachment.get(), widthGestureOpen);
    }
    else if (mods.isShiftDown() && viewMode == 0)
    {
        // The full height stands for 90 degrees here: 100 pixels up at height 400 adds 22.5, held
        // within -90 to 90.
        applyToSelection (&SourceProperties::elevation,
                          juce::jmin (juce::jmax (dragStartElevation - ((float) offset.y / h) * 90.0f, -90.0f), 90.0f),
                          elevation, elevationAttachment.get(), elevationGestureOpen);
    }
    else if (isOverlay)
    {
        // The marker follows the pointer by the offset, wherever on it it was grabbed.
        dragOtherSource ({ (int) pickedPosition.x + offset.x, (int) pickedPosition.y + offset.y }, selectedSource);
    }
    else
    {
        anglesFromPosition (e.getEventRelativeTo (&ownerPanner).getPosition());
    }
}

void PannerHandle::mouseUp (const juce::MouseEvent&)
{
    // Closes whatever is open, including gestures that a modifier pressed during the drag has
    // added.
    endOpenGestures();
    selectedSource = -1;
    dragEnabled = false;
}

void PannerHandle::endOpenGestures()
{
    auto endGesture = [] (juce::ParameterAttachment* attachment, bool& open)
    {
        // The flag makes a repeated call harmless: after mouseUp, the call from the destructor
        // finds nothing left to end.
        if (! open)
            return;

        if (attachment != nullptr)
            attachment->endGesture();
        open = false;
    };

    endGesture (azimuthAttachment.get(), azimuthGestureOpen);
    endGesture (elevationAttachment.get(), elevationGestureOpen);
    endGesture (widthAttachment.get(), widthGestureOpen);
}

void PannerHandle::mouseDoubleClick (const juce::MouseEvent&)
{
    if (isOverlay)
        return;

    // JUCE calls this after the second click's mouseUp, so that press's gestures are closed and
    // the complete gestures below do not nest in them. It also overrides the position those
    // presses gave the source. In the top-down view the elevation is kept and sent again
    // unchanged.
    azimuth = 0.0f;
    if (viewMode == 1)
        elevation = 0.0f;

    if (azimuthAttachment != nullptr)
        azimuthAttachment->setValueAsCompleteGesture (0.0f);
    if (elevationAttachment != nullptr)
        elevationAttachment->setValueAsCompleteGesture (elevation);

    resized();
}

//==============================================================================
void PannerHandle::paint (juce::Graphics& g)
{
    // Other values of viewMode paint nothing, although the position methods treat every nonzero
    // mode as rectangular.
    if (viewMode == 0)
        paintTopDown (g);
    else if (viewMode == 1)
        paintRectangular (g);
}

void PannerHandle::paintTopDown (juce::Graphics& g)
{
    paintMarkers (g, true);
}

void PannerHandle::paintRectangular (juce::Graphics& g)
{
    paintMarkers (g, false);
}

void PannerHandle::paintMarkers (juce::Graphics& g, bool topDown)
{
    auto drawMarker = [this, &g, topDown] (float a, float e, float w, juce::Colour colour, const juce::String& name)
    {
        if (topDown)
            drawTopDownMarker (g, a, e, w, colour, name);
        else
            drawRectangularMarker (g, a, e, w, colour, name);
    };

    auto& processor = editor.audioProcessor;

    if (! isOverlay)
    {
        // The editor's view shows the own source alone, without a name and in the default colour.
        drawMarker (azimuth, elevation, width, accentBlue, {});
        return;
    }

    // This instance first, from its own parameters; then every other instance in registry order.
    const auto ownColour = processor.getSourceColour();
    drawMarker (azimuth, elevation, width, ownColour.getARGB() == 0 ? accentBlue : ownColour,
                processor.ownSourceProperties.trackName.toString());

    for (const auto* entry : processor.sources)
    {
        // The own marker is already drawn from the live members; drawing its entry too would show
        // it twice.
        if (entry->id.toString() == getInstanceId())
            continue;

        drawMarker (numberOf (entry->azimuth), numberOf (entry->elevation), numberOf (entry->width),
                    colourFromText (entry->colour.toString()), entry->trackName.toString());
    }
}

void PannerHandle::drawTopDownMarker (juce::Graphics& g, float a, float e, float w, juce::Colour colour,
                                      const juce::String& name)
{
    const auto s = getScale();
    const auto viewWidth = (float) ownerPanner.getWidth(), viewHeight = (float) ownerPanner.getHeight();
    const auto cx = viewWidth / 2.0f, cy = viewHeight / 2.0f;
    const auto r = juce::jmin (viewWidth, viewHeight) / 2.0f - 10.0f;

    const auto position = positionFromAngles (a, e);
    const auto er = e * radiansPerDegree;
    const auto centreDot = 7.0f * s;
    // The size shows the elevation: at scale 1 the dots are 22.5 wide at +90, 15 at 0 and 7.5 at
    // -90.
    const auto edgeDot = 15.0f * s + 7.5f * s * std::sin (er);

    // The edges lie half the width to either side: azimuth 30 with width 60 gives edges at 60 and
    // 0 degrees.
    const auto plus = (a + w / 2.0f) * radiansPerDegree, minus = (a - w / 2.0f) * radiansPerDegree;
    plusEdgeDirection = { std::cos (plus) * std::cos (er), std::sin (plus) * std::cos (er) };
    minusEdgeDirection = { std::cos (minus) * std::cos (er), std::sin (minus) * std::cos (er) };

    // In the direction vectors x points to the front and y to the left, so y moves the point
    // across the screen and x moves it up.
    const juce::Point<float> plusEdge { cx - r * plusEdgeDirection.y, cy - r * plusEdgeDirection.x };
    const juce::Point<float> minusEdge { cx - r * minusEdgeDirection.y, cy - r * minusEdgeDirection.x };

    juce::Path arc;
    // JUCE measures arc angles clockwise from the top, while azimuth grows anticlockwise, hence
    // the minus signs.
    arc.addCentredArc (cx, cy, r * std::cos (er), r * std::cos (er), 0.0f, -minus, -plus, true);
    g.setColour (darkGrey);
    g.strokePath (arc, juce::PathStrokeType (3.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    auto dot = [&g] (juce::Point<float> centre, float diameter)
    {
        g.fillEllipse (centre.x - diameter / 2.0f, centre.y - diameter / 2.0f, diameter, diameter);
    };

    g.setColour (juce::Colours::white);
    dot (position, centreDot);

    g.setColour (colour);
    // Drawn after the white dot and larger than it at every elevation, so at width 0, where all
    // three coincide, only the source's colour shows.
    dot (plusEdge, edgeDot);
    dot (minusEdge, edgeDot);

    if (isOverlay)
        g.drawText (name, juce::Rectangle<int> ((int) (position.x - 75.0f), (int) (position.y - edgeDot - 10.0f), 150, 20),
                    juce::Justification::centred, false);
}

void PannerHandle::drawRectangularMarker (juce::Graphics& g, float a, float e, float w, juce::Colour colour,
                                          const juce::String& name)
{
    const auto s = getScale();
    const auto viewWidth = (float) ownerPanner.getWidth();
    const auto position = positionFromAngles (a, e);
    const auto x = position.x, y = position.y;

    // Brings a point up to one view width outside the left edge, or beyond the right one, back
    // into the view. The right edge itself becomes 0.
    auto wrap = [viewWidth] (float v) { return std::fmod (v < 0.0f ? v + viewWidth : v, viewWidth); };

    // The view's width spans 360 degrees, so at 400 pixels a source 180 wide gets 100 pixels on
    // each side.
    const auto halfLength = (w * 0.25f / 180.0f) * viewWidth;
    const auto left = wrap (x - halfLength), right = wrap (x + halfLength);

    juce::Path band;
    // At width 0 both ends are equal, neither branch runs, and only the dots are drawn.
    if (left < right)
    {
        band.addLineSegment ({ left, y, right, y }, s);
    }
    else if (left > right)
    {
        // The band crosses an edge: one piece reaching past each edge.
        band.addLineSegment ({ left, y, viewWidth + right, y }, s);
        // With a view 400 wide, left 330 and right 30, the two pieces run from 330 to 430 and from
        // -70 to 30.
        band.addLineSegment ({ left - viewWidth, y, right, y }, s);
    }

    g.setColour (darkGrey);
    g.strokePath (band, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    auto dot = [&g, y] (float centreX, float diameter)
    {
        g.fillEllipse (centreX - diameter / 2.0f, y - diameter / 2.0f, diameter, diameter);
    };

    // Dots near one edge are drawn again at the other.
    const auto centreDot = 7.0f * s;
    g.setColour (juce::Colours::white);
    dot (x, centreDot);
    // At scale 1 in a view 400 wide, a dot at x = 3 is cut by the left edge; its copy at 403
    // reaches back to 399.5 and shows the missing part.
    if (x < centreDot)
        dot (x + viewWidth, centreDot);
    if (x > viewWidth - centreDot)
        dot (x - viewWidth, centreDot);

    const auto edgeDot = 15.0f * s;
    g.setColour (colour);
    dot (left, edgeDot);
    dot (right, edgeDot);
    // wrap has put both ends inside the view, so one copy a full view width away is enough for
    // each edge.
    if (right > viewWidth - edgeDot)
        dot (right - viewWidth, edgeDot);
    if (right < edgeDot)
        dot (right + viewWidth, edgeDot);
    if (left > viewWidth - edgeDot)
        dot (left - viewWidth, edgeDot);
    if (left < edgeDot)
        dot (left + viewWidth, edgeDot);

    if (isOverlay)
        g.drawText (name, juce::Rectangle<int> ((int) (x - 75.0f), (int) (y - 15.0f * s - 10.0f), 150, 20),
                    juce::Justification::centred, false);
}
