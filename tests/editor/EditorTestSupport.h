#pragma once

#include "DesktopTestSupport.h"
#include "LinkTestHelpers.h"

#include "editor/VoramaAudioProcessorEditor.h"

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
    }

    std::unique_ptr<VoramaAudioProcessorEditor> editor;
    juce::String id;
};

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
