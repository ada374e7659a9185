#pragma once

#include "LinkTestHelpers.h"

#include <atomic>
#include <functional>
#include <thread>

// Stands in for a host's audio thread: before every block the azimuth takes its next
// automated value the way a host's automation reaches the processor (the parameter's value,
// then its listeners, on the audio thread), then the block is processed.
class AutomatedAudioThread
{
public:
    // Block k sets azimuth -180 + 0.5 (k mod 721).
    static float azimuthForBlock (int k) { return -180.0f + 0.5f * (float) (k % 721); }

    // atStart runs on the thread before its first block.
    AutomatedAudioThread (VoramaAudioProcessor& p, int numBlocks, int blockSize = 64, int pauseEveryBlocks = 0,
                          std::function<void()> atStart = {})
        : processor (p), blocks (numBlocks), pauseEvery (pauseEveryBlocks), onStart (std::move (atStart))
    {
        processor.prepareToPlay (48000.0, blockSize);
        buffer.setSize (juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()),
                        blockSize);
        thread = std::thread ([this] { run(); });
    }

    ~AutomatedAudioThread()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }

    // Pumps the message loop until every block is done or the time is up.
    bool finishes (int timeoutMs) { return pumpUntil ([this] { return done.load() == blocks; }, timeoutMs); }

    int blocksDone() const { return done.load(); }
    float lastAzimuth() const { return azimuthForBlock (blocks - 1); }

private:
    void run()
    {
        if (onStart)
            onStart();

        auto* azimuth = processor.apvts.getParameter ("azimuth");
        juce::MidiBuffer midi;

        for (int k = 0; k < blocks && ! stop; ++k)
        {
            const float v = azimuth->convertTo0to1 (azimuthForBlock (k));
            azimuth->setValue (v);
            azimuth->sendValueChangedMessageToListeners (v);
            processor.processBlock (buffer, midi);
            done = k + 1;

            if (pauseEvery > 0 && (k + 1) % pauseEvery == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    VoramaAudioProcessor& processor;
    const int blocks;
    const int pauseEvery;
    const std::function<void()> onStart;
    juce::AudioBuffer<float> buffer;
    std::atomic<int> done { 0 };
    std::atomic<bool> stop { false };
    std::thread thread;
};
