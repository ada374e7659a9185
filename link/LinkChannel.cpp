#include "link/LinkChannel.h"

#include "link/LinkConnection.h"
#include "link/LinkFrames.h"
#include "link/LinkRelayBoard.h"

#include <cerrno>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // Whether a frame goes to the other side at once, whatever the pace: one that keeps its
    // order, the overlay settings, or a record of the urgent source sent by somebody else (a
    // move of that source, not its own echo).
    bool isUrgent (const std::string& key, const char* payload, size_t size, const std::string& urgentKey)
    {
        return key.empty() || key == "O"
               || (key == urgentKey && LinkFrames::rawWord (payload, size, 1) != std::string_view (key).substr (1));
    }

    constexpr size_t readChunkBytes = 1 << 16;
    // What one turn of the loop reads from one peer, so that a flood cannot starve the others.
    constexpr size_t readBytesPerTurn = 1 << 20;
    // What one write takes from the outbox; the rest keeps its place there, where newer
    // records still replace older ones.
    constexpr size_t writeBatchBytes = 1 << 18;

    juce::uint32 nowMs() noexcept { return juce::Time::getMillisecondCounter(); }
}

LinkFrame::LinkFrame (const void* payload, size_t size)
    : key (LinkFrames::coalescingKey (payload, size))
{
    bytes.reserve (size + (size_t) LinkFrames::headerBytes);
    LinkFrames::append (bytes, payload, size);
}

LinkChannel::LinkChannel (LinkEventLoop& l, int socketFd, LinkConnection& o, bool latestWinsOutbox)
    : loop (l), owner (&o), fd (socketFd), latestWins (latestWinsOutbox)
{
}

LinkChannel::~LinkChannel()
{
    if (fd >= 0)
        ::close (fd);
}

void LinkChannel::setDeliveryPeriod (int ms, const std::string& urgentKey)
{
    if (urgent.empty())
        urgent = urgentKey;

    const int before = deliveryPeriodMs.exchange (ms);
    if (ms < before)
        loop.requestDelivery (shared_from_this());
}

void LinkChannel::setFlushPeriod (int ms, const std::string& urgentKey, std::shared_ptr<LinkRelayBoard> newBoard)
{
    {
        const std::lock_guard<std::mutex> l (outLock);
        if (flushUrgent != urgentKey)
            flushUrgent = urgentKey;

        if (newBoard != board)
        {
            // What the old board holds that this channel has not taken yet is queued here, in
            // its order, before anything sent from now on.
            if (board != nullptr)
                for (auto& [version, f] : board->since (boardSeen, board->version()))
                    outbox.push (latestWins ? f->key : std::string(), { f, 0 }, f->bytes.size());

            board = std::move (newBoard);
            boardSeen = board != nullptr ? board->version() : 0;
            boardFed = board != nullptr;
            boardFlushAsked = false;
            queuedBytes = outbox.bytes();
        }
    }

    const int before = flushPeriodMs.exchange (ms);
    if (ms < before)
        loop.requestFlush (shared_from_this());
}

void LinkChannel::start()
{
    {
        const std::lock_guard<std::mutex> l (inLock);
        madeQueued = true;
    }

    {
        const std::lock_guard<std::mutex> l (ioLock);
        if (fd < 0 || ! connected.load())
            return;
        registered = true;
        loop.add (shared_from_this(), fd, EPOLLIN);
    }

    loop.requestDelivery (shared_from_this());
}

bool LinkChannel::send (const SharedLinkFrame& frame, bool onBoard)
{
    if (! connected.load())
        return false;

    // The common case on a hub with many hidden clients: the record waits on the board, and a
    // flush that will take it is already due.
    if (onBoard && boardFed.load() && boardFlushAsked.load())
        if (frame->key != "O" && frame->key != flushUrgent)
            return true;

    bool overflow = false, urgentFrame = true;
    const auto period = flushPeriodMs.load();
    {
        const std::lock_guard<std::mutex> l (outLock);
        const auto size = frame->bytes.size();
        if (onBoard && board != nullptr)
            ;   // taken from the board at the next flush
        else if (outbox.bytes() + size > maxQueuedBytes)
            overflow = true;
        else
            outbox.push (latestWins ? frame->key : std::string(), { frame, board != nullptr ? board->version() : 0 }, size);
        queuedBytes = outbox.bytes();

        if (period > 0)
            urgentFrame = isUrgent (frame->key, frame->bytes.data() + LinkFrames::headerBytes,
                                    frame->bytes.size() - (size_t) LinkFrames::headerBytes, flushUrgent);
    }

    if (overflow)
    {
        drop();
        return false;
    }

    if (boardFed.load())
        boardFlushAsked = true;

    const auto due = lastFlushedMs.load() + (juce::uint32) period;
    if (frame->key.empty())
        loop.requestFlush (shared_from_this(), true);
    else if (urgentFrame || (int) (juce::Time::getMillisecondCounter() - due) >= 0)
        loop.requestFlush (shared_from_this());
    else
        loop.requestFlushAt (shared_from_this(), due);

    return true;
}

