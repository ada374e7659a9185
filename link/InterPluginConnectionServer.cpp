#include "link/InterPluginConnectionServer.h"

#include "link/InstanceConnectionManager.h"

namespace
{
    constexpr int acceptPollMs = 100;
    constexpr int threadStopTimeOutMs = 4000;
}

InterPluginConnectionServer::InterPluginConnectionServer (InstanceConnectionManager& owner)
    : juce::Thread ("Orvisto link hub"),
      manager (&owner)
{
}

InterPluginConnectionServer::~InterPluginConnectionServer()
{
    // The accept thread must be gone before its connections are: it starts a new connection
    // after adding it to the list.
    stop();

    // Deleted outside the lock: a connection's teardown waits for its threads, and nobody
    // else can reach a connection once it is off the list.
    juce::OwnedArray<InterPluginConnection> closing;
    {
        const juce::ScopedLock sl (connectionsLock);
        closing.swapWith (connections);
    }

    // What was queued last (the hub instance's own departure) still goes out, within one
    // bound for all clients together.
    const auto start = juce::Time::getMillisecondCounter();
    for (auto* c : closing)
        c->waitUntilSent (juce::jmax (0, closingFlushMs - (int) (juce::Time::getMillisecondCounter() - start)));
}

bool InterPluginConnectionServer::beginWaitingForSocket (int portNumber, const juce::String& bindAddress)
{
    stop();

    auto socket = std::make_unique<juce::StreamingSocket>();
    if (! socket->createListener (portNumber, bindAddress))
        return false;

    listener = std::move (socket);
    startThread();
    return true;
}

void InterPluginConnectionServer::stop()
{
    signalThreadShouldExit();

    if (listener != nullptr)
        listener->close();

    stopThread (threadStopTimeOutMs);
    listener.reset();
}

void InterPluginConnectionServer::run()
{
    while (! threadShouldExit())
    {
        if (listener->waitUntilReady (true, acceptPollMs) != 1)
            continue;

        std::unique_ptr<juce::StreamingSocket> accepted (listener->waitForNextConnection());

        if (accepted != nullptr && ! threadShouldExit())
            if (auto* connection = createConnectionObject())
                connection->initialiseWithSocket (std::move (accepted));
    }
}

InterPluginConnection* InterPluginConnectionServer::createConnectionObject()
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

    const juce::ScopedLock sl (connectionsLock);

    for (auto* c : connections)
        if (c->isEstablished() && c->isConnected())
            c->sendMessage (payload);
}

juce::StringArray InterPluginConnectionServer::removeDeadConnections()
{
    juce::StringArray silentDepartures;
    juce::OwnedArray<InterPluginConnection> dead;

    {
        const juce::ScopedLock sl (connectionsLock);

        for (int i = connections.size(); --i >= 0;)
        {
            auto* c = connections.getUnchecked (i);

            // A connection the accept thread is still setting up is not dead yet.
            if (c == nullptr || (c->isEstablished() && ! c->isConnected()))
            {
                if (c != nullptr && c->getAnnouncedId().isNotEmpty() && ! c->hasDeparted())
                    silentDepartures.insert (0, c->getAnnouncedId());

                dead.add (connections.removeAndReturn (i));
            }
        }
    }

    // Deleted outside the lock, as in the destructor.
    dead.clear();
    return silentDepartures;
}

int InterPluginConnectionServer::getNumConnections() const
{
    const juce::ScopedLock sl (connectionsLock);
    return connections.size();
}
