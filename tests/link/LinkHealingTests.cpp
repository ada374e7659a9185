// The link heals: a lost connection comes back, whatever one peer sends or leaves open costs
// only that peer, signals and shut-downs under load leave it whole.
#include "AudioThreadStandIn.h"

#include "ProcessStatus.h"

#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>

namespace
{
    juce::uint32 now() { return juce::Time::getMillisecondCounter(); }

    std::string idFor (char c) { return std::string (32, c); }

    bool lists (VoramaAudioProcessor& p, const std::string& id) { return registryIds (p).contains (juce::String (id)); }

    bool allList (const Instances& instances, const std::string& id)
    {
        return std::all_of (instances.begin(), instances.end(), [&] (auto& p) { return lists (*p, id); });
    }

    InterPluginConnectionServer& serverOf (VoramaAudioProcessor& p) { return LinkTestAccess::server (p.connectionManager); }

    std::unique_ptr<RawPeer> announcedPeer (const std::string& id)
    {
        auto peer = RawPeer::connect();
        if (peer != nullptr)
            peer->sendFrame ("NewConnection " + id);
        return peer;
    }

    std::string record (const std::string& id, double azimuth, const std::string& name)
    {
        return "SourceProperties " + id + " " + id + " " + juce::String (azimuth, 1).toStdString()
               + " 0.0 0.0 TrackName " + name + " TrackColour ff00ff00";
    }

    // A record of exactly the size given.
    std::string recordOfSize (const std::string& id, size_t bytes)
    {
        const auto frame = record (id, 1.0, "");
        return record (id, 1.0, std::string (bytes - frame.size(), 'n'));
    }

    bool azimuthAt (VoramaAudioProcessor& in, const juce::String& id, double azimuth)
    {
        auto* e = entryFor (in, id);
        return e != nullptr && (double) e->azimuth.getValue() == azimuth;
    }

    // A move of one real instance reaches another.
    bool exchanges (VoramaAudioProcessor& from, VoramaAudioProcessor& to, float azimuth, int timeoutMs = 3000)
    {
        setParameter (from, "azimuth", azimuth);
        return pumpUntil ([&] { return azimuthAt (to, idOf (from), (double) azimuth); }, timeoutMs);
    }

    void renameTrack (VoramaAudioProcessor& p, const juce::String& name)
    {
        juce::AudioProcessor::TrackProperties properties;
        properties.name = name;
        p.updateTrackProperties (properties);
    }

    Instances createInstances (int n)
    {
        Instances instances;
        for (int i = 0; i < n; ++i)
            instances.push_back (createProcessor());
        return instances;
    }

    VoramaAudioProcessor& aClientOf (const Instances& instances)
    {
        for (auto& p : instances)
            if (! p->connectionManager.isHub())
                return *p;
        return *instances.front();
    }

    // Waits for a frame that starts with the prefix, letting go of what it has read, so that a
    // listener in a flood holds nothing.
    bool hears (RawPeer& peer, const std::string& prefix, int timeoutMs)
    {
        return pumpUntil ([&]
        {
            peer.drain();
            bool found = false;
            while (auto f = peer.nextFrame (0))
                found = found || f->rfind (prefix, 0) == 0;
            peer.forget();
            return found;
        }, timeoutMs);
    }
}

//==============================================================================
TEST (LinkHealing, TheHubInstanceConnectsItsOwnClientAgainAfterALoss)
{
    auto instances = createInstances (2);
    ASSERT_TRUE (pumpUntil ([&] { return linked (instances) && converged (instances); }));
    auto& hub = *hubOf (instances);
    auto& other = aClientOf (instances);
    const auto hubId = idOf (hub).toStdString();

    LinkTestAccess::loseConnection (LinkTestAccess::client (hub.connectionManager));

    EXPECT_TRUE (pumpUntil ([&] { return hub.connectionManager.isClientConnected(); }, 5000))
        << "the hub instance is left without its own connection";
    EXPECT_TRUE (pumpUntil ([&] { return linked (instances) && converged (instances); }, 5000))
        << "hub lists " << registryIds (hub).joinIntoString (",") << "; the other lists "
        << registryIds (other).joinIntoString (",");
    EXPECT_TRUE (hub.connectionManager.isHub());

    // Its registry follows the others again, and theirs follow it.
    EXPECT_TRUE (exchanges (other, hub, 31.0f));
    EXPECT_TRUE (exchanges (hub, other, -42.5f));

    // Its claim of the overlay goes through its own connection and the hub's arbitration.
    hub.claimOverlayIfUnowned();
    EXPECT_TRUE (pumpUntil ([&]
    {
        return hub.overlaySettings.owner.toString() == idOf (hub) && other.overlaySettings.owner.toString() == idOf (hub);
    }));

    // A newcomer is greeted with the hub instance and its ownership.
    auto newcomer = announcedPeer (idFor ('n'));
    ASSERT_NE (newcomer, nullptr);
    const auto greeting = newcomer->framesFor (500);
    const auto heard = [&] (const std::string& f) { return std::find (greeting.begin(), greeting.end(), f) != greeting.end(); };
    EXPECT_TRUE (heard ("NewConnection " + hubId));
    EXPECT_TRUE (heard ("OverlayOwner " + hubId));
}

