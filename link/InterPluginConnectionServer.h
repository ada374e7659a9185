#pragma once

#include "link/InterPluginConnection.h"

#include <juce_events/juce_events.h>

class InstanceConnectionManager;

// The hub: listens on the link port on an accept thread of its own and keeps the hub's side of
// every accepted client.
class InterPluginConnectionServer : private juce::Thread
{
public:
    explicit InterPluginConnectionServer (InstanceConnectionManager& owner);
    ~InterPluginConnectionServer() override;

    // Stops any earlier listener, then listens; false when the port cannot be had.
    bool beginWaitingForSocket (int portNumber, const juce::String& bindAddress);

    // Closes the listener and ends the accept thread. The connections stay.
    void stop();

    // How long the hub's teardown waits for its clients to take what is queued for them.
    static constexpr int closingFlushMs = 250;

    // Queues the payload for every established, connected client, in order of acceptance.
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

private:
    void run() override;
    InterPluginConnection* createConnectionObject();

    InstanceConnectionManager* manager;
    juce::OwnedArray<InterPluginConnection> connections;
    juce::CriticalSection connectionsLock;

    // Set and reset only while the accept thread is stopped.
    std::unique_ptr<juce::StreamingSocket> listener;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnectionServer)
};
