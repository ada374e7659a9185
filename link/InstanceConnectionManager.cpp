#include "link/InstanceConnectionManager.h"

#include "link/LinkMessages.h"
#include "link/ScopedSigpipeBlock.h"
#include "processor/VoramaAudioProcessor.h"

InstanceConnectionManager::InstanceConnectionManager (VoramaAudioProcessor& owner)
    : processor (&owner),
      clientConnection (*this),
      server (*this)
{
    instanceId = juce::Uuid().toString();
    startServerOrConnect();
}

InstanceConnectionManager::~InstanceConnectionManager()
{
    // Set before anything is disconnected: no take-over and no new hub connection from here on.
    shuttingDown = true;
    clientConnection.disconnect();
    server.stop();
}

bool InstanceConnectionManager::startServerOrConnect()
{
    // The operating system refuses a second listener on the same address and port, so
    // whoever listens first is the hub.
    if (server.beginWaitingForSocket (port, address))
        isServer = true;

    if (! clientConnection.isConnected())
        connectWithinTimeOut();

    return isServer.load();
}

void InstanceConnectionManager::connectWithinTimeOut()
{
    // A refusal comes at once, also from the winner of a simultaneous election that has
    // taken the port but does not listen yet; the loser would then stay unlinked for good.
    // So a refused attempt knocks again until its time-out has passed.
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
        if (clientConnection.connectToSocket (address, port, juce::jmax (1, connectTimeoutMs - elapsed)))
            return;

        if ((int) (juce::Time::getMillisecondCounter() - start) + refusedConnectPauseMs >= connectTimeoutMs)
            return;

        juce::Thread::sleep (refusedConnectPauseMs);
    }
}

void InstanceConnectionManager::removeDeadConnections()
{
    // A client's own "RemoveInstance" can be lost on the way: the framework reports a
    // connection that ends in a reset as lost without reading what it still holds, and
    // a departing client resets it whenever it closes with data unread or the hub writes
    // to it after its close. The hub then tells the others of the departure itself.
    for (auto& id : server.removeDeadConnections())
    {
        departedIds.addIfNotAlreadyThere (id);
        server.broadcastToClients (LinkMessages::removeInstance (id));
    }
}

bool InstanceConnectionManager::isSendingSuppressed() const
{
    return processor->isSendingSuppressed();
}

//==============================================================================
void InstanceConnectionManager::route (const juce::MemoryBlock& payload)
{
    if (isServer.load())
        server.broadcastToClients (payload);
    else
        writeToHub (payload);
}

void InstanceConnectionManager::writeToHub (const juce::MemoryBlock& payload)
{
    if (clientConnection.isConnected())
    {
        const ScopedSigpipeBlock noSigpipe;
        clientConnection.sendMessage (payload);
    }
}

void InstanceConnectionManager::sendSourceProperties (const SourceProperties& record)
{
    if (isSendingSuppressed())
        return;

    const auto azimuth = record.azimuth.toString();
    const auto elevation = record.elevation.toString();
    const auto width = record.width.toString();

    // A record whose angles hold no value yet is not sent.
    if (azimuth.isEmpty() || elevation.isEmpty() || width.isEmpty())
        return;

    route (LinkMessages::sourceProperties (instanceId, record.id.toString(), azimuth, elevation, width,
                                           record.trackName.toString(), record.colour.toString()));
}

void InstanceConnectionManager::sendRemoveInstance()
{
    route (LinkMessages::removeInstance (instanceId));
}

void InstanceConnectionManager::sendOverlayOwner()
{
    if (isSendingSuppressed() || ! clientConnection.isConnected())
        return;

    // Even on the hub instance the claim goes through the hub's arbitration.
    writeToHub (LinkMessages::overlayOwner (instanceId));
}

void InstanceConnectionManager::sendOverlayOwnerNone()
{
    if (processor->overlaySettings.owner.toString() == instanceId)
        route (LinkMessages::overlayOwnerNone());
}

void InstanceConnectionManager::sendOverlaySettings()
{
    if (isSendingSuppressed())
        return;

    const auto& o = processor->overlaySettings;
    const auto background = o.backgroundColour.toString();
    const auto topDown = o.isTopDown.toString();

    if (background.isEmpty() || topDown.isEmpty())
        return;

    route (LinkMessages::overlay (instanceId, o.open.toString(), o.screenX.toString(), o.screenY.toString(),
                                  o.width.toString(), o.height.toString(), background, topDown));
}

void InstanceConnectionManager::broadcastOverlayOwner()
{
    if (isSendingSuppressed() || ! clientConnection.isConnected())
        return;

    route (LinkMessages::overlayOwner (processor->overlaySettings.owner.toString()));
}

void InstanceConnectionManager::announceKnownInstances()
{
    if (isSendingSuppressed())
        return;

    juce::StringArray known;
    for (auto* entry : processor->sources)
        known.add (entry->id.toString());

    // The hub instance's registry learns of a client only when the relay of its
    // announcement has come back through its own client connection. A client accepted
    // after that relay went out but before it came back would never hear of it, so every
    // connected client that has announced itself counts as known too.
    server.forEachConnection ([&] (InterPluginConnection& c)
    {
        if (c.getAnnouncedId().isNotEmpty() && ! c.hasDeparted() && c.isConnected())
            known.addIfNotAlreadyThere (c.getAnnouncedId());
    });

    // The hub instance's registry also keeps a departed client until the relay of its
    // departure has come back; a client accepted meanwhile must not hear of it as present.
    for (auto& id : departedIds)
        known.removeString (id);

    for (auto& id : known)
        server.broadcastToClients (LinkMessages::newConnection (id));
}

