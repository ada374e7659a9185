#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

// One hosted plug-in instance driven by text commands, one command per line.
// Every command answers with exactly one line that starts with "ok" or "err".
class HostSession
{
public:
    explicit HostSession (std::function<void (const juce::String&)> replyFunction);
    ~HostSession();

    // Returns false once the session should end.
    bool handle (const juce::String& commandLine);

private:
    juce::String load (const juce::StringArray& words);
    juce::String info() const;
    juce::String setLayout (const juce::StringArray& words);
    juce::String render (const juce::StringArray& words);
    juce::String setParameter (const juce::StringArray& words);
    juce::String getParameter (const juce::StringArray& words) const;
    juce::String saveState (const juce::StringArray& words);
    juce::String loadState (const juce::StringArray& words);
    juce::String startAudio (const juce::StringArray& words);
    juce::String stopAudio();
    juce::String showEditor (const juce::StringArray& words);
    juce::String setTrack (const juce::StringArray& words);
    juce::String describeRegistry();
    juce::String dragSource (const juce::StringArray& words);

    // The plug-in binary's diagnostic entry points, found in the already loaded module.
    void* findPluginSymbol (const char* name) const;

    juce::AudioProcessorParameter* findParameter (const juce::String& idOrIndex) const;

    std::function<void (const juce::String&)> reply;
    juce::AudioPluginFormatManager formats;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String formatName;
    juce::File bundleFile;

    std::thread audioThread;
    std::atomic<bool> audioRunning { false };

    JUCE_DECLARE_NON_COPYABLE (HostSession)
};
