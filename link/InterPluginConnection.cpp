/*
 * Hands one accepted client's events to the manager, naming itself except on a loss, where the
 * purge looks for dead connections.
 */
#include "link/InterPluginConnection.h"

#include "link/InstanceConnectionManager.h"

InterPluginConnection::InterPluginConnection (InstanceConnectionManager& owner)
    : LinkConnection (true),
      manager (&owner)
{
}

InterPluginConnection::~InterPluginConnection()
{
    disconnect();
}

// Overwrites unconditionally, so keeping the first identifier is up to the caller; the purge reads
// it to report silent departures.
void InterPluginConnection::setAnnouncedId (const juce::String& id)
{
    announcedId = id;
}

void InterPluginConnection::connectionMade()
{
    manager->hubConnectionMade (*this);
}

void InterPluginConnection::connectionLost()
{
    // The purge may delete this object; nothing of it is touched afterwards.
    manager->hubConnectionLost();
}

void InterPluginConnection::messageReceived (const juce::MemoryBlock& message)
{
    manager->handleHubMessage (*this, message);
}
