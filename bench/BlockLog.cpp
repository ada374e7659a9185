/*
 * Keeps the count of started blocks in a 64-byte header and their start times in an array right
 * behind it, in one piece of the caller's memory. The angle functions turn a block number into two
 * angles and back, so a receiver can look up when the block behind a record started.
 */
#include "BlockLog.h"

#include <cmath>
#include <new>

namespace
{
    constexpr std::size_t headerBytes = 64;
}

std::size_t BlockLog::bytesFor (int numBlocks)
{
    static_assert (sizeof (BlockLog) <= headerBytes);
    return headerBytes + sizeof (std::int64_t) * (std::size_t) numBlocks;
}

BlockLog* BlockLog::createIn (void* memory, int numBlocks)
{
    return new (memory) BlockLog (numBlocks);
}

BlockLog* BlockLog::attachTo (void* memory)
{
    return static_cast<BlockLog*> (memory);
}

float BlockLog::azimuthFor (int block) noexcept
{
    return -180.0f + 0.5f * (float) (block % azimuthSteps);
}

float BlockLog::elevationFor (int block) noexcept
{
    return -90.0f + 0.5f * (float) ((block / azimuthSteps) % elevationSteps);
}

int BlockLog::blockFor (double azimuth, double elevation) noexcept
{
    const double a = (azimuth + 180.0) * 2.0, e = (elevation + 90.0) * 2.0;
    // Half-degree steps are exact in binary, so set angles compare exactly: -179.5 and -89.5 give
    // a = 1 and e = 1, block 722. NaN fails the first test.
    if (a != std::floor (a) || e != std::floor (e) || a < 0 || a >= azimuthSteps || e < 0 || e >= elevationSteps)
        return -1;
    return (int) e * azimuthSteps + (int) a;
}

std::int64_t BlockLog::toNs (Clock::time_point t) noexcept
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (t.time_since_epoch()).count();
}

void BlockLog::record (int block, Clock::time_point t) noexcept
{
    times()[block] = toNs (t);
    // Stored after the time, with release order, so a reader that sees the count also sees the
    // time.
    started.store (block + 1, std::memory_order_release);
}

std::int64_t* BlockLog::times() noexcept
{
    return reinterpret_cast<std::int64_t*> (reinterpret_cast<char*> (this) + headerBytes);
}

const std::int64_t* BlockLog::times() const noexcept
{
    return reinterpret_cast<const std::int64_t*> (reinterpret_cast<const char*> (this) + headerBytes);
}
