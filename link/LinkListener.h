#pragma once

#include "link/LinkEventLoop.h"

#include <functional>
#include <memory>
#include <mutex>

// The hub's listening socket in the process's link loop. Each accepted socket goes to the
// handler on the loop thread. When accepting fails for want of resources (no file
// descriptors left), it backs off instead of spinning.
class LinkListener : public LinkEventLoop::Endpoint
{
public:
    using AcceptHandler = std::function<void (int fd)>;

    static constexpr int backOffMs = 100;

    // Listening, or nullptr when the port cannot be had.
    static std::shared_ptr<LinkListener> open (LinkEventLoop& loop, int port, const juce::String& address,
                                               AcceptHandler handler);

    LinkListener (LinkEventLoop& loop, int fd, AcceptHandler handler);
    ~LinkListener() override;

    // No handler runs after this returns.
    void close();

    void handleIo (std::uint32_t events) override;
    void handleTick (juce::uint32 nowMs) override;

private:
    LinkEventLoop& loop;
    std::mutex lock;
    int fd;
    AcceptHandler onAccept;
    juce::uint32 resumeAt = 0;

    JUCE_DECLARE_NON_COPYABLE (LinkListener)
};
