// The senders and their routes: a client instance writes to the hub, a hub instance
// writes to every client.
#include "LinkTestHelpers.h"

namespace
{
    // The call order matters to the tests that compare frames: the departure goes out before the
    // release, so a suppressed client is expected to send RemoveInstance first and OverlayOwner
    // none second. The release needs the caller to have made p the overlay's owner beforehand,
    // since a non-owner's release sends nothing.
    void callEverySender (VoramaAudioProcessor& p)
    {
        auto& m = p.connectionManager;
        m.sendSourceProperties (p.ownSourceProperties);
        m.sendOverlaySettings();
        m.sendOverlayOwner();
        m.broadcastOverlayOwner();
        m.sendRemoveInstance();
        m.sendOverlayOwnerNone();
    }

    // What a client accepted now hears from a fresh hub h whose only other client is a.
    Frames greetingOfALateClient (const std::string& h, const std::string& a)
    {
        // Frames are compared in order: settings, owner, announcements with the hub first, then
        // records. Client a gets no record line because the tests using this only let it announce
        // itself. An empty track name leaves two spaces before TrackColour, and an empty colour
        // leaves a space at the end.
        return { "Overlay " + h + " 0 100 100 500 250 1affffff 0",
                 "OverlayOwner none",
                 "NewConnection " + h, "NewConnection " + a,
                 "SourceProperties " + h + " " + h + " 0.0 0.0 0.0 TrackName  TrackColour " };
    }
}

TEST (Senders, ClientRoutesEveryKindToTheHub)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    const auto& c = t.id;
    // The two opening frames are checked apart from the cases, and in this order: a record must
    // not precede the announcement of its sender.
    ASSERT_EQ (t.first, (Frames { "NewConnection " + c, "SourceProperties " + c + " " + c + " 0.0 0.0 0.0 TrackName  TrackColour " }));

    struct Case
    {
        const char* what;
        std::function<void (VoramaAudioProcessor&)> action;
        Frames expected;
    };

    // The cases share one processor and run from top to bottom, so each inherits what earlier ones
    // set. The azimuth 45.0 and width 10.5 of the first case are expected again in the second,
    // which changes only name and colour. The non-owner's release has to come before the case that
    // makes this instance the owner.
    const Case cases[] {
        { "angles as the framework writes doubles",
          [] (VoramaAudioProcessor& p) { p.ownSourceProperties.azimuth = 45.0; p.ownSourceProperties.width = 10.5;
                                         p.connectionManager.sendSourceProperties (p.ownSourceProperties); },
          { "SourceProperties " + c + " " + c + " 45.0 0.0 10.5 TrackName  TrackColour " } },
        { "a track name with spaces, unchanged",
          [] (VoramaAudioProcessor& p) { p.ownSourceProperties.trackName = "Lead  Vox 2";
                                         p.ownSourceProperties.colour = "ff00";
                                         p.connectionManager.sendSourceProperties (p.ownSourceProperties); },
          { "SourceProperties " + c + " " + c + " 45.0 0.0 10.5 TrackName Lead  Vox 2 TrackColour ff00" } },
        { "another instance's record: this instance as sender, that one as source",
          [] (VoramaAudioProcessor& p) { SourceProperties other;
                                         // All three angles are filled in, zeros included, because
                                         // a record whose angles hold no value would not be sent,
                                         // as the next case shows.
                                         other.id = "other"; other.azimuth = -90.0; other.elevation = 0.0; other.width = 0.0;
                                         p.connectionManager.sendSourceProperties (other); },
          { "SourceProperties " + c + " other -90.0 0.0 0.0 TrackName  TrackColour " } },
        { "a record whose angles hold no value is not sent",
          [] (VoramaAudioProcessor& p) { SourceProperties empty; empty.id = "x";
                                         p.connectionManager.sendSourceProperties (empty); },
          {} },
        { "overlay settings with flags as digits",
          [] (VoramaAudioProcessor& p) { p.setOverlayOpen (true, false); p.setOverlayIsTopDown (true, false);
                                         // Turning both flags on changes the first and the last
                                         // field after the id from 0 to 1; the size, position and
                                         // colour fields between them keep their defaults.
                                         p.connectionManager.sendOverlaySettings(); },
          { "Overlay " + c + " 1 100 100 500 250 1affffff 1" } },
        { "the claim",
          [] (VoramaAudioProcessor& p) { p.connectionManager.sendOverlayOwner(); },
          { "OverlayOwner " + c } },
        { "a release by a non-owner sends nothing",
          [] (VoramaAudioProcessor& p) { p.connectionManager.sendOverlayOwnerNone(); },
          {} },
        { "the release by the owner",
          [] (VoramaAudioProcessor& p) { p.overlaySettings.owner = idOf (p); p.connectionManager.sendOverlayOwnerNone(); },
          { "OverlayOwner none" } },
        { "the departure",
          [] (VoramaAudioProcessor& p) { p.connectionManager.sendRemoveInstance(); },
          { "RemoveInstance " + c } },
    };

    // A mismatch does not end the loop, so the case's description is printed to tell which one
    // failed.
    for (const auto& k : cases)
        EXPECT_EQ (t.framesAfter (k.action), k.expected) << k.what;
}

