#include "link/InterPluginConnection.h"

#include "link/InstanceConnectionManager.h"

InterPluginConnection::InterPluginConnection (InstanceConnectionManager& owner)
    : juce::InterprocessConnection (false),
      manager (&owner)
{
}

InterPluginConnection::~InterPluginConnection()
{
    life->alive = false;
    disconnect (-1, Notify::no);
}

template <typename Fn>
void InterPluginConnection::onMessageThread (Fn&& fn)
{
    // Runs only while this object lives; a callback still queued when it goes does nothing.
    juce::MessageManager::callAsync ([l = life, f = std::forward<Fn> (fn)]
    {
        if (l->alive.load())
            f();
    });
}

void InterPluginConnection::connectionMade()
{
    established = true;
    onMessageThread ([m = manager] { m->hubConnectionMade(); });
}

void InterPluginConnection::connectionLost()
{
    // The purge may delete this object; nothing of it is touched afterwards.
    onMessageThread ([m = manager] { m->hubConnectionLost(); });
}

void InterPluginConnection::messageReceived (const juce::MemoryBlock& message)
{
    onMessageThread ([this, message] { manager->handleHubMessage (*this, message); });
}
