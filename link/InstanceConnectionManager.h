#pragma once

#include "link/InterPluginClientConnection.h"
#include "link/InterPluginConnectionServer.h"

#include <juce_graphics/juce_graphics.h>

#include <atomic>

class VoramaAudioProcessor;
struct SourceProperties;

// Joins every instance on the machine: the first to listen on the link port runs the hub,
// every instance (the hub's own included) connects one client connection to it.
class InstanceConnectionManager
{
public:
    static constexpr int port = 2037;
    static constexpr const char* address = "127.0.0.1";
    static constexpr int connectTimeoutMs = 500;
    static constexpr int refusedConnectPauseMs = 5;

    explicit InstanceConnectionManager (VoramaAudioProcessor& owner);
    ~InstanceConnectionManager();

    // The election: listen if nobody does, then connect the client connection.
    bool startServerOrConnect();

    // The hub's purge of every connection that is no longer connected.
    void removeDeadConnections();

    const juce::String& getInstanceId() const noexcept { return instanceId; }
    bool isHub() const noexcept { return isServer.load(); }
    bool isShuttingDown() const noexcept { return shuttingDown.load(); }
    bool isClientConnected() const { return clientConnection.isConnected(); }
    bool isSendingSuppressed() const;

    //==============================================================================
    // Senders. None reports a result; what cannot go out is dropped.
    void sendSourceProperties (const SourceProperties& record);
    void sendRemoveInstance();
    void sendOverlayOwner();
    void sendOverlayOwnerNone();
    void sendOverlaySettings();
    void broadcastOverlayOwner();
    void announceKnownInstances();
    void sendAllSourceProperties();

    //==============================================================================
    // What received messages change.
    void applyOverlaySettings (bool open, juce::Point<int> position, float width, float height,
                               const juce::String& backgroundColour, bool isTopDown);
    void setOverlayOwner (const juce::String& owner);

    // The hub's handling of a message from one of its clients, and every instance's
    // handling of what its own client connection receives.
    void handleHubMessage (InterPluginConnection& from, const juce::MemoryBlock& payload);
    void handleClientMessage (const juce::MemoryBlock& payload);

    // Connection callbacks (message thread).
    void clientConnectionMade();
    void clientConnectionLost();
    void hubConnectionMade();
    void hubConnectionLost();

private:
    void connectWithinTimeOut();
    void route (const juce::MemoryBlock& payload);
    void writeToHub (const juce::MemoryBlock& payload);

    VoramaAudioProcessor* processor;
    juce::String instanceId;
    std::atomic<bool> isServer { false };
    InterPluginClientConnection clientConnection;
    InterPluginConnectionServer server;
    std::atomic<bool> shuttingDown { false };

    // Clients whose departure the hub has relayed (message thread).
    juce::StringArray departedIds;

    friend struct LinkTestAccess;

    JUCE_DECLARE_NON_COPYABLE (InstanceConnectionManager)
};