TEST (Senders, SuppressionOnAClient)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    auto& p = *t.processor;
    p.setSuppressSending (true);
    // Only an owner's release is sent. Without this line the second expected frame would be
    // missing whatever suppression did.
    p.overlaySettings.owner = idOf (p);

    // Held back: the record, the overlay settings, the claim. Still sent: the departure and the release.
    const auto frames = t.framesAfter (callEverySender);
    EXPECT_EQ (frames, (Frames { "RemoveInstance " + t.id, "OverlayOwner none" }));
}

TEST (Senders, SuppressedClientStillAnnouncesItself)
{
    // The announcement is the connection's own first frame, even while suppressed; what
    // follows it (the record) is held back.
    RawHub rawHub;
    // The plain listener has to exist before the processor does, so that the processor finds a hub
    // to connect to and becomes a client.
    auto p = createProcessor();
    auto peer = rawHub.accept();
    ASSERT_NE (peer, nullptr);
    // Reads away the frames of the first connection, which was made without suppression and so
    // carried a record too.
    peer->framesFor (100);

    // Suppression is set before the reconnection, so it already holds when the second connection
    // sends its opening frames. The listener is still there, so the new attempt ends in a client
    // connection again.
    p->setSuppressSending (true);
    LinkTestAccess::client (p->connectionManager).disconnect();
    p->connectionManager.startServerOrConnect();
    auto again = rawHub.accept();
    ASSERT_NE (again, nullptr);
    // Waiting the full 150 ms gives a wrongly sent record time to arrive; an exact match then
    // shows that the announcement came alone.
    EXPECT_EQ (again->framesFor (150), Frames { "NewConnection " + idOf (*p).toStdString() });
}

TEST (Senders, ClientWhoseConnectionIsDownDropsEverything)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    auto& p = *t.processor;
    LinkTestAccess::client (p.connectionManager).disconnect();
    // Neither client nor hub: in this state a sender has no route at all. If the instance had
    // taken over as hub, the silence below would prove something else.
    ASSERT_FALSE (p.connectionManager.isClientConnected());
    ASSERT_FALSE (p.connectionManager.isHub());
    // Ownership is set so that the release cannot be silent merely because a non-owner calls it.
    p.overlaySettings.owner = idOf (p);

    const auto frames = t.framesAfter (callEverySender);
    EXPECT_TRUE (frames.empty());
    // Silence alone could also come from an open connection that carries nothing, so the end of
    // the socket is checked as well.
    EXPECT_TRUE (t.peer->closedByPeer());
}

TEST (Senders, HubWritesToEveryClientAndSuppressionHoldsAllBack)
{
    auto hub = createProcessor();
    // A count of one is the hub's own entry, so its registry is ready before the peers connect.
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
    auto one = RawPeer::connect();
    auto two = RawPeer::connect();
    ASSERT_TRUE (one && two);
    // Clears the greetings, which would otherwise mix with the frames checked below. Both peers
    // are connected by now, so what is meant for the second arrives during the 200 ms spent on the
    // first, and 10 ms are enough to collect it. The later pairs of reads work the same way.
    one->framesFor (200);
    two->framesFor (10);
    const auto h = idOf (*hub).toStdString();

    // The hub instance's own overlay settings reach every client directly, owner or not.
    hub->connectionManager.sendOverlaySettings();
    const Frames overlay { "Overlay " + h + " 0 100 100 500 250 1affffff 0" };
    EXPECT_EQ (one->framesFor (150), overlay);
    EXPECT_EQ (two->framesFor (10), overlay);

    hub->setSuppressSending (true);
    hub->overlaySettings.owner = idOf (*hub);
    callEverySender (*hub);
    // These two send what the hub knows about others, beyond what callEverySender covers, and
    // suppression has to hold them back too.
    hub->connectionManager.announceKnownInstances();
    hub->connectionManager.sendAllSourceProperties();
    EXPECT_TRUE (one->framesFor (150).empty());
    EXPECT_TRUE (two->framesFor (10).empty());
}

