#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

class InstanceConnectionManager;

// The hub's side of one accepted client.
class InterPluginConnection : public juce::InterprocessConnection
{
public:
    explicit InterPluginConnection (InstanceConnectionManager& owner);
    ~InterPluginConnection() override;

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    // Set once the framework has handed this object its socket and reported it made;
    // before that, the accept thread may still be initialising it.
    bool isEstablished() const noexcept { return established.load(); }

    // The identifier of the first "NewConnection" this client sent; empty until then.
    const juce::String& getAnnouncedId() const noexcept { return announcedId; }
    void setAnnouncedId (const juce::String& id) { announcedId = id; }

private:
    InstanceConnectionManager* manager;
    std::atomic<bool> established { false };
    juce::String announcedId;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnection)
};
