#pragma once

#include "link/InterPluginClientConnection.h"
#include "link/InterPluginConnectionServer.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <map>
#include <unordered_map>

class VoramaAudioProcessor;
struct SourceProperties;

// Joins every instance on the machine: the first to listen on the link port runs the hub,
// every instance (the hub's own included) connects one client connection to it.
//
// Only the message thread (or a thread holding its lock) writes to the link. A sender called
// on any other thread, such as the host's audio thread, only marks the own record or the
// overlay settings pending, with atomics; the link loop's next round on the message thread
// sends the latest values of what is pending, so the last change always goes out. The more
// instances there are, the less often each sends its marked record, so that what the hub
// relays to all of them stays within what one message thread can handle.
//
// While none of this instance's views shows, what the hub sends is handed over once a second,
// less often with more than 127 linked instances: a newer record of a source replaces one that
// waits, and what waits goes at once when a view shows. A record that moves this instance itself, and every message that keeps its order
// (an announcement, a departure, an owner, the overlay settings), go at once, behind whatever
// came before them.
class InstanceConnectionManager
{
public:
    static constexpr int port = 2037;
    static constexpr const char* address = "127.0.0.1";
    static constexpr int connectTimeoutMs = 500;
    static constexpr int refusedConnectPauseMs = 5;
    static constexpr int housekeepingPeriodMs = 250;
    // The own record marked on other threads (automation) goes out at most every
    // ownRecordPeriodMs, 25 times a second, enough for the eye; beyond minimumPeriodSources
    // linked instances a millisecond less often for every sourcesPerExtraMs more, since what
    // the hub relays grows with the square of their number.
    static constexpr int ownRecordPeriodMs = 40;
    static constexpr int minimumPeriodSources = 120;
    static constexpr int sourcesPerExtraMs = 4;
    // How long what the hub sends may wait, the latest record of each source only, while no
    // view of this instance shows; beyond hiddenPeriodSources linked instances a period more
    // for every hiddenPeriodSources more, since what hidden instances apply grows with the
    // square of their number.
    static constexpr int hiddenDeliveryPeriodMs = 1000;
    static constexpr int hiddenPeriodSources = 64;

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
    // Senders. None reports a result; what cannot go out is dropped. Off the message thread
    // the own record and the overlay settings are marked pending and everything else is
    // dropped; on it, whatever is pending goes out first.
    void sendSourceProperties (const SourceProperties& record);
    void sendRemoveInstance();
    void sendOverlayOwner();
    void sendOverlayOwnerNone();
    void sendOverlaySettings();
    // The hub's greeting senders; with a connection named they write to it alone.
    void broadcastOverlayOwner (InterPluginConnection* only = nullptr);
    void announceKnownInstances (InterPluginConnection* only = nullptr);
    void sendAllSourceProperties (InterPluginConnection* only = nullptr);

    // Sends what other threads have marked pending (message thread); at the own rate, a marked
    // own record that went out too recently stays marked for a later round.
    void flushPendingSends (bool atOwnRate = true);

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
    void hubConnectionMade (InterPluginConnection& newcomer);
    void hubConnectionLost();

    // After a take-over the new hub waits this long for every instance to announce itself
    // again, then removes the entries of those that did not.
    static constexpr int reannounceWaitMs = 2000;

    // The own record goes out at most this often while marked on other threads.
    int currentOwnRecordPeriodMs() const;
    // What the hub sends waits this long while no view of this instance shows.
    int currentHiddenDeliveryPeriodMs() const;

private:
    struct StringHash
    {
        size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
    };

    struct HousekeepingTimer : public juce::Timer
    {
        explicit HousekeepingTimer (InstanceConnectionManager& m) : manager (m) {}
        void timerCallback() override;
        InstanceConnectionManager& manager;
    };

    // The hub's purge, once for every loss that a round brings: each purge walks every
    // connection, and a crowd of peers that close at once would otherwise cost the square of
    // their number.
    struct PurgeTrigger : public juce::AsyncUpdater
    {
        explicit PurgeTrigger (InstanceConnectionManager& m) : manager (m) {}
        void handleAsyncUpdate() override { manager.removeDeadConnections(); }
        InstanceConnectionManager& manager;
    };

