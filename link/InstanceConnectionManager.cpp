#include "link/InstanceConnectionManager.h"

#include "link/LinkFrames.h"
#include "link/LinkMessages.h"
#include "processor/VoramaAudioProcessor.h"

#include <algorithm>
#include <cstring>

namespace
{
    // Most of what arrives is one instance's record of itself, whose words are ASCII: those
    // read the same raw as decoded, so it is handled without decoding.
    bool isAscii (std::string_view word) noexcept
    {
        return std::all_of (word.begin(), word.end(), [] (char c) { return (unsigned char) c < 0x80; });
    }

    bool isText (std::string_view word, const juce::String& text) noexcept
    {
        return isAscii (word) && word == std::string_view (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    std::string_view rawWord (const juce::MemoryBlock& payload, int index)
    {
        return LinkFrames::rawWord (payload.getData(), payload.getSize(), index);
    }
}

InstanceConnectionManager::InstanceConnectionManager (VoramaAudioProcessor& owner)
    : processor (&owner),
      loop (LinkEventLoop::acquire()),
      clientConnection (*this),
      server (*this)
{
    instanceId = juce::Uuid().toString();
    ownRecordKey = "S" + instanceId.toStdString();
    loop->setLocalInstance (instanceId, false);
    clientConnection.setDeliveryPeriod (hiddenDeliveryPeriodMs, ownRecordKey);
    startServerOrConnect();
    loop->addPendingSender (pendingSends);
    housekeepingTimer.startTimer (housekeepingPeriodMs);
}

InstanceConnectionManager::~InstanceConnectionManager()
{
    housekeepingTimer.stopTimer();
    loop->removePendingSender (pendingSends);
    loop->removeLocalInstance (instanceId);

    // Set before anything is disconnected: no take-over and no new hub connection from here on.
    shuttingDown = true;

    // The departure is the last thing queued; it must not be dropped with the socket.
    clientConnection.waitUntilSent (InterPluginConnectionServer::closingFlushMs);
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
        {
            // The announcement is the connection's first frame, whatever the suppression says:
            // the hub takes nothing from a client before it, so anything sent right after
            // connecting, a claim or a record, must queue behind it.
            ownAnnouncementReturned = false;
            clientConnection.sendMessage (LinkMessages::newConnection (instanceId));
            return;
        }

        if ((int) (juce::Time::getMillisecondCounter() - start) + refusedConnectPauseMs >= connectTimeoutMs)
            return;

        juce::Thread::sleep (refusedConnectPauseMs);
    }
}

void InstanceConnectionManager::removeDeadConnections()
{
    // A client's own "RemoveInstance" can be lost on the way: a connection that ends in a
    // reset loses what the hub had not read yet, and a departing client resets it whenever it
    // closes with data unread or the hub writes to it after its close; a client whose process
    // died sends none at all. The hub then tells the others of the departure itself.
    juce::StringArray departed;
    for (auto& id : server.removeDeadConnections (&departed))
        relayDeparture (id);

    // A client that said it departs keeps its last record on the board until its connection
    // is gone, for whoever has not taken it yet; then it goes, unless the client is back.
    const auto present = announcedClients();
    for (auto& id : departed)
        if (! present.contains (id))
            server.getRelayBoard()->remove ("S" + id.toStdString());
}

void InstanceConnectionManager::relayDeparture (const juce::String& id)
{
    server.getRelayBoard()->remove ("S" + id.toStdString());
    departedIds.addIfNotAlreadyThere (id);
    latestRelayedRecords.erase (id);
    server.broadcastToClients (LinkMessages::removeInstance (id));
    releaseOwnershipOf (id);
}

void InstanceConnectionManager::releaseOwnershipOf (const juce::String& id)
{
    // An owner that is gone can release nothing itself; until the hub does, every claim is
    // dropped and no editor may show the overlay.
    if (isServer.load() && id.isNotEmpty() && processor->overlaySettings.owner.toString() == id)
    {
        setOverlayOwner ("none");
        broadcastOverlayOwner();
    }
}

bool InstanceConnectionManager::isPresent (const juce::String& id)
{
    for (auto* entry : processor->sources)
        if (entry->id.toString() == id)
            return true;

    return announcedClients().contains (id);
}

juce::StringArray InstanceConnectionManager::announcedClients()
{
    juce::StringArray ids;
    server.forEachConnection ([&] (InterPluginConnection& c)
    {
        if (c.getAnnouncedId().isNotEmpty() && ! c.hasDeparted() && c.isConnected())
            ids.addIfNotAlreadyThere (c.getAnnouncedId());
    });
    return ids;
}

void InstanceConnectionManager::removeEntriesNotAnnouncedAgain()
{
    if (reannounceDeadline == 0 || (int) (juce::Time::getMillisecondCounter() - reannounceDeadline) < 0)
        return;

    reannounceDeadline = 0;
    if (! isServer.load())
        return;

    // Nobody relays the departure of an instance whose hub died with it (the old hub's own
    // entry above all): whoever did not come back to the new hub is gone.
    const auto present = announcedClients();
    juce::StringArray gone;
    for (auto* entry : processor->sources)
        if (! present.contains (entry->id.toString()))
            gone.add (entry->id.toString());

    for (auto& id : gone)
        relayDeparture (id);

    const auto owner = processor->overlaySettings.owner.toString();
    if (owner != "none" && ! present.contains (owner))
        releaseOwnershipOf (owner);
}

bool InstanceConnectionManager::isSendingSuppressed() const
{
    return processor->isSendingSuppressed();
}

//==============================================================================
void InstanceConnectionManager::route (const juce::MemoryBlock& payload, InterPluginConnection* only)
{
    if (! mayWriteNow())
        return;

    // The hub's greeting goes to the newcomer alone, under the same rule as its broadcasts.
    if (only != nullptr)
    {
        if (! isSendingSuppressed() && only->isConnected())
            only->sendMessage (payload);
        return;
    }

    if (isServer.load())
        server.broadcastToClients (payload);
    else
        writeToHub (payload);
}

void InstanceConnectionManager::writeToHub (const juce::MemoryBlock& payload)
{
    if (mayWriteNow())
        clientConnection.sendMessage (payload);
}

bool InstanceConnectionManager::mayWriteNow() noexcept
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->currentThreadHasLockedMessageManager();
}

