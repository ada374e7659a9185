/*
 * Reads the hub's stream on one thread and turns it into a report of lags, ages and counts. The
 * caller starts it, sets the window and the memory sample through atomics, and calls stop(). The
 * thread polls, takes whatever samples are due, reads bytes into one buffer and cuts them into
 * frames; a record's angles lead through the source's BlockLog to the time its block started. The
 * report belongs to the thread while it runs and has no lock, so stop() joins before it hands the
 * report over.
 */
#include "LinkObserver.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <numeric>
#include <poll.h>
#include <unistd.h>

namespace
{
    constexpr std::size_t idLength = 32;
    constexpr std::size_t headerBytes = 8;
    constexpr std::size_t pendingCapacity = 4u << 20;
    constexpr int readBytes = 1 << 16;
    constexpr int pollMs = 5;
    constexpr std::int64_t ageSamplePeriodNs = 10'000'000;
    // A source sends at most one record per 10 ms.
    constexpr std::size_t recordsPerSourceSecond = 110;

    bool startsWith (const char* text, std::size_t length, const char* word) noexcept
    {
        const auto n = std::strlen (word);
        return length >= n && std::memcmp (text, word, n) == 0;
    }

    // The next space-separated word of [p, end), and p moved past it and one space.
    std::pair<const char*, const char*> nextWord (const char*& p, const char* end) noexcept
    {
        // At the end of the text both pointers are equal: a missing field comes out as an empty
        // word, which the length and number checks turn down.
        const char* first = p;
        while (p < end && *p != ' ')
            ++p;
        const char* last = p;
        if (p < end)
            ++p;
        return { first, last };
    }

    bool readDouble (std::pair<const char*, const char*> word, double& value) noexcept
    {
        // The whole word must be a number: 12.5x stops short of the end and fails, as does an
        // empty word.
        const auto r = std::from_chars (word.first, word.second, value);
        return r.ec == std::errc() && r.ptr == word.second;
    }
}

LinkObserver::LinkObserver (std::vector<Source> s, std::vector<ProcessProbe> p, int windowSeconds)
    : probes (std::move (p))
{
    // sourceOrder[i] is the caller's index of the i-th source by id: ids c, a, b give 1, 2, 0.
    // sourceIndex needs the sorted order for its binary search.
    sourceOrder.resize (s.size());
    std::iota (sourceOrder.begin(), sourceOrder.end(), 0);
    std::sort (sourceOrder.begin(), sourceOrder.end(), [&] (int a, int b) { return s[(size_t) a].id < s[(size_t) b].id; });
    for (const int i : sourceOrder)
        sources.push_back (s[(size_t) i]);

    // Touched now, so that none of it counts as growth during the run.
    const auto seconds = (std::size_t) std::max (1, windowSeconds);
    // 8 sources over 60 s get 8 * 60 * 110 + 4096 = 56896 lags and 8 * 6010 = 48080 ages.
    report.lags.assign (sources.size() * seconds * recordsPerSourceSecond + 4096, { 0.0f, 0 });
    report.agesMs.assign (sources.size() * (seconds * 1000 / 10 + 10), 0.0f);
    newestBlockNs.assign (sources.size(), 0);
    report.recordsInWindow.assign (sources.size(), 0);
    report.rssKbAtSample.assign (probes.size(), -1);
    pending.assign (pendingCapacity, 0);
}

LinkObserver::~LinkObserver()
{
    stopping = true;
    if (thread.joinable())
        thread.join();
}

bool LinkObserver::start (int port)
{
    if (! socket.connect ("127.0.0.1", port, 1000))
        return false;

    // Announced like an instance: the hub closes a connection that never speaks for itself.
    const std::string hello = "NewConnection " + std::string (32, 'f');
    // Two little-endian words, the same header that run() takes apart: a mark, then the payload's
    // length, here 14 + 32 = 46 bytes.
    const juce::uint32 header[2] { juce::ByteOrder::swapIfBigEndian (0xF2B49E2Cu),
                                   juce::ByteOrder::swapIfBigEndian ((juce::uint32) hello.size()) };
    socket.write (header, sizeof (header));
    socket.write (hello.data(), (int) hello.size());

    thread = std::thread ([this] { run(); });
    // run() stores its id first, so threadId() is set by the time start() returns true.
    while (tid.load() == 0)
        std::this_thread::yield();
    return true;
}

