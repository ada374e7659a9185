// The link with many instances in one process: a fixed number of link threads, latest-wins
// queues that keep the order of announcements and departures, and bounded waiting memory.
#include "AudioThreadStandIn.h"
#include "LinkTestHelpers.h"
#include "ProcessStatus.h"
#include "link/ScopedSigpipeBlock.h"

#include <dirent.h>
#include <algorithm>
#include <fstream>
#include <map>
#include <thread>

namespace
{
    int linkThreads()
    {
        int n = 0;
        if (auto* dir = ::opendir ("/proc/self/task"))
        {
            while (auto* e = ::readdir (dir))
            {
                std::ifstream comm (std::string ("/proc/self/task/") + e->d_name + "/comm");
                std::string name;
                if (std::getline (comm, name) && name.rfind ("Orvisto", 0) == 0)
                    ++n;
            }
            ::closedir (dir);
        }
        return n;
    }

    std::string record (const std::string& sender, const std::string& source, int azimuth, const std::string& name = "n")
    {
        return "SourceProperties " + sender + " " + source + " " + std::to_string (azimuth) + ".0 0.0 0.0 TrackName "
               + name + " TrackColour ff";
    }

    double azimuthOf (VoramaAudioProcessor& p, const std::string& id)
    {
        auto* e = entryFor (p, juce::String (id));
        return e == nullptr || e->azimuth.getValue().isVoid() ? -1.0 : (double) e->azimuth.getValue();
    }
}

TEST (LinkScale, LinkThreadsStayFixedAsInstancesComeAndGo)
{
    Instances instances;
    instances.push_back (createProcessor());
    ASSERT_TRUE (pumpUntil ([&] { return converged (instances); }));
    const int withOne = linkThreads();
    EXPECT_GE (withOne, 1);
    EXPECT_LE (withOne, 8);

    for (int i = 1; i < 32; ++i)
        instances.push_back (createProcessor());
    ASSERT_TRUE (pumpUntil ([&] { return converged (instances); }, 10000));
    EXPECT_EQ (linkThreads(), withOne) << "32 instances";

    // The hub goes, another takes over, and most of the others follow.
    instances.erase (instances.begin(), instances.begin() + 20);
    ASSERT_TRUE (pumpUntil ([&] { return linked (instances) && converged (instances); }, 10000));
    EXPECT_EQ (linkThreads(), withOne) << "12 instances after a take-over";
}

TEST (LinkScale, LatestWinsKeepsAnnouncementsAndDeparturesInOrder)
{
    const std::string x (32, 'a'), y (32, 'b');

    // What a client receives in one burst, all of it waiting before its message thread runs.
    {
        ClientUnderTest t;
        ASSERT_NE (t.peer, nullptr);
        std::string burst;
        for (const auto& payload : { "NewConnection " + x, record (x, x, 1), record (x, x, 2), record (x, x, 3),
                                     "RemoveInstance " + x, record (x, x, 4),
                                     "NewConnection " + y, record (y, y, 1), record (y, y, 2), record (y, y, 3) })
            burst += frame (payload);
        t.peer->sendBytes (burst);
        juce::Thread::sleep (100);

        EXPECT_TRUE (pumpUntil ([&] { return azimuthOf (*t.processor, y) == 3.0; }));
        pumpFor (300);
        EXPECT_FALSE (registryIds (*t.processor).contains (juce::String (x))) << "the departed instance is back";
        EXPECT_EQ (azimuthOf (*t.processor, y), 3.0);
    }

    // What a hub relays to peers whose sockets are full: the frames wait, for a peer that has
    // not announced itself in its outbox, for one that has on the hub's board. A record that
    // the departed client sends after its departure is relayed to nobody.
    {
        auto hub = createProcessor();
        ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
        auto quiet = RawPeer::connect();
        auto announced = RawPeer::connect();
        auto sender = RawPeer::connect();
        ASSERT_TRUE (quiet && announced && sender);
        announced->sendFrame ("NewConnection " + y);
        sender->sendFrame ("NewConnection " + x);
        ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 3; }));

        // Long records of the hub's own fill the slow peers' sockets.
        for (int round = 0; round < 8; ++round)
        {
            juce::AudioProcessor::TrackProperties properties;
            properties.name = juce::String::repeatedString ("n", 60'000) + juce::String (round);
            hub->updateTrackProperties (properties);
            pumpFor (5);
        }

        for (const auto& payload : { record (x, x, 1), record (x, x, 2), record (x, x, 3), std::string ("RemoveInstance " + x),
                                     record (x, x, 4) })
        {
            sender->sendFrame (payload);
            pumpFor (20);
        }
        pumpFor (100);

        // Both read at once, so that neither is dropped as stalled.
        std::vector<std::string> seen[2];
        const auto end = juce::Time::getMillisecondCounter() + 1500;
        while (juce::Time::getMillisecondCounter() < end)
        {
            int i = 0;
            for (auto* peer : { quiet.get(), announced.get() })
            {
                for (auto f = peer->nextFrame (0); f; f = peer->nextFrame (0))
                    if (f->find (x) != std::string::npos)
                        seen[i].push_back (*f);
                ++i;
            }
            pumpFor (5);
        }

        const std::vector<std::string> expected { "NewConnection " + x, record (x, x, 3), "RemoveInstance " + x };
        EXPECT_EQ (seen[0], expected) << "the peer that has not announced itself";
        EXPECT_EQ (seen[1], expected) << "the announced peer";
    }
}

