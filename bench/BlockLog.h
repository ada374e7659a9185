#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

// When each block of a paced run started, written by the block thread and read by an observer
// on another thread or in another process. It lives in memory that the caller provides (the
// heap, or a mapping shared with a child process), so it holds no pointers of its own there.
//
// The values a block sets also name it: the azimuth steps by 0.5 degrees every block and the
// elevation every 721 blocks, so a record's two angles give its block for over five minutes of
// blocks, even when it arrives a second or more late.
class BlockLog
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int azimuthSteps = 721;     // -180 to 180 by 0.5
    static constexpr int elevationSteps = 361;   // -90 to 90 by 0.5
    static constexpr int distinctBlocks = azimuthSteps * elevationSteps;

    static std::size_t bytesFor (int numBlocks);

    // Starts an empty log in memory of bytesFor (numBlocks) bytes, aligned for 64-bit values.
    static BlockLog* createIn (void* memory, int numBlocks);
    // The log that another process created in the same shared memory.
    static BlockLog* attachTo (void* memory);

    static float azimuthFor (int block) noexcept;
    static float elevationFor (int block) noexcept;
    // True for the blocks that move the elevation as well.
    static bool setsElevation (int block) noexcept { return block % azimuthSteps == 0; }
    // The block within the run that set these angles, or -1 for angles that no block sets.
    static int blockFor (double azimuth, double elevation) noexcept;

    static std::int64_t toNs (Clock::time_point t) noexcept;

    // Block thread: block k started at t. Blocks are recorded in order.
    void record (int block, Clock::time_point t) noexcept;

    int numBlocks() const noexcept { return size; }
    int numStarted() const noexcept { return started.load (std::memory_order_acquire); }
    // Only for a block below numStarted().
    std::int64_t startNs (int block) const noexcept { return times()[block]; }

private:
    explicit BlockLog (int numBlocks) noexcept : size (numBlocks) {}

    std::int64_t* times() noexcept;
    const std::int64_t* times() const noexcept;

    std::atomic<int> started { 0 };
    int size;
};
