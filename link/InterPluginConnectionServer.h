#pragma once

#include "link/InterPluginConnection.h"
#include "link/LinkListener.h"
#include "link/LinkRelayBoard.h"

#include <juce_events/juce_events.h>

class InstanceConnectionManager;

// The hub: listens on the link port in the process's link loop and keeps the hub's side of
// every accepted client.
class InterPluginConnectionServer
{
public:
    explicit InterPluginConnectionServer (InstanceConnectionManager& owner);
    ~InterPluginConnectionServer();

    // Stops any earlier listener, then listens; false when the port cannot be had.
    bool beginWaitingForSocket (int portNumber, const juce::String& bindAddress);

    // Closes the listener. The connections stay.
    void stop();

    // How long the hub's teardown waits for its clients to take what is queued for them.
    static constexpr int closingFlushMs = 250;

    // An instance announces itself in its first frame; a connection that has not within this
    // time is closed. Beyond maxUnannounced such connections, the oldest is closed.
    static constexpr int announceWithinMs = 10000;
    static constexpr int maxUnannounced = 64;

    // Queues the payload for every established, connected client, in order of acceptance.
    void broadcastToClients (const juce::MemoryBlock& payload);
    void broadcastToClients (const SharedLinkFrame& frame);

    // Removes and deletes every connection that is no longer connected. Returns the
    // identifiers those clients had announced without relaying their own departure.
    // With departedGone, the identifiers of the purged clients that had said they depart.
    juce::StringArray removeDeadConnections (juce::StringArray* departedGone = nullptr);

    int getNumConnections() const;

    // The latest relayed record of every source, for the clients that are sent them only a
    // few times a second.
    const std::shared_ptr<LinkRelayBoard>& getRelayBoard() const noexcept { return board; }

    // Calls fn (InterPluginConnection&) for each connection while the list is locked.
    template <typename Fn>
    void forEachConnection (Fn&& fn)
    {
        const juce::ScopedLock sl (connectionsLock);
        for (auto* c : connections)
            fn (*c);
    }

private:
    // Loop thread: a connection is complete before anybody else can see it.
    void accept (int fd);

    InstanceConnectionManager* manager;
    std::shared_ptr<LinkEventLoop> loop;
    juce::OwnedArray<InterPluginConnection> connections;
    juce::CriticalSection connectionsLock;
    std::shared_ptr<LinkListener> listener;
    std::shared_ptr<LinkRelayBoard> board = std::make_shared<LinkRelayBoard>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnectionServer)
};
