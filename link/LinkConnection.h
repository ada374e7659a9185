#pragma once

#include "link/LinkChannel.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <mutex>

// One framed connection of the link over a loopback socket. The process's one link loop does
// its socket work, so nobody who sends ever waits for the peer: sendMessage only queues. A
// peer that sends a malformed, oversized or cut-off frame, falls more than LinkChannel::maxQueuedBytes
// behind, or takes nothing for LinkChannel::maxStallMs, is dropped and reported lost. The callbacks arrive
// on the message thread in the order things happened, and none after a disconnect.
class LinkConnection
{
public:
    // With a latest-wins outbox, a record waiting for this peer is replaced by a newer one of
    // the same source (the hub's side, which relays everyone's records); otherwise every frame
    // goes out as sent.
    explicit LinkConnection (bool latestWinsOutbox = false);
    // Derived classes call disconnect() in their own destructors, before their callbacks go.
    virtual ~LinkConnection();

    // Drops any earlier connection (without a callback), then connects and starts.
    bool connectToSocket (const juce::String& hostName, int portNumber, int timeOutMillisecs);

    // Takes a socket that the hub has accepted; start() lets the loop and the callbacks at it.
    void adoptSocket (int fd);
    void start();

    // Closes the socket; no callback runs from here on, not even one already waiting. Called
    // on the message thread or while holding its lock, so no callback of this connection is
    // running meanwhile.
    void disconnect();

    bool isConnected() const;

    // Waits until everything queued is written, the connection is lost, or the time is up;
    // true when nothing is left unsent. Used before a planned close, so that a departure is
    // not dropped with the socket.
    bool waitUntilSent (int timeOutMillisecs);

    // True once the connection has started on a socket (connected, or lost since).
    bool isEstablished() const noexcept { return established.load(); }

    // Queues one frame and returns at once. False when nothing was queued: not connected, a
    // payload beyond the frame bound, or a peer so far behind that it is dropped as lost.
    bool sendMessage (const juce::MemoryBlock& payload);
    // onBoard: the frame is on the relay board that this connection may read from.
    bool sendFrame (const SharedLinkFrame& frame, bool onBoard = false);

    // A peer that has not announced itself within the time is dropped; 0 lifts the limit.
    void setSpeakDeadline (int fromNowMs);

    // Whether the peer has sent an announcement, taken or not yet (any thread).
    bool hasSentAnnouncement() const;

    // What arrives reaches messageReceived at most this often (0: at once), but frames that
    // keep their order and those of the urgent key ("S" and a source) go at once.
    void setDeliveryPeriod (int ms, const std::string& urgentKey);

    // What is queued leaves at most this often (0: at once), but for frames that keep their
    // order, the overlay settings and records of the urgent key sent by another source.
    void setFlushPeriod (int ms, const std::string& urgentKey, std::shared_ptr<LinkRelayBoard> board = nullptr);

    virtual void connectionMade() = 0;
    virtual void connectionLost() = 0;
    virtual void messageReceived (const juce::MemoryBlock& message) = 0;

    // Drops the connection as lost, as the loop does with a peer that misbehaves (any thread).
    void dropAsLost();

private:
    std::shared_ptr<LinkChannel> current() const;

    std::shared_ptr<LinkEventLoop> loop;
    mutable std::mutex channelLock;
    std::shared_ptr<LinkChannel> channel;
    std::atomic<bool> established { false };
    const bool latestWins;
    std::atomic<int> deliveryPeriodMs { 0 };
    std::string urgentKey;

    friend struct LinkTestAccess;

    friend struct LinkTestAccess;

    JUCE_DECLARE_NON_COPYABLE (LinkConnection)
};