//==============================================================================
TEST (LinkHealing, ARecordOfLegalSizeCostsNoReceiverItsConnection)
{
    struct Case { const char* what; std::vector<size_t> payloadBytes; };
    // The largest payload a frame may carry is 1 MiB.
    const Case cases[] { { "one record of 1 MiB", { (size_t) 1 << 20 } },
                         { "two records of 600 KB", { 600'000, 600'000 } } };

    float azimuth = 10.0f;

    for (const auto& c : cases)
    {
        auto instances = createInstances (2);
        ASSERT_TRUE (pumpUntil ([&] { return linked (instances) && converged (instances); })) << c.what;
        auto& hub = *hubOf (instances);
        auto& other = aClientOf (instances);

        const auto id = idFor ('b');
        auto sender = announcedPeer (id);
        auto observer = announcedPeer (idFor ('o'));
        ASSERT_TRUE (pumpUntil ([&] { return allList (instances, id) && allList (instances, idFor ('o')); })) << c.what;

        // The hub's side of each real instance's connection, to tell whether it is ever remade.
        std::vector<const InterPluginConnection*> realConnections;
        serverOf (hub).forEachConnection ([&] (InterPluginConnection& connection)
        {
            for (auto& p : instances)
                if (connection.getAnnouncedId() == idOf (*p))
                    realConnections.push_back (&connection);
        });
        ASSERT_EQ (realConnections.size(), 2u) << c.what;

        const auto stillConnected = [&]
        {
            int kept = 0;
            serverOf (hub).forEachConnection ([&] (InterPluginConnection& connection)
            {
                if (connection.isConnected()
                    && std::find (realConnections.begin(), realConnections.end(), &connection) != realConnections.end())
                    ++kept;
            });
            return kept == 2 && hub.connectionManager.isClientConnected() && other.connectionManager.isClientConnected();
        };

        // Sent from a thread of its own, as from another process, while this one dispatches.
        // The observer, like a busy instance, reads nothing meanwhile and for a moment after:
        // far less than a stalled peer's time.
        std::atomic<bool> sent { false };
        std::thread sending ([&]
        {
            for (auto bytes : c.payloadBytes)
                sender->sendBytes (frame (recordOfSize (id, bytes)));
            sent = true;
        });

        bool kept = true;
        const auto watchUntil = now() + 10000;
        while (! sent.load() && now() < watchUntil)
        {
            pumpFor (5);
            kept = kept && stillConnected();
        }
        sending.join();
        for (const auto end = now() + 300; now() < end;)
        {
            pumpFor (5);
            kept = kept && stillConnected();
        }
        for (const auto end = now() + 1500; now() < end;)
        {
            pumpFor (5);
            observer->discard();
            kept = kept && stillConnected();
        }

        EXPECT_TRUE (kept) << c.what << ": a receiver lost its connection";
        EXPECT_FALSE (observer->closedByPeer (0)) << c.what << ": a peer that reads was closed";
        EXPECT_TRUE (exchanges (other, hub, azimuth += 1.0f)) << c.what;
        EXPECT_TRUE (exchanges (hub, other, azimuth += 1.0f)) << c.what;
    }
}

