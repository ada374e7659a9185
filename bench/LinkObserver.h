#pragma once

#include "BlockLog.h"
#include "ProcessProbe.h"

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

// A plain client of the hub that reads every frame on a thread of its own. For each
// "SourceProperties" that an instance sends of itself it finds the block that set those angles
// and keeps how long after that block the record arrived; it counts records per source, and
// the announcements and departures that arrive, within a timed window. A record's lag tells
// nothing of the records that never come, so every 10 ms of the window it also takes the age
// of the newest block whose angles it holds, for each source: what a view of the sources would
// show. It reads the memory of the observed processes once, at a time given. Everything it
// keeps is allocated before it starts, so that it neither grows the memory of the process it
// measures nor costs much of its CPU.
class LinkObserver
{
public:
    using Clock = BlockLog::Clock;
    using InstanceId = std::array<char, 32>;

    struct Source
    {
        InstanceId id;
        const BlockLog* log;   // the blocks of the process that runs this source
    };

    struct Lag
    {
        float ms;
        int block;
    };

    // What it saw, once stopped.
    struct Report
    {
        std::vector<Lag> lags;
        std::vector<float> agesMs;          // per source, every 10 ms of the window
        std::vector<int> recordsInWindow;   // per source, in the order given
        int announcementsInWindow = 0;
        int departuresInWindow = 0;
        int unmatchedRecords = 0;           // angles that no started block had set
        bool connectionLost = false;
        bool lagsOverflowed = false;
        std::vector<long> rssKbAtSample;    // per probe, -1 until sampled
    };

    // Room for a window of the given length.
    LinkObserver (std::vector<Source> sources, std::vector<ProcessProbe> probes, int windowSeconds);
    ~LinkObserver();

    // Connects to the hub and starts reading; false when the hub does not accept.
    bool start (int port);

    // Set before the window opens.
    void setWindow (Clock::time_point begin, Clock::time_point end);
    void sampleMemoryAt (Clock::time_point when);

    // The kernel thread id of the reading thread, once started (0 before).
    pid_t threadId() const noexcept { return tid.load(); }
    // When the last record of any source arrived.
    Clock::time_point lastRecordArrival() const noexcept;

    // Stops reading and hands over what it saw.
    Report stop();

private:
    void run();
    void handleFrame (const char* payload, std::size_t length, std::int64_t arrivalNs);
    void handleRecord (const char* payload, std::size_t length, std::int64_t arrivalNs);
    int sourceIndex (const char* id) const noexcept;
    void sampleMemoryIfDue (std::int64_t nowNs);
    void sampleAgesIfDue (std::int64_t nowNs);

    std::vector<Source> sources;            // sorted by id
    std::vector<int> sourceOrder;           // index in the caller's order, for each sorted source
    std::vector<ProcessProbe> probes;
    std::vector<std::int64_t> newestBlockNs;   // per sorted source: when its newest known block started
    juce::StreamingSocket socket;
    std::vector<char> pending;
    std::size_t pendingUsed = 0;

    std::atomic<std::int64_t> windowBeginNs { 0 }, windowEndNs { 0 }, sampleNs { 0 };
    std::atomic<std::int64_t> lastRecordNs { 0 };
    std::atomic<pid_t> tid { 0 };
    std::atomic<bool> stopping { false };
    std::thread thread;

    Report report;
    std::size_t numLags = 0;
    std::size_t numAges = 0;
    std::int64_t nextAgeSampleNs = 0;
};
