#pragma once

#include "link/LatestWinsQueue.h"
#include "link/LinkEventLoop.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class LinkConnection;
class LinkRelayBoard;

// One frame ready for the wire (header and payload), shared by every connection it goes to.
struct LinkFrame
{
    LinkFrame (const void* payload, size_t size);

    std::vector<char> bytes;
    std::string key;
};

using SharedLinkFrame = std::shared_ptr<const LinkFrame>;

// The socket side of one connection, driven by the process's link loop. What senders queue
// waits in a latest-wins outbox and leaves in as few writes as the socket takes; what arrives
// waits in a latest-wins inbox for the message thread, which takes it all in one go. A peer
// that reads nothing for maxStallMs, or falls more than maxQueuedBytes behind, is dropped; so
// is one that sends a malformed frame. While more than maxReceivedBytes wait for the message
// thread, nothing more is read from the peer.
class LinkChannel : public LinkEventLoop::Endpoint
{
public:
    static constexpr size_t maxQueuedBytes = 64u << 20;
    static constexpr size_t maxReceivedBytes = 16u << 20;
    static constexpr int maxStallMs = 2000;

    LinkChannel (LinkEventLoop& loop, int fd, LinkConnection& owner, bool latestWinsOutbox);
    ~LinkChannel() override;

    // Joins the loop; the owner's connectionMade comes first of its callbacks.
    void start();

    // Any thread. False when not connected, or when the peer has fallen so far behind that it
    // is dropped. A frame already on the relay board that this channel reads from is not
    // queued again; it only asks for a flush when it is urgent.
    bool send (const SharedLinkFrame& frame, bool onBoard = false);

    // Any thread. No callback reaches the owner afterwards, and the socket is closed.
    void close();

    // Any thread: the connection is lost, as if the peer had gone.
    void drop();

    bool isConnected() const noexcept { return connected.load(); }
    size_t unsentBytes() const noexcept { return queuedBytes.load() + writingBytes.load(); }

    // A peer that has not announced itself ("NewConnection" in a frame) by then is dropped;
    // 0 for no limit. The loop sees the announcement as it arrives, so a busy message thread
    // costs no peer its connection.
    void setSpeakDeadline (juce::uint32 ms) noexcept { speakBy = ms; }
    bool hasAnnounced() const noexcept { return announced.load(); }

    // What arrives is handed over at most this often (0: at once), but for a frame of the
    // urgent key and every frame that keeps its order, which go at once.
    void setDeliveryPeriod (int ms, const std::string& urgentKey);

    // The same for what is queued to the peer: it leaves at most this often (0: at once), but
    // a frame that keeps its order, the overlay settings and a record that moves the peer's
    // own source (the urgent key) leave at once, with everything queued before them.
    // With a board, the records it holds are taken from there at each flush, in the order of
    // their versions among the frames queued here.
    void setFlushPeriod (int ms, const std::string& urgentKey, std::shared_ptr<LinkRelayBoard> board = nullptr);

    void handleIo (std::uint32_t events) override;
    void handleFlush() override;
    void handleTick (juce::uint32 nowMs) override;
    void deliver() override;

private:
    void readAvailable();
    void writeQueued();
    void dropLocked();
    void updateInterest();

    LinkEventLoop& loop;
    std::atomic<LinkConnection*> owner;
    std::atomic<bool> connected { true };
    std::atomic<juce::uint32> speakBy { 0 };
    std::atomic<bool> announced { false };

    // The socket, and what only the loop thread touches.
    std::mutex ioLock;
    int fd;
    bool registered = false, wantWrite = false, readPaused = false, writerIdle = true;
    std::vector<char> reading, writing;
    size_t writeOffset = 0;
    juce::uint32 lastProgressMs = 0;

    const bool latestWins;
    std::atomic<int> flushPeriodMs { 0 };
    std::atomic<juce::uint32> lastFlushedMs { 0 };
    std::string flushUrgent;   // outLock
    std::mutex outLock;

    // A queued frame, with the board's version when it was queued: the board's frames up to
    // that version go before it.
    struct Queued
    {
        SharedLinkFrame frame;
        std::uint64_t boardVersion = 0;
    };
    LatestWinsQueue<Queued> outbox;
    std::shared_ptr<LinkRelayBoard> board;   // outLock
    std::uint64_t boardSeen = 0;             // outLock
    // Whether a board is set, and whether a flush that will read it is already asked for.
    std::atomic<bool> boardFed { false }, boardFlushAsked { false };
    std::atomic<size_t> queuedBytes { 0 }, writingBytes { 0 };

    std::mutex inLock;
    LatestWinsQueue<juce::MemoryBlock> inbox;
    bool madeQueued = false, lostQueued = false;
    std::atomic<bool> pausedForDelivery { false }, resumeReading { false };

    std::atomic<int> deliveryPeriodMs { 0 };
    std::atomic<juce::uint32> lastDeliveredMs { 0 };
    std::string urgent;   // set before start

    JUCE_DECLARE_NON_COPYABLE (LinkChannel)
};
