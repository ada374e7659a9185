// Several instances in one process, as in a host with many tracks.
#include "LinkTestHelpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace
{
    bool linkedToHub (VoramaAudioProcessor& p) { return p.connectionManager.isClientConnected(); }
    int hubConnections (VoramaAudioProcessor& p)
    {
        return LinkTestAccess::server (p.connectionManager).getNumConnections();
    }
}

TEST (Election, SecondListenerOnTheSameAddressAndPortFails)
{
    // Both listeners ask for address reuse, as JUCE's listener does: Linux still refuses
    // a second listener, which is what the election rests on.
    juce::StreamingSocket first, second;
    ASSERT_TRUE (first.createListener (InstanceConnectionManager::port, "127.0.0.1"));
    EXPECT_FALSE (second.createListener (InstanceConnectionManager::port, "127.0.0.1"));

    // Also while a connection accepted by the first is open, and with the first closed
    // (its connection still open) a new listener may start again.
    juce::StreamingSocket client;
    ASSERT_TRUE (client.connect ("127.0.0.1", InstanceConnectionManager::port, 1000));
    std::unique_ptr<juce::StreamingSocket> accepted (first.waitForNextConnection());
    ASSERT_NE (accepted, nullptr);
    EXPECT_FALSE (second.createListener (InstanceConnectionManager::port, "127.0.0.1"));
    first.close();
    EXPECT_TRUE (second.createListener (InstanceConnectionManager::port, "127.0.0.1"));
}

TEST (Election, SingleInstanceIsHubAndListsItself)
{
    auto p = createProcessor();
    EXPECT_TRUE (p->connectionManager.isHub());
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*p) == 1; }));
    EXPECT_TRUE (linkedToHub (*p));
    EXPECT_EQ (registryIds (*p), juce::StringArray (idOf (*p)));
    EXPECT_EQ (hubConnections (*p), 1);
}

TEST (Election, IdentifierIs32LowerCaseHexDigitsAndDiffersPerInstance)
{
    auto a = createProcessor();
    auto b = createProcessor();
    for (auto* p : { a.get(), b.get() })
    {
        EXPECT_EQ (idOf (*p).length(), 32);
        EXPECT_TRUE (idOf (*p).containsOnly ("0123456789abcdef"));
        EXPECT_EQ (p->ownSourceProperties.id.toString(), idOf (*p));
    }
    EXPECT_NE (idOf (*a), idOf (*b));
}

TEST (Election, SecondInstanceBecomesClient)
{
    auto hub = createProcessor();
    auto client = createProcessor();
    EXPECT_TRUE (hub->connectionManager.isHub());
    EXPECT_FALSE (client->connectionManager.isHub());
    EXPECT_TRUE (linkedToHub (*client));
    EXPECT_TRUE (pumpUntil ([&] { return hubConnections (*hub) == 2; }));
}

TEST (Election, HubDestroyedWithTwoOthersRunning)
{
    auto hub = createProcessor();
    auto b = createProcessor();
    auto c = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return hubConnections (*hub) == 3; }));

    hub.reset();

    // One takes over; the other's listen fails and it connects to the new hub.
    ASSERT_TRUE (pumpUntil ([&]
    {
        return (b->connectionManager.isHub() != c->connectionManager.isHub()) && linkedToHub (*b) && linkedToHub (*c);
    }));
    auto& newHub = b->connectionManager.isHub() ? *b : *c;
    EXPECT_TRUE (pumpUntil ([&] { return hubConnections (newHub) == 2; }));
}

TEST (Election, TakeOverThatFindsNoListenerStaysUnlinked)
{
    auto rawHub = std::make_unique<RawHub>();
    ASSERT_TRUE (rawHub->isListening());
    auto p = createProcessor();
    EXPECT_FALSE (p->connectionManager.isHub());
    auto peer = rawHub->accept();
    ASSERT_NE (peer, nullptr);
    rawHub.reset();

    // A listener whose accept queue is full: the instance's listen fails and its connect
    // times out, as with a hub that has hung.
    const int blocker = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (blocker, 0);
    const int one = 1;
    ::setsockopt (blocker, SOL_SOCKET, SO_REUSEADDR, &one, sizeof (one));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons ((uint16_t) InstanceConnectionManager::port);
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ASSERT_EQ (::bind (blocker, (sockaddr*) &addr, sizeof (addr)), 0);
    ASSERT_EQ (::listen (blocker, 0), 0);

    std::vector<std::unique_ptr<juce::StreamingSocket>> fillers;
    for (int i = 0; i < 8; ++i)
    {
        auto s = std::make_unique<juce::StreamingSocket>();
        const bool ok = s->connect ("127.0.0.1", InstanceConnectionManager::port, 300);
        fillers.push_back (std::move (s));
        if (! ok)
            break;
    }

    peer->close();
    ASSERT_TRUE (pumpUntil ([&] { return ! p->connectionManager.isClientConnected(); }));
    pumpFor (800);
    EXPECT_FALSE (p->connectionManager.isHub());
    EXPECT_FALSE (linkedToHub (*p));

    fillers.clear();
    ::close (blocker);

    // A hub started later does not reach it: nothing retries.
    auto later = createProcessor();
    EXPECT_TRUE (later->connectionManager.isHub());
    pumpFor (300);
    EXPECT_FALSE (linkedToHub (*p));
    EXPECT_FALSE (p->connectionManager.isHub());
    EXPECT_EQ (hubConnections (*later), 1);
}

