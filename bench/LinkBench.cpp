// Link costs: a hub instance's send, which runs on the audio thread when a parameter
// changes, and the time a parameter change takes to reach another instance's registry.
// Every processor opens the link port: run this through scripts/netns-run.sh.
#include "ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <poll.h>
#include <thread>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

namespace
{
    // Dispatches whatever is pending, without the 1 ms sleeps of runDispatchLoopUntil.
    void dispatchPending()
    {
        while (juce::dispatchNextMessageOnSystemQueue (true)) {}
    }

    // Checks the condition before the clock and dispatches at most one message per round, so it
    // returns as soon as a message makes the condition true. It spins without sleeping and must
    // run on the message thread; false means the time ran out.
    bool spinUntil (const std::function<bool()>& condition, double timeoutMs = 5000.0)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! condition())
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;
            juce::dispatchNextMessageOnSystemQueue (true);
        }
        return true;
    }

    // Plain clients of the hub whose bytes one thread reads and throws away.
    struct DrainedPeers
    {
        explicit DrainedPeers (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                auto s = std::make_unique<juce::StreamingSocket>();
                // A connection that fails is left out, so there may be fewer sockets than count.
                if (s->connect ("127.0.0.1", 2037, 1000))
                    sockets.push_back (std::move (s));
            }
            // Started after the last connection, since the thread goes through the sockets without
            // a lock.
            reader = std::thread ([this]
            {
                std::vector<pollfd> fds;
                for (auto& s : sockets)
                    fds.push_back ({ s->getRawSocketHandle(), POLLIN, 0 });
                char buffer[65536];
                while (! stop)
                {
                    // The 20 ms timeout bounds how long the thread takes to see stop when nothing
                    // arrives. With no sockets at all this is just a sleep.
                    if (::poll (fds.data(), (nfds_t) fds.size(), 20) <= 0)
                        continue;
                    for (size_t i = 0; i < fds.size(); ++i)
                        if (fds[i].revents & POLLIN)
                            sockets[i]->read (buffer, sizeof (buffer), false);
                }
            });
        }

        ~DrainedPeers()
        {
            // Joined before the members go: the thread still uses the sockets, and destroying a
            // joinable std::thread ends the program.
            stop = true;
            reader.join();
        }

        std::vector<std::unique_ptr<juce::StreamingSocket>> sockets;
        std::atomic<bool> stop { false };
        std::thread reader;
    };

    // Times one send from the hub with a given number of clients connected. The peers keep reading
    // because full socket buffers could make the hub's writes wait, and that would count in the
    // result.
    void HubSendSourceProperties (benchmark::State& state)
    {
        const int clients = (int) state.range (0);
        auto hub = createProcessor();
        DrainedPeers peers (clients - 1);   // the hub's own client connection is the first
        auto& server = hub->connectionManager;
        spinUntil ([&] { return (int) hub->numSources.getValue() == 1; });
        dispatchPending();

        double azimuth = 0.0;
        int n = 0;
        for (auto _ : state)
        {
            hub->ownSourceProperties.azimuth = azimuth;
            server.sendSourceProperties (hub->ownSourceProperties);
            azimuth = azimuth > 179.0 ? -180.0 : azimuth + 0.5;

            // The hub's own client posts what it receives to the message thread.
            if (++n % 256 == 0)
            {
                // The queue is emptied outside the timed part, every 256 sends, so it doesn't grow
                // through the run and the dispatching stays out of the figure.
                state.PauseTiming();
                dispatchPending();
                state.ResumeTiming();
            }
        }
        dispatchPending();
        state.counters["clients"] = clients;
    }
    BENCHMARK (HubSendSourceProperties)->Arg (1)->Arg (8)->Arg (32)->Unit (benchmark::kMicrosecond);

    void ParameterChangeReachesAnotherRegistry (benchmark::State& state)
    {
        const int count = (int) state.range (0);
        std::vector<std::unique_ptr<VoramaAudioProcessor>> instances;
        for (int i = 0; i < count; ++i)
            instances.push_back (createProcessor());

        // The entry looked up below exists only once the receiver has heard of the sender, so
        // timing waits until every registry lists all instances.
        if (! spinUntil ([&]
            {
                for (auto& p : instances)
                    if ((int) p->numSources.getValue() != count)
                        return false;
                return true;
            }, 20000.0))
        {
            state.SkipWithError ("registries did not converge");
            return;
        }

        // The sender is a client (not the hub), the receiver another client: two hops.
        auto& sender = *instances[1];
        auto& receiver = *instances.back();
        SourceProperties* entry = nullptr;
        for (auto* e : receiver.sources)
            if (e->id.toString() == sender.connectionManager.getInstanceId())
                entry = e;

        std::vector<double> latencies;
        float azimuth = -180.0f;
        for (auto _ : state)
        {
            azimuth = azimuth >= 179.0f ? -180.0f : azimuth + 0.5f;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            setParameter (sender, "azimuth", azimuth);
            // Half-degree values are exact in float and double, so == holds once the change
            // arrives. All instances share this message thread, so the wait includes messages
            // meant for the others.
            spinUntil ([&] { return (float) (double) entry->azimuth.getValue() == azimuth; });
            const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
            latencies.push_back (elapsed * 1000.0);
            // elapsed is in milliseconds: 0.8 becomes 800 in the latencies, in microseconds, and
            // 0.0008 for the manual time, in seconds.
            state.SetIterationTime (elapsed / 1000.0);
        }

        std::sort (latencies.begin(), latencies.end());
        if (! latencies.empty())
        {
            state.counters["median_us"] = latencies[latencies.size() / 2];
            // With the 2000 iterations set below, the median is entry 1000 and p99 entry 1980 of
            // the sorted latencies.
            state.counters["p99_us"] = latencies[std::min (latencies.size() - 1, (latencies.size() * 99) / 100)];
        }
        // Destroyed here so that messages they leave behind are dispatched before the next run.
        instances.clear();
        dispatchPending();
    }
    BENCHMARK (ParameterChangeReachesAnotherRegistry)->Arg (8)->Arg (32)->UseManualTime()
        ->Iterations (2000)->Unit (benchmark::kMicrosecond);
}

int main (int argc, char** argv)
{
    // Outlives all the benchmarks, which create and destroy processors under it.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
