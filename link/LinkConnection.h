#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>
#include <vector>

// One framed connection of the link over a loopback socket. A reader thread of its own takes
// frames in; a writer thread of its own writes whatever the outbox holds, several frames in one
// write, so nobody who sends ever waits for the peer. A peer that sends a malformed, oversized
// or cut-off frame, leaves more than maxUnsentBytes unread, or takes nothing for maxStallMs, is
// dropped and reported lost. The callbacks arrive on the message thread in the order things
// happened, and none after a disconnect.
class LinkConnection
{
public:
    static constexpr size_t maxUnsentBytes = 1u << 20;
    static constexpr int maxStallMs = 2000;

    LinkConnection();
    // Derived classes call disconnect() in their own destructors, before their callbacks go.
    virtual ~LinkConnection();

    // Drops any earlier connection (without a callback), then connects and starts.
    bool connectToSocket (const juce::String& hostName, int portNumber, int timeOutMillisecs);

    // Starts on a socket that the hub has accepted.
    void initialiseWithSocket (std::unique_ptr<juce::StreamingSocket> newSocket);

    // Stops both threads and closes the socket; no callback runs from here on, not even one
    // already queued. Called on the message thread or while holding its lock, so no callback
    // of this connection is running meanwhile.
    void disconnect();

    bool isConnected() const noexcept { return connected.load(); }

    // Waits until the writer has written everything queued, the connection is lost, or the
    // time is up; true when nothing is left unsent. Used before a planned close, so that a
    // departure is not dropped with the socket.
    bool waitUntilSent (int timeOutMillisecs);

    // True once the connection has had a socket (connected, or lost since).
    bool isEstablished() const noexcept { return established.load(); }

    // Queues one frame and returns at once. False when nothing was queued: not connected, a
    // payload beyond the frame bound, or a peer that has left more than maxUnsentBytes
    // unread, which drops it as lost.
    bool sendMessage (const juce::MemoryBlock& payload);

    virtual void connectionMade() = 0;
    virtual void connectionLost() = 0;
    virtual void messageReceived (const juce::MemoryBlock& message) = 0;

private:
    struct Delivery;
    class Worker;

    void runReader();
    void runWriter();
    bool writeAll (const std::vector<char>& bytes);
    void dropAsLost();
    void shutDownSocket() noexcept;

    // Set before the threads start and reset only after both have stopped.
    std::unique_ptr<juce::StreamingSocket> socket;
    std::shared_ptr<Delivery> delivery;

    std::atomic<bool> connected { false };
    std::atomic<bool> established { false };

    // Frames the writer has not taken yet (any sender thread in, the writer out), and whether
    // the writer waits for more (outboxLock).
    juce::CriticalSection outboxLock;
    std::vector<char> outbox;
    bool writerIdle = false;
    // Queued or taken but not yet written; written by senders and the writer.
    std::atomic<size_t> unsentBytes { 0 };
    juce::WaitableEvent outboxFilled, outboxWritten;

    std::unique_ptr<Worker> reader, writer;

    friend struct LinkTestAccess;

    JUCE_DECLARE_NON_COPYABLE (LinkConnection)
};
