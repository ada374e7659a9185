#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

// What a host's wrapper hears of a processor's parameters, in order: "+i" a gesture begins on
// parameter i, "=i" its value changes, "-i" the gesture ends.
struct HostNotificationLog : public juce::AudioProcessorListener
{
    explicit HostNotificationLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~HostNotificationLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { log << "=" << index; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { log << "+" << index; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { log << "-" << index; }

    // The log so far; it starts again empty.
    juce::String take() { return std::exchange (log, {}); }

    juce::AudioProcessor& processor;
    juce::String log;
};
