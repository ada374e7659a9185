/*
 * Carries the link's socket work on one epoll thread and hands the results to the message thread
 * in rounds. Requests from other threads go into lists under one lock, and an eventfd write ends
 * the loop's wait. Each turn lets go of removed endpoints, waits, handles socket events, writes
 * queued data, runs timed requests and ticks, then posts a round if one is due. The round delivers
 * what has arrived, asks the pending senders to send, and wakes the loop to write what they
 * queued.
 */
#include "link/LinkEventLoop.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{
    // While instances may have marked sends on other threads, the loop looks this often.
    constexpr int pendingPollMs = 10;
    constexpr int maxEventsPerWait = 256;

    juce::uint32 nowMs() noexcept { return juce::Time::getMillisecondCounter(); }

    // The unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFE to 3 gives 5.
    // The two times must lie less than 2^31 ms apart.
    int elapsedSince (juce::uint32 then, juce::uint32 now) noexcept { return (int) (now - then); }
}

std::shared_ptr<LinkEventLoop> LinkEventLoop::acquire()
{
    static std::mutex acquireLock;
    // Weak, so this static does not keep the loop alive: the last user's release ends the thread,
    // and a later call starts a new loop.
    static std::weak_ptr<LinkEventLoop> current;

    const std::lock_guard<std::mutex> l (acquireLock);
    if (auto existing = current.lock())
        return existing;

    auto loop = std::make_shared<LinkEventLoop>();
    loop->self = loop;
    // Started only once the round's way back to the loop is set.
    loop->thread = std::thread ([raw = loop.get()] { raw->run(); });
    current = loop;
    return loop;
}

LinkEventLoop::LinkEventLoop()
{
    epollFd = ::epoll_create1 (EPOLL_CLOEXEC);
    wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);

    epoll_event e {};
    e.events = EPOLLIN;
    e.data.ptr = nullptr;
    ::epoll_ctl (epollFd, EPOLL_CTL_ADD, wakeFd, &e);
}

// The last owner must not let go on the loop thread, since a thread cannot join itself.
LinkEventLoop::~LinkEventLoop()
{
    quit = true;
    // wake() writes nothing while an earlier wake counts as unread. Clearing the mark makes sure a
    // write follows quit, so the join need not wait for the next time-out.
    wakePending = false;
    wake();
    if (thread.joinable())
        thread.join();

    ::close (wakeFd);
    ::close (epollFd);
}

// The endpoint is listed before epoll knows its socket, because epoll keeps only a raw pointer and
// its first event may come at once.
void LinkEventLoop::add (const std::shared_ptr<Endpoint>& endpoint, int fd, std::uint32_t events)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        registered.push_back (endpoint);
        // An atomic copy of the size, because nextTimeOutMs calls flushIntervalMs with the lock
        // held, and taking it again would deadlock.
        numRegistered = registered.size();
    }

    epoll_event e {};
    e.events = events;
    e.data.ptr = endpoint.get();
    ::epoll_ctl (epollFd, EPOLL_CTL_ADD, fd, &e);
}

void LinkEventLoop::modify (Endpoint& endpoint, int fd, std::uint32_t events)
{
    epoll_event e {};
    e.events = events;
    // EPOLL_CTL_MOD replaces the whole entry, so the pointer has to be given again along with the
    // events.
    e.data.ptr = &endpoint;
    ::epoll_ctl (epollFd, EPOLL_CTL_MOD, fd, &e);
}

// Call it while the descriptor is still open, since epoll cannot delete a closed one. An event
// already fetched may still reach handleIo afterwards, so endpoints must cope with that. A second
// call finds nothing to release.
void LinkEventLoop::remove (Endpoint& endpoint, int fd)
{
    if (fd >= 0)
        ::epoll_ctl (epollFd, EPOLL_CTL_DEL, fd, nullptr);

    // Events already taken from epoll may still name the endpoint: it is let go only at the
    // start of the loop's next turn.
    const std::lock_guard<std::mutex> l (lock);
    const auto found = std::find_if (registered.begin(), registered.end(),
                                     [&] (const auto& p) { return p.get() == &endpoint; });
    if (found != registered.end())
    {
        released.push_back (std::move (*found));
        registered.erase (found);
        numRegistered = registered.size();
    }
}