bool InstanceConnectionManager::isOwnRecord (const SourceProperties& record) const noexcept
{
    return &record == &processor->ownSourceProperties
           || record.id.refersToSameSourceAs (processor->ownSourceProperties.id);
}

void InstanceConnectionManager::markPending (std::atomic<juce::uint64>& ticket) noexcept
{
    // Keeps the place of the first mark; later marks only mean "the latest values". Only the
    // first asks the loop: the round that finds the send not due yet asks again for its time.
    juce::uint64 none = 0;
    if (ticket.load() == 0 && ticket.compare_exchange_strong (none, nextPendingTicket.fetch_add (1)))
        loop->notePending();
}

int InstanceConnectionManager::currentOwnRecordPeriodMs() const
{
    return ownRecordPeriodMs + juce::jmax (0, processor->sources.size() - minimumPeriodSources) / sourcesPerExtraMs;
}

int InstanceConnectionManager::currentHiddenDeliveryPeriodMs() const
{
    return hiddenDeliveryPeriodMs * juce::jmax (1, processor->sources.size() / hiddenPeriodSources);
}

void InstanceConnectionManager::flushPendingSends (bool atOwnRate)
{
    // Held back while suppressed: the change is still to be told once sending resumes, and
    // no new mark asks for it again.
    if (isSendingSuppressed())
    {
        if (ownRecordPending.load() != 0 || overlayPending.load() != 0)
            loop->notePendingAt (juce::Time::getMillisecondCounter() + (juce::uint32) currentOwnRecordPeriodMs());
        return;
    }

    // At most one marked own record per slot of the period. The slots are the same for every
    // instance on the machine, so that their records go out together: one round, one write
    // per connection and one relay for all, instead of one each. A mark after a quiet spell
    // goes at once.
    const auto now = juce::Time::getMillisecondCounter();
    const auto period = (juce::uint32) currentOwnRecordPeriodMs();
    const auto slot = now / period;
    juce::uint64 own = 0;

    if (atOwnRate && ownRecordPending.load() != 0 && slot == lastOwnRecordSlot)
        loop->notePendingAt (now + period - now % period);   // still marked: the next slot sends it
    else
        own = ownRecordPending.exchange (0);

    if (own != 0)
        lastOwnRecordSlot = slot;

    const auto overlay = overlayPending.exchange (0);

    if (own != 0)
        processor->ownSourceProperties.deliverChangesMadeElsewhere();

    if (overlay != 0 && (own == 0 || overlay < own))
    {
        sendOverlaySettingsNow();
        if (own != 0)
            sendSourcePropertiesNow (processor->ownSourceProperties);
    }
    else if (own != 0)
    {
        sendSourcePropertiesNow (processor->ownSourceProperties);
        if (overlay != 0)
            sendOverlaySettingsNow();
    }
}