TEST (Senders, HubResendsItsRegistryUnderItsOwnName)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
    const auto h = idOf (*hub).toStdString();

    // The registry is filled before the peer connects, because the greeting is made from what the
    // hub knows at that moment. getLast() is then the entry just added.
    hub->addSource ("other");
    hub->sources.getLast()->azimuth = 30.0;
    hub->sources.getLast()->elevation = 0.0;
    hub->sources.getLast()->width = 0.0;
    hub->addSource ("noangles");   // skipped by the re-send

    auto peer = RawPeer::connect();
    ASSERT_NE (peer, nullptr);
    const auto frames = peer->framesFor (300);
    // The source without angles is announced but has no record line. The record of "other" names
    // the hub as sender and "other" as source.
    const Frames expected { "Overlay " + h + " 0 100 100 500 250 1affffff 0",
                            "OverlayOwner none",
                            "NewConnection " + h, "NewConnection other", "NewConnection noangles",
                            "SourceProperties " + h + " " + h + " 0.0 0.0 0.0 TrackName  TrackColour ",
                            "SourceProperties " + h + " other 30.0 0.0 0.0 TrackName  TrackColour " };
    EXPECT_EQ (frames, expected);
}

TEST (Senders, HubAnnouncesClientsItsOwnRegistryHasNotHeardOfYet)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
    const auto h = idOf (*hub).toStdString();
    const std::string a (32, 'a'), b (32, 'b');

    auto peerA = RawPeer::connect();
    auto peerB = RawPeer::connect();
    ASSERT_TRUE (peerA && peerB);
    peerA->sendFrame ("NewConnection " + a);
    peerB->sendFrame ("NewConnection " + b);
    // Three sources are the hub, A and B. Waiting here makes sure that B is known before its
    // departure is sent; the count of two afterwards shows that the departure was applied.
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 3; }));
    peerB->sendFrame ("RemoveInstance " + b);
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 2; }));

    // As if the relay of A's announcement had not come back to the hub instance yet.
    hub->removeSource (juce::String (a));

    auto late = RawPeer::connect();
    ASSERT_NE (late, nullptr);
    // A is missing from the hub's registry and still has to be announced, so the registry cannot
    // be the only origin of the announcements. B, whose socket is still open, must not appear
    // because it has departed.
    EXPECT_EQ (late->framesFor (300), greetingOfALateClient (h, a));
}

TEST (Senders, HubDoesNotAnnounceClientsWhoseDepartureItRelayed)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
    const auto h = idOf (*hub).toStdString();
    const std::string a (32, 'a'), b (32, 'b'), c (32, 'c');

    auto peerA = RawPeer::connect();
    auto peerB = RawPeer::connect();
    auto peerC = RawPeer::connect();
    ASSERT_TRUE (peerA && peerB && peerC);
    peerA->sendFrame ("NewConnection " + a);
    peerB->sendFrame ("NewConnection " + b);
    peerC->sendFrame ("NewConnection " + c);
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 4; }));

    // B says goodbye; C's connection just ends, so the hub relays its departure itself.
    peerB->sendFrame ("RemoveInstance " + b);
    peerC->close();
    // Of four sources, the hub and A remain, so both kinds of departure have been handled before
    // the registry is altered.
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 2; }));

    // As if the relays of both departures had not come back to the hub instance yet.
    hub->addSource (juce::String (b));
    hub->addSource (juce::String (c));

    auto late = RawPeer::connect();
    ASSERT_NE (late, nullptr);
    // The registry lists B and C again, yet the greeting names only the hub and A: a relayed
    // departure outweighs a stale registry entry.
    EXPECT_EQ (late->framesFor (300), greetingOfALateClient (h, a));
}

TEST (Senders, PreparationSendsTheOverlaySettingsOnlyWhereTheOthersFollowThem)
{
    auto prepare = [] (VoramaAudioProcessor& p) { p.prepareToPlay (48000.0, 64); };
    auto record = [] (const std::string& id) { return "SourceProperties " + id + " " + id + " 0.0 0.0 0.0 TrackName  TrackColour "; };
    auto overlay = [] (const std::string& id) { return "Overlay " + id + " 0 100 100 500 250 1affffff 0"; };

    {
        // A client that does not own the overlay may not hold the shared settings yet.
        ClientUnderTest t;
        ASSERT_NE (t.peer, nullptr);
        // The exact match also shows that no overlay settings followed the record.
        EXPECT_EQ (t.framesAfter (prepare), Frames { record (t.id) });

        t.peer->sendFrame ("OverlayOwner " + t.id);
        // The claim arrives over the socket and is applied some time later. Preparing before that
        // would still find a non-owner and send the record alone.
        ASSERT_TRUE (pumpUntil ([&] { return t.processor->overlaySettings.owner.toString() == juce::String (t.id); }));
        EXPECT_EQ (t.framesAfter (prepare), (Frames { record (t.id), overlay (t.id) }));
    }

    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
    auto observer = RawPeer::connect();
    ASSERT_NE (observer, nullptr);
    // Takes the greeting out of the way, since it contains the same two kinds of frame that
    // preparation is expected to send.
    observer->framesFor (150);
    prepare (*hub);
    // Nobody owns the overlay here, so the hub sends its settings because it is the hub, where a
    // client would have needed ownership.
    EXPECT_EQ (observer->framesFor (150), (Frames { record (idOf (*hub).toStdString()), overlay (idOf (*hub).toStdString()) }));
}
