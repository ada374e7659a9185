#pragma once

#include <juce_events/juce_events.h>

#include <memory>

// Plug-in wrappers on Linux run JUCE's message thread beside the host's threads, so a host
// may build or destroy a processor while the link's callbacks run. This guard holds the
// message thread still from just before the link starts until the processor is complete,
// and again from the start of its destruction until the link is gone; the editor holds it
// the same way around its components and its timer. On the message thread itself, or where
// the thread already holds the message manager's lock, it does nothing.
class MessageThreadGuard
{
public:
    MessageThreadGuard();
    ~MessageThreadGuard();

    void lock();
    void unlock();

private:
    std::unique_ptr<juce::MessageManagerLock> heldLock;

    JUCE_DECLARE_NON_COPYABLE (MessageThreadGuard)
};
