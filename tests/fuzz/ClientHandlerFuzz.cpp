// Every instance's handling of what its client connection receives.
#include "FuzzProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& fuzz = *new FuzzProcessor();   // never destroyed: see FuzzProcessor
    auto& p = fuzz.get();

    FuzzProcessor::forEachMessage (data, size, [&] (const std::string& text)
    {
        const auto payload = FuzzProcessor::withOwnId (text, p.connectionManager.getInstanceId());
        p.connectionManager.handleClientMessage (juce::MemoryBlock (payload.data(), payload.size()));
    });

    FuzzProcessor::dispatchPending();
    return 0;
}
