/*
 * Passes this instance's link events to the manager, which owns the connection as a member.
 */
#include "link/InterPluginClientConnection.h"

#include "link/InstanceConnectionManager.h"

InterPluginClientConnection::InterPluginClientConnection (InstanceConnectionManager& owner)
    : manager (&owner)
{
}

InterPluginClientConnection::~InterPluginClientConnection()
{
    // Closed here because virtual calls made from the base destructor would no longer reach this
    // class's overrides.
    disconnect();
}

void InterPluginClientConnection::connectionMade()
{
    manager->clientConnectionMade();
}

void InterPluginClientConnection::connectionLost()
{
    manager->clientConnectionLost();
}

void InterPluginClientConnection::messageReceived (const juce::MemoryBlock& message)
{
    manager->handleClientMessage (message);
}
