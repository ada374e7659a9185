#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The one thread that does every socket call of the link in this process, whatever the number
// of instances: an epoll loop over every link socket, shared by all instances of this binary.
// It also brings what the sockets bring to the message thread, in rounds: at most one round
// waits in the message queue at any time, so a flood never lengthens that queue.
class LinkEventLoop
{
public:
    // Something with a socket in the loop: a connection or a listener.
    class Endpoint : public std::enable_shared_from_this<Endpoint>
    {
    public:
        virtual ~Endpoint() = default;

        // Loop thread: the socket is ready (epoll's event bits).
        virtual void handleIo (std::uint32_t events) = 0;
        // Loop thread: write what senders have queued.
        virtual void handleFlush() {}
        // Loop thread, about every tickMs.
        virtual void handleTick (juce::uint32 nowMs) { juce::ignoreUnused (nowMs); }
        // Message thread: hand over what has arrived.
        virtual void deliver() {}

    private:
        friend class LinkEventLoop;
        std::atomic<bool> flushRequested { false }, deliveryRequested { false };
        bool deliveryScheduled = false, flushScheduled = false;   // the loop's lock
    };

    // Something on the message thread with sends that other threads only marked.
    class PendingSender
    {
    public:
        virtual ~PendingSender() = default;
        virtual void sendPending() = 0;
    };

    static constexpr int tickMs = 100;
    // What arrives or is queued within this time goes on together. With many sockets, the
    // writes wait a little longer, up to maxFlushMs, so that each takes more at once.
    static constexpr int batchMs = 4;
    static constexpr int maxFlushMs = 8;
    static constexpr int socketsPerFlushMs = 32;
    // A round on the message thread gives way to other messages after this long.
    static constexpr int roundBudgetMs = 4;
    static constexpr const char* threadName = "Orvisto link";

    // The loop of this process, started with its first user and stopped with its last.
    static std::shared_ptr<LinkEventLoop> acquire();

    ~LinkEventLoop();

    // Any thread. The loop holds the endpoint until it is removed.
    void add (const std::shared_ptr<Endpoint>& endpoint, int fd, std::uint32_t events);
    void modify (Endpoint& endpoint, int fd, std::uint32_t events);
    // After this the loop sends no new events for the socket; the endpoint is let go once the
    // loop has finished what it was doing.
    void remove (Endpoint& endpoint, int fd);

    // Any thread: the endpoint's handleFlush runs on the loop thread soon; an urgent one (an
    // announcement, a departure) does not wait for the others to gather.
    void requestFlush (const std::shared_ptr<Endpoint>& endpoint, bool urgent = false);
    // Any thread: the endpoint's deliver runs on the message thread in the next round; an
    // urgent one (a lost connection, whose take-over must not wait) does not wait for others
    // to gather.
    void requestDelivery (const std::shared_ptr<Endpoint>& endpoint, bool urgent = false);
    // The same, once the time has come (a millisecond counter).
    void requestDeliveryAt (const std::shared_ptr<Endpoint>& endpoint, juce::uint32 dueMs);
    void requestFlushAt (const std::shared_ptr<Endpoint>& endpoint, juce::uint32 dueMs);

    // The instances of this binary in this process, and whether any view of each shows: the
    // hub sends to a local instance that shows nothing only a few times a second.
    void setLocalInstance (const juce::String& id, bool viewShows);
    void removeLocalInstance (const juce::String& id);
    // 1 if the instance is local and a view shows, 0 if local and nothing shows, -1 if unknown.
    int localViewShows (const juce::String& id) const;

    void addPendingSender (PendingSender& sender);
    void removePendingSender (PendingSender& sender);
    // Any thread, the audio thread included: atomics only.
    void notePending() noexcept { sendsPending.store (true, std::memory_order_release); }
    // Message thread: a sender's marked send waits for its time (a millisecond counter); the
    // senders are asked again in the first round from then on.
    void notePendingAt (juce::uint32 dueMs) noexcept;

    bool isLoopThread() const noexcept { return std::this_thread::get_id() == loopThreadId.load(); }

    LinkEventLoop();

private:
    void run();
    void wake() noexcept;
    void enqueue (const std::shared_ptr<Endpoint>& endpoint, std::atomic<bool>& queued,
                  std::vector<std::shared_ptr<Endpoint>>& list);
    void runFlushes();
    void runDue (juce::uint32 nowMs);
    void requestAt (const std::shared_ptr<Endpoint>& endpoint, juce::uint32 dueMs, bool flush);
    int flushIntervalMs() const noexcept;
    void postRoundIfDue (juce::uint32 nowMs);
    bool pendingDueBy (juce::uint32 nowMs) const noexcept;
    void deliverRound();
    int nextTimeOutMs (juce::uint32 nowMs) const;

    int epollFd = -1, wakeFd = -1;
    std::atomic<bool> quit { false }, wakePending { false }, sendsPending { false }, flushUrgently { false }, deliverUrgently { false };
    std::atomic<std::thread::id> loopThreadId {};

    std::mutex lock;
    std::vector<std::shared_ptr<Endpoint>> registered, released, toFlush, toDeliver;
    std::atomic<size_t> numRegistered { 0 };

    // Flushes and deliveries that wait for their time (lock).
    struct Later
    {
        juce::uint32 dueMs;
        std::shared_ptr<Endpoint> endpoint;
        bool flush;
    };
    std::vector<Later> later;

    mutable std::mutex localLock;
    std::map<juce::String, bool> localInstances;

    std::recursive_mutex sendersLock;
    std::vector<PendingSender*> senders;
    // The earliest time a sender asked to be asked again; 0 for none.
    std::atomic<juce::uint32> pendingDueMs { 0 };

    // Loop thread only.
    juce::uint32 lastFlushMs = 0, lastPostMs = 0, lastTickMs = 0;

    // At most one round waits on the message thread.
    std::atomic<bool> roundPosted { false };
    std::weak_ptr<LinkEventLoop> self;

    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (LinkEventLoop)
};
