#include "link/InterPluginConnectionServer.h"

#include "link/InstanceConnectionManager.h"
#include "link/LinkFrames.h"

#include <unistd.h>

InterPluginConnectionServer::InterPluginConnectionServer (InstanceConnectionManager& owner)
    : manager (&owner),
      loop (LinkEventLoop::acquire())
{
}

InterPluginConnectionServer::~InterPluginConnectionServer()
{
    // No connection is added once the listener is closed.
    stop();

    // Deleted outside the lock: nobody else can reach a connection once it is off the list.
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
    listener = LinkListener::open (*loop, portNumber, bindAddress, [this] (int fd) { accept (fd); });
    return listener != nullptr;
}

void InterPluginConnectionServer::stop()
{
    if (listener != nullptr)
        listener->close();
    listener.reset();
}

void InterPluginConnectionServer::accept (int fd)
{
    if (manager->isShuttingDown())
    {
        ::close (fd);
        return;
    }

    auto connection = std::make_unique<InterPluginConnection> (*manager);
    connection->adoptSocket (fd);
    connection->setSpeakDeadline (announceWithinMs);

    const juce::ScopedLock sl (connectionsLock);

    // Silent connections cannot crowd out instances, which announce themselves in their first
    // frame: what counts is what has arrived, not what the message thread has taken yet.
    const auto silent = [] (InterPluginConnection& c) { return c.isConnected() && ! c.hasSentAnnouncement(); };
    int unannounced = 0;
    for (auto* c : connections)
        unannounced += silent (*c) ? 1 : 0;

    for (auto* c : connections)
    {
        if (unannounced < maxUnannounced)
            break;
        if (silent (*c))
        {
            c->dropAsLost();
            --unannounced;
        }
    }

    // Started under the lock, so that no purge can meet it half set up.
    connections.add (connection.get())->start();
    connection.release();
}

void InterPluginConnectionServer::broadcastToClients (const juce::MemoryBlock& payload)
{
    if (payload.getSize() > LinkFrames::maxPayloadBytes)
        return;

    broadcastToClients (std::make_shared<const LinkFrame> (payload.getData(), payload.getSize()));
}

void InterPluginConnectionServer::broadcastToClients (const SharedLinkFrame& frame)
{
    if (manager->isSendingSuppressed())
        return;

    // A record goes on the board once; the clients that read from it take it from there.
    const bool onBoard = ! frame->key.empty();
    if (onBoard)
        board->post (frame);

    const juce::ScopedLock sl (connectionsLock);

    for (auto* c : connections)
        if (c->isEstablished())
            c->sendFrame (frame, onBoard);
}

juce::StringArray InterPluginConnectionServer::removeDeadConnections (juce::StringArray* departedGone)
{
    juce::StringArray silentDepartures;
    juce::OwnedArray<InterPluginConnection> dead;

    {
        const juce::ScopedLock sl (connectionsLock);

        for (int i = connections.size(); --i >= 0;)
        {
            auto* c = connections.getUnchecked (i);

            if (c->isEstablished() && ! c->isConnected())
            {
                if (c->getAnnouncedId().isNotEmpty() && ! c->hasDeparted())
                    silentDepartures.insert (0, c->getAnnouncedId());
                else if (c->getAnnouncedId().isNotEmpty() && departedGone != nullptr)
                    departedGone->addIfNotAlreadyThere (c->getAnnouncedId());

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