void LinkEventLoop::enqueue (const std::shared_ptr<Endpoint>& endpoint, std::atomic<bool>& queued,
                             std::vector<std::shared_ptr<Endpoint>>& list)
{
    // Listed once, however often it asks, until the loop or the round has taken it.
    if (queued.exchange (true))
        return;

    {
        const std::lock_guard<std::mutex> l (lock);
        list.push_back (endpoint);
    }

    // The loop thread needs no wake: it works out its time-out from the lists before it next
    // waits.
    if (! isLoopThread())
        wake();
}

void LinkEventLoop::requestFlush (const std::shared_ptr<Endpoint>& endpoint, bool urgent)
{
    // Set before the endpoint is listed, so the loop woken by enqueue already sees it. The mark
    // covers the whole list: everyone waiting is flushed with the urgent one.
    if (urgent)
        flushUrgently = true;

    enqueue (endpoint, endpoint->flushRequested, toFlush);

    // Already listed, it may wait for the others to gather: the loop looks again now.
    if (urgent && ! isLoopThread())
        wake();
}

void LinkEventLoop::requestDelivery (const std::shared_ptr<Endpoint>& endpoint, bool urgent)
{
    // Skips the batchMs gap but not a round already posted: the mark then stays set until
    // postRoundIfDue can act on it.
    if (urgent)
        deliverUrgently = true;

    enqueue (endpoint, endpoint->deliveryRequested, toDeliver);

    if (urgent && ! isLoopThread())
        wake();
}

void LinkEventLoop::requestDeliveryAt (const std::shared_ptr<Endpoint>& endpoint, juce::uint32 dueMs)
{
    requestAt (endpoint, dueMs, false);
}

void LinkEventLoop::requestFlushAt (const std::shared_ptr<Endpoint>& endpoint, juce::uint32 dueMs)
{
    requestAt (endpoint, dueMs, true);
}

void LinkEventLoop::requestAt (const std::shared_ptr<Endpoint>& endpoint, juce::uint32 dueMs, bool flush)
{
    {
        const std::lock_guard<std::mutex> l (lock);
        auto& scheduled = flush ? endpoint->flushScheduled : endpoint->deliveryScheduled;
        // One time stands per endpoint and kind. With a flush set for 500, a request for 450 is
        // dropped, and a new time counts only after the first has come due.
        if (scheduled)
            return;

        scheduled = true;
        later.push_back ({ dueMs, endpoint, flush });
    }

    // The loop's next wait must end by then.
    if (! isLoopThread())
        wake();
}

// Collects what is due under the lock and makes the requests after it, because enqueue takes the
// same lock. A flush that comes due here is written in a later turn, as run() has already done
// this turn's flushes.
void LinkEventLoop::runDue (juce::uint32 now)
{
    std::vector<Later> due;
    {
        const std::lock_guard<std::mutex> l (lock);
        for (size_t i = 0; i < later.size();)
        {
            if ((int) (now - later[i].dueMs) >= 0)
            {
                (later[i].flush ? later[i].endpoint->flushScheduled : later[i].endpoint->deliveryScheduled) = false;
                due.push_back (std::move (later[i]));
                // The last entry fills the gap and i stays put, so the moved entry is checked too.
                // The order of the list does not matter.
                later[i] = std::move (later.back());
                later.pop_back();
            }
            else
            {
                ++i;
            }
        }
    }

    for (auto& d : due)
    {
        if (d.flush)
            requestFlush (d.endpoint);
        else
            requestDelivery (d.endpoint);
    }
}

void LinkEventLoop::setLocalInstance (const juce::String& id, bool viewShows)
{
    const std::lock_guard<std::mutex> l (localLock);
    localInstances[id] = viewShows;
}

void LinkEventLoop::removeLocalInstance (const juce::String& id)
{
    const std::lock_guard<std::mutex> l (localLock);
    localInstances.erase (id);
}

int LinkEventLoop::localViewShows (const juce::String& id) const
{
    const std::lock_guard<std::mutex> l (localLock);
    const auto found = localInstances.find (id);
    return found == localInstances.end() ? -1 : (found->second ? 1 : 0);
}

int LinkEventLoop::flushIntervalMs() const noexcept
{
    // Whole division, then the limits: 100 sockets give 3, raised to 4 ms; 200 give 6 ms; 256 or
    // more give 8 ms.
    return juce::jlimit (batchMs, maxFlushMs, (int) (numRegistered.load() / (size_t) socketsPerFlushMs));
}

void LinkEventLoop::addPendingSender (PendingSender& sender)
{
    const std::lock_guard<std::recursive_mutex> l (sendersLock);
    senders.push_back (&sender);
}