void LinkObserver::setWindow (Clock::time_point begin, Clock::time_point end)
{
    // The begin goes first: with the end still 0 no arrival counts as inside, while an end stored
    // first would let in those before the begin.
    windowBeginNs = BlockLog::toNs (begin);
    windowEndNs = BlockLog::toNs (end);
}

void LinkObserver::sampleMemoryAt (Clock::time_point when)
{
    sampleNs = BlockLog::toNs (when);
}

LinkObserver::Clock::time_point LinkObserver::lastRecordArrival() const noexcept
{
    return Clock::time_point (std::chrono::nanoseconds (lastRecordNs.load()));
}

LinkObserver::Report LinkObserver::stop()
{
    stopping = true;
    if (thread.joinable())
        thread.join();

    auto result = std::move (report);
    result.lags.resize (numLags);
    result.agesMs.resize (numAges);

    // Back to the caller's order of sources.
    std::vector<int> counts (result.recordsInWindow.size());
    // Counts 5, 6, 7 with the order 1, 2, 0 become 7, 5, 6. The ages are left as taken, by sorted
    // id.
    for (size_t i = 0; i < sourceOrder.size(); ++i)
        counts[(size_t) sourceOrder[i]] = result.recordsInWindow[i];
    result.recordsInWindow = std::move (counts);
    return result;
}

void LinkObserver::run()
{
    tid = (pid_t) ::gettid();
    pollfd fd { socket.getRawSocketHandle(), POLLIN, 0 };

    while (! stopping)
    {
        // The timeout lets samples be taken and stopping be seen when nothing arrives.
        const int ready = ::poll (&fd, 1, pollMs);
        const auto nowNs = BlockLog::toNs (Clock::now());
        sampleMemoryIfDue (nowNs);
        sampleAgesIfDue (nowNs);
        if (ready <= 0)
            continue;

        // Only a frame larger than the whole buffer can leave no room for the next read.
        if (pending.size() - pendingUsed < (size_t) readBytes)
        {
            report.connectionLost = true;
            break;
        }

        const int n = socket.read (pending.data() + pendingUsed, readBytes, false);
        if (n <= 0)
        {
            report.connectionLost = true;
            break;
        }
        // One time for all frames that this read completes; a frame split over two reads counts
        // from the second.
        const auto arrivalNs = BlockLog::toNs (Clock::now());
        pendingUsed += (size_t) n;

        std::size_t used = 0;
        while (pendingUsed - used >= headerBytes)
        {
            const auto length = juce::ByteOrder::littleEndianInt (pending.data() + used + 4);
            // With 100 bytes pending and a first length of 46, one frame takes 54 and 46 stay. If
            // the next length is 60, it needs 68, so the rest waits for another read.
            if (pendingUsed - used < headerBytes + length)
                break;
            handleFrame (pending.data() + used + headerBytes, length, arrivalNs);
            used += headerBytes + length;
        }
        // What is left is the start of a frame cut short by the read.
        std::memmove (pending.data(), pending.data() + used, pendingUsed - used);
        pendingUsed -= used;
    }
}

void LinkObserver::handleFrame (const char* payload, std::size_t length, std::int64_t arrivalNs)
{
    const bool inWindow = arrivalNs >= windowBeginNs.load() && arrivalNs < windowEndNs.load();

    // Records are handled outside the window too, since the lags and the newest blocks cover the
    // whole run.
    if (startsWith (payload, length, "SourceProperties "))
        handleRecord (payload, length, arrivalNs);
    else if (inWindow && startsWith (payload, length, "NewConnection "))
        ++report.announcementsInWindow;
    else if (inWindow && startsWith (payload, length, "RemoveInstance "))
        ++report.departuresInWindow;
}

