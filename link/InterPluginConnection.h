#pragma once

#include "link/LinkConnection.h"

class InstanceConnectionManager;

// The hub's side of one accepted client. The hub's broadcasts include it as soon as the loop
// has accepted its socket; waiting for the message thread first would let a burst of
// instances created together miss each other's announcements.
class InterPluginConnection : public LinkConnection
{
public:
    explicit InterPluginConnection (InstanceConnectionManager& owner);
    ~InterPluginConnection() override;

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    // The identifier of the first "NewConnection" this client sent; empty until then
    // (message thread).
    const juce::String& getAnnouncedId() const noexcept { return announcedId; }
    void setAnnouncedId (const juce::String& id);

    // True once the hub has relayed this client's own "RemoveInstance" (message thread).
    bool hasDeparted() const noexcept { return departed; }
    void setDeparted() noexcept { departed = true; }

private:
    InstanceConnectionManager* manager;
    juce::String announcedId;
    bool departed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnection)
};
