// The hub's handling of what its clients send, from two connections.
#include "FuzzProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& fuzz = *new FuzzProcessor();   // never destroyed: see FuzzProcessor
    static auto* from = new std::unique_ptr<InterPluginConnection>[2];
    static int generation = -1;

    auto& p = fuzz.get();
    if (generation != fuzz.getGeneration())
    {
        // Connections belong to one hub; renew them with it.
        for (int i = 0; i < 2; ++i)
            from[i].reset();
        generation = fuzz.getGeneration();
    }
    for (int i = 0; i < 2; ++i)
        if (from[i] == nullptr)
            from[i] = std::make_unique<InterPluginConnection> (p.connectionManager);

    FuzzProcessor::forEachMessage (data, size, [&] (const std::string& text)
    {
        if (text.empty())
            return;
        // The first byte picks the connection the message comes from.
        auto& connection = *from[(unsigned char) text[0] & 1];
        const auto payload = FuzzProcessor::withOwnId (text.substr (1), p.connectionManager.getInstanceId());
        p.connectionManager.handleHubMessage (connection, juce::MemoryBlock (payload.data(), payload.size()));
    });

    FuzzProcessor::dispatchPending();
    return 0;
}
