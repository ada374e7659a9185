#pragma once

#include "link/InterPluginConnection.h"

#include <juce_events/juce_events.h>

class InstanceConnectionManager;

// The hub: listens on the link port and keeps the hub's side of every accepted client.
class InterPluginConnectionServer : public juce::InterprocessConnectionServer
{
public:
    explicit InterPluginConnectionServer (InstanceConnectionManager& owner);
    ~InterPluginConnectionServer() override;

    // Sends the payload to every established, connected client, in order of acceptance.
    void broadcastToClients (const juce::MemoryBlock& payload);

    // Removes and deletes every connection that is no longer connected. Returns the
    // identifiers those clients had announced without relaying their own departure.
    juce::StringArray removeDeadConnections();

    int getNumConnections() const;

    // Calls fn (InterPluginConnection&) for each connection while the list is locked.
    template <typename Fn>
    void forEachConnection (Fn&& fn)
    {
        const juce::ScopedLock sl (connectionsLock);
        for (auto* c : connections)
            fn (*c);
    }

protected:
    juce::InterprocessConnection* createConnectionObject() override;

private:
    InstanceConnectionManager* manager;
    juce::OwnedArray<InterPluginConnection> connections;
    juce::CriticalSection connectionsLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnectionServer)
};