void InstanceConnectionManager::sendSourceProperties (const SourceProperties& record)
{
    if (! mayWriteNow())
    {
        if (isOwnRecord (record))
            markPending (ownRecordPending);
        return;
    }

    flushPendingSends (false);

    // A drag of another source here changes its entry without a record arriving.
    if (! isOwnRecord (record))
        appliedRecords.erase (record.id.toString());

    sendSourcePropertiesNow (record);
}

void InstanceConnectionManager::sendSourcePropertiesNow (const SourceProperties& record, InterPluginConnection* only)
{
    if (isSendingSuppressed())
        return;

    const auto azimuth = angleTexts[0].of (record.azimuth);
    const auto elevation = angleTexts[1].of (record.elevation);
    const auto width = angleTexts[2].of (record.width);

    // A record whose angles hold no value yet is not sent.
    if (azimuth.isEmpty() || elevation.isEmpty() || width.isEmpty())
        return;

    const auto payload = LinkMessages::sourceProperties (instanceId, record.id.toString(), azimuth, elevation, width,
                                                         record.trackName.toString(), record.colour.toString());

    // The hub instance's own drag of another instance is the latest word on it too.
    if (only == nullptr && isServer.load())
    {
        const auto latest = latestRelayedRecords.find (record.id.toString());
        if (latest != latestRelayedRecords.end())
            latest->second = payload;
    }

    route (payload, only);
}

juce::String InstanceConnectionManager::AngleText::of (const juce::Value& angle)
{
    const auto value = angle.getValue();
    if (! value.isDouble())
        return value.toString();

    // The same bits give the same text; -0.0 and 0.0 do not.
    const double d = value;
    if (! known || std::memcmp (&d, &number, sizeof (d)) != 0)
    {
        number = d;
        known = true;
        text = value.toString();
    }
    return text;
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
    if (! mayWriteNow())
    {
        markPending (overlayPending);
        return;
    }

    flushPendingSends (false);
    sendOverlaySettingsNow();
}

void InstanceConnectionManager::sendOverlaySettingsNow (InterPluginConnection* only)
{
    if (isSendingSuppressed())
        return;

    const auto& o = processor->overlaySettings;
    const auto background = o.backgroundColour.toString();
    const auto topDown = o.isTopDown.toString();

    if (background.isEmpty() || topDown.isEmpty())
        return;

    route (LinkMessages::overlay (instanceId, o.open.toString(), o.screenX.toString(), o.screenY.toString(),
                                  o.width.toString(), o.height.toString(), background, topDown),
           only);
}

void InstanceConnectionManager::broadcastOverlayOwner (InterPluginConnection* only)
{
    if (isSendingSuppressed() || ! clientConnection.isConnected())
        return;

    route (LinkMessages::overlayOwner (processor->overlaySettings.owner.toString()), only);
}

void InstanceConnectionManager::announceKnownInstances (InterPluginConnection* only)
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
    for (auto& id : announcedClients())
        known.addIfNotAlreadyThere (id);

    // The hub instance's registry also keeps a departed client until the relay of its
    // departure has come back; a client accepted meanwhile must not hear of it as present.
    for (auto& id : departedIds)
        known.removeString (id);

    for (auto& id : known)
    {
        if (only != nullptr)
            route (LinkMessages::newConnection (id), only);
        else
            server.broadcastToClients (LinkMessages::newConnection (id));
    }
}

