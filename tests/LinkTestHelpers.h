#pragma once

#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <functional>
#include <optional>
#include <string>

// Reaches the link manager's private connections for inspection.
struct LinkTestAccess
{
    static InterPluginClientConnection& client (InstanceConnectionManager& m) { return m.clientConnection; }
    static InterPluginConnectionServer& server (InstanceConnectionManager& m) { return m.server; }
    static void setShuttingDown (InstanceConnectionManager& m, bool b) { m.shuttingDown = b; }
    // Drops the connection the way the link does when it finds it lost (a stall, an overflow).
    static void loseConnection (LinkConnection& c) { c.dropAsLost(); }
};

// Runs the message loop until the condition holds or the time is up.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

inline juce::MemoryBlock blockOf (const std::string& text)
{
    return juce::MemoryBlock (text.data(), text.size());
}

// A frame header as bytes: the magic, then the length, both little-endian.
inline std::string frameHeader (juce::uint32 length, juce::uint32 magic = 0xF2B49E2C)
{
    std::string bytes;
    for (auto word : { magic, length })
        for (int i = 0; i < 4; ++i)
            bytes += (char) ((word >> (8 * i)) & 0xff);
    return bytes;
}

inline std::string frame (const std::string& payload)
{
    return frameHeader ((juce::uint32) payload.size()) + payload;
}

// A plain socket speaking the link's frames, standing in for an instance or a hub.
class RawPeer
{
public:
    explicit RawPeer (std::unique_ptr<juce::StreamingSocket> s) : socket (std::move (s)) {}

    static std::unique_ptr<RawPeer> connect (int port = InstanceConnectionManager::port)
    {
        auto s = std::make_unique<juce::StreamingSocket>();
        if (! s->connect ("127.0.0.1", port, 1000))
            return nullptr;
        return std::make_unique<RawPeer> (std::move (s));
    }

    bool isConnected() const { return socket->isConnected(); }

    // Raw bytes as received so far (pumping the message loop meanwhile).
    const std::string& bytes() const { return received; }

    // Reads until at least n bytes have arrived or the time is up.
    bool waitForBytes (size_t n, int timeoutMs = 3000)
    {
        return pumpUntil ([&] { drain(); return received.size() >= n || closed; }, timeoutMs)
               && received.size() >= n;
    }

    // The next frame's payload, or nothing when none arrives in time.
    std::optional<std::string> nextFrame (int timeoutMs = 3000)
    {
        std::optional<std::string> frame;
        pumpUntil ([&] { drain(); frame = takeFrame(); return frame.has_value() || closed; }, timeoutMs);
        return frame;
    }

    // Every frame that arrives within the time.
    std::vector<std::string> framesFor (int ms)
    {
        std::vector<std::string> frames;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            pumpFor (5);
            drain();
            while (auto f = takeFrame())
                frames.push_back (*f);
        }
        return frames;
    }

    // The next frame whose payload starts with the prefix; other frames are skipped.
    std::optional<std::string> nextFrameStartingWith (const std::string& prefix, int timeoutMs = 3000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (juce::Time::getMillisecondCounter() < end)
        {
            auto f = nextFrame ((int) (end - juce::Time::getMillisecondCounter()) + 1);
            if (! f)
                return {};
            if (f->rfind (prefix, 0) == 0)
                return f;
        }
        return {};
    }

    bool closedByPeer (int timeoutMs = 3000)
    {
        return pumpUntil ([&] { drain(); return closed; }, timeoutMs);
    }

    void sendFrame (const std::string& payload, juce::uint32 magic = 0xF2B49E2C)
    {
        sendBytes (frameHeader ((juce::uint32) payload.size(), magic) + payload);
    }

    // Any bytes, framed or not: all of them, also after a read has left the socket
    // non-blocking, and without SIGPIPE once the other side has gone. Gives up when the other
    // side takes nothing for seconds.
    void sendBytes (const std::string& bytes)
    {
        const int fd = socket->getRawSocketHandle();
        const char* data = bytes.data();
        size_t left = bytes.size();
        for (int idleMs = 0; left > 0 && idleMs < 10000;)
        {
            const auto n = ::send (fd, data, left, MSG_NOSIGNAL);
            if (n > 0)
            {
                data += n;
                left -= (size_t) n;
                idleMs = 0;
            }
            else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            {
                pollfd p { fd, POLLOUT, 0 };
                ::poll (&p, 1, 100);
                idleMs += 100;
            }
            else
            {
                return;
            }
        }
    }

    void close() { socket->close(); }

    // Ends what this peer sends (the other side reads an end of stream) and still reads.
    void halfClose() { ::shutdown (socket->getRawSocketHandle(), SHUT_WR); }

    // Takes in whatever has arrived, without pumping: a thread of the test's own can keep
    // the peer reading while the message thread is busy, as an instance's reader thread does.
    void drain()
    {
        char buffer[4096];
        while (! closed && socket->waitUntilReady (true, 0) == 1)
        {
            const int n = socket->read (buffer, sizeof (buffer), false);
            if (n <= 0)
            {
                closed = true;
                break;
            }
            received.append (buffer, (size_t) n);
        }
    }

    // Reads and drops whatever arrives within the time: a peer that only sends still reads, as
    // an instance does, without holding what it hears. Needs no message loop; false once the
    // other side has closed.
    bool discard (int waitMs = 0)
    {
        char buffer[1 << 16];
        for (int wait = waitMs; ! closed && socket->waitUntilReady (true, wait) == 1; wait = 0)
            if (socket->read (buffer, sizeof (buffer), false) <= 0)
                closed = true;
        return ! closed;
    }

    // Lets go of the frames already taken, so that a peer that listens for long holds only
    // what it has not read yet.
    void forget()
    {
        received.erase (0, consumed);
        consumed = 0;
    }

