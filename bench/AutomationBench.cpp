// What automation costs the audio thread once the link is in the road: blocks whose azimuth a
// host automates, reached the way a host reaches the processor (the parameter's value, then its
// listeners, on the audio thread). The benchmarks run on this program's main thread, which
// stands in for the host's audio thread; JUCE's message thread is a thread of its own, as in a
// plug-in wrapper on Linux. Every processor opens the link port: run through
// scripts/netns-run.sh.
//
// Options of this program, before the benchmark library's own:
//   --link-tracks=32,128,256   the track counts of LinkLoad
//   --link-seconds=20          how long each LinkLoad run plays, across processes too
//   --link-processes=8         the host processes of LinkLoadAcrossProcesses ...
//   --link-tracks-per-process=16   ... and the automated tracks in each
#include "BlockLog.h"
#include "LinkObserver.h"
#include "ProcessProbe.h"
#include "ProcessorTestAccess.h"
#include "Watchdog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    // 64 samples at 48 kHz.
    constexpr auto blockPeriod = std::chrono::nanoseconds (1'000'000'000LL * 64 / 48000);

    std::atomic<pid_t> messageThreadId { 0 };

    // Runs fn on the message thread and waits for it, at most timeoutMs; false when it has not
    // run by then, and then it never runs, so it may refer to what the caller holds.
    bool onMessageThread (std::function<void()> fn, int timeoutMs = 20000)
    {
        struct Call
        {
            std::mutex lock;
            bool cancelled = false;
            juce::WaitableEvent done;
        };
        auto call = std::make_shared<Call>();
        juce::MessageManager::callAsync ([call, fn]
        {
            const std::lock_guard<std::mutex> l (call->lock);
            if (! call->cancelled)
            {
                fn();
                call->done.signal();
            }
        });
        if (call->done.wait (timeoutMs))
            return true;
        const std::lock_guard<std::mutex> l (call->lock);
        call->cancelled = true;
        return call->done.wait (0);
    }

    // Checks the condition on the message thread until it holds or the time is up.
    bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
        while (Clock::now() < end)
        {
            bool met = false;
            const auto left = (int) std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
            if (onMessageThread ([&] { met = condition(); }, std::max (1, left)) && met)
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
              elevation (processor->apvts.getParameter ("elevation")),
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
            set (*azimuth, BlockLog::azimuthFor (k));
            processor->processBlock (buffer, midi);
        }

        // The same, with the elevation moved as well every BlockLog::azimuthSteps blocks, so
        // that the angles a record carries name its block. The elevation goes first: a record
        // read between the two then names a block not yet started, never an older one.
        void namedBlock (int k)
        {
            if (BlockLog::setsElevation (k))
                set (*elevation, BlockLog::elevationFor (k));
            automatedBlock (k);
        }

        LinkObserver::InstanceId instanceId() const
        {
            LinkObserver::InstanceId id {};
            const auto text = processor->connectionManager.getInstanceId();
            std::memcpy (id.data(), text.toRawUTF8(), std::min (id.size(), (size_t) text.getNumBytesAsUTF8()));
            return id;
        }

        static void set (juce::RangedAudioParameter& p, float value)
        {
            const float v = p.convertTo0to1 (value);
            p.setValue (v);
            p.sendValueChangedMessageToListeners (v);
        }

        std::unique_ptr<VoramaAudioProcessor> processor;
        juce::RangedAudioParameter* azimuth;
        juce::RangedAudioParameter* elevation;
        juce::AudioBuffer<float> buffer;
        juce::MidiBuffer midi;
    };

    using Tracks = std::vector<std::unique_ptr<Track>>;

    // On the message thread, as a host does: elsewhere each processor's destructor would wait
    // for the message thread's lock behind whatever the link has queued there. The hub is the
    // first track and goes last, so that nobody takes over from it meanwhile.
    void tearDown (Tracks& tracks)
    {
        const auto destroy = [&]
        {
            while (! tracks.empty())
                tracks.pop_back();
        };
        if (! onMessageThread (destroy, 120'000))
            destroy();
    }

    // True once every track's registry holds the given number of sources; how many do, in any case.
    bool waitForRegistries (const Tracks& tracks, int expected, double seconds, int& complete)
    {
        return waitUntil ([&]
        {
            complete = 0;
            for (auto& t : tracks)
                if ((int) t->processor->numSources.getValue() == expected)
                    ++complete;
            return complete == (int) tracks.size();
        }, (int) (seconds * 1000.0));
    }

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

    //==============================================================================
    // Every track automated every 64-sample block, paced at 48 kHz, with an observer on the link.

    int blocksIn (int seconds) { return seconds * 48000 / 64; }

    struct PacedResult
    {
        int lateBlocks = 0;
        double worstBlockUs = 0.0;
    };

    // The block thread: block k of every track is due at start + k periods. One whose work for
    // all tracks ends after the next is due is late, a dropout at 64 samples. Only the clock
    // and the log's preallocated slots are touched between blocks.
    PacedResult runPacedBlocks (Tracks& tracks, BlockLog& log, Clock::time_point start)
    {
        PacedResult result;
        for (int k = 0; k < log.numBlocks(); ++k)
        {
            const auto due = start + blockPeriod * k;
            std::this_thread::sleep_until (due);
            const auto t0 = Clock::now();
            log.record (k, t0);
            for (auto& t : tracks)
                t->namedBlock (k);
            const auto t1 = Clock::now();
            if (t1 > due + blockPeriod)
                ++result.lateBlocks;
            result.worstBlockUs = std::max (result.worstBlockUs, std::chrono::duration<double, std::micro> (t1 - t0).count());
        }
        return result;
    }

    // CPU seconds of one process so far, split by thread.
    struct CpuSample
    {
        static CpuSample of (const ProcessProbe& p, pid_t blockTid, pid_t messageTid, pid_t observerTid)
        {
            return { Clock::now(), p.cpuSeconds(), p.threadCpuSeconds (blockTid), p.threadCpuSeconds (messageTid),
                     observerTid != 0 ? p.threadCpuSeconds (observerTid) : 0.0 };
        }

        Clock::time_point when;
        double process, block, message, observer;
    };

    // Cores used between two samples, added up over processes.
    struct CpuUse
    {
        void add (const CpuSample& from, const CpuSample& to)
        {
            const double wall = std::chrono::duration<double> (to.when - from.when).count();
            block += (to.block - from.block) / wall;
            message += (to.message - from.message) / wall;
            observer += (to.observer - from.observer) / wall;
            // Taken from the whole process, so that threads that ended during the run count too.
            other += ((to.process - from.process) - (to.block - from.block) - (to.message - from.message)
                      - (to.observer - from.observer)) / wall;
        }

        void report (benchmark::State& state) const
        {
            state.counters["cpu_block"] = block;
            state.counters["cpu_message"] = message;
            state.counters["cpu_other"] = other;
            state.counters["cpu_link"] = message + other;
            state.counters["link_per_block"] = block > 0 ? (message + other) / block : 0.0;
            state.counters["cpu_observer"] = observer;
        }

        double block = 0, message = 0, other = 0, observer = 0;
    };

    double percentile (std::vector<float>& v, double p)
    {
        if (v.empty())
            return 0.0;
        const auto n = std::min (v.size() - 1, (size_t) (p * (double) v.size()));
        std::nth_element (v.begin(), v.begin() + (long) n, v.end());
        return v[n];
    }

    std::vector<ProcessProbe> probesOf (const std::vector<pid_t>& pids)
    {
        std::vector<ProcessProbe> probes;
        for (auto pid : pids)
            probes.emplace_back (pid);
        return probes;
    }

    // Gives the records still on their way time to arrive: until none has come for half a
    // second, within a bound.
    void letObserverDrain (const LinkObserver& observer)
    {
        const auto end = Clock::now() + std::chrono::seconds (10);
        while (Clock::now() < end && Clock::now() - observer.lastRecordArrival() < std::chrono::milliseconds (500))
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    // The observer's figures: lag overall and per fifth of the run (by the block that set the
    // value), records per source per second within the timed window, and what was dropped or
    // made again.
    void reportObserved (benchmark::State& state, LinkObserver::Report& seen, int numBlocks, double windowSeconds,
                         const std::vector<int>& linksBefore, const std::vector<int>& linksAfter)
    {
        std::vector<float> all, fifths[5];
        for (const auto& lag : seen.lags)
        {
            all.push_back (lag.ms);
            fifths[std::min (4, (int) ((long) lag.block * 5 / numBlocks))].push_back (lag.ms);
        }

        state.counters["lag_p50_ms"] = percentile (all, 0.5);
        state.counters["lag_p99_ms"] = percentile (all, 0.99);
        // A fifth of which no record arrived has no lag to show; how many did tells what the
        // percentiles of the others rest on.
        for (int f = 0; f < 5; ++f)
        {
            const auto n = std::to_string (f + 1);
            state.counters["records_f" + n] = (double) fifths[f].size();
            if (! fifths[f].empty())
            {
                state.counters["lag_p50_f" + n] = percentile (fifths[f], 0.5);
                state.counters["lag_p99_f" + n] = percentile (fifths[f], 0.99);
            }
        }
        state.counters["age_p50_ms"] = percentile (seen.agesMs, 0.5);
        state.counters["age_p99_ms"] = percentile (seen.agesMs, 0.99);
        state.counters["records_seen"] = (double) all.size();
        state.counters["records_unmatched"] = seen.unmatchedRecords;

        std::vector<double> rates;
        for (const int count : seen.recordsInWindow)
            rates.push_back (count / windowSeconds);
        std::sort (rates.begin(), rates.end());
        state.counters["rec_per_src_s_min"] = rates.empty() ? 0.0 : rates.front();
        state.counters["rec_per_src_s_median"] = rates.empty() ? 0.0 : rates[rates.size() / 2];

        state.counters["links_dropped"] = ProcessProbe::missingFrom (linksBefore, linksAfter);
        state.counters["links_made"] = ProcessProbe::missingFrom (linksAfter, linksBefore);
        state.counters["observer_lost"] = seen.connectionLost ? 1 : 0;
        state.counters["announcements_seen"] = seen.announcementsInWindow;
        state.counters["departures_seen"] = seen.departuresInWindow;
        if (seen.lagsOverflowed)
            state.SetLabel ("observer's lag store overflowed");
    }

    double secondsSince (Clock::time_point t) { return std::chrono::duration<double> (Clock::now() - t).count(); }

    int linkSeconds = 20;

    // tracks in one process, automated in real time, and an observer on the link. With
    // linked 0 every track's sending is suppressed once all have met: what the same tracks
    // cost beside the block thread without the link's traffic (JUCE's own timers among it).
    void LinkLoad (benchmark::State& state)
    {
        const int numTracks = (int) state.range (0);
        const int seconds = (int) state.range (1);
        const bool linked = state.range (2) != 0;
        const int numBlocks = blocksIn (seconds);
        const double convergeBudget = 20.0 + 0.1 * numTracks;
        const Watchdog watchdog (convergeBudget + seconds + 300.0, "LinkLoad");
        const ProcessProbe self (::getpid());
        const auto blockTid = (pid_t) ::gettid();

        const auto setupStart = Clock::now();
        Tracks tracks;
        for (int i = 0; i < numTracks; ++i)
            tracks.push_back (std::make_unique<Track> (64));
        int complete = 0;
        const bool converged = waitForRegistries (tracks, numTracks, convergeBudget, complete);
        const double setupSeconds = secondsSince (setupStart);
        if (! converged)
        {
            const auto why = "registries did not converge within " + std::to_string ((int) convergeBudget) + " s ("
                             + std::to_string (complete) + " of " + std::to_string (numTracks) + " complete)";
            state.SkipWithError (why.c_str());
            tearDown (tracks);
            return;
        }

        if (! linked)
            for (auto& t : tracks)
                t->processor->setSuppressSending (true);

        std::vector<std::int64_t> logMemory (BlockLog::bytesFor (numBlocks) / sizeof (std::int64_t) + 1);
        auto& log = *BlockLog::createIn (logMemory.data(), numBlocks);
        std::vector<LinkObserver::Source> sources;
        for (auto& t : tracks)
            sources.push_back ({ t->instanceId(), &log });

        LinkObserver observer (sources, probesOf ({ self.pid() }), seconds);
        if (! observer.start (InstanceConnectionManager::port))
        {
            state.SkipWithError ("the observer could not connect");
            tearDown (tracks);
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        const auto linksBefore = ProcessProbe::connectionsTo (InstanceConnectionManager::port);
        const long threadsStart = self.threads();
        const long rssStart = self.rssKb();
        const auto start = Clock::now() + std::chrono::milliseconds (50);
        const auto end = start + blockPeriod * numBlocks;
        observer.setWindow (start, end);
        observer.sampleMemoryAt (start + (end - start) / 2);

        const auto cpuStart = CpuSample::of (self, blockTid, messageThreadId, observer.threadId());
        PacedResult paced;
        for (auto _ : state)
        {
            paced = runPacedBlocks (tracks, log, start);
            state.SetIterationTime (std::chrono::duration<double> (Clock::now() - start).count());
        }
        const auto cpuEnd = CpuSample::of (self, blockTid, messageThreadId, observer.threadId());
        const long rssEnd = self.rssKb();
        const long threadsEnd = self.threads();
        const auto linksAfter = ProcessProbe::connectionsTo (InstanceConnectionManager::port);

        letObserverDrain (observer);
        auto seen = observer.stop();

        reportObserved (state, seen, numBlocks, std::chrono::duration<double> (end - start).count(), linksBefore, linksAfter);
        CpuUse cpu;
        cpu.add (cpuStart, cpuEnd);
        cpu.report (state);
        state.counters["late_blocks"] = paced.lateBlocks;
        state.counters["worst_block_us"] = paced.worstBlockUs;
        state.counters["threads_start"] = (double) threadsStart;
        state.counters["threads_end"] = (double) threadsEnd;
        state.counters["rss_start_mb"] = (double) rssStart / 1024.0;
        state.counters["rss_half_mb"] = (double) seen.rssKbAtSample[0] / 1024.0;
        state.counters["rss_end_mb"] = (double) rssEnd / 1024.0;
        state.counters["rss_2nd_half_mb"] = (double) (rssEnd - seen.rssKbAtSample[0]) / 1024.0;
        state.counters["setup_s"] = setupSeconds;

        const auto teardownStart = Clock::now();
        tearDown (tracks);
        state.counters["teardown_s"] = secondsSince (teardownStart);
    }

    //==============================================================================
    // The same load spread over host processes: this program again, in a child mode, holding
    // tracks of its own; the observer stays here. Parent and children share one mapping, in
    // which each child leaves its tracks' identifiers, its thread ids and its block times.
    struct SharedRun
    {
        static constexpr int maxProcesses = 32;
        static constexpr int maxTracksPerProcess = 64;
        static constexpr const char* childOption = "--link-load-child=";

        enum Stage { starting, tracksMade, converged, ran, failed };

        struct Child
        {
            std::atomic<int> stage { starting };
            std::atomic<pid_t> blockTid { 0 }, messageTid { 0 };
            std::atomic<int> lateBlocks { 0 };
            std::atomic<double> worstBlockUs { 0.0 };
            char ids[maxTracksPerProcess][32] {};
        };

        static size_t logOffset() { return (sizeof (SharedRun) + 63) / 64 * 64; }
        static size_t logStride (int numBlocks) { return (BlockLog::bytesFor (numBlocks) + 63) / 64 * 64; }
        static size_t bytesFor (int processes, int numBlocks) { return logOffset() + (size_t) processes * logStride (numBlocks); }

        BlockLog* logOf (int child)
        {
            return BlockLog::attachTo (reinterpret_cast<char*> (this) + logOffset() + (size_t) child * logStride (numBlocks));
        }

        int processes = 0, tracksPerProcess = 0, numBlocks = 0;
        double childBudgetSeconds = 0;          // a child ends by itself after this
        std::atomic<std::int64_t> startNs { 0 }; // the first block's due time; 0 until then
        std::atomic<bool> release { false };    // the children may tear down and end
        Child children[maxProcesses];
    };

    // What a child does: make its tracks, wait for every registry of every process to be
    // complete, play the blocks on the parent's schedule, and wait to be let go.
    int runLinkLoadChild (const char* fdAndIndex)
    {
        int fd = -1, index = -1;
        if (std::sscanf (fdAndIndex, "%d:%d", &fd, &index) != 2)
            return 2;
        struct stat st {};
        if (::fstat (fd, &st) != 0)
            return 2;
        void* memory = ::mmap (nullptr, (size_t) st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (memory == MAP_FAILED)
            return 2;
        auto& run = *static_cast<SharedRun*> (memory);
        auto& me = run.children[index];
        const Watchdog watchdog (run.childBudgetSeconds, "LinkLoadAcrossProcesses child " + std::to_string (index));

        me.blockTid = (pid_t) ::gettid();
        me.messageTid = messageThreadId.load();

        Tracks tracks;
        for (int i = 0; i < run.tracksPerProcess; ++i)
        {
            tracks.push_back (std::make_unique<Track> (64));
            const auto id = tracks.back()->instanceId();
            std::memcpy (me.ids[i], id.data(), id.size());
        }
        me.stage = SharedRun::tracksMade;

        const int expected = run.processes * run.tracksPerProcess;
        int complete = 0;
        while (! run.release && ! waitForRegistries (tracks, expected, 0.5, complete)) {}
        if (! run.release)
        {
            me.stage = SharedRun::converged;
            while (! run.release && run.startNs.load() == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }

        if (! run.release)
        {
            const auto start = Clock::time_point (std::chrono::nanoseconds (run.startNs.load()));
            const auto paced = runPacedBlocks (tracks, *run.logOf (index), start);
            me.lateBlocks = paced.lateBlocks;
            me.worstBlockUs = paced.worstBlockUs;
            me.stage = SharedRun::ran;
        }

        while (! run.release)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        tearDown (tracks);
        return 0;
    }

    // Waits until every child has reached the stage (or failed), within the time.
    bool waitForChildren (SharedRun& run, int stage, double seconds)
    {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (seconds));
        for (;;)
        {
            int reached = 0;
            for (int c = 0; c < run.processes; ++c)
                if (run.children[c].stage.load() >= stage)
                    ++reached;
            if (reached == run.processes)
                return true;
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    // Children are let go, then reaped; one that does not end within the time is killed.
    void endChildren (SharedRun& run, const std::vector<pid_t>& children)
    {
        run.release = true;
        const auto end = Clock::now() + std::chrono::seconds (30);
        for (const auto pid : children)
        {
            int status = 0;
            while (::waitpid (pid, &status, WNOHANG) == 0)
            {
                if (Clock::now() > end)
                {
                    ::kill (pid, SIGKILL);
                    ::waitpid (pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
        }
    }

    std::vector<pid_t> startChildren (int fd, int count)
    {
        const pid_t parent = ::getpid();
        // By its own path rather than /proc/self/exe, so that top and perf show its name.
        char exe[4096] {};
        if (::readlink ("/proc/self/exe", exe, sizeof (exe) - 1) <= 0)
            std::strcpy (exe, "/proc/self/exe");
        std::vector<pid_t> pids;
        for (int c = 0; c < count; ++c)
        {
            // Everything the child needs is made before the fork: after it, only exec.
            const std::string option = SharedRun::childOption + std::to_string (fd) + ":" + std::to_string (c);
            char* argv[] = { exe, const_cast<char*> (option.c_str()), nullptr };
            const pid_t pid = ::fork();
            if (pid == 0)
            {
                ::prctl (PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() != parent)
                    ::_exit (1);
                ::execv (exe, argv);
                ::_exit (1);
            }
            if (pid > 0)
                pids.push_back (pid);
        }
        return pids;
    }

    int linkProcesses = 8, linkTracksPerProcess = 16;

    void LinkLoadAcrossProcesses (benchmark::State& state)
    {
        const int processes = std::min ((int) state.range (0), SharedRun::maxProcesses);
        const int tracksPerProcess = std::min ((int) state.range (1), SharedRun::maxTracksPerProcess);
        const int seconds = (int) state.range (2);
        const int numBlocks = blocksIn (seconds);
        const int numSources = processes * tracksPerProcess;
        const double convergeBudget = 30.0 + 0.1 * numSources;
        const Watchdog watchdog (convergeBudget + seconds + 300.0, "LinkLoadAcrossProcesses");

        const int fd = ::memfd_create ("orvisto-link-load", 0);
        const size_t bytes = SharedRun::bytesFor (processes, numBlocks);
        if (fd < 0 || ::ftruncate (fd, (off_t) bytes) != 0)
        {
            state.SkipWithError ("no shared memory for the children");
            return;
        }
        void* memory = ::mmap (nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        auto& run = *new (memory) SharedRun();
        run.processes = processes;
        run.tracksPerProcess = tracksPerProcess;
        run.numBlocks = numBlocks;
        run.childBudgetSeconds = convergeBudget + seconds + 120.0;
        for (int c = 0; c < processes; ++c)
            BlockLog::createIn (run.logOf (c), numBlocks);

        const auto setupStart = Clock::now();
        const auto children = startChildren (fd, processes);
        const auto finish = [&]
        {
            endChildren (run, children);
            ::munmap (memory, bytes);
            ::close (fd);
        };

        if ((int) children.size() != processes || ! waitForChildren (run, SharedRun::converged, convergeBudget))
        {
            int done = 0;
            for (int c = 0; c < processes; ++c)
                done += run.children[c].stage.load() >= SharedRun::converged ? 1 : 0;
            const auto why = "registries did not converge within " + std::to_string ((int) convergeBudget) + " s ("
                             + std::to_string (done) + " of " + std::to_string (processes) + " processes complete)";
            state.SkipWithError (why.c_str());
            finish();
            return;
        }
        const double setupSeconds = secondsSince (setupStart);

        std::vector<LinkObserver::Source> sources;
        for (int c = 0; c < processes; ++c)
            for (int i = 0; i < tracksPerProcess; ++i)
            {
                LinkObserver::Source s { {}, run.logOf (c) };
                std::memcpy (s.id.data(), run.children[c].ids[i], s.id.size());
                sources.push_back (s);
            }

        std::vector<ProcessProbe> probes = probesOf (children);
        LinkObserver observer (sources, probes, seconds);
        if (! observer.start (InstanceConnectionManager::port))
        {
            state.SkipWithError ("the observer could not connect");
            finish();
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (300));

        const auto linksBefore = ProcessProbe::connectionsTo (InstanceConnectionManager::port);
        long threadsStart = 0, rssStart = 0;
        for (const auto& p : probes)
        {
            threadsStart = std::max (threadsStart, p.threads());
            rssStart += p.rssKb();
        }

        const auto start = Clock::now() + std::chrono::milliseconds (200);
        const auto end = start + blockPeriod * numBlocks;
        observer.setWindow (start, end);
        observer.sampleMemoryAt (start + (end - start) / 2);
        run.startNs = BlockLog::toNs (start);

        const auto sampleAll = [&]
        {
            std::vector<CpuSample> samples;
            for (int c = 0; c < processes; ++c)
                samples.push_back (CpuSample::of (probes[(size_t) c], run.children[c].blockTid, run.children[c].messageTid, 0));
            return samples;
        };

        std::this_thread::sleep_until (start);
        const auto cpuStart = sampleAll();
        for (auto _ : state)
        {
            std::this_thread::sleep_until (end);
            state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        }
        const auto cpuEnd = sampleAll();
        long threadsEnd = 0, rssEnd = 0;
        for (const auto& p : probes)
        {
            threadsEnd = std::max (threadsEnd, p.threads());
            rssEnd += p.rssKb();
        }
        const auto linksAfter = ProcessProbe::connectionsTo (InstanceConnectionManager::port);

        const bool allRan = waitForChildren (run, SharedRun::ran, 30.0);
        letObserverDrain (observer);
        auto seen = observer.stop();

        reportObserved (state, seen, numBlocks, std::chrono::duration<double> (end - start).count(), linksBefore, linksAfter);
        CpuUse cpu;
        int lateBlocks = 0, mostLateBlocks = 0;
        double worstBlockUs = 0, busiestMessageThread = 0;
        long rssHalf = 0;
        for (int c = 0; c < processes; ++c)
        {
            const double messageBefore = cpu.message;
            cpu.add (cpuStart[(size_t) c], cpuEnd[(size_t) c]);
            busiestMessageThread = std::max (busiestMessageThread, cpu.message - messageBefore);
            lateBlocks += run.children[c].lateBlocks;
            mostLateBlocks = std::max (mostLateBlocks, run.children[c].lateBlocks.load());
            worstBlockUs = std::max (worstBlockUs, run.children[c].worstBlockUs.load());
            rssHalf += seen.rssKbAtSample[(size_t) c];
        }
        cpu.report (state);
        state.counters["cpu_message_max"] = busiestMessageThread;
        state.counters["late_blocks"] = lateBlocks;
        state.counters["late_blocks_max"] = mostLateBlocks;
        state.counters["worst_block_us"] = worstBlockUs;
        state.counters["threads_start_max"] = (double) threadsStart;
        state.counters["threads_end_max"] = (double) threadsEnd;
        state.counters["rss_start_mb"] = (double) rssStart / 1024.0;
        state.counters["rss_half_mb"] = (double) rssHalf / 1024.0;
        state.counters["rss_end_mb"] = (double) rssEnd / 1024.0;
        state.counters["rss_2nd_half_mb"] = (double) (rssEnd - rssHalf) / 1024.0;
        state.counters["setup_s"] = setupSeconds;
        if (! allRan)
            state.SetLabel ("a child did not finish its blocks");

        finish();
    }

    // What this program's options ask for; the benchmark library reads the rest.
    void registerLinkLoads (std::vector<int> trackCounts)
    {
        for (const int linked : { 1, 0 })
            for (const int tracks : trackCounts)
                benchmark::RegisterBenchmark ("LinkLoad", LinkLoad)->Args ({ tracks, linkSeconds, linked })
                    ->ArgNames ({ "tracks", "seconds", "linked" })->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

        benchmark::RegisterBenchmark ("LinkLoadAcrossProcesses", LinkLoadAcrossProcesses)
            ->Args ({ linkProcesses, linkTracksPerProcess, linkSeconds })->ArgNames ({ "processes", "tracks", "seconds" })
            ->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
    }

    std::vector<int> parseCounts (const std::string& text)
    {
        std::vector<int> counts;
        for (const auto& word : juce::StringArray::fromTokens (text, ",", ""))
            if (word.getIntValue() > 0)
                counts.push_back (word.getIntValue());
        return counts;
    }
}

int main (int argc, char** argv)
{
    // JUCE's message thread, beside the benchmarks' thread.
    std::atomic<bool> ready { false };
    std::thread messageThread ([&]
    {
        messageThreadId = (pid_t) ::gettid();
        juce::ScopedJuceInitialiser_GUI juce;
        ready = true;
        juce::MessageManager::getInstance()->runDispatchLoop();
    });
    while (! ready)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    const auto endMessageThread = [&]
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        messageThread.join();
    };

    std::vector<int> trackCounts { 32, 128, 256 };
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i)
    {
        const std::string a = argv[i];
        const auto value = [&] (const char* option) { return a.substr (std::strlen (option)); };
        if (a.rfind (SharedRun::childOption, 0) == 0)
        {
            const int result = runLinkLoadChild (value (SharedRun::childOption).c_str());
            endMessageThread();
            return result;
        }
        if (a.rfind ("--link-tracks=", 0) == 0)
            trackCounts = parseCounts (value ("--link-tracks="));
        else if (a.rfind ("--link-seconds=", 0) == 0)
            linkSeconds = std::max (1, std::min (300, std::stoi (value ("--link-seconds="))));
        else if (a.rfind ("--link-processes=", 0) == 0)
            linkProcesses = std::max (1, std::stoi (value ("--link-processes=")));
        else if (a.rfind ("--link-tracks-per-process=", 0) == 0)
            linkTracksPerProcess = std::max (1, std::stoi (value ("--link-tracks-per-process=")));
        else
            rest.push_back (argv[i]);
    }
    registerLinkLoads (trackCounts);

    int restCount = (int) rest.size();
    benchmark::Initialize (&restCount, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    endMessageThread();
    return 0;
}