void LinkObserver::handleRecord (const char* payload, std::size_t length, std::int64_t arrivalNs)
{
    const char* p = payload;
    const char* end = payload + length;
    nextWord (p, end);
    const auto sender = nextWord (p, end);
    const auto source = nextWord (p, end);
    const auto azimuthText = nextWord (p, end);
    const auto elevationText = nextWord (p, end);

    // Only what an instance says of itself; the hub's greeting re-sends others' records.
    if ((size_t) (sender.second - sender.first) != idLength || (size_t) (source.second - source.first) != idLength
        || std::memcmp (sender.first, source.first, idLength) != 0)
        return;

    const int index = sourceIndex (source.first);
    if (index < 0)
        return;

    lastRecordNs = arrivalNs;
    if (arrivalNs >= windowBeginNs.load() && arrivalNs < windowEndNs.load())
        ++report.recordsInWindow[(size_t) index];

    double azimuth = 0, elevation = 0;
    if (! readDouble (azimuthText, azimuth) || ! readDouble (elevationText, elevation))
        return;

    // The angles that a source holds before the run name no block, or one not yet started.
    const auto& log = *sources[(size_t) index].log;
    const int block = BlockLog::blockFor (azimuth, elevation);
    // numStarted() is checked before startNs(), whose entry is written only for a started block. A
    // block that started after the arrival can't have caused the record either.
    if (block < 0 || block >= log.numStarted() || log.startNs (block) > arrivalNs)
    {
        ++report.unmatchedRecords;
        return;
    }

    if (numLags == report.lags.size())
    {
        report.lagsOverflowed = true;
        return;
    }

    const auto blockNs = log.startNs (block);
    // The maximum keeps a record that comes late from replacing a newer block.
    newestBlockNs[(size_t) index] = std::max (newestBlockNs[(size_t) index], blockNs);
    report.lags[numLags++] = { (float) ((double) (arrivalNs - blockNs) * 1e-6), block };
}

int LinkObserver::sourceIndex (const char* id) const noexcept
{
    const auto it = std::lower_bound (sources.begin(), sources.end(), id, [] (const Source& s, const char* key)
    {
        return std::memcmp (s.id.data(), key, idLength) < 0;
    });
    if (it == sources.end() || std::memcmp (it->id.data(), id, idLength) != 0)
        return -1;
    return (int) (it - sources.begin());
}

void LinkObserver::sampleMemoryIfDue (std::int64_t nowNs)
{
    const auto due = sampleNs.load();
    if (due == 0 || nowNs < due)
        return;
    // 0 means that nothing is due, so memory is read once per request.
    sampleNs = 0;
    for (size_t i = 0; i < probes.size(); ++i)
        report.rssKbAtSample[i] = probes[i].rssKb();
}

void LinkObserver::sampleAgesIfDue (std::int64_t nowNs)
{
    const auto begin = windowBeginNs.load();
    if (begin == 0 || nowNs < begin || nowNs >= windowEndNs.load())
        return;
    if (nextAgeSampleNs == 0)
        nextAgeSampleNs = begin;
    if (nowNs < nextAgeSampleNs)
        return;
    // Moves on to the next 10 ms step after now: due at 100 and seen at 127, it adds 3 * 10 and
    // gives 130. Instants missed on the way are skipped, not made up for.
    nextAgeSampleNs += ageSamplePeriodNs * (1 + (nowNs - nextAgeSampleNs) / ageSamplePeriodNs);

    // Until a source's first value of the run arrives, its age counts from the first block.
    for (const auto blockNs : newestBlockNs)
        if (numAges < report.agesMs.size())
            report.agesMs[numAges++] = (float) ((double) (nowNs - std::max (blockNs, begin)) * 1e-6);
}