//==============================================================================
TEST (LinkHealing, AFloodOfRecordsFromOnePeerKeepsMemoryBoundedAndTheOthersServed)
{
    constexpr long boundKb = 100 * 1024;
    constexpr int floodMs = 5000;

    auto instances = createInstances (3);
    ASSERT_TRUE (pumpUntil ([&] { return linked (instances) && converged (instances); }));
    auto& hub = *hubOf (instances);
    auto& other = aClientOf (instances);

    const auto id = idFor ('f');
    auto flooder = announcedPeer (id);
    ASSERT_TRUE (pumpUntil ([&] { return allList (instances, id); }));

    const long startKb = processStatusKb ("VmRSS");
    std::atomic<long> peakKb { startKb };
    std::atomic<int> records { 0 };
    std::atomic<bool> flooding { true };

    const auto notePeak = [&]
    {
        const auto kb = processStatusKb ("VmRSS");
        for (auto p = peakKb.load(); kb > p && ! peakKb.compare_exchange_weak (p, kb);) {}
        return kb;
    };

    // The same valid record, 60 KB, as fast as the hub takes it, from a peer that reads all the
    // while. A growth far past the bound ends the flood early: the fault it shows would
    // otherwise take the machine's memory.
    std::thread flood ([&]
    {
        const std::string name (60'000, 'x');
        for (const auto end = now() + floodMs; now() < end && flooding.load(); ++records)
        {
            flooder->sendFrame (record (id, (double) (records.load() % 360 - 180), name));

            if (records.load() % 8 == 0 && notePeak() - startKb > 2 * boundKb)
                break;
        }
        flooding = false;
    });
    std::thread reading ([&]
    {
        while (flooding.load())
        {
            if (! flooder->discard (10))
                flooding = false;
        }
    });

    // Meanwhile the real instances keep exchanging, and a newcomer is greeted.
    pumpFor (500);
    auto newcomer = announcedPeer (idFor ('g'));
    ASSERT_NE (newcomer, nullptr);
    const bool greeted = hears (*newcomer, "NewConnection " + idOf (hub).toStdString(), 5000);

    int moves = 0, missed = 0;
    while (flooding.load())
    {
        ++moves;
        missed += exchanges (other, hub, (float) (moves % 100), 3000) ? 0 : 1;
        notePeak();
    }
    flood.join();
    reading.join();

    for (const auto end = now() + 1000; now() < end;)
    {
        pumpFor (20);
        notePeak();
    }

    // AddressSanitizer keeps freed memory in quarantine, so only a plain build can tell.
    ::testing::Test::RecordProperty ("rss_growth_kb", (int) (peakKb.load() - startKb));
   #if ! defined (__SANITIZE_ADDRESS__)
    EXPECT_LT (peakKb.load() - startKb, boundKb) << "RSS from " << startKb / 1024 << " MB to " << peakKb.load() / 1024
                                                << " MB after " << records.load() << " records of 60 KB";
   #endif
    EXPECT_GT (records.load(), 100) << "the flood did not last";
    EXPECT_TRUE (greeted) << "a newcomer was not greeted during the flood";
    EXPECT_EQ (missed, 0) << missed << " of " << moves << " moves did not arrive within 3 s";
}

//==============================================================================
TEST (LinkHealing, AClientConnectingAgainWhileItsOldConnectionLivesIsNeverLeftUnannounced)
{
    auto hub = createProcessor();
    auto other = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 2 && numSourcesOf (*other) == 2; }));

    // As a client that dropped a stalled connection and connected again before the hub noticed.
    const auto id = idFor ('r');
    auto old = announcedPeer (id);
    ASSERT_TRUE (pumpUntil ([&] { return lists (*other, id); }));

    // The hub's side of a connection announced under the identifier, other than the one given.
    const auto connectionAtHub = [&] (const InterPluginConnection* except)
    {
        const InterPluginConnection* found = nullptr;
        serverOf (*hub).forEachConnection ([&] (InterPluginConnection& c)
        {
            if (&c != except && c.isConnected() && c.getAnnouncedId() == juce::String (id))
                found = &c;
        });
        return found;
    };
    const auto* oldAtHub = connectionAtHub (nullptr);
    ASSERT_NE (oldAtHub, nullptr);

    auto again = announcedPeer (id);
    pumpFor (300);

    // While the old connection lives, the new one cannot speak for its identifier.
    again->sendFrame (record (id, 77.0, "again"));
    old->sendFrame (record (id, 11.0, "old"));
    EXPECT_TRUE (pumpUntil ([&] { return azimuthAt (*other, id, 11.0); }));
    pumpFor (200);
    EXPECT_TRUE (azimuthAt (*other, id, 11.0));

    old->close();
    ASSERT_TRUE (pumpUntil ([&] { return connectionAtHub (nullptr) != oldAtHub; }));

    // Then the new connection is taken under the identifier, or closed so that it connects again.
    EXPECT_TRUE (pumpUntil ([&] { return again->closedByPeer (0) || (connectionAtHub (oldAtHub) != nullptr && lists (*other, id)); }, 5000))
        << "the new connection stays open and unannounced";
}

