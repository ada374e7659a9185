// What automation costs the audio thread once the link is in the road: blocks whose azimuth a
// host automates, reached the way a host reaches the processor (the parameter's value, then its
// listeners, on the audio thread). The benchmarks run on this program's main thread, which
// stands in for the host's audio thread; JUCE's message thread is a thread of its own, as in a
// plug-in wrapper on Linux. Every processor opens the link port: run through
// scripts/netns-run.sh.
#include "ProcessStatus.h"
#include "ProcessorTestAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <poll.h>
#include <thread>

namespace
{
    using Clock = std::chrono::steady_clock;

    float azimuthForBlock (int k) { return -180.0f + 0.5f * (float) (k % 721); }

    // Runs fn on the message thread and waits for it.
    void onMessageThread (std::function<void()> fn)
    {
        juce::WaitableEvent done;
        juce::MessageManager::callAsync ([&] { fn(); done.signal(); });
        done.wait();
    }

    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
        while (Clock::now() < end)
        {
            bool met = false;
            onMessageThread ([&] { met = condition(); });
            if (met)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    // One instance on a host's track: 3rd order, as in a VST3 host, stereo in.
    struct Track
    {
        explicit Track (int blockSize)
            : processor (createProcessorAs (juce::AudioProcessor::wrapperType_VST3)),
              azimuth (processor->apvts.getParameter ("azimuth")),
              buffer (processor->getTotalNumOutputChannels(), blockSize)
        {
            processor->prepareToPlay (48000.0, blockSize);
            juce::Random random (1);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        }

        ~Track() { processor.reset(); }

        void automatedBlock (int k)
        {
            const float v = azimuth->convertTo0to1 (azimuthForBlock (k));
            azimuth->setValue (v);
            azimuth->sendValueChangedMessageToListeners (v);
            processor->processBlock (buffer, midi);
        }

        std::unique_ptr<VoramaAudioProcessor> processor;
        juce::RangedAudioParameter* azimuth;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    // A plain client of the hub that never reads what it is sent.
    std::unique_ptr<juce::StreamingSocket> connectStalledPeer()
    {
        auto s = std::make_unique<juce::StreamingSocket>();
        if (! s->connect ("127.0.0.1", 2037, 1000))
            return nullptr;
        const std::string payload = "NewConnection " + std::string (32, 'd');
        const juce::uint32 header[2] { 0xF2B49E2C, (juce::uint32) payload.size() };
        s->write (header, sizeof (header));
        s->write (payload.data(), (int) payload.size());
        return s;
    }

    // The same moving source with the link in the road (linked) and with sending suppressed.
    void AutomatedBlock (benchmark::State& state)
    {
        const int blockSize = (int) state.range (0);
        const bool suppressed = state.range (1) != 0;
        Track track (blockSize);
        track.processor->setSuppressSending (suppressed);

        int k = 0;
        for (auto _ : state)
            track.automatedBlock (k++);

        state.SetLabel (suppressed ? "sending suppressed" : "linked");
    }
    BENCHMARK (AutomatedBlock)->ArgsProduct ({ { 64, 512 }, { 0, 1 } })->ArgNames ({ "block", "suppressed" })
        ->Unit (benchmark::kMicrosecond);

    // The worst of 100 000 automated blocks while a peer of the hub never reads. The hub's
    // record carries a long track name, so that the stalled peer's buffers fill within the run.
    void StalledPeerWorstBlock (benchmark::State& state)
    {
        constexpr int blocks = 100'000;
        Track track (64);
        auto stalled = connectStalledPeer();
        onMessageThread ([&]
        {
            juce::AudioProcessor::TrackProperties properties;
            properties.name = juce::String::repeatedString ("n", 4000);
            track.processor->updateTrackProperties (properties);
        });

        double worstUs = 0.0;
        for (auto _ : state)
        {
            const auto runStart = Clock::now();
            for (int k = 0; k < blocks; ++k)
            {
                const auto start = Clock::now();
                track.automatedBlock (k);
                worstUs = std::max (worstUs, std::chrono::duration<double, std::micro> (Clock::now() - start).count());

                // About ten blocks per millisecond, so the run spans the stalled peer's drop.
                if (k % 10 == 9)
                    std::this_thread::sleep_until (runStart + std::chrono::microseconds (100 * (k + 1)));
            }
            state.SetIterationTime (std::chrono::duration<double> (Clock::now() - runStart).count());
        }

        state.counters["worst_block_us"] = worstUs;
        state.counters["blocks"] = blocks;
        stalled.reset();
    }
    BENCHMARK (StalledPeerWorstBlock)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

    // Reads the hub's frames on a thread of its own and records, for every "SourceProperties"
    // of an instance, how long after its block the value arrived.
    class Observer
    {
    public:
        Observer (const std::vector<Clock::time_point>& blockTimes, const std::atomic<int>& blocksSet)
            : times (blockTimes), set (blocksSet)
        {
            // Filled in advance, so that what the observer keeps does not count as growth of
            // the process's memory during the run.
            lags.assign (maxLags, { 0, 0.0 });
            socket.connect ("127.0.0.1", 2037, 1000);
            thread = std::thread ([this] { run(); });
        }

        ~Observer()
        {
            stop = true;
            thread.join();
        }

        // Lags in ms with the block index they belong to.
        std::vector<std::pair<int, double>> takeLags()
        {
            const std::lock_guard<std::mutex> l (lock);
            return { lags.begin(), lags.begin() + (long) numLags };
        }

    private:
        void run()
        {
            std::vector<char> pending;
            char buffer[65536];
            pollfd fd { socket.getRawSocketHandle(), POLLIN, 0 };

            while (! stop)
            {
                if (::poll (&fd, 1, 20) <= 0)
                    continue;
                const int n = socket.read (buffer, sizeof (buffer), false);
                if (n <= 0)
                    break;
                const auto now = Clock::now();
                pending.insert (pending.end(), buffer, buffer + n);

                size_t used = 0;
                while (pending.size() - used >= 8)
                {
                    const auto length = juce::ByteOrder::littleEndianInt (pending.data() + used + 4);
                    if (pending.size() - used < 8 + (size_t) length)
                        break;
                    handle (juce::String::fromUTF8 (pending.data() + used + 8, (int) length), now);
                    used += 8 + length;
                }
                pending.erase (pending.begin(), pending.begin() + (long) used);
            }
        }

        void handle (const juce::String& payload, Clock::time_point arrival)
        {
            const auto words = juce::StringArray::fromTokens (payload, " ", "");
            if (words.size() < 4 || words[0] != "SourceProperties" || words[1] != words[2])
                return;

            // The latest block that set this value before it arrived.
            const float value = words[3].getFloatValue();
            for (int k = set.load() - 1; k >= 0 && k > set.load() - 721; --k)
            {
                if (azimuthForBlock (k) == value && times[(size_t) k] <= arrival)
                {
                    const std::lock_guard<std::mutex> l (lock);
                    if (numLags < lags.size())
                        lags[numLags++] = { k, std::chrono::duration<double, std::milli> (arrival - times[(size_t) k]).count() };
                    return;
                }
            }
        }

        const std::vector<Clock::time_point>& times;
        const std::atomic<int>& set;
        juce::StreamingSocket socket;
        std::thread thread;
        std::atomic<bool> stop { false };
        static constexpr size_t maxLags = 1 << 20;
        std::mutex lock;
        std::vector<std::pair<int, double>> lags;
        size_t numLags = 0;
    };

    double percentile (std::vector<double> v, double p)
    {
        if (v.empty())
            return 0.0;
        std::sort (v.begin(), v.end());
        return v[std::min (v.size() - 1, (size_t) (p * (double) v.size()))];
    }

    // 32 tracks, each automated every 64-sample block at 48 kHz in real time for 20 s, and an
    // observer on the link.
    void LinkLoad (benchmark::State& state)
    {
        const int numTracks = (int) state.range (0);
        const int seconds = (int) state.range (1);
        const auto period = std::chrono::nanoseconds (1'000'000'000LL * 64 / 48000);
        const int numBlocks = (int) (seconds * 48000 / 64);

        std::vector<std::unique_ptr<Track>> tracks;
        for (int i = 0; i < numTracks; ++i)
            tracks.push_back (std::make_unique<Track> (64));
        if (! waitUntil ([&]
            {
                for (auto& t : tracks)
                    if ((int) t->processor->numSources.getValue() != numTracks)
                        return false;
                return true;
            }))
        {
            state.SkipWithError ("registries did not converge");
            return;
        }

        std::vector<Clock::time_point> blockTimes ((size_t) numBlocks);
        std::atomic<int> blocksSet { 0 };
        Observer observer (blockTimes, blocksSet);
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        const long rssBefore = processStatusKb ("VmRSS");
        long rssAtHalf = 0;
        double worstPeriodUs = 0.0;
        for (auto _ : state)
        {
            const auto start = Clock::now();
            for (int k = 0; k < numBlocks; ++k)
            {
                const auto due = start + period * k;
                std::this_thread::sleep_until (due);
                const auto t0 = Clock::now();
                blockTimes[(size_t) k] = t0;
                blocksSet = k + 1;
                for (auto& t : tracks)
                    t->automatedBlock (k);
                worstPeriodUs = std::max (worstPeriodUs, std::chrono::duration<double, std::micro> (Clock::now() - t0).count());

                if (k == numBlocks / 2)
                    rssAtHalf = processStatusKb ("VmRSS");
            }
            state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        const long rssAfter = processStatusKb ("VmRSS");

        std::vector<double> all, first, last;
        for (const auto& [k, lag] : observer.takeLags())
        {
            all.push_back (lag);
            if (k < numBlocks / 5)
                first.push_back (lag);
            else if (k >= numBlocks - numBlocks / 5)
                last.push_back (lag);
        }

        state.counters["lag_p50_ms"] = percentile (all, 0.5);
        state.counters["lag_p99_ms"] = percentile (all, 0.99);
        state.counters["lag_p99_first_fifth_ms"] = percentile (first, 0.99);
        state.counters["lag_p99_last_fifth_ms"] = percentile (last, 0.99);
        state.counters["lag_p50_first_fifth_ms"] = percentile (first, 0.5);
        state.counters["lag_p50_last_fifth_ms"] = percentile (last, 0.5);
        state.counters["records_seen"] = (double) all.size();
        state.counters["rss_before_mb"] = (double) rssBefore / 1024.0;
        state.counters["rss_half_mb"] = (double) rssAtHalf / 1024.0;
        state.counters["rss_after_mb"] = (double) rssAfter / 1024.0;
        state.counters["worst_block_all_tracks_us"] = worstPeriodUs;
        tracks.clear();
    }
    BENCHMARK (LinkLoad)->Args ({ 32, 20 })->ArgNames ({ "tracks", "seconds" })->Iterations (1)->UseManualTime()
        ->Unit (benchmark::kSecond);
}

int main (int argc, char** argv)
{
    // JUCE's message thread, beside the benchmarks' thread.
    std::atomic<bool> ready { false };
    std::thread messageThread ([&]
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ready = true;
        juce::MessageManager::getInstance()->runDispatchLoop();
    });
    while (! ready)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    juce::MessageManager::getInstance()->stopDispatchLoop();
    messageThread.join();
    return 0;
}