TEST (LinkScale, ABurstFromOnePeerLeavesTheWaitingMemoryBoundedAndTheLastValueApplied)
{
    auto hub = createProcessor();
    auto client = createProcessor();
    auto peer = RawPeer::connect();
    ASSERT_NE (peer, nullptr);
    const std::string x (32, 'c');
    peer->sendFrame ("NewConnection " + x);
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 3 && numSourcesOf (*client) == 3; }));

    const long rssBefore = processStatusKb ("VmRSS");
    constexpr int records = 100'000;
    const std::string name (4000, 'n');

    // Written from a thread of its own as fast as the hub takes it, while the message thread
    // runs as it will. The peer reads what the hub relays back to it, as an instance does: a
    // peer that reads nothing for two seconds is dropped.
    std::atomic<bool> written { false };
    std::thread writer ([&]
    {
        const ScopedSigpipeBlock noSigpipe;
        std::string chunk;
        for (int k = 0; k < records; ++k)
        {
            chunk += frame (record (x, x, k % 360, name));
            if (chunk.size() > (1 << 20) || k == records - 1)
            {
                peer->discard();
                peer->sendBytes (chunk);
                chunk.clear();
            }
        }
        written = true;
    });

    long rssPeak = rssBefore;
    EXPECT_TRUE (pumpUntil ([&]
    {
        rssPeak = std::max (rssPeak, processStatusKb ("VmRSS"));
        return written.load();
    }, 60000));
    writer.join();

    const double last = (double) ((records - 1) % 360);
    EXPECT_TRUE (pumpUntil ([&]
    {
        rssPeak = std::max (rssPeak, processStatusKb ("VmRSS"));
        return azimuthOf (*client, x) == last && azimuthOf (*hub, x) == last;
    }, 10000))
        << azimuthOf (*client, x) << " at the client, " << azimuthOf (*hub, x) << " at the hub";

    // About 400 MB went through; what waited at any time is a few records per connection.
    // AddressSanitizer keeps freed memory in quarantine, so only a plain build can tell.
   #if ! defined (__SANITIZE_ADDRESS__)
    EXPECT_LT (rssPeak - rssBefore, 48 * 1024) << "kB";
   #endif
    EXPECT_TRUE (client->connectionManager.isClientConnected());
}