//==============================================================================
namespace
{
    // Every file the process may open: the hub holds one per connection.
    struct RaisedFileLimit
    {
        RaisedFileLimit()
        {
            getrlimit (RLIMIT_NOFILE, &previous);
            auto raised = previous;
            raised.rlim_cur = raised.rlim_max;
            setrlimit (RLIMIT_NOFILE, &raised);
        }
        ~RaisedFileLimit() { setrlimit (RLIMIT_NOFILE, &previous); }

        static rlim_t current()
        {
            rlimit l {};
            getrlimit (RLIMIT_NOFILE, &l);
            return l.rlim_cur;
        }

        rlimit previous {};
    };

    // Connections that never say a word, from a process of their own as from elsewhere on the
    // machine, so that only the hub's side of them counts in this process. After the fork the
    // child uses plain system calls only.
    class SilentCrowd
    {
    public:
        explicit SilentCrowd (int count)
        {
            int down[2], up[2];
            if (pipe (down) != 0 || pipe (up) != 0)
                return;

            pid = fork();
            if (pid == 0)
            {
                close (down[1]);
                close (up[0]);
                runChild (count, down[0], up[1]);
            }

            close (down[0]);
            close (up[1]);
            commands = down[1];
            replies = up[0];
        }

        ~SilentCrowd()
        {
            if (pid <= 0)
                return;
            close (commands);
            close (replies);
            waitpid (pid, nullptr, 0);
        }

        // How many connections the child has opened, once it is done opening them.
        int opened (int timeoutMs)
        {
            int n = -1;
            readReply (&n, sizeof (n), timeoutMs);
            return n;
        }

        // One more peer from the child announces itself; true when what the hub sends it
        // within the time holds the text.
        bool newcomerHears (const std::string& text, int timeoutMs)
        {
            char command[256] {};
            std::memcpy (command, text.data(), std::min (text.size(), sizeof (command) - 1));
            if (write (commands, command, sizeof (command)) != (ssize_t) sizeof (command))
                return false;
            char heard = 0;
            return readReply (&heard, 1, timeoutMs + 2000) && heard == 'y';
        }

    private:
        bool readReply (void* into, size_t size, int timeoutMs)
        {
            bool got = false;
            pumpUntil ([&]
            {
                pollfd p { replies, POLLIN, 0 };
                if (poll (&p, 1, 0) == 1)
                    got = read (replies, into, size) == (ssize_t) size;
                return got || (p.revents & (POLLHUP | POLLERR)) != 0;
            }, timeoutMs);
            return got;
        }

