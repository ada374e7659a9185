// Peers that misbehave: one that stops reading, frames that are malformed, cut short or
// oversized. The link drops such a peer and heals; the audio thread never waits for it.
#include "AudioThreadStandIn.h"
#include "SocketWriteCounter.h"

#include "ProcessStatus.h"

namespace
{
    // The round at the end makes each name differ from the one before, so that every rename is a
    // real change.
    juce::String bigName (int bytes, int round) { return juce::String::repeatedString ("n", bytes) + juce::String (round); }

    void renameTrack (VoramaAudioProcessor& p, const juce::String& name)
    {
        juce::AudioProcessor::TrackProperties properties;
        properties.name = name;
        p.updateTrackProperties (properties);
    }

    // The hub instance's own client is counted as well: two instances without any plain peer make
    // 2.
    int hubConnections (VoramaAudioProcessor& p) { return LinkTestAccess::server (p.connectionManager).getNumConnections(); }

    bool lists (VoramaAudioProcessor& p, const std::string& id) { return registryIds (p).contains (juce::String (id)); }

    // A plain peer announced at a hub instance that another instance also knows.
    struct AnnouncedPeer
    {
        // Members are initialised before this body runs, so the identifier is already set here
        // although it is declared further down.
        AnnouncedPeer()
        {
            peer = RawPeer::connect();
            peer->sendFrame ("NewConnection " + id);
        }

        std::string id = std::string (32, 'e');
        std::unique_ptr<RawPeer> peer;
    };
}

TEST (LinkFaults, APeerThatStopsReadingIsDroppedAtTheHubWhileTheAudioThreadRuns)
{
    struct Case { const char* what; int floodBytes; };
    // More than the outbox takes, and less: then it is the two seconds without progress.
    const Case cases[] { { "the outbox overflows", 2'400'000 }, { "nothing is taken for too long", 600'000 } };

    for (const auto& c : cases)
    {
        auto hub = createProcessor();
        auto other = createProcessor();
        AnnouncedPeer stalled;
        ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 3 && numSourcesOf (*other) == 3; })) << c.what;

        auto audio = std::make_unique<AutomatedAudioThread> (*hub, 20000, 64, 8);

        // The hub's own record, renamed with long names, goes to every client.
        constexpr int nameBytes = 60'000;
        // 2,400,000 bytes make 40 renames and 600,000 make 10. The pause after each one lets the
        // message thread dispatch; without it all the renames would be done before anything was
        // handed on.
        for (int round = 0; round < c.floodBytes / nameBytes; ++round)
        {
            renameTrack (*hub, bigName (nameBytes, round));
            pumpFor (5);
        }

        // The drop has to show in two places: the hub is back to the two instances' connections,
        // and the other instance has heard of the departure. Eight seconds leave room for the two
        // without progress in the second case.
        EXPECT_TRUE (pumpUntil ([&] { return hubConnections (*hub) == 2 && ! lists (*other, stalled.id); }, 8000)) << c.what;
        // An audio thread that waited for the stalled peer would not get through its blocks in
        // time.
        EXPECT_TRUE (audio->finishes (30000)) << c.what << ": " << audio->blocksDone() << " blocks";

        // The others still exchange.
        setParameter (*other, "azimuth", 33.0f);
        EXPECT_TRUE (pumpUntil ([&]
        {
            auto* e = entryFor (*hub, idOf (*other));
            return e != nullptr && (double) e->azimuth.getValue() == 33.0;
        })) << c.what;

        stalled.peer.reset();
        audio.reset();
    }
}