// Automated instances send their records at most once in each slot of the period, and in the
// same slots as each other: what the hub relays then leaves in one write for all of them.
TEST (LinkScale, AutomatedInstancesSendOncePerPeriodAndTogether)
{
    Instances instances;
    for (int i = 0; i < 4; ++i)
        instances.push_back (createProcessor());
    ASSERT_TRUE (pumpUntil ([&] { return converged (instances); }));

    auto observer = RawPeer::connect();
    ASSERT_NE (observer, nullptr);
    observer->sendFrame ("NewConnection " + std::string (32, 'o'));
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*instances.front()) == 5; }));
    observer->framesFor (200);

    // About a second and a half of blocks, with a pause after each; the instances start a
    // quarter of a period apart.
    std::vector<std::unique_ptr<AutomatedAudioThread>> automation;
    for (auto& p : instances)
    {
        automation.push_back (std::make_unique<AutomatedAudioThread> (*p, 1500, 64, 1));
        pumpFor (InstanceConnectionManager::ownRecordPeriodMs / 4);
    }

    // Counted once the last has run for a while: what starts the automation sends too.
    const auto start = juce::Time::getMillisecondCounter() + 200;
    std::map<std::string, int> recordsOf;
    std::vector<int> phases;   // within the period, on the millisecond counter
    int records = 0;
    for (bool running = true; running;)
    {
        running = false;
        for (auto& a : automation)
            running = running || a->blocksDone() < 1500;

        const auto f = observer->nextFrame (50);
        if (! f || f->rfind ("SourceProperties ", 0) != 0 || (int) (juce::Time::getMillisecondCounter() - start) < 0)
            continue;
        ++records;
        ++recordsOf[f->substr (17, 32)];
        phases.push_back ((int) (juce::Time::getMillisecondCounter() % (juce::uint32) InstanceConnectionManager::ownRecordPeriodMs));
    }
    const auto elapsed = (int) (juce::Time::getMillisecondCounter() - start);
    automation.clear();

    const int slots = elapsed / InstanceConnectionManager::ownRecordPeriodMs + 2;
    ASSERT_EQ (recordsOf.size(), instances.size());
    for (const auto& [id, n] : recordsOf)
    {
        EXPECT_LE (n, slots) << id << " in " << elapsed << " ms";
        EXPECT_GE (n, 5) << id << " in " << elapsed << " ms";
    }

    // Whatever the latency, records that leave together arrive at about the same phase.
    constexpr int window = 15;
    const int period = InstanceConnectionManager::ownRecordPeriodMs;
    int densest = 0;
    for (int from = 0; from < period; ++from)
        densest = std::max (densest, (int) std::count_if (phases.begin(), phases.end(),
                                                          [&] (int p) { return (p - from + period) % period < window; }));
    EXPECT_GE (densest * 4, records * 3) << densest << " of " << records << " records within " << window << " ms of each other";
}

// The hub's board keeps a client's last record while somebody may still have to take it,
// and lets it go once the client is gone, whether it said it departs or just closed.
TEST (LinkScale, TheHubsBoardForgetsAClientOnceItIsGone)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
    const auto board = LinkTestAccess::server (hub->connectionManager).getRelayBoard();
    const auto onBoard = [&] (const std::string& id)
    {
        for (const auto& posted : board->since (0, board->version()))
            if (posted.second->key == "S" + id)
                return true;
        return false;
    };

    for (const bool saysItDeparts : { true, false })
    {
        const std::string x (32, saysItDeparts ? 'd' : 'e');
        auto peer = RawPeer::connect();
        ASSERT_NE (peer, nullptr);
        peer->sendFrame ("NewConnection " + x);
        peer->sendFrame (record (x, x, 10));
        ASSERT_TRUE (pumpUntil ([&] { return onBoard (x); }));

        if (saysItDeparts)
        {
            peer->sendFrame ("RemoveInstance " + x);
            ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
            EXPECT_TRUE (onBoard (x)) << "while its connection is open";
        }

        peer.reset();
        EXPECT_TRUE (pumpUntil ([&] { return ! onBoard (x); })) << (saysItDeparts ? "after its departure" : "after a silent close");
    }
}