void LinkChannel::close()
{
    owner = nullptr;

    {
        const std::lock_guard<std::mutex> l (ioLock);
        connected = false;
        if (registered)
            loop.remove (*this, fd);
        registered = false;
        if (fd >= 0)
        {
            ::shutdown (fd, SHUT_RDWR);
            ::close (fd);
            fd = -1;
        }
    }

    {
        const std::lock_guard<std::mutex> l (inLock);
        inbox.clear();
        madeQueued = lostQueued = false;
    }

    const std::lock_guard<std::mutex> l (outLock);
    outbox.clear();
    queuedBytes = 0;
    writingBytes = 0;
}

void LinkChannel::drop()
{
    const std::lock_guard<std::mutex> l (ioLock);
    dropLocked();
}

void LinkChannel::dropLocked()
{
    if (! connected.exchange (false))
        return;

    // No more events: a socket that has hung up would otherwise report it on every turn. The
    // socket itself closes with the connection.
    if (registered)
        loop.remove (*this, fd);
    registered = false;
    if (fd >= 0)
        ::shutdown (fd, SHUT_RDWR);

    {
        const std::lock_guard<std::mutex> l (inLock);
        lostQueued = true;
    }
    loop.requestDelivery (shared_from_this(), true);
}

//==============================================================================
void LinkChannel::handleIo (std::uint32_t events)
{
    const std::lock_guard<std::mutex> l (ioLock);
    if (! connected.load() || fd < 0)
        return;

    if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0)
    {
        if (readPaused)
        {
            // Nothing more is read while the message thread catches up; a peer that has gone
            // meanwhile is lost now.
            if ((events & (EPOLLHUP | EPOLLERR)) != 0)
                dropLocked();
            return;
        }

        readAvailable();
    }

    if (connected.load() && (events & EPOLLOUT) != 0)
        writeQueued();
}

void LinkChannel::readAvailable()
{
    bool arrived = false, urgentArrived = false;
    size_t readThisTurn = 0;
    bool lost = false;

    while (readThisTurn < readBytesPerTurn)
    {
        // Reads land in one buffer of the loop thread's, which is never cleared: only what
        // arrived is kept.
        static thread_local std::vector<char> chunk (readChunkBytes);
        const auto n = ::recv (fd, chunk.data(), chunk.size(), 0);

        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n <= 0)
            lost = true;   // closed, or reset
        else
            reading.insert (reading.end(), chunk.data(), chunk.data() + n);

        readThisTurn += (size_t) juce::jmax<ssize_t> (0, n);
        // Less than asked for: the socket is empty, and epoll tells when more comes.
        const bool drained = n >= 0 && (size_t) n < chunk.size();

        // Every whole frame goes to the inbox; a payload cut short is never delivered.
        size_t used = 0;
        while (reading.size() - used >= (size_t) LinkFrames::headerBytes)
        {
            // A wrong magic or a length beyond any message: nothing later can be trusted, and
            // nothing is reserved for what the header claims.
            const int length = LinkFrames::payloadLength (reading.data() + used);
            if (length < 0)
            {
                lost = true;
                break;
            }

            if (reading.size() - used - (size_t) LinkFrames::headerBytes < (size_t) length)
                break;

            const auto* payload = reading.data() + used + LinkFrames::headerBytes;
            used += (size_t) LinkFrames::headerBytes + (size_t) length;
            if (length == 0)
                continue;

            auto key = LinkFrames::coalescingKey (payload, (size_t) length);
            if (key.empty() && ! announced.load() && LinkFrames::rawWord (payload, (size_t) length, 0) == "NewConnection")
            {
                announced = true;
                speakBy = 0;
            }

            urgentArrived = urgentArrived || isUrgent (key, payload, (size_t) length, urgent);
            juce::MemoryBlock message (payload, (size_t) length);

            const std::lock_guard<std::mutex> in (inLock);
            inbox.push (std::move (key), std::move (message), (size_t) length);
            arrived = true;
        }
        reading.erase (reading.begin(), reading.begin() + (long) used);

        if (lost || drained)
            break;
    }

    if (arrived)
    {
        const auto period = deliveryPeriodMs.load();
        const auto due = lastDeliveredMs.load() + (juce::uint32) period;
        if (urgentArrived || period <= 0 || (int) (juce::Time::getMillisecondCounter() - due) >= 0)
            loop.requestDelivery (shared_from_this());
        else
            loop.requestDeliveryAt (shared_from_this(), due);
    }

    if (lost)
    {
        dropLocked();
        return;
    }

    // Decided under the inbox's lock, so that the message thread either takes what waits
    // before, or sees the pause and lifts it.
    bool full = false;
    {
        const std::lock_guard<std::mutex> in (inLock);
        full = inbox.bytes() > maxReceivedBytes;
        if (full)
            pausedForDelivery = true;
    }

    if (full)
    {
        readPaused = true;
        updateInterest();
    }
}

