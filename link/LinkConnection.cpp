/*
 * Opens, replaces and closes the TCP socket of one link connection and passes frames to the
 * LinkChannel that drives it. A socket is adopted first, which builds the channel with the stored
 * delivery settings, and then started, which joins the process's link loop. The channel pointer is
 * shared state under channelLock: methods copy it through current() and work on the copy, so a
 * channel replaced meanwhile stays alive until the call ends.
 */
#include "link/LinkConnection.h"

#include "link/LinkFrames.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    // Small kernel buffers, as on any link socket: a peer that stops reading blocks the
    // writes within a few frames, so that it shows as stalled rather than as a sink.
    void setSocketOptions (int fd) noexcept
    {
        const int one = 1, bufferBytes = 1 << 16;
        ::setsockopt (fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof (one));
        ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof (bufferBytes));
        ::setsockopt (fd, SOL_SOCKET, SO_SNDBUF, &bufferBytes, sizeof (bufferBytes));
    }

    // A non-blocking socket connected within the time, or -1.
    int connectWithin (const juce::String& hostName, int port, int timeOutMs)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        // Only a dotted IPv4 address is accepted; a name such as "localhost" fails here, as
        // nothing is looked up.
        if (::inet_pton (AF_INET, hostName.toRawUTF8(), &address.sin_addr) != 1)
            return -1;

        const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return -1;

        setSocketOptions (fd);
        const auto fail = [fd] { ::close (fd); return -1; };

        // An interrupted connect goes on by itself; it is waited for like one in progress.
        if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
        {
            if (errno != EINPROGRESS && errno != EINTR)
                return fail();

            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeOutMs;
            for (;;)
            {
                // The signed difference survives the counter's wrap: with end at 94 and the
                // counter at 4294967295, 95 ms are left. A poll that times out or is interrupted
                // comes back here for the time that remains.
                const auto left = (int) (end - juce::Time::getMillisecondCounter());
                if (left <= 0)
                    return fail();

                pollfd p { fd, POLLOUT, 0 };
                const int ready = ::poll (&p, 1, left);
                if (ready > 0)
                    break;
                if (ready < 0 && errno != EINTR)
                    return fail();
            }

            // A refused connection also makes the socket writable, so only SO_ERROR tells whether
            // the connect succeeded.
            int error = 0;
            socklen_t length = sizeof (error);
            if (::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
                return fail();
        }

        return fd;
    }
}

LinkConnection::LinkConnection (bool latestWinsOutbox)
    : loop (LinkEventLoop::acquire()),
      latestWins (latestWinsOutbox)
{
}

LinkConnection::~LinkConnection()
{
    disconnect();
}

bool LinkConnection::connectToSocket (const juce::String& hostName, int portNumber, int timeOutMillisecs)
{
    disconnect();

    const int fd = connectWithin (hostName, portNumber, timeOutMillisecs);
    if (fd < 0)
        return false;

    adoptSocket (fd);
    start();
    return true;
}

void LinkConnection::adoptSocket (int fd)
{
    // The earlier channel is closed first. From here the new channel owns fd and closes it.
    disconnect();
    setSocketOptions (fd);

    const std::lock_guard<std::mutex> l (channelLock);
    channel = std::make_shared<LinkChannel> (*loop, fd, *this, latestWins);
    channel->setDeliveryPeriod (deliveryPeriodMs.load(), urgentKey);
}

void LinkConnection::start()
{
    if (auto c = current())
    {
        // Set before the channel joins the loop, so it already holds when connectionMade arrives.
        established = true;
        c->start();
    }
}

void LinkConnection::disconnect()
{
    std::shared_ptr<LinkChannel> closing;
    {
        const std::lock_guard<std::mutex> l (channelLock);
        // Swapped out under the lock but closed outside it, so channelLock is not held while
        // close() takes the channel's own locks. A second call finds null and does nothing.
        closing.swap (channel);
    }

    if (closing != nullptr)
        closing->close();
}

std::shared_ptr<LinkChannel> LinkConnection::current() const
{
    const std::lock_guard<std::mutex> l (channelLock);
    return channel;
}

bool LinkConnection::isConnected() const
{
    const auto c = current();
    return c != nullptr && c->isConnected();
}

bool LinkConnection::sendMessage (const juce::MemoryBlock& payload)
{
    // Checked before the frame is built, so an oversized payload is never copied.
    if (payload.getSize() > LinkFrames::maxPayloadBytes)
        return false;

    return sendFrame (std::make_shared<const LinkFrame> (payload.getData(), payload.getSize()));
}

bool LinkConnection::sendFrame (const SharedLinkFrame& frame, bool onBoard)
{
    if (frame->bytes.size() > LinkFrames::maxPayloadBytes + (size_t) LinkFrames::headerBytes)
        return false;

    const auto c = current();
    return c != nullptr && c->send (frame, onBoard);
}

bool LinkConnection::waitUntilSent (int timeOutMillisecs)
{
    const auto c = current();
    if (c == nullptr)
        return true;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeOutMillisecs);
    // The link loop does the writing; this thread only polls the count, which leaves out records
    // waiting on a relay board. A dropped connection ends the wait early, and the result is false
    // if bytes were left.
    while (c->isConnected() && c->unsentBytes() > 0 && (int) (end - juce::Time::getMillisecondCounter()) > 0)
        juce::Thread::sleep (1);

    return c->unsentBytes() == 0;
}

bool LinkConnection::hasSentAnnouncement() const
{
    const auto c = current();
    return c != nullptr && c->hasAnnounced();
}

void LinkConnection::setSpeakDeadline (int fromNowMs)
{
    // Zero means no limit, so a sum that wraps to 0 becomes 1: 4294957296 + 10000 would otherwise
    // switch the deadline off.
    if (auto c = current())
        c->setSpeakDeadline (fromNowMs <= 0 ? 0 : juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter() + (juce::uint32) fromNowMs));
}

void LinkConnection::setDeliveryPeriod (int ms, const std::string& key)
{
    {
        const std::lock_guard<std::mutex> l (channelLock);
        // The first non-empty key stays; later calls change only the period.
        if (urgentKey.empty())
            urgentKey = key;
    }

    // Without a channel the period is just stored, and adoptSocket hands it to the next one.
    if (deliveryPeriodMs.exchange (ms) != ms)
        if (auto c = current())
            c->setDeliveryPeriod (ms, urgentKey);
}

void LinkConnection::setFlushPeriod (int ms, const std::string& key, std::shared_ptr<LinkRelayBoard> board)
{
    // Nothing is stored here: without a channel the call has no effect, and a later channel starts
    // with no period and no board.
    if (auto c = current())
        c->setFlushPeriod (ms, key, std::move (board));
}

void LinkConnection::dropAsLost()
{
    // Unlike disconnect(), this keeps the channel and its owner, so connectionLost still follows.
    if (auto c = current())
        c->drop();
}