TEST (LinkFaults, AHubThatStopsReadingIsLeftAndTheClientConnectsAgain)
{
    // Has to hold the port before the client is created, so that the client connects to it instead
    // of becoming the hub itself.
    RawHub rawHub;
    ASSERT_TRUE (rawHub.isListening());
    auto client = createProcessor();
    auto first = rawHub.accept();
    ASSERT_NE (first, nullptr);

    auto audio = std::make_unique<AutomatedAudioThread> (*client, 20000, 64, 8);
    // 40 names of 60,000 bytes, the same amount as the overflow case at the hub, while the test
    // reads nothing from the first connection.
    for (int round = 0; round < 40; ++round)
    {
        renameTrack (*client, bigName (60'000, round));
        pumpFor (5);
    }

    // The loss starts the take-over: the listen fails (the port is taken), the connect works.
    auto second = rawHub.accept (8000);
    ASSERT_NE (second, nullptr);
    // The announcement must be the first frame on the new connection, ahead of any record. The cut
    // to 80 characters keeps a failure readable if a 60 KB record comes instead; an announcement
    // is shorter, so it is still compared whole.
    EXPECT_EQ (second->nextFrame().value_or ("").substr (0, 80), "NewConnection " + idOf (*client).toStdString());
    EXPECT_TRUE (first->closedByPeer());
    EXPECT_TRUE (audio->finishes (30000)) << audio->blocksDone() << " blocks";
    audio.reset();
}

namespace
{
    struct BadFrame
    {
        const char* what;
        std::string bytes;
        // Five bytes of a header look like a frame still on its way, so there the end of the
        // stream has to tell the receiver. The other headers are wrong as soon as they are
        // complete, and the receiver must close by itself.
        bool peerClosesAfterwards;
    };

    std::vector<BadFrame> badFrames()
    {
        const std::string payload = "OverlayOwner none";
        // 2^31 turns negative in a signed 32-bit integer and would pass a check of the upper limit
        // alone. The last length is one byte over the 1 MiB a frame may carry.
        return { { "wrong magic", frameHeader ((juce::uint32) payload.size(), 0x12345678) + payload, false },
                 { "header cut short", frameHeader (10).substr (0, 5), true },
                 { "length of 2^31", frameHeader (0x80000000u) + payload, false },
                 { "length beyond any message", frameHeader ((1u << 20) + 1) + payload, false } };
    }
}

TEST (LinkFaults, ABadHeaderAtTheHubClosesThatConnectionAndTheOthersForgetIt)
{
    for (const auto& bad : badFrames())
    {
        auto hub = createProcessor();
        auto other = createProcessor();
        AnnouncedPeer sender;
        ASSERT_TRUE (pumpUntil ([&] { return lists (*hub, sender.id) && lists (*other, sender.id); })) << bad.what;

        sender.peer->sendBytes (bad.bytes);
        if (bad.peerClosesAfterwards)
            sender.peer->halfClose();
        else
            EXPECT_TRUE (sender.peer->closedByPeer()) << bad.what;

        EXPECT_TRUE (pumpUntil ([&] { return hubConnections (*hub) == 2 && ! lists (*hub, sender.id)
                                             && ! lists (*other, sender.id); })) << bad.what;
    }
}

TEST (LinkFaults, ABadHeaderAtAClientClosesItsConnectionAndItConnectsAgain)
{
    for (const auto& bad : badFrames())
    {
        RawHub rawHub;
        ASSERT_TRUE (rawHub.isListening());
        auto client = createProcessor();
        auto first = rawHub.accept();
        ASSERT_NE (first, nullptr) << bad.what;
        // Gives the client time for its opening frames, so that the bad bytes reach a connection
        // already in use.
        first->framesFor (100);

        first->sendBytes (bad.bytes);
        if (bad.peerClosesAfterwards)
            first->halfClose();

        // The raw hub goes on listening, so a second connection arrives once the client has given
        // up the first and tried again.
        auto second = rawHub.accept();
        ASSERT_NE (second, nullptr) << bad.what;
        EXPECT_EQ (second->nextFrame().value_or ("").substr (0, 80), "NewConnection " + idOf (*client).toStdString()) << bad.what;
    }
}

TEST (LinkFaults, AFrameCutShortIsNeitherAppliedNorRelayed)
{
    auto hub = createProcessor();
    auto other = createProcessor();
    AnnouncedPeer sender;
    auto observer = RawPeer::connect();
    const auto& p = sender.id;
    // A whole record first, so that the other instance has known values and the path through the
    // hub is shown to work before the cut one is sent.
    sender.peer->sendFrame ("SourceProperties " + p + " " + p + " 10.0 20.0 30.0 TrackName  TrackColour ");
    ASSERT_TRUE (pumpUntil ([&]
    {
        auto* e = entryFor (*other, p);
        return e != nullptr && (double) e->width.getValue() == 30.0;
    }));

    // The sender stops in the middle of the frame.
    const std::string full = "SourceProperties " + p + " " + p + " 40.0 50.0 60.0 TrackName  TrackColour ";
    // The header promises the full size, but the bytes end in " 40.0 5". The azimuth is therefore
    // complete and could be read by a receiver that took the part for a whole frame.
    sender.peer->sendBytes (frameHeader ((juce::uint32) full.size()) + full.substr (0, full.find (" 50.0") + 2));
    sender.peer->halfClose();

    const auto cut = "SourceProperties " + p + " " + p + " 40.0";
    bool applied = false;
    // The entry goes away when the sender is dropped, so a look afterwards could not tell whether
    // 40.0 had been there. Each pass notes it while waiting for the departure.
    pumpUntil ([&]
    {
        if (auto* e = entryFor (*other, p))
            applied = applied || (double) e->azimuth.getValue() == 40.0;
        return ! lists (*other, p);
    });
    EXPECT_FALSE (applied);
    EXPECT_FALSE (lists (*other, p));

    for (const auto& f : observer->framesFor (200))
        EXPECT_NE (f.rfind (cut, 0), 0u) << "relayed: " << f.substr (0, 80);
}

TEST (LinkFaults, AHeaderClaimingTwoGigabytesClosesTheConnectionWithoutReservingThem)
{
    auto hub = createProcessor();
    AnnouncedPeer sender;
    ASSERT_TRUE (pumpUntil ([&] { return lists (*hub, sender.id); }));

    // VmSize also counts address space that was reserved but not touched, which resident memory
    // would not show. It is read after the announcement, so that setting up the connection is not
    // counted.
    const auto before = processStatusKb ("VmSize");
    // 0x7FFFFFF0 is still positive as a signed 32-bit integer, unlike 2^31. Some payload follows,
    // so a receiver that accepted the length would have a body to start on.
    sender.peer->sendBytes (frameHeader (0x7FFFFFF0u) + std::string (4096, 'x'));
    EXPECT_TRUE (sender.peer->closedByPeer());
    pumpFor (100);
    // The 256 MB allowed cover unrelated growth in the process and stay far below the 2 GB
    // claimed.
    EXPECT_LT (processStatusKb ("VmSize") - before, 256 * 1024);
}

TEST (LinkFaults, AutomationOffTheMessageThreadWritesNoSocketAndItsLastValueArrives)
{
    struct Case { const char* what; bool automateTheHub; };
    const Case cases[] { { "the hub instance", true }, { "a client instance", false } };

    for (const auto& c : cases)
    {
        auto hub = createProcessor();
        auto client = createProcessor();
        ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 2 && numSourcesOf (*client) == 2; })) << c.what;

        auto& automated = c.automateTheHub ? *hub : *client;
        auto& watcher = c.automateTheHub ? *client : *hub;

        std::atomic<SocketWriteCounter::ThreadNumber> audioThread { 0 };
        AutomatedAudioThread audio (automated, 3000, 64, 4, [&] { audioThread = SocketWriteCounter::thisThread(); });
        ASSERT_TRUE (audio.finishes (20000)) << c.what;
        // Zero means that the callback has not stored a number; the count of writes below would
        // then say nothing about the audio thread.
        ASSERT_NE (audioThread.load(), 0u) << c.what;
        EXPECT_EQ (SocketWriteCounter::writesBy (audioThread.load()), 0) << c.what;

        EXPECT_TRUE (pumpUntil ([&]
        {
            auto* e = entryFor (watcher, idOf (automated));
            // Just the last azimuth is required, since earlier ones may be replaced while they
            // wait.
            return e != nullptr && (double) e->azimuth.getValue() == (double) audio.lastAzimuth();
        })) << c.what;
    }
}

