#pragma once

#include "DesktopTestSupport.h"
#include "LinkTestHelpers.h"

#include "editor/VoramaAudioProcessorEditor.h"

#include <array>

inline std::unique_ptr<VoramaAudioProcessorEditor> openEditor (VoramaAudioProcessor& processor)
{
    return std::unique_ptr<VoramaAudioProcessorEditor> (
        dynamic_cast<VoramaAudioProcessorEditor*> (processor.createEditor()));
}

// A processor and its editor on a real desktop (Xvfb).
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! canOpenDesktopWindows())
            GTEST_SKIP() << "no X display";

        processor = createProcessor();
        ASSERT_NE (processor, nullptr);

        // Let the link settle first (the instance's own announcement has come back), so that
        // no late link message overwrites what a test sets up.
        pumpUntil ([this] { return (int) processor->numSources.getValue() == 1; }, 5000);
    }

    juce::ValueTree& state() { return processor->apvts.state; }

    float parameter (const char* id) const { return processor->apvts.getRawParameterValue (id)->load(); }

    void setParameterTo (const char* id, float value) { setParameter (*processor, id, value); }

    // A registry entry, as the link would add it (this instance's own one may be there already).
    SourceProperties& addEntry (const juce::String& id, double azimuth, double elevation, double width,
                                const juce::String& colour = {}, const juce::String& trackName = {})
    {
        processor->addSource (id);
        auto* found = processor->sources.getLast();
        for (auto* e : processor->sources)
            if (e->id.toString() == id)
                found = e;

        auto& entry = *found;
        entry.azimuth = azimuth;
        entry.elevation = elevation;
        entry.width = width;
        entry.colour = colour;
        entry.trackName = trackName;
        return entry;
    }

    int indexOf (const juce::String& id) const
    {
        for (int i = 0; i < processor->sources.size(); ++i)
            if (processor->sources[i]->id.toString() == id)
                return i;
        return -1;
    }

    std::unique_ptr<VoramaAudioProcessor> processor;
};

// The same with the processor's editor open.
class OpenEditorTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (IsSkipped())
            return;

        editor = openEditor (*processor);
        id = processor->connectionManager.getInstanceId();

        // The editor's claim, sent at the end of its construction, has been accepted. The hub
        // takes it before its broadcast comes back through this instance's own connection,
        // so the loop runs on a little longer for that echo too.
        pumpUntil ([this] { return processor->overlaySettings.owner.toString() == id; }, 5000);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    }

    std::unique_ptr<VoramaAudioProcessorEditor> editor;
    juce::String id;
};

// Places the overlay window as the user's drags of its title bar or its corner do: through
// the window's constrainer.
inline void placeAsTheUser (OverlayPanner& window, juce::Rectangle<int> bounds)
{
    window.getConstrainer()->setBoundsForComponent (&window, bounds, false, false, false, false);
}

// A mouse event on a component, at a position relative to it.
inline juce::MouseEvent mouseEventOn (juce::Component& target, juce::Point<float> position, juce::ModifierKeys mods,
                                      juce::Point<float> downPosition, int numClicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &target, &target, now, downPosition, now,
                             numClicks, position != downPosition);
}

// Counts the gestures that begin and end on a parameter.
struct GestureCounter : public juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }

    juce::AudioProcessorParameter& parameter;
    int begun = 0, ended = 0;
};

// A client instance whose hub is a plain listener recording what the instance writes.
class EditorOnTheLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! canOpenDesktopWindows())
            GTEST_SKIP() << "no X display";

        ASSERT_TRUE (hub.isListening());
        processor = createProcessor();
        peer = hub.accept();
        ASSERT_NE (peer, nullptr);
        id = processor->connectionManager.getInstanceId().toStdString();
        peer->framesFor (150); // the announcement and the first record
    }

    // What building an editor writes, up to a marker sent right after the constructor
    // returns, before the message loop runs again.
    std::vector<std::string> framesWrittenByConstruction()
    {
        editor = openEditor (*processor);

        SourceProperties marker;
        marker.id = "marker";
        marker.azimuth = 1.0;
        marker.elevation = 2.0;
        marker.width = 3.0;
        processor->connectionManager.sendSourceProperties (marker);

        std::vector<std::string> frames;
        while (auto f = peer->nextFrame (2000))
        {
            if (f->rfind ("SourceProperties " + id + " marker", 0) == 0)
                return frames;
            frames.push_back (*f);
        }

        ADD_FAILURE() << "the marker never arrived";
        return frames;
    }

    RawHub hub;
    std::unique_ptr<VoramaAudioProcessor> processor;
    std::unique_ptr<RawPeer> peer;
    std::unique_ptr<VoramaAudioProcessorEditor> editor;
    std::string id;
};