        static int connectToHub()
        {
            const int fd = socket (AF_INET, SOCK_STREAM, 0);
            sockaddr_in a {};
            a.sin_family = AF_INET;
            a.sin_port = htons (InstanceConnectionManager::port);
            a.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
            if (fd >= 0 && connect (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0)
                return fd;
            if (fd >= 0)
                close (fd);
            return -1;
        }

        [[noreturn]] static void runChild (int count, int commandsIn, int repliesOut)
        {
            rlimit l {};
            getrlimit (RLIMIT_NOFILE, &l);
            l.rlim_cur = l.rlim_max;
            setrlimit (RLIMIT_NOFILE, &l);

            int n = 0;
            while (n < count && connectToHub() >= 0)
                ++n;
            if (write (repliesOut, &n, sizeof (n)) != (ssize_t) sizeof (n))
                _exit (1);

            static char command[256];
            static char heard[1 << 16];
            while (read (commandsIn, command, sizeof (command)) == (ssize_t) sizeof (command))
            {
                const int fd = connectToHub();
                const char announcement[] = "NewConnection nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn";
                const juce::uint32 length = sizeof (announcement) - 1;
                const unsigned char header[8] { 0x2C, 0x9E, 0xB4, 0xF2, (unsigned char) length, 0, 0, 0 };
                bool found = false;

                if (fd >= 0 && send (fd, header, 8, MSG_NOSIGNAL) == 8
                    && send (fd, announcement, length, MSG_NOSIGNAL) == (ssize_t) length)
                {
                    size_t have = 0;
                    for (int waited = 0; ! found && waited < 5000 && have < sizeof (heard); waited += 10)
                    {
                        pollfd p { fd, POLLIN, 0 };
                        if (poll (&p, 1, 10) != 1)
                            continue;
                        const auto got = read (fd, heard + have, sizeof (heard) - have);
                        if (got <= 0)
                            break;
                        have += (size_t) got;
                        found = memmem (heard, have, command, strlen (command)) != nullptr;
                    }
                }

                const char reply = found ? 'y' : 'n';
                if (write (repliesOut, &reply, 1) != 1)
                    break;
            }
            _exit (0);
        }

        pid_t pid = -1;
        int commands = -1, replies = -1;
    };

    // The process's thread count, read through a file opened up front: at its file limit the
    // process could open no other.
    class ThreadCount
    {
    public:
        ThreadCount() : status (open ("/proc/self/status", O_RDONLY)) {}
        ~ThreadCount() { close (status); }

        long now() const
        {
            char text[8192];
            const auto n = pread (status, text, sizeof (text) - 1, 0);
            if (n <= 0)
                return -1;
            text[n] = 0;
            const char* line = std::strstr (text, "\nThreads:");
            return line != nullptr ? std::atol (line + 9) : -1;
        }

        // Once threads that are ending have gone.
        long settled() const
        {
            for (auto last = now();;)
            {
                pumpFor (100);
                const auto count = now();
                if (count == last)
                    return count;
                last = count;
            }
        }

    private:
        const int status;
    };
}

TEST (LinkHealing, SilentConnectionsAddNoThreadsAndTheHubStillServesANewcomer)
{
    // The hub's process at its hard limit, and at the limit most desktops set.
    struct Case { const char* what; rlim_t fileLimit; int connections; };
    const Case cases[] { { "the hard file limit", 0, 1000 }, { "a file limit of 1,024", 1024, 1100 } };

    for (const auto& c : cases)
    {
        const RaisedFileLimit limit;
        if (c.fileLimit > 0)
        {
            rlimit l { c.fileLimit, limit.previous.rlim_max };
            setrlimit (RLIMIT_NOFILE, &l);
        }
        if (c.fileLimit == 0)
        {
            ASSERT_GE (RaisedFileLimit::current(), (rlim_t) c.connections + 200) << "the hard file limit is too low";
        }

        auto hub = createProcessor();
        ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; })) << c.what;
        const ThreadCount threadCount;
        const auto threadsBefore = threadCount.settled();

        SilentCrowd crowd (c.connections);
        ASSERT_EQ (crowd.opened (20000), c.connections) << c.what;
        pumpFor (1000);
        const auto threads = threadCount.now();

        EXPECT_LE (threads - threadsBefore, 8) << c.what << ": " << threadsBefore << " threads before, " << threads
                                               << " with " << c.connections << " silent connections";
        EXPECT_TRUE (crowd.newcomerHears ("NewConnection " + idOf (*hub).toStdString(), 5000))
            << c.what << ": a newcomer was not greeted";
    }
}

TEST (LinkHealing, AConnectionThatNeverAnnouncesItselfIsClosed)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));

    auto silent = RawPeer::connect();
    const auto id = idFor ('a');
    auto announced = announcedPeer (id);
    ASSERT_NE (silent, nullptr);
    ASSERT_NE (announced, nullptr);

    const auto start = now();
    EXPECT_TRUE (silent->closedByPeer (13000)) << "still open after " << now() - start << " ms";

    // Announced and silent since is another matter.
    EXPECT_FALSE (announced->closedByPeer (0));
    EXPECT_TRUE (lists (*hub, id));
}