TEST (LinkFaults, AClientThatConnectsAgainUnderItsIdentifierIsTakenBack)
{
    auto hub = createProcessor();
    auto client = createProcessor();
    auto other = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 3 && numSourcesOf (*client) == 3
                                         && numSourcesOf (*other) == 3; }));

    // As after a connection the client dropped: the old one closes, the new one announces
    // the same identifier, whichever of the two the hub hears of first.
    for (int round = 0; round < 5; ++round)
    {
        LinkTestAccess::client (client->connectionManager).disconnect();
        // The hub still holds the port, so this ends in a new connection and not in a second hub.
        client->connectionManager.startServerOrConnect();
        pumpFor (300);

        // If the hub hears the new announcement before the old close, handling that close must not
        // remove the identifier, which by then belongs to a live connection.
        for (auto* p : { hub.get(), client.get(), other.get() })
            EXPECT_TRUE (lists (*p, idOf (*client).toStdString())) << "round " << round;
        // One connection for each of the three instances; a fourth would be an old one left
        // behind.
        EXPECT_EQ (hubConnections (*hub), 3) << "round " << round;
    }

    // Being listed is not enough: a move must still travel from the client through the hub. -21.5
    // is exact as a float, so the comparison can be exact too.
    setParameter (*client, "azimuth", -21.5f);
    EXPECT_TRUE (pumpUntil ([&]
    {
        auto* e = entryFor (*other, idOf (*client));
        return e != nullptr && (double) e->azimuth.getValue() == -21.5;
    }));
}