void LinkChannel::writeQueued()
{
    const auto now = nowMs();

    for (;;)
    {
        if (writeOffset == writing.size())
        {
            writing.clear();
            writeOffset = 0;

            std::vector<SharedLinkFrame> batch;
            {
                const std::lock_guard<std::mutex> l (outLock);
                if (board == nullptr)
                {
                    for (auto& q : outbox.takeUpTo (writeBatchBytes))
                        batch.push_back (std::move (q.frame));
                }
                else
                {
                    // The board's records go in the order of their versions among the frames
                    // queued here: none after a frame that was queued after it.
                    boardFlushAsked = false;
                    const auto upTo = board->version();
                    auto posted = board->since (boardSeen, upTo);
                    boardSeen = upTo;
                    size_t next = 0;
                    for (auto& q : outbox.takeAll())
                    {
                        for (; next < posted.size() && posted[next].first <= q.boardVersion; ++next)
                            batch.push_back (std::move (posted[next].second));
                        batch.push_back (std::move (q.frame));
                    }
                    for (; next < posted.size(); ++next)
                        batch.push_back (std::move (posted[next].second));
                }
                queuedBytes = outbox.bytes();
            }

            for (auto& f : batch)
                writing.insert (writing.end(), f->bytes.begin(), f->bytes.end());
            writingBytes = writing.size();
            if (! batch.empty())
                lastFlushedMs = now;

            if (writing.empty())
            {
                writerIdle = true;
                if (wantWrite)
                {
                    wantWrite = false;
                    updateInterest();
                }
                return;
            }

            // The time without progress counts from here, not from the last write long ago.
            if (std::exchange (writerIdle, false))
                lastProgressMs = now;
        }

        const auto n = ::send (fd, writing.data() + writeOffset, writing.size() - writeOffset, MSG_NOSIGNAL | MSG_DONTWAIT);

        if (n > 0)
        {
            writeOffset += (size_t) n;
            writingBytes = writing.size() - writeOffset;
            lastProgressMs = now;
        }
        else if (n < 0 && errno == EINTR)
        {
            continue;
        }
        else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        {
            if (! wantWrite)
            {
                wantWrite = true;
                updateInterest();
            }
            return;
        }
        else
        {
            dropLocked();
            return;
        }
    }
}

void LinkChannel::updateInterest()
{
    if (registered)
        loop.modify (*this, fd, (readPaused ? 0u : (std::uint32_t) EPOLLIN) | (wantWrite ? (std::uint32_t) EPOLLOUT : 0u));
}

void LinkChannel::handleFlush()
{
    const std::lock_guard<std::mutex> l (ioLock);
    if (! connected.load() || fd < 0)
        return;

    if (readPaused && resumeReading.exchange (false))
    {
        readPaused = false;
        updateInterest();
    }

    // A socket that took nothing last time says when it takes more.
    if (! wantWrite)
        writeQueued();
}

void LinkChannel::handleTick (juce::uint32 now)
{
    const std::lock_guard<std::mutex> l (ioLock);
    if (! connected.load())
        return;

    const auto deadline = speakBy.load();
    const bool silentTooLong = deadline != 0 && (int) (now - deadline) >= 0;
    const bool stalled = wantWrite && (int) (now - lastProgressMs) >= maxStallMs;

    if (silentTooLong || stalled)
        dropLocked();
}

void LinkChannel::deliver()
{
    auto* o = owner.load();
    if (o == nullptr)
        return;

    lastDeliveredMs = juce::Time::getMillisecondCounter();
    bool made = false, lost = false, resume = false;
    std::vector<juce::MemoryBlock> messages;
    {
        const std::lock_guard<std::mutex> l (inLock);
        made = std::exchange (madeQueued, false);
        messages = inbox.takeAll();
        lost = std::exchange (lostQueued, false);
        resume = pausedForDelivery.exchange (false);
    }

    // The loop reads again once the message thread has taken what waited.
    if (resume)
    {
        resumeReading = true;
        loop.requestFlush (shared_from_this());
    }

    // Any callback may disconnect or delete the owner; nothing reaches it after that.
    const auto stillOwned = [&] { return owner.load() == o; };

    if (made)
        o->connectionMade();

    for (auto& m : messages)
    {
        if (! stillOwned())
            return;
        o->messageReceived (m);
    }

    if (lost && stillOwned())
        o->connectionLost();
}
