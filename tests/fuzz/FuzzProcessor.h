#pragma once

// What the fuzz targets share: one processor at a time, made on the fuzzer's thread,
// which is also the message thread, and renewed now and then so that registries filled
// by random identifiers do not grow without end. The targets create it on the heap and
// never destroy it: at exit, JUCE's own statics may already be gone.
#include "ProcessorTestAccess.h"

#include <string>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

class FuzzProcessor
{
public:
    VoramaAudioProcessor& get()
    {
        if (processor == nullptr || ++uses > 2000)
        {
            processor.reset();
            processor = createProcessor();
            uses = 0;
            ++generation;
        }
        return *processor;
    }

    // Delivers what the link posted meanwhile (the hub's own client receiving relays).
    static void dispatchPending()
    {
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i) {}
    }

    // Byte 1 stands for this instance's identifier, so that the fuzzer reaches the
    // paths that compare with it.
    static std::string withOwnId (const std::string& text, const juce::String& id)
    {
        std::string out;
        for (char c : text)
        {
            if (c == '\x01')
                out += id.toStdString();
            else
                out += c;
        }
        return out;
    }

    // Splits the input at zero bytes: one message per piece.
    template <typename Fn>
    static void forEachMessage (const uint8_t* data, size_t size, Fn&& fn)
    {
        size_t start = 0;
        for (size_t i = 0; i <= size; ++i)
        {
            if (i == size || data[i] == 0)
            {
                fn (std::string (reinterpret_cast<const char*> (data) + start, i - start));
                start = i + 1;
            }
        }
    }

    // Changes whenever a new processor replaces the old one.
    int getGeneration() const noexcept { return generation; }

private:
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<VoramaAudioProcessor> processor;
    int uses = 0;
    int generation = 0;
};