TEST (Election, PortHeldByAnotherProgram)
{
    RawHub foreign;
    ASSERT_TRUE (foreign.isListening());
    auto a = createProcessor();
    auto b = createProcessor();
    EXPECT_FALSE (a->connectionManager.isHub());
    EXPECT_FALSE (b->connectionManager.isHub());

    // Both connect to the program; nothing detects it, nothing crashes.
    auto peerA = foreign.accept();
    auto peerB = foreign.accept();
    ASSERT_NE (peerA, nullptr);
    ASSERT_NE (peerB, nullptr);
    EXPECT_TRUE (peerA->nextFrameStartingWith ("NewConnection ").has_value());
    pumpFor (100);
    EXPECT_EQ (numSourcesOf (*a), 0);
}

TEST (Election, ALoserKeepsKnockingUntilTheWinnerListens)
{
    // The winner of a simultaneous election has taken the port but does not listen yet, so a
    // connect is refused at once; within its time-out the loser still gets through.
    const int winner = ::socket (AF_INET, SOCK_STREAM, 0);
    ASSERT_GE (winner, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons ((uint16_t) InstanceConnectionManager::port);
    addr.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Without address reuse, so the instance cannot share the port. Each test has a network
    // namespace of its own; only where tests share one can an earlier connection still hold it.
    if (::bind (winner, (sockaddr*) &addr, sizeof (addr)) != 0)
    {
        ::close (winner);
        GTEST_SKIP() << "the link port is still held by an earlier connection in this network namespace";
    }

    std::thread listenLater ([winner]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (150));
        ::listen (winner, 8);
    });

    auto loser = createProcessor();
    listenLater.join();
    EXPECT_FALSE (loser->connectionManager.isHub());
    EXPECT_TRUE (linkedToHub (*loser));
    loser.reset();
    ::close (winner);
}

TEST (Election, SocketAcceptedWhileShuttingDownGetsNoConnection)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return hubConnections (*hub) == 1; }));

    LinkTestAccess::setShuttingDown (hub->connectionManager, true);
    auto peer = RawPeer::connect();
    ASSERT_NE (peer, nullptr);
    EXPECT_TRUE (peer->closedByPeer());
    EXPECT_EQ (hubConnections (*hub), 1);
    LinkTestAccess::setShuttingDown (hub->connectionManager, false);
}

TEST (Election, PurgeRemovesEveryDeadConnectionInOnePass)
{
    auto hub = createProcessor();
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (int i = 0; i < 5; ++i)
        peers.push_back (RawPeer::connect());

    auto& server = LinkTestAccess::server (hub->connectionManager);
    auto established = [&]
    {
        int n = 0;
        server.forEachConnection ([&] (InterPluginConnection& c) { n += c.isEstablished() ? 1 : 0; });
        return n;
    };
    ASSERT_TRUE (pumpUntil ([&] { return established() == 6; }));

    std::vector<InterPluginConnection*> order;
    server.forEachConnection ([&] (InterPluginConnection& c) { order.push_back (&c); });

    for (int i : { 0, 2, 3 })
        peers[(size_t) i]->close();

    // Without running the message loop, so no loss has been reported yet.
    auto alive = [&]
    {
        int n = 0;
        server.forEachConnection ([&] (InterPluginConnection& c) { n += c.isConnected() ? 1 : 0; });
        return n;
    };
    for (int i = 0; i < 300 && alive() != 3; ++i)
        juce::Thread::sleep (10);
    ASSERT_EQ (alive(), 3);
    ASSERT_EQ (hubConnections (*hub), 6);

    hub->connectionManager.removeDeadConnections();
    EXPECT_EQ (hubConnections (*hub), 3);

    std::vector<InterPluginConnection*> survivors;
    server.forEachConnection ([&] (InterPluginConnection& c) { survivors.push_back (&c); });
    const std::vector<InterPluginConnection*> expected { order[0], order[2], order[5] };
    EXPECT_EQ (survivors, expected);

    // The losses reported afterwards find nothing more to do.
    pumpFor (100);
    EXPECT_EQ (hubConnections (*hub), 3);
}

TEST (Election, LossOfTheHubsOwnClientStartsNoTakeOver)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return linkedToHub (*hub); }));
    auto& client = LinkTestAccess::client (hub->connectionManager);
    client.connectionLost();   // as the framework would report it
    pumpFor (50);
    EXPECT_TRUE (hub->connectionManager.isHub());
}

TEST (Election, DestroyingAClientPurgesItAtTheHubWithoutTakeOver)
{
    auto hub = createProcessor();
    auto client = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return hubConnections (*hub) == 2; }));
    client.reset();
    EXPECT_TRUE (pumpUntil ([&] { return hubConnections (*hub) == 1; }));
    EXPECT_TRUE (hub->connectionManager.isHub());
}

TEST (Election, PurgeTellsTheOthersOfAClientThatLeftWithoutItsDeparture)
{
    struct Case { const char* what; bool sendsItsDeparture; };
    const Case cases[] { { "a client that said goodbye is relayed once", true },
                         { "a client that vanished is removed by the hub", false } };

    for (const auto& c : cases)
    {
        auto hub = createProcessor();
        ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; })) << c.what;
        auto observer = RawPeer::connect();
        auto leaver = RawPeer::connect();
        ASSERT_TRUE (observer && leaver) << c.what;
        const std::string id (32, 'b');
        leaver->sendFrame ("NewConnection " + id);
        ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 2; })) << c.what;

        // The leaver never reads what the hub wrote to it, so its close ends in a reset,
        // which loses whatever the hub had not read yet.
        if (c.sendsItsDeparture)
            leaver->sendFrame ("RemoveInstance " + id);
        leaver->close();

        EXPECT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1 && hubConnections (*hub) == 2; })) << c.what;
        int departures = 0;
        for (const auto& f : observer->framesFor (200))
            departures += f == "RemoveInstance " + id ? 1 : 0;
        EXPECT_EQ (departures, 1) << c.what;
    }
}