private:
    std::optional<std::string> takeFrame()
    {
        if (received.size() - consumed < 8)
            return {};
        const auto* p = reinterpret_cast<const unsigned char*> (received.data() + consumed);
        const juce::uint32 length = (juce::uint32) p[4] | ((juce::uint32) p[5] << 8) | ((juce::uint32) p[6] << 16)
                                    | ((juce::uint32) p[7] << 24);
        if (received.size() - consumed < 8 + (size_t) length)
            return {};
        std::string payload (received, consumed + 8, length);
        consumed += 8 + length;
        return payload;
    }

    std::unique_ptr<juce::StreamingSocket> socket;
    std::string received;
    size_t consumed = 0;
    bool closed = false;
};

// A plain listener on the link port, standing in for a hub.
class RawHub
{
public:
    RawHub() { listening = listener.createListener (InstanceConnectionManager::port, "127.0.0.1"); }

    bool isListening() const { return listening; }

    // Accepts the next connection, pumping the message loop while it waits.
    std::unique_ptr<RawPeer> accept (int timeoutMs = 3000)
    {
        std::unique_ptr<RawPeer> peer;
        pumpUntil ([&]
        {
            if (listener.waitUntilReady (true, 0) == 1)
                if (auto* s = listener.waitForNextConnection())
                    peer = std::make_unique<RawPeer> (std::unique_ptr<juce::StreamingSocket> (s));
            return peer != nullptr;
        }, timeoutMs);
        return peer;
    }

    void close() { listener.close(); }

private:
    juce::StreamingSocket listener;
    bool listening = false;
};

inline int numSourcesOf (VoramaAudioProcessor& p) { return (int) p.numSources.getValue(); }

inline juce::StringArray registryIds (VoramaAudioProcessor& p)
{
    juce::StringArray ids;
    for (auto* s : p.sources)
        ids.add (s->id.toString());
    return ids;
}

inline const juce::String& idOf (VoramaAudioProcessor& p) { return p.connectionManager.getInstanceId(); }

// Several instances in one process, as on a host's tracks.
using Instances = std::vector<std::unique_ptr<VoramaAudioProcessor>>;

inline juce::StringArray sorted (juce::StringArray ids)
{
    ids.sort (false);
    return ids;
}

inline juce::StringArray liveIds (const Instances& instances)
{
    juce::StringArray ids;
    for (auto& p : instances)
        ids.add (idOf (*p));
    return sorted (ids);
}

// Every instance lists every live instance, and nothing else.
inline bool converged (const Instances& instances)
{
    const auto expected = liveIds (instances);
    for (auto& p : instances)
        if (sorted (registryIds (*p)) != expected || numSourcesOf (*p) != expected.size())
            return false;
    return true;
}

// Every instance is connected, and exactly one is the hub.
inline bool linked (const Instances& instances)
{
    int hubs = 0;
    for (auto& p : instances)
    {
        if (! p->connectionManager.isClientConnected())
            return false;
        hubs += p->connectionManager.isHub() ? 1 : 0;
    }
    return hubs == 1;
}

inline VoramaAudioProcessor* hubOf (const Instances& instances)
{
    for (auto& p : instances)
        if (p->connectionManager.isHub())
            return p.get();
    return nullptr;
}

inline SourceProperties* entryFor (VoramaAudioProcessor& in, const juce::String& id)
{
    for (auto* e : in.sources)
        if (e->id.toString() == id)
            return e;
    return nullptr;
}

using Frames = std::vector<std::string>;

// A client instance whose hub is a plain listener that records what it writes.
struct ClientUnderTest
{
    ClientUnderTest()
    {
        processor = createProcessor();
        peer = rawHub.accept();
        id = idOf (*processor).toStdString();
        // The announcement and the first record.
        first = peer->framesFor (150);
    }

    std::vector<std::string> framesAfter (const std::function<void (VoramaAudioProcessor&)>& action)
    {
        action (*processor);
        return peer->framesFor (150);
    }

    RawHub rawHub;
    std::unique_ptr<VoramaAudioProcessor> processor;
    std::unique_ptr<RawPeer> peer;
    std::string id;
    std::vector<std::string> first;
};
