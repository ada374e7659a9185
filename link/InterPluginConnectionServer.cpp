#include "link/InterPluginConnectionServer.h"

#include "link/InstanceConnectionManager.h"
#include "link/ScopedSigpipeBlock.h"

InterPluginConnectionServer::InterPluginConnectionServer (InstanceConnectionManager& owner)
    : manager (&owner)
{
}

InterPluginConnectionServer::~InterPluginConnectionServer()
{
    // The accept thread must be gone before its connections are: it initialises a new
    // connection after handing it over.
    stop();

    const juce::ScopedLock sl (connectionsLock);

    for (auto* c : connections)
        c->disconnect();

    connections.clear();
}

juce::InterprocessConnection* InterPluginConnectionServer::createConnectionObject()
{
    if (manager->isShuttingDown())
        return nullptr;

    auto* connection = new InterPluginConnection (*manager);
    const juce::ScopedLock sl (connectionsLock);
    connections.add (connection);
    return connection;
}

void InterPluginConnectionServer::broadcastToClients (const juce::MemoryBlock& payload)
{
    if (manager->isSendingSuppressed())
        return;

    const ScopedSigpipeBlock noSigpipe;
    const juce::ScopedLock sl (connectionsLock);

    for (auto* c : connections)
        if (c->isEstablished() && c->isConnected())
            c->sendMessage (payload);
}

juce::StringArray InterPluginConnectionServer::removeDeadConnections()
{
    juce::StringArray silentDepartures;
    const juce::ScopedLock sl (connectionsLock);

    for (int i = connections.size(); --i >= 0;)
    {
        auto* c = connections.getUnchecked (i);

        // A connection the accept thread is still setting up is not dead yet.
        if (c == nullptr || (c->isEstablished() && ! c->isConnected()))
        {
            if (c != nullptr && c->getAnnouncedId().isNotEmpty() && ! c->hasDeparted())
                silentDepartures.insert (0, c->getAnnouncedId());

            connections.remove (i);
        }
    }

    return silentDepartures;
}

int InterPluginConnectionServer::getNumConnections() const
{
    const juce::ScopedLock sl (connectionsLock);
    return connections.size();
}
