#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

class InstanceConnectionManager;

// The hub's side of one accepted client.
//
// The framework reports this connection made on the accept thread, right after it has
// handed over the socket, and from then on the hub's broadcasts include it; the handling
// itself (connection made, messages, loss) is passed on to the message thread in order.
// Waiting for the message thread before including it would let a burst of instances
// created together miss each other's announcements.
class InterPluginConnection : public juce::InterprocessConnection
{
public:
    explicit InterPluginConnection (InstanceConnectionManager& owner);
    ~InterPluginConnection() override;

    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;

    // True once the accept thread has handed this object its socket; until then the
    // framework may still be setting it up.
    bool isEstablished() const noexcept { return established.load(); }

    // The identifier of the first "NewConnection" this client sent; empty until then.
    const juce::String& getAnnouncedId() const noexcept { return announcedId; }
    void setAnnouncedId (const juce::String& id) { announcedId = id; }

    // True once the hub has relayed this client's own "RemoveInstance".
    bool hasDeparted() const noexcept { return departed; }
    void setDeparted() noexcept { departed = true; }

private:
    // Cleared when this object goes. Queued callbacks and the deletion both happen on
    // the message thread (the manager's destructor runs where the host destroys the
    // plug-in, which is the message thread), so a flag is enough; a lock here would be
    // taken inside connectionsLock by the purge and around it by the handlers.
    struct Life
    {
        std::atomic<bool> alive { true };
    };

    template <typename Fn>
    void onMessageThread (Fn&& fn);

    InstanceConnectionManager* manager;
    std::shared_ptr<Life> life = std::make_shared<Life>();
    std::atomic<bool> established { false };
    juce::String announcedId;
    bool departed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InterPluginConnection)
};