//==============================================================================
TEST (LinkHealing, AHubHostWithManyAutomatedInstancesQuitsWithinASecond)
{
    constexpr int numInstances = 128;
    constexpr int blockSize = 64;

    auto instances = createInstances (numInstances);
    ASSERT_TRUE (pumpUntil ([&] { return linked (instances); }, 20000));
    for (auto& p : instances)
        p->prepareToPlay (48000.0, blockSize);

    // The host's audio thread plays every instance with its azimuth automated, block by block
    // at the block rate of 48 kHz, for two seconds; then the host quits on a thread of its own,
    // as the VST3 wrapper's teardown does: it takes the message thread's lock and destroys every
    // instance, while JUCE's message thread (this one) goes on with whatever the link has queued.
    struct Host : public juce::Thread
    {
        explicit Host (Instances& i) : juce::Thread ("Test host"), instances (i) {}

        void run() override
        {
            juce::AudioBuffer<float> buffer (instances.front()->getTotalNumOutputChannels(), blockSize);
            juce::MidiBuffer midi;
            auto due = std::chrono::steady_clock::now();
            for (int k = 0; k < 1500; ++k)
            {
                for (auto& p : instances)
                {
                    auto* azimuth = p->apvts.getParameter ("azimuth");
                    const float v = azimuth->convertTo0to1 (AutomatedAudioThread::azimuthForBlock (k));
                    azimuth->setValue (v);
                    azimuth->sendValueChangedMessageToListeners (v);
                    p->processBlock (buffer, midi);
                }
                due += std::chrono::microseconds (1333);
                std::this_thread::sleep_until (due);
            }

            const auto start = now();
            const juce::MessageManagerLock lock (this);
            if (! lock.lockWasGained())
                return;
            instances.clear();
            quitMs = now() - start;
            quit = true;
        }

        Instances& instances;
        std::atomic<bool> quit { false };
        std::atomic<juce::uint32> quitMs { 0 };
    };

    Host host (instances);

    // A message thread buried under the link's backlog never comes back to this test: past a
    // bound, nothing can be torn down in order, and the program ends with the failure.
    std::atomic<bool> over { false };
    std::thread watchdog ([&]
    {
        for (const auto end = now() + 40000; ! over.load() && now() < end;)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        if (! over.load())
        {
            ADD_FAILURE() << "the host had not quit 38 s after it stopped playing; the message thread did not come back";
            std::fflush (stdout);
            std::_Exit (1);
        }
    });

    host.startThread();
    const bool quit = pumpUntil ([&] { return host.quit.load(); }, 25000);

    // A host that has not got the lock by then gives up; the instances go here instead.
    host.stopThread (60000);
    instances.clear();
    over = true;
    watchdog.join();

    ASSERT_TRUE (quit) << "the host had not quit 23 s after it stopped playing";
    ::testing::Test::RecordProperty ("quit_ms", (int) host.quitMs.load());
    EXPECT_LE (host.quitMs.load(), 1000u) << "the host took " << host.quitMs.load() << " ms to quit";
}

//==============================================================================
namespace
{
    void noteSignal (int) {}

    // A handler installed without SA_RESTART, as a host's or a profiler's may be: every blocking
    // call it interrupts returns EINTR instead of going on.
    struct InterruptingSignal
    {
        InterruptingSignal()
        {
            struct sigaction action {};
            action.sa_handler = noteSignal;
            sigemptyset (&action.sa_mask);
            sigaction (SIGUSR1, &action, &previous);
        }
        ~InterruptingSignal() { sigaction (SIGUSR1, &previous, nullptr); }

