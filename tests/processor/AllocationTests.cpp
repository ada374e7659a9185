// Counts heap allocations made on the calling thread while the audio road runs.
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace
{
    // Both are thread-local, so allocations on other threads never reach this thread's count, and
    // a new thread starts with counting off and a count of 0.
    thread_local bool counting = false;
    thread_local long allocations = 0;

    // The attempt is counted before malloc runs, so a failed one counts too. Size 0 becomes 1
    // because malloc (0) may return null, which would be mistaken for exhausted memory.
    void* allocate (std::size_t size)
    {
        if (counting)
            ++allocations;
        if (void* p = std::malloc (size == 0 ? 1 : size))
            return p;
        throw std::bad_alloc();
    }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The function is noexcept, so a bad_alloc leaving it would end the program; it becomes the
    // null that nothrow callers expect.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
// Every form of new above takes its memory from malloc, so every delete must hand it back to free.
// Releases are not counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

TEST (AudioThread, ProcessBlockNeverAllocates)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // The replacement is live: a plain allocation is seen.
    counting = true;
    delete new int (1);
    counting = false;
    ASSERT_EQ (allocations, 1);
    allocations = 0;
    auto p = createProcessor();
    // Counting is off here, so preparation may allocate as it likes; only processBlock is
    // measured.
    p->prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (64, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);

    for (int block = 0; block < 200; ++block)
    {
        // A re-prepare, with the changes below arriving before the next block.
        if (block % 11 == 10)
            p->prepareToPlay (48000.0, 512);

        setParameter (*p, "azimuth", random.nextFloat() * 360.0f - 180.0f);
        setParameter (*p, "elevation", random.nextFloat() * 180.0f - 90.0f);
        if (block % 3 == 0)
            setParameter (*p, "width", random.nextFloat() * 180.0f);
        if (block % 5 == 0)
            setParameter (*p, "order", (float) (1 + random.nextInt (7)));

        // Every seventh block is empty, the others hold 1 to 512 samples, never more than was
        // prepared.
        const int numSamples = block % 7 == 0 ? 0 : 1 + random.nextInt (512);
        buffer.setSize (64, numSamples, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);

        counting = true;
        p->processBlock (buffer, midi);
        counting = false;
    }

    EXPECT_EQ (allocations, 0);
}

TEST (AudioThread, AutomationOnTheAudioThreadAllocatesNothing)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto p = createProcessor();
    p->prepareToPlay (48000.0, 64);

    // A host's automation reaches the processor on its audio thread: the parameter's value,
    // then its listeners (the own record and the link), then the block.
    long allocationsThere = -1;
    // The new thread has its own counter starting at 0. Only that thread can read it by name, so
    // the lambda copies it out; the -1 would fail the test if the copy were never made.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (64, 64);
        juce::MidiBuffer midi;
        juce::Random random (3);
        // Counting stays on for the whole loop, so the listeners' work is measured along with the
        // blocks.
        counting = true;
        for (int block = 0; block < 500; ++block)
        {
            for (auto* id : { "azimuth", "elevation", "width" })
            {
                auto* param = p->apvts.getParameter (id);
                const float v = random.nextFloat();
                param->setValue (v);
                param->sendValueChangedMessageToListeners (v);
            }
            p->processBlock (buffer, midi);
        }
        counting = false;
        allocationsThere = allocations;
    });
    audio.join();

    EXPECT_EQ (allocationsThere, 0);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
