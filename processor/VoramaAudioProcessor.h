#pragma once

#include "encoding/SphericalHarmonicEncoder.h"
#include "link/InstanceConnectionManager.h"
#include "processor/AmbisonicsBase.h"
#include "processor/BlockEncoderKernel.h"
#include "processor/MessageThreadGuard.h"
#include "processor/OverlaySettings.h"
#include "processor/SourceProperties.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <unordered_map>
#include <vector>

class VoramaAudioProcessor : public juce::AudioProcessor,
                             private AmbisonicsBase,
                             public juce::AudioProcessorValueTreeState::Listener
{
public:
    VoramaAudioProcessor();
    ~VoramaAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void updateTrackProperties (const TrackProperties& properties) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    //==============================================================================
    // The registry of every known instance's source, fed by the link.
    void addSource (const juce::String& id);
    void removeSource (const juce::String& id);
    void updateSourceInList (const SourceProperties& record);
    void updateSourceInList (const SourceProperties::Fields& record);

    // A property of the state tree (apvts.state), read or written under the state's lock. The
    // wrappers save and restore on the host's threads while the link's handling and the editor
    // use the tree on the message thread: every use of the tree but the parameter tree's own
    // (whose flushes take the lock that copyState and replaceState take) goes through these.
    juce::var getStateProperty (const juce::Identifier& key) const;
    void setStateProperty (const juce::Identifier& key, const juce::var& value);

    bool isSendingSuppressed() const noexcept { return suppressSending.load(); }
    void setSuppressSending (bool shouldSuppress) noexcept { suppressSending = shouldSuppress; }

    // Overlay settings: each writes the field(s), then the state key(s), then optionally tells
    // the other instances.
    void setOverlayOpen (bool open, bool notify);
    void setOverlayScreenPosition (juce::Point<int> position, bool notify);
    void setOverlaySize (int width, int height, bool notify);
    void setOverlayBackgroundColour (const juce::String& colourText, bool notify);
    void setOverlayIsTopDown (bool topDown, bool notify);

    // The marker colour: a custom colour when one is set, otherwise the host's track colour.
    juce::Colour getSourceColour() const;
    bool hasCustomColour() const;
    void setCustomColour (juce::Colour colour);
    void clearCustomColour();

    // Claims the shared overlay window for this instance while nobody owns it.
    void claimOverlayIfUnowned();

    bool sourceHasMoved (float azimuth, float elevation, float width) const;
    void takeMoveFromElsewhere (double azimuth, double elevation, double width);

    // The highest output order a wrapper can carry. JUCE 7's VST3 layer handles
    // ambisonic buses only up to third order.
    static int highestOutputOrderFor (WrapperType type);

    // The ambisonic layout of an order, built without JUCE 7's assertion that caps
    // AudioChannelSet::ambisonic at fifth order; the channel bits are the same.
    static juce::AudioChannelSet ambisonicLayout (int order);

    static BusesProperties createBusesProperties();
    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout() const;

    int getMaxOrder() const noexcept { return maxOrder; }

    juce::AudioProcessorValueTreeState apvts;

private:
    float lastAzimuth = 0.0f, lastElevation = 0.0f, lastWidth = 0.0f;
    float lastOrder = 0.0f;
    std::vector<float> leftGains, rightGains;
    std::vector<float> targetGains;
    juce::AudioBuffer<float> floatWorkBuffer;
    std::atomic<float>* azimuthValue = nullptr;
    std::atomic<float>* elevationValue = nullptr;
    std::atomic<float>* widthValue = nullptr;
    std::atomic<float>* orderValue = nullptr;

    // The left point's new gains while the right point's go to targetGains, so that one pass
    // over the output can ramp both.
    std::vector<float> leftTargetGains;
    // Both points share the elevation, and it often holds while the azimuth moves.
    SphericalHarmonicEncoder::ElevationTerms elevationTerms;
    BlockEncoderKernel blockKernel;

    // Held around every use of apvts.state, briefly, and never around a host notification of
    // this code's own. Saving and restoring wait for this alone, never for the message thread:
    // a host may hold a lock of its own around a save and take it again in performEdit, which
    // the message thread calls for a gesture.
    juce::CriticalSection stateLock;

    // Keeps the link's callbacks out while the processor is incomplete; declared before the
    // link so that it lets go only once the link is gone.
    MessageThreadGuard messageThreadGuard;

public:
    InstanceConnectionManager connectionManager;

    // Read by senders on any thread (playback is prepared and state restored on host
    // threads); written on the message thread.
    OverlaySettings overlaySettings;

private:
    // Written on the message thread, read by senders on any thread.
    std::atomic<bool> suppressSending { false };

public:
    // Its angles follow the parameters from whichever thread changes them, the audio
    // thread included; every field may be read on any thread.
    SourceProperties ownSourceProperties;

    // Message thread only.
    juce::OwnedArray<SourceProperties> sources;
    juce::Value numSources;

private:
    // Any thread (the host reports track properties on a thread of its choice).
    std::atomic<juce::uint32> trackColour { 0 };

    // The own entry of the registry follows the own record on the message thread, whichever
    // thread changed the record.
    struct OwnEntryRefresh : public juce::AsyncUpdater
    {
        explicit OwnEntryRefresh (VoramaAudioProcessor& p) : processor (p) {}
        void handleAsyncUpdate() override { processor.updateSourceInList (processor.ownSourceProperties); }
        VoramaAudioProcessor& processor;
    };

    OwnEntryRefresh ownEntryRefresh { *this };
    void refreshOwnEntry();

    // The entry of each identifier in sources, so that applying a record costs the same
    // however many instances there are (message thread).
    struct IdHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };
    std::unordered_map<juce::String, SourceProperties*, IdHash> sourceIndex;

    void encodePoints (juce::AudioBuffer<float>& buffer, int order, int numActiveChannels,
                       float leftAzimuth, float rightAzimuth, float elevation, bool moved);

    friend struct VoramaAudioProcessorTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoramaAudioProcessor)
};