void InstanceConnectionManager::sendAllSourceProperties (InterPluginConnection* only)
{
    for (auto* entry : processor->sources)
    {
        const auto id = entry->id.toString();
        const auto latest = latestRelayedRecords.find (id);

        if (id == instanceId)
            sendSourcePropertiesNow (processor->ownSourceProperties, only);
        else if (latest != latestRelayedRecords.end())
            sendSourcePropertiesNow (LinkMessages::sourceRecord (LinkMessages::splitWords (latest->second)), only);
        else
            sendSourcePropertiesNow (*entry, only);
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

void InstanceConnectionManager::refuseAnnouncement (InterPluginConnection& from)
{
    // Connected but unannounced, a client would hear everyone while nobody heard it. Closed,
    // it connects again, and is heard once the connection that holds its identifier is gone.
    from.dropAsLost();
}

void InstanceConnectionManager::handleHubMessage (InterPluginConnection& from, const juce::MemoryBlock& payload)
{
    const auto& announced = from.getAnnouncedId();

    // A client's record of itself, as the general case below would take it.
    if (const auto sender = rawWord (payload, 1);
        rawWord (payload, 0) == "SourceProperties" && announced.isNotEmpty() && ! from.hasDeparted()
        && sender == rawWord (payload, 2) && isText (sender, announced))
    {
        server.broadcastToClients (payload);
        latestRelayedRecords[announced] = payload;
        return;
    }

    // Most of what arrives is relayed unread: only the kind, the sender and the source count.
    const auto lead = LinkMessages::leadingWords (payload, 3);
    const auto kind = LinkMessages::word (lead, 0);
    const auto first = LinkMessages::word (lead, 1);

    // Each client speaks only for itself: it is bound to the identifier it announced first,
    // and nothing it sends before announcing itself is taken.
    if (kind == "NewConnection")
    {
        if (announced.isEmpty())
        {
            if (first.isEmpty())
                return;

            // A client that connects again under its identifier may be heard of before its
            // old connection's loss: a connection that is no longer connected gives it up.
            bool taken = false;
            server.forEachConnection ([&] (InterPluginConnection& c)
            {
                if (&c != &from && c.getAnnouncedId() == first)
                {
                    if (c.isConnected())
                        taken = true;
                    else
                        c.setAnnouncedId ({});
                }
            });

            if (taken)
            {
                refuseAnnouncement (from);
                return;
            }

            from.setAnnouncedId (first);
            departedIds.removeString (first);
            paceFor (from);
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
        // After its departure a client speaks for nobody: a late record of its own would take
        // the place of its last one before the departure.
        if (first != announced || from.hasDeparted())
            return;

        if (kind == "SourceProperties")
        {
            // A drag names any source it likes; only one that is present is anybody's, so a
            // peer cannot fill the queues with sources nobody has.
            const auto source = LinkMessages::word (lead, 2);
            if (source != announced && ! isPresent (source))
                return;

            server.broadcastToClients (payload);

            // Kept only for announced clients.
            const auto latest = latestRelayedRecords.find (source);
            if (source == announced)
                latestRelayedRecords[source] = payload;
            else if (latest != latestRelayedRecords.end())
                latest->second = payload;
        }
        else
        {
            server.broadcastToClients (payload);
            from.setDeparted();
            departedIds.addIfNotAlreadyThere (first);
            latestRelayedRecords.erase (first);
            releaseOwnershipOf (first);
        }
    }
    else if (kind == "Overlay")
    {
        if (first != announced || first == instanceId)
            return;

        const auto f = LinkMessages::overlayFields (LinkMessages::splitWords (payload));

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

bool InstanceConnectionManager::anyViewShows() const
{
    auto* editor = processor->getActiveEditor();
    return editor != nullptr && editor->isShowing();
}

void InstanceConnectionManager::applyRecord (const juce::String& source, const juce::MemoryBlock& payload)
{
    // A repeat of what was applied last writes nothing.
    auto& applied = appliedRecords[source];
    if (applied == payload)
        return;

    applied = payload;
    processor->updateSourceInList (LinkMessages::sourceFields (LinkMessages::splitWords (payload)));
}

void InstanceConnectionManager::followVisibility()
{
    const bool shows = anyViewShows();
    loop->setLocalInstance (instanceId, shows);
    clientConnection.setDeliveryPeriod (shows ? 0 : currentHiddenDeliveryPeriodMs(), ownRecordKey);

    if (isServer.load())
        server.forEachConnection ([this] (InterPluginConnection& c) { paceFor (c); });
}

void InstanceConnectionManager::paceFor (InterPluginConnection& c)
{
    // An announced connection takes the relayed records from the board: each is posted there
    // once, not queued for every connection. An instance of this process that shows nothing
    // gets them once a second, and at once what moves it or keeps its order; others get
    // everything at once.
    const auto& id = c.getAnnouncedId();
    const bool hidden = id.isNotEmpty() && loop->localViewShows (id) == 0;
    c.setFlushPeriod (hidden ? currentHiddenDeliveryPeriodMs() : 0, "S" + id.toStdString(),
                      id.isNotEmpty() ? server.getRelayBoard() : nullptr);
}

void InstanceConnectionManager::handleClientMessage (const juce::MemoryBlock& payload)
{
    // A record with an ASCII sender and source, as the general case below would take it.
    if (const auto sender = rawWord (payload, 1), source = rawWord (payload, 2);
        rawWord (payload, 0) == "SourceProperties" && isAscii (sender) && isAscii (source))
    {
        if (isText (sender, instanceId))
            return;

        if (! isText (source, instanceId) || ownAnnouncementReturned.load())
            applyRecord (juce::String::fromUTF8 (source.data(), (int) source.size()), payload);
        return;
    }

    const auto lead = LinkMessages::leadingWords (payload, 3);
    const auto kind = LinkMessages::word (lead, 0);
    const auto first = LinkMessages::word (lead, 1);

    if (kind == "SourceProperties")
    {
        const auto source = LinkMessages::word (lead, 2);
        if (first == instanceId)
            return;

        // A move of this instance by another one takes effect at once. Before this instance's
        // own announcement is back, a record of its own can only be the hub's copy from an
        // earlier connection, which would undo what changed since.
        if (source != instanceId || ownAnnouncementReturned.load())
            applyRecord (source, payload);
        return;
    }

    if (kind == "Overlay")
    {
        if (first != instanceId)
        {
            const auto f = LinkMessages::overlayFields (LinkMessages::splitWords (payload));
            applyOverlaySettings (f.open, f.position, f.width, f.height, f.backgroundColour, f.isTopDown);
        }
    }
    else if (kind == "OverlayOwner")
    {
        setOverlayOwner (first);
    }
    else if (kind == "NewConnection")
    {
        if (first == instanceId)
            ownAnnouncementReturned = true;

        // A new entry starts empty, whatever was applied to an earlier one.
        bool listed = false;
        for (auto* entry : processor->sources)
            listed = listed || entry->id.toString() == first;
        if (! listed)
            appliedRecords.erase (first);

        processor->addSource (first);
    }
    else if (kind == "RemoveInstance")
    {
        appliedRecords.erase (first);
        processor->removeSource (first);
    }
}

void InstanceConnectionManager::HousekeepingTimer::timerCallback()
{
    manager.flushPendingSends();
    manager.removeEntriesNotAnnouncedAgain();
    manager.followVisibility();
}

//==============================================================================
void InstanceConnectionManager::clientConnectionMade()
{
    if (clientConnection.isConnected())
        sendSourceProperties (processor->ownSourceProperties);
}

void InstanceConnectionManager::clientConnectionLost()
{
    if (shuttingDown.load())
        return;

    // The hub instance's own connection can be dropped like any other (a stall, a bad frame):
    // it connects again at once, so that it is announced again and hears the others.
    if (isServer.load())
    {
        if (! clientConnection.isConnected())
            connectWithinTimeOut();
        return;
    }

    // One take-over attempt when the hub went away.
    if (startServerOrConnect())
        reannounceDeadline = juce::jmax<juce::uint32> (1, juce::Time::getMillisecondCounter() + (juce::uint32) reannounceWaitMs);
}

void InstanceConnectionManager::hubConnectionMade (InterPluginConnection& newcomer)
{
    // The newcomer alone is greeted: a re-send to the others would put back, at each of them,
    // the hub's copy of what they may have changed since.
    flushPendingSends (false);
    sendOverlaySettingsNow (&newcomer);
    broadcastOverlayOwner (&newcomer);
    announceKnownInstances (&newcomer);
    sendAllSourceProperties (&newcomer);
}

void InstanceConnectionManager::hubConnectionLost()
{
    if (isServer.load())
        purgeTrigger.triggerAsyncUpdate();
}