// The list holds raw pointers, so a sender must be removed before it is destroyed. From another
// thread this waits until a round has finished asking its senders; the recursive lock lets a
// sender remove itself inside sendPending.
void LinkEventLoop::removePendingSender (PendingSender& sender)
{
    const std::lock_guard<std::recursive_mutex> l (sendersLock);
    senders.erase (std::remove (senders.begin(), senders.end(), &sender), senders.end());
}

void LinkEventLoop::notePendingAt (juce::uint32 dueMs) noexcept
{
    // 0 stands for no time, so a due time that lands on 0 after a wrap becomes 1.
    dueMs = std::max<juce::uint32> (1, dueMs);
    auto current = pendingDueMs.load();
    // Keeps the earliest time: 450 replaces 500, 600 does not. A failed exchange reloads current,
    // and the comparison is made again.
    while ((current == 0 || (int) (dueMs - current) < 0) && ! pendingDueMs.compare_exchange_weak (current, dueMs)) {}
}

bool LinkEventLoop::pendingDueBy (juce::uint32 now) const noexcept
{
    const auto due = pendingDueMs.load();
    return due != 0 && (int) (now - due) >= 0;
}

void LinkEventLoop::wake() noexcept
{
    // One unread write is enough to end the wait, so further calls skip the system call until the
    // loop has read it.
    if (wakePending.exchange (true))
        return;

    const std::uint64_t one = 1;
    while (::write (wakeFd, &one, sizeof (one)) < 0 && errno == EINTR) {}
}

//==============================================================================
void LinkEventLoop::run()
{
    pthread_setname_np (pthread_self(), threadName);
    loopThreadId = std::this_thread::get_id();

    epoll_event events[maxEventsPerWait];
    lastTickMs = nowMs();

    while (! quit.load())
    {
        {
            std::vector<std::shared_ptr<Endpoint>> letGo;
            {
                const std::lock_guard<std::mutex> l (lock);
                letGo.swap (released);
            }
        }

        int n = ::epoll_wait (epollFd, events, maxEventsPerWait, nextTimeOutMs (nowMs()));
        if (n < 0)
            n = 0;   // EINTR: a signal, nothing else

        for (int i = 0; i < n; ++i)
        {
            if (events[i].data.ptr == nullptr)
            {
                std::uint64_t count = 0;
                while (::read (wakeFd, &count, sizeof (count)) < 0 && errno == EINTR) {}
                // A wake that came between the read and this line wrote nothing, but its request
                // was listed first, and this turn still looks at the lists before waiting again.
                wakePending = false;
                continue;
            }

            static_cast<Endpoint*> (events[i].data.ptr)->handleIo (events[i].events);
        }

        const auto now = nowMs();
        if (flushUrgently.exchange (false) || elapsedSince (lastFlushMs, now) >= flushIntervalMs())
        {
            lastFlushMs = now;
            runFlushes();
        }

        runDue (now);

        if (elapsedSince (lastTickMs, now) >= tickMs)
        {
            lastTickMs = now;
            // A copy, so that handleTick can add or remove endpoints without the lock being held.
            // An endpoint removed during the pass stays alive and still gets this tick.
            std::vector<std::shared_ptr<Endpoint>> all;
            {
                const std::lock_guard<std::mutex> l (lock);
                all = registered;
            }
            for (auto& e : all)
                e->handleTick (now);
        }

        postRoundIfDue (now);
    }
}