// Instances in one process, linked through the one of them that became the hub, each with an editor.
class LinkedEditors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! canOpenDesktopWindows())
            GTEST_SKIP() << "no X display";
    }

    // One at a time, each joining a settled link: a client that connects while the hub's own
    // registry has not yet taken in the previous newcomer is never told of it.
    void linkInstances (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            instances.push_back (createProcessor());
            ASSERT_TRUE (pumpUntil ([this] { return linked (instances) && converged (instances); }, 10000)) << linkReport();
        }
    }

    juce::String linkReport() const
    {
        juce::String report;
        for (auto& p : instances)
            report << idOf (*p) << (p->connectionManager.isHub() ? " hub" : "")
                   << (p->connectionManager.isClientConnected() ? " connected" : " unconnected") << ": "
                   << registryIds (*p).joinIntoString (",") << "\n";
        return report;
    }

    void openEditors()
    {
        for (auto& p : instances)
            editors.push_back (openEditor (*p));
    }

    // The owner every instance agrees on; empty while they differ.
    juce::String commonOwner() const
    {
        const auto owner = instances.front()->overlaySettings.owner.toString();
        for (auto& p : instances)
            if (p->overlaySettings.owner.toString() != owner)
                return {};
        return owner;
    }

    struct Track
    {
        const char* name;
        juce::uint32 colour;
        float azimuth, elevation, width;
    };

    const std::array<Track, 3> tracks { { { "Lead Vox", 0xffe8a33d, 20.0f, 10.0f, 40.0f },
                                          { "Bass", 0xff4caf50, 150.0f, -30.0f, 90.0f },
                                          { "Drums", 0xffe5397b, -100.0f, 45.0f, 20.0f } } };

    // Gives the first three instances the tracks' names, colours and directions; true once the
    // first instance's registry shows the other two with theirs.
    bool giveTracks()
    {
        for (size_t i = 0; i < tracks.size(); ++i)
        {
            juce::AudioProcessor::TrackProperties properties;
            properties.name = tracks[i].name;
            properties.colour = juce::Colour (tracks[i].colour);
            instances[i]->updateTrackProperties (properties);
            setParameter (*instances[i], "azimuth", tracks[i].azimuth);
            setParameter (*instances[i], "elevation", tracks[i].elevation);
            setParameter (*instances[i], "width", tracks[i].width);
        }

        return pumpUntil ([this]
        {
            for (size_t i = 1; i < tracks.size(); ++i)
            {
                auto* e = entryFor (*instances[0], idOf (*instances[i]));
                if (e == nullptr || e->trackName.toString() != tracks[i].name || (double) e->width.getValue() != tracks[i].width)
                    return false;
            }
            return true;
        }, 3000);
    }

    int indexOfInstance (const juce::String& instanceId) const
    {
        for (size_t i = 0; i < instances.size(); ++i)
            if (idOf (*instances[i]) == instanceId)
                return (int) i;
        return -1;
    }

    Instances instances;
    // Declared after the instances: every editor goes before its processor.
    std::vector<std::unique_ptr<VoramaAudioProcessorEditor>> editors;
};

// Counts the repaints asked of a component, its own and those of its children, whether or not
// a window shows it (a shared X server's exposures do not count). It stands in as the
// component's cached image, which the component tells of every repaint, and paints as usual.
class RepaintCounter
{
public:
    explicit RepaintCounter (juce::Component& c) : component (c)
    {
        component.setCachedComponentImage (new CountingImage (component, count));
        *count = 0;
    }

    ~RepaintCounter() { component.setCachedComponentImage (nullptr); }

    int repaints() const { return *count; }
    void reset() { *count = 0; }

    // Runs the message loop for a while, then tells whether anything asked for a repaint meanwhile.
    bool repaintedWithin (int ms)
    {
        pumpUntil ([this] { return *count > 0; }, ms);
        return *count > 0;
    }

private:
    struct CountingImage : public juce::CachedComponentImage
    {
        CountingImage (juce::Component& c, std::shared_ptr<int> n) : owner (c), counted (std::move (n)) {}

        void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }
        bool invalidateAll() override { ++*counted; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++*counted; return true; }
        void releaseResources() override {}

        juce::Component& owner;
        std::shared_ptr<int> counted;
    };

    juce::Component& component;
    std::shared_ptr<int> count = std::make_shared<int> (0);
};