    struct PendingSends : public LinkEventLoop::PendingSender
    {
        explicit PendingSends (InstanceConnectionManager& m) : manager (m) {}
        void sendPending() override { manager.flushPendingSends(); }
        InstanceConnectionManager& manager;
    };

    void connectWithinTimeOut();
    void route (const juce::MemoryBlock& payload, InterPluginConnection* only = nullptr);
    void writeToHub (const juce::MemoryBlock& payload);
    void sendSourcePropertiesNow (const SourceProperties& record, InterPluginConnection* only = nullptr);
    void sendOverlaySettingsNow (InterPluginConnection* only = nullptr);
    void relayDeparture (const juce::String& id);
    void releaseOwnershipOf (const juce::String& id);
    void removeEntriesNotAnnouncedAgain();
    juce::StringArray announcedClients();
    bool isPresent (const juce::String& id);
    void markPending (std::atomic<juce::uint64>& ticket) noexcept;
    bool anyViewShows() const;
    void applyRecord (const juce::String& source, const juce::MemoryBlock& payload);
    void followVisibility();
    void paceFor (InterPluginConnection& c);
    void refuseAnnouncement (InterPluginConnection& from);
    bool isOwnRecord (const SourceProperties& record) const noexcept;
    static bool mayWriteNow() noexcept;

    VoramaAudioProcessor* processor;
    std::shared_ptr<LinkEventLoop> loop;
    juce::String instanceId;
    std::atomic<bool> isServer { false };
    InterPluginClientConnection clientConnection;
    InterPluginConnectionServer server;
    std::atomic<bool> shuttingDown { false };

    // Clients whose departure the hub has relayed (message thread).
    juce::StringArray departedIds;

    // The last record the hub relayed for each source (message thread). Its own registry
    // learns of a relay only when it comes back through its own connection, so a newcomer
    // greeted meanwhile gets these rather than a copy one relay behind.
    std::unordered_map<juce::String, juce::MemoryBlock, StringHash> latestRelayedRecords;

    // When a take-over made this instance the hub, the time to look for entries that nobody
    // announced again; 0 when there is nothing to look for (message thread).
    juce::uint32 reannounceDeadline = 0;

    // Set once this instance's own announcement has come back over its current connection.
    // Until then a record naming this instance as its source is the hub's copy from before,
    // not a move by another instance (client connection's thread of connecting, message thread).
    std::atomic<bool> ownAnnouncementReturned { false };

    // What other threads have asked to send: 0, or the order in which it was first marked,
    // so that it goes out in that order. Written on any thread, taken on the message thread.
    std::atomic<juce::uint64> nextPendingTicket { 1 };
    std::atomic<juce::uint64> ownRecordPending { 0 };
    std::atomic<juce::uint64> overlayPending { 0 };
    // The slot of the own-record period (on the millisecond counter, the same in every
    // process) in which the own record last went out.
    juce::uint32 lastOwnRecordSlot = ~0u;
    PendingSends pendingSends { *this };
    PurgeTrigger purgeTrigger { *this };
    HousekeepingTimer housekeepingTimer { *this };

    // The text of each angle of the last record sent (message thread): automation moves one
    // angle at a time, and JUCE's number formatting is a good part of a send.
    struct AngleText
    {
        juce::String of (const juce::Value& angle);

        double number = 0.0;
        bool known = false;
        juce::String text;
    };
    AngleText angleTexts[3];

    // The last record applied for each source, so that a repeat writes nothing (message thread).
    std::unordered_map<juce::String, juce::MemoryBlock, StringHash> appliedRecords;

    // The key of a record that moves this instance, which is handed over at once.
    std::string ownRecordKey;

    friend struct LinkTestAccess;

    JUCE_DECLARE_NON_COPYABLE (InstanceConnectionManager)
};
