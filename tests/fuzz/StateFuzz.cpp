// Restoring a saved state from any bytes, then saving and restoring what came of it.
#include "FuzzProcessor.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static auto& fuzz = *new FuzzProcessor();   // never destroyed: see FuzzProcessor
    auto& p = fuzz.get();

    p.setStateInformation (data, (int) size);

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    p.setStateInformation (saved.getData(), (int) saved.getSize());

    FuzzProcessor::dispatchPending();
    return 0;
}
