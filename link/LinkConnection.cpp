#include "link/LinkConnection.h"

#include "link/LinkFrames.h"
#include "link/ScopedSigpipeBlock.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/time.h>

namespace
{
    // A write that the peer does not take returns after this, so the writer can tell a
    // stalled peer from a slow one, and notices when it should stop.
    constexpr int writeTimeOutMs = 100;
    constexpr int writeChunkBytes = 1 << 16;
    constexpr int readyPollMs = 100;
    constexpr int threadStopTimeOutMs = 4000;

    void setWriteTimeOut (int handle) noexcept
    {
        timeval tv { 0, writeTimeOutMs * 1000 };
        ::setsockopt (handle, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof (tv));
    }

    bool lastWriteTimedOut() noexcept
    {
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// The way back to the connection for callbacks posted to the message thread. A callback still
// queued when its connection has stopped (or started again) finds no owner and does nothing.
struct LinkConnection::Delivery : public std::enable_shared_from_this<Delivery>
{
    explicit Delivery (LinkConnection& c) : owner (&c) {}

    template <typename Fn>
    void post (Fn&& fn)
    {
        juce::MessageManager::callAsync ([self = shared_from_this(), f = std::forward<Fn> (fn)]
        {
            if (auto* o = self->owner.load())
                f (*o);
        });
    }

    void postMessage (juce::MemoryBlock message)
    {
        const juce::ScopedLock sl (postLock);
        if (! lostPosted)
            post ([m = std::move (message)] (LinkConnection& c) { c.messageReceived (m); });
    }

    void postLost()
    {
        const juce::ScopedLock sl (postLock);
        if (! std::exchange (lostPosted, true))
            post ([] (LinkConnection& c) { c.connectionLost(); });
    }

    // Cleared by disconnect on the message thread (or under its lock), where callbacks run.
    std::atomic<LinkConnection*> owner;

    // Keeps the loss behind every message already posted, and every message before it.
    juce::CriticalSection postLock;
    bool lostPosted = false;
};

class LinkConnection::Worker : public juce::Thread
{
public:
    Worker (const juce::String& name, LinkConnection& c, void (LinkConnection::*b) ())
        : juce::Thread (name), connection (c), body (b) {}

    void run() override { (connection.*body)(); }

private:
    LinkConnection& connection;
    void (LinkConnection::*body) ();
};

//==============================================================================
LinkConnection::LinkConnection()
    : reader (std::make_unique<Worker> ("Orvisto link reader", *this, &LinkConnection::runReader)),
      writer (std::make_unique<Worker> ("Orvisto link writer", *this, &LinkConnection::runWriter))
{
}

LinkConnection::~LinkConnection()
{
    disconnect();
}

bool LinkConnection::connectToSocket (const juce::String& hostName, int portNumber, int timeOutMillisecs)
{
    disconnect();

    auto s = std::make_unique<juce::StreamingSocket>();
    if (! s->connect (hostName, portNumber, timeOutMillisecs))
        return false;

    initialiseWithSocket (std::move (s));
    return true;
}

void LinkConnection::initialiseWithSocket (std::unique_ptr<juce::StreamingSocket> newSocket)
{
    disconnect();

    socket = std::move (newSocket);
    setWriteTimeOut (socket->getRawSocketHandle());
    delivery = std::make_shared<Delivery> (*this);

    connected = true;
    established = true;
    delivery->post ([] (LinkConnection& c) { c.connectionMade(); });

    reader->startThread();
    writer->startThread();
}

void LinkConnection::disconnect()
{
    if (delivery != nullptr)
        delivery->owner = nullptr;

    connected = false;
    shutDownSocket();

    reader->signalThreadShouldExit();
    writer->signalThreadShouldExit();
    outboxFilled.signal();
    reader->stopThread (threadStopTimeOutMs);
    writer->stopThread (threadStopTimeOutMs);

    if (socket != nullptr)
    {
        socket->close();
        socket.reset();
    }

    const juce::ScopedLock sl (outboxLock);
    outbox.clear();
    unsentBytes = 0;
    writerIdle = false;
}

bool LinkConnection::sendMessage (const juce::MemoryBlock& payload)
{
    if (! connected.load() || payload.getSize() > LinkFrames::maxPayloadBytes)
        return false;

    const auto frameBytes = payload.getSize() + (size_t) LinkFrames::headerBytes;

    bool wakeWriter = false;

    {
        const juce::ScopedLock sl (outboxLock);

        // The peer has left a megabyte unread: it is frozen, or it does not read at all.
        if (unsentBytes.load() + frameBytes > maxUnsentBytes)
        {
            const juce::ScopedUnlock ul (outboxLock);
            dropAsLost();
            return false;
        }

        unsentBytes += frameBytes;
        LinkFrames::append (outbox, payload.getData(), payload.getSize());

        // A writer that is busy takes this frame with its next batch; only an idle one is woken.
        wakeWriter = std::exchange (writerIdle, false);
    }

    if (wakeWriter)
        outboxFilled.signal();

    return true;
}

bool LinkConnection::waitUntilSent (int timeOutMillisecs)
{
    const auto start = juce::Time::getMillisecondCounter();

    while (connected.load() && unsentBytes.load() > 0)
    {
        const auto left = timeOutMillisecs - (int) (juce::Time::getMillisecondCounter() - start);
        if (left <= 0)
            break;

        outboxWritten.wait (juce::jmin (left, 10));
    }

    return unsentBytes.load() == 0;
}

//==============================================================================
void LinkConnection::runReader()
{
    std::vector<char> payload;
    char header[LinkFrames::headerBytes];

    while (! reader->threadShouldExit())
    {
        const int ready = socket->waitUntilReady (true, readyPollMs);
        if (ready == 0)
            continue;

        // Closed, reset, or a header cut short.
        if (ready < 0 || socket->read (header, LinkFrames::headerBytes, true) != LinkFrames::headerBytes)
            break;

        // A wrong magic or a length beyond any message: nothing later on this connection can
        // be trusted, and nothing is reserved for what the header claims.
        const int length = LinkFrames::payloadLength (header);
        if (length < 0)
            break;

        if (length == 0)
            continue;

        // A payload cut short is dropped, never delivered padded.
        payload.resize ((size_t) length);
        if (socket->read (payload.data(), length, true) != length)
            break;

        delivery->postMessage (juce::MemoryBlock (payload.data(), (size_t) length));
    }

    dropAsLost();
}

void LinkConnection::runWriter()
{
    const ScopedSigpipeBlock noSigpipe;
    std::vector<char> batch;

    while (! writer->threadShouldExit())
    {
        {
            const juce::ScopedLock sl (outboxLock);
            batch.swap (outbox);
            writerIdle = batch.empty();
        }

        if (batch.empty())
        {
            // A signal given after the flag was set and before this wait is kept by the event.
            outboxFilled.wait (-1);
            continue;
        }

        if (! writeAll (batch))
        {
            dropAsLost();
            return;
        }

        batch.clear();
        outboxWritten.signal();
    }
}

bool LinkConnection::writeAll (const std::vector<char>& bytes)
{
    size_t done = 0;
    auto lastProgress = juce::Time::getMillisecondCounter();

    while (done < bytes.size())
    {
        if (writer->threadShouldExit() || ! connected.load())
            return false;

        const auto chunk = (int) juce::jmin (bytes.size() - done, (size_t) writeChunkBytes);
        const int written = socket->write (bytes.data() + done, chunk);
        const auto now = juce::Time::getMillisecondCounter();

        if (written > 0)
        {
            done += (size_t) written;
            unsentBytes -= (size_t) written;
            lastProgress = now;
        }
        else if (written < 0 && lastWriteTimedOut())
        {
            // The peer takes nothing: frozen, in a debugger, or never reading.
            if ((int) (now - lastProgress) >= maxStallMs)
                return false;
        }
        else
        {
            return false;
        }
    }

    return true;
}

void LinkConnection::dropAsLost()
{
    if (! connected.exchange (false))
        return;

    // Both threads leave their socket calls; the socket itself closes in disconnect, once
    // neither can touch it any more.
    shutDownSocket();
    outboxFilled.signal();
    delivery->postLost();
}

void LinkConnection::shutDownSocket() noexcept
{
    if (socket != nullptr && socket->getRawSocketHandle() >= 0)
        ::shutdown (socket->getRawSocketHandle(), SHUT_RDWR);
}