// Starts from the time left to the next tick and lets each waiting thing shorten it. A tick 40 ms
// ago leaves 60; a queued flush, with the last one 1 ms ago and an interval of 4, cuts that to 3.
// Overdue work turns negative and ends as 0.
int LinkEventLoop::nextTimeOutMs (juce::uint32 now) const
{
    int timeOut = tickMs - elapsedSince (lastTickMs, now);

    {
        const std::lock_guard<std::mutex> l (const_cast<std::mutex&> (lock));
        if (! toFlush.empty())
            timeOut = std::min (timeOut, flushUrgently.load() ? 0 : flushIntervalMs() - elapsedSince (lastFlushMs, now));
        // Deliveries do not count while a round is posted: no other could be posted yet, and a
        // time-out of 0 would only make the loop spin.
        if (! toDeliver.empty() && ! roundPosted.load())
            timeOut = std::min (timeOut, deliverUrgently.load() ? 0 : batchMs - elapsedSince (lastPostMs, now));
        for (const auto& waiting : later)
            timeOut = std::min (timeOut, (int) (waiting.dueMs - now));
    }

    if (! roundPosted.load() && sendsPending.load())
        timeOut = std::min (timeOut, batchMs - elapsedSince (lastPostMs, now));
    // The sender's time and the batch gap must both have passed, hence the larger: due in 1 ms
    // with a round posted 1 ms ago waits 3.
    if (const auto due = pendingDueMs.load(); due != 0 && ! roundPosted.load())
        timeOut = std::min (timeOut, std::max ((int) (due - now), batchMs - elapsedSince (lastPostMs, now)));

    // Marks made on other threads wake nobody: while a round is posted, too, the loop looks
    // again soon, since the round's end wakes nobody either.
    {
        const std::lock_guard<std::recursive_mutex> l (const_cast<std::recursive_mutex&> (sendersLock));
        if (! senders.empty())
            timeOut = std::min (timeOut, pendingPollMs);
    }

    return std::max (0, timeOut);
}

void LinkEventLoop::runFlushes()
{
    std::vector<std::shared_ptr<Endpoint>> due;
    {
        const std::lock_guard<std::mutex> l (lock);
        due.swap (toFlush);
    }

    for (auto& e : due)
    {
        // Cleared before the write, so data queued while handleFlush runs lists the endpoint again
        // instead of being left behind.
        e->flushRequested = false;
        e->handleFlush();
    }
}

void LinkEventLoop::postRoundIfDue (juce::uint32 now)
{
    if (roundPosted.load() || (elapsedSince (lastPostMs, now) < batchMs && ! deliverUrgently.load()))
        return;
    deliverUrgently = false;

    bool due = sendsPending.load() || pendingDueBy (now);
    if (! due)
    {
        const std::lock_guard<std::mutex> l (lock);
        due = ! toDeliver.empty();
    }

    if (! due)
        return;

    lastPostMs = now;
    // Set before posting, because the round may run and clear it before callAsync returns. Set
    // afterwards, it could stay true and block further rounds.
    roundPosted = true;

    // The weak pointer lets the loop end with a round still queued, which then does nothing. If
    // posting fails, the lists are untouched and a later turn tries again.
    if (! juce::MessageManager::callAsync ([weak = self] { if (auto l = weak.lock()) l->deliverRound(); }))
        roundPosted = false;
}

void LinkEventLoop::deliverRound()
{
    // From here on, what arrives asks for the next round.
    roundPosted = false;

    const auto start = nowMs();

    std::vector<std::shared_ptr<Endpoint>> due;
    {
        const std::lock_guard<std::mutex> l (lock);
        due.swap (toDeliver);
    }

    for (size_t i = 0; i < due.size(); ++i)
    {
        due[i]->deliveryRequested = false;
        due[i]->deliver();

        // Other messages, a host's wait for the message thread among them, go first; the rest
        // waits for the next round.
        if (i + 1 < due.size() && elapsedSince (start, nowMs()) >= roundBudgetMs)
        {
            {
                const std::lock_guard<std::mutex> l (lock);
                // The rest goes ahead of newer arrivals. With ten due and the time used up after
                // the third, seven return. Their deliveryRequested is still set, so a request made
                // meanwhile does not list them twice.
                toDeliver.insert (toDeliver.begin(), due.begin() + (long) i + 1, due.end());
            }
            wake();
            break;
        }
    }

    // A sender that is not due yet asks again for its time.
    bool asked = sendsPending.exchange (false);
    if (pendingDueBy (nowMs()))
    {
        // Cleared before the senders run, so a time they ask for inside sendPending is kept.
        pendingDueMs = 0;
        asked = true;
    }

    if (asked)
    {
        // Held during the calls, so sendPending must not wait for the loop thread, which takes
        // this lock before each wait.
        const std::lock_guard<std::recursive_mutex> l (sendersLock);
        // Iterates over a copy, since sendPending may change the list; the search skips senders
        // removed by an earlier call.
        const auto current = senders;
        for (auto* s : current)
            if (std::find (senders.begin(), senders.end(), s) != senders.end())
                s->sendPending();
    }

    // What the round queued has gathered already: it leaves now rather than after the next
    // flush interval.
    bool queued = false;
    {
        const std::lock_guard<std::mutex> l (lock);
        queued = ! toFlush.empty();
    }
    if (queued)
    {
        flushUrgently = true;
        wake();
    }
}