        // Signals every other thread of the process, again and again for the time.
        static void deliverToOtherThreads (int forMs)
        {
            const auto self = (pid_t) syscall (SYS_gettid);
            for (const auto end = now() + (juce::uint32) forMs; now() < end;)
            {
                if (auto* tasks = opendir ("/proc/self/task"))
                {
                    while (auto* entry = readdir (tasks))
                    {
                        const auto tid = (pid_t) std::atoi (entry->d_name);
                        if (tid > 0 && tid != self)
                            syscall (SYS_tgkill, getpid(), tid, SIGUSR1);
                    }
                    closedir (tasks);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        struct sigaction previous {};
    };
}

TEST (LinkHealing, ASignalDuringAFrameDoesNotCloseTheConnection)
{
    struct Case { const char* what; bool hubReceives; };
    const Case cases[] { { "the hub has half a frame from a peer", true },
                         { "the hub has sent half of what it has for a peer", false } };

    // Records of the size that long track names give.
    constexpr int nameBytes = 60'000;

    for (const auto& c : cases)
    {
        auto tracks = createInstances (6);
        auto& other = aClientOf (tracks);
        const auto id = idFor ('s');
        auto peer = announcedPeer (id);
        ASSERT_TRUE (pumpUntil ([&]
        {
            return allList (tracks, id) && std::all_of (tracks.begin(), tracks.end(), [] (auto& t) { return numSourcesOf (*t) == 7; });
        }, 5000)) << c.what;

        const InterruptingSignal signal;

        if (c.hubReceives)
        {
            const auto payload = record (id, 66.0, std::string (nameBytes, 'h'));
            const auto half = payload.size() / 2;
            peer->sendBytes (frameHeader ((juce::uint32) payload.size()) + payload.substr (0, half));
            pumpFor (200);
            InterruptingSignal::deliverToOtherThreads (300);
            peer->sendBytes (payload.substr (half));

            EXPECT_TRUE (pumpUntil ([&] { return azimuthAt (other, id, 66.0); })) << c.what;
        }
        else
        {
            // Every track renamed while the peer does not read: more than the sockets between
            // the hub and the peer hold.
            std::map<std::string, std::string> names;
            for (auto& t : tracks)
            {
                const auto name = std::string (nameBytes, 'w') + idOf (*t).toStdString();
                names["SourceProperties " + idOf (*t).toStdString()] = name;
                renameTrack (*t, name);
            }
            pumpFor (300);
            InterruptingSignal::deliverToOtherThreads (400);

            // Then it reads, and hears every new name whole.
            pumpUntil ([&]
            {
                while (auto f = peer->nextFrame (0))
                    for (auto it = names.begin(); it != names.end(); ++it)
                        if (f->rfind (it->first, 0) == 0 && f->find (it->second) != std::string::npos)
                        {
                            names.erase (it);
                            break;
                        }
                return names.empty() || peer->closedByPeer (0);
            }, 5000);
            EXPECT_TRUE (names.empty()) << c.what << ": " << names.size() << " records did not arrive whole";
        }

        EXPECT_FALSE (peer->closedByPeer (0)) << c.what;
        EXPECT_TRUE (lists (other, id)) << c.what;
    }
}

//==============================================================================
namespace
{
    std::vector<pid_t> threadIds()
    {
        std::vector<pid_t> ids;
        if (auto* tasks = opendir ("/proc/self/task"))
        {
            while (auto* entry = readdir (tasks))
                if (const auto tid = (pid_t) std::atoi (entry->d_name); tid > 0)
                    ids.push_back (tid);
            closedir (tasks);
        }
        std::sort (ids.begin(), ids.end());
        return ids;
    }

    // Every thread of the process on one processor, so that the threads a step wakes can run
    // before the thread that took the step goes on.
    struct OneProcessor
    {
        OneProcessor()
        {
            sched_getaffinity (0, sizeof (previous), &previous);
            cpu_set_t one;
            CPU_ZERO (&one);
            CPU_SET (sched_getcpu(), &one);
            setForAllThreads (one);
        }
        ~OneProcessor() { setForAllThreads (previous); }

        static void setForAllThreads (const cpu_set_t& set)
        {
            for (auto tid : threadIds())
                sched_setaffinity (tid, sizeof (set), &set);
        }

        cpu_set_t previous;
    };
}

TEST (LinkHealing, PeersThatConnectAndCloseAtOnceLeaveTheHubWhole)
{
    const OneProcessor oneProcessor;
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));

    std::atomic<bool> done { false };
    std::thread churn ([&]
    {
        for (int i = 0; i < 2000; ++i)
            if (auto peer = RawPeer::connect())
                peer->close();
        done = true;
    });

    // The message thread removes each closed connection meanwhile.
    EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 60000));
    churn.join();

    // All on one processor, which a sanitizer's run shares with other tests: a generous bound.
    EXPECT_TRUE (pumpUntil ([&] { return serverOf (*hub).getNumConnections() == 1; }, 30000))
        << serverOf (*hub).getNumConnections() << " connections";
    auto client = createProcessor();
    EXPECT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 2 && numSourcesOf (*client) == 2; }));
}
