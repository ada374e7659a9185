/*
 * Opens a non-blocking IPv4 listening socket and, when epoll reports it, accepts until the backlog
 * is empty. If accepting fails for lack of resources, it mutes its epoll entry and handleTick
 * turns it on again. One lock guards the descriptor, the handler and the pause.
 */
#include "link/LinkListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

std::shared_ptr<LinkListener> LinkListener::open (LinkEventLoop& loop, int port, const juce::String& address,
                                                  AcceptHandler handler)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    // Takes a numeric IPv4 address only; a host name gives nullptr.
    if (::inet_pton (AF_INET, address.toRawUTF8(), &a.sin_addr) != 1)
        return nullptr;

    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;

    // As any listener: a port whose last connections linger in TIME_WAIT can be had again,
    // but never while another socket listens on it.
    const int one = 1;
    ::setsockopt (fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));

    if (::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) != 0 || ::listen (fd, SOMAXCONN) != 0)
    {
        ::close (fd);
        return nullptr;
    }

    auto listener = std::make_shared<LinkListener> (loop, fd, std::move (handler));
    loop.add (listener, fd, EPOLLIN);
    return listener;
}

LinkListener::LinkListener (LinkEventLoop& l, int socketFd, AcceptHandler handler)
    : loop (l), fd (socketFd), onAccept (std::move (handler))
{
}

LinkListener::~LinkListener()
{
    if (fd >= 0)
        ::close (fd);
}

void LinkListener::close()
{
    // Waits for a running handleIo. The handler itself runs under this lock, so it must not call
    // close().
    const std::lock_guard<std::mutex> l (lock);
    if (fd < 0)
        return;

    // Comes before closing, while epoll can still find the descriptor.
    loop.remove (*this, fd);
    ::close (fd);
    fd = -1;
    onAccept = nullptr;
}

void LinkListener::handleIo (std::uint32_t)
{
    const std::lock_guard<std::mutex> l (lock);

    while (fd >= 0 && resumeAt == 0)
    {
        const int accepted = ::accept4 (fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted >= 0)
        {
            // The handler takes over the accepted descriptor; nothing here closes it.
            onAccept (accepted);
            continue;
        }

        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;

        // Out of descriptors or memory: the waiting connection stays in the backlog, and a
        // listener left in epoll would report it on every turn.
        resumeAt = juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter() + (juce::uint32) backOffMs);
        loop.modify (*this, fd, 0);
    }
}

void LinkListener::handleTick (juce::uint32 now)
{
    const std::lock_guard<std::mutex> l (lock);
    // Ticks come about every 100 ms, so a pause lasts between 100 and roughly 200 ms.
    if (fd >= 0 && resumeAt != 0 && (int) (now - resumeAt) >= 0)
    {
        resumeAt = 0;
        loop.modify (*this, fd, EPOLLIN);
    }
}