void InstanceConnectionManager::sendAllSourceProperties()
{
    for (auto* entry : processor->sources)
    {
        if (entry->id.toString() == instanceId)
            sendSourceProperties (processor->ownSourceProperties);
        else
            sendSourceProperties (*entry);
    }
}

//==============================================================================
void InstanceConnectionManager::applyOverlaySettings (bool open, juce::Point<int> position, float width,
                                                      float height, const juce::String& backgroundColour,
                                                      bool isTopDown)
{
    processor->setOverlayOpen (open, false);
    processor->setOverlayScreenPosition (position, false);
    processor->setOverlaySize (LinkMessages::truncateToInt (width), LinkMessages::truncateToInt (height), false);
    processor->setOverlayBackgroundColour (backgroundColour, false);
    processor->setOverlayIsTopDown (isTopDown, false);
}

void InstanceConnectionManager::setOverlayOwner (const juce::String& owner)
{
    processor->overlaySettings.owner = owner;
}

void InstanceConnectionManager::handleHubMessage (InterPluginConnection& from, const juce::MemoryBlock& payload)
{
    const auto words = LinkMessages::splitWords (payload);
    const auto kind = LinkMessages::word (words, 0);
    const auto first = LinkMessages::word (words, 1);
    const auto& announced = from.getAnnouncedId();

    // Each client speaks only for itself: it is bound to the identifier it announced first,
    // and nothing it sends before announcing itself is taken.
    if (kind == "NewConnection")
    {
        if (announced.isEmpty())
        {
            if (first.isEmpty())
                return;

            bool taken = false;
            server.forEachConnection ([&] (InterPluginConnection& c)
            {
                if (&c != &from && c.getAnnouncedId() == first)
                    taken = true;
            });

            if (taken)
                return;

            from.setAnnouncedId (first);
            departedIds.removeString (first);
        }
        else if (first != announced)
        {
            return;
        }

        server.broadcastToClients (payload);
        return;
    }

    if (announced.isEmpty())
        return;

    if (kind == "SourceProperties" || kind == "RemoveInstance")
    {
        if (first == announced)
        {
            server.broadcastToClients (payload);

            if (kind == "RemoveInstance")
            {
                from.setDeparted();
                departedIds.addIfNotAlreadyThere (first);
            }
        }
    }
    else if (kind == "Overlay")
    {
        if (first != announced || first == instanceId)
            return;

        const auto f = LinkMessages::overlayFields (words);

        if (first == processor->overlaySettings.owner.toString())
        {
            applyOverlaySettings (f.open, f.position, f.width, f.height, f.backgroundColour, f.isTopDown);
            sendOverlaySettings();
        }
        else if (f.open != (bool) processor->overlaySettings.open.getValue())
        {
            // Every editor's overlay button opens and closes the one shared window, wherever it
            // shows; its place, size, background and view stay the owner's. Everybody, the
            // sender included, hears the whole settings with the new flag.
            processor->setOverlayOpen (f.open, false);
            sendOverlaySettings();
        }
    }
    else if (kind == "OverlayOwner")
    {
        if (first != "none" && first != announced)
            return;

        if (processor->overlaySettings.owner.toString() == "none" || first == "none")
        {
            setOverlayOwner (first);
            broadcastOverlayOwner();
        }
    }
}

void InstanceConnectionManager::handleClientMessage (const juce::MemoryBlock& payload)
{
    const auto words = LinkMessages::splitWords (payload);
    const auto kind = LinkMessages::word (words, 0);
    const auto first = LinkMessages::word (words, 1);

    if (kind == "Overlay")
    {
        if (first != instanceId)
        {
            const auto f = LinkMessages::overlayFields (words);
            applyOverlaySettings (f.open, f.position, f.width, f.height, f.backgroundColour, f.isTopDown);
        }
    }
    else if (kind == "OverlayOwner")
    {
        setOverlayOwner (first);
    }
    else if (kind == "SourceProperties")
    {
        if (first != instanceId)
            processor->updateSourceInList (LinkMessages::sourceRecord (words));
    }
    else if (kind == "NewConnection")
    {
        processor->addSource (first);
    }
    else if (kind == "RemoveInstance")
    {
        processor->removeSource (first);
    }
}

//==============================================================================
void InstanceConnectionManager::clientConnectionMade()
{
    if (! clientConnection.isConnected())
        return;

    // The announcement goes straight onto this connection, whatever the suppression says.
    writeToHub (LinkMessages::newConnection (instanceId));
    sendSourceProperties (processor->ownSourceProperties);
}

void InstanceConnectionManager::clientConnectionLost()
{
    // One take-over attempt when the hub went away; never on the hub instance itself.
    if (! isServer.load() && ! shuttingDown.load())
        startServerOrConnect();
}

void InstanceConnectionManager::hubConnectionMade()
{
    sendOverlaySettings();
    broadcastOverlayOwner();
    announceKnownInstances();
    sendAllSourceProperties();
}

void InstanceConnectionManager::hubConnectionLost()
{
    if (isServer.load())
        removeDeadConnections();
}
