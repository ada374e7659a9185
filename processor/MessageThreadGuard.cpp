/*
 * Holds JUCE's message lock for a scope, with lock and unlock to release and retake it early.
 */
#include "processor/MessageThreadGuard.h"

MessageThreadGuard::MessageThreadGuard()
{
    lock();
}

MessageThreadGuard::~MessageThreadGuard()
{
    unlock();
}

void MessageThreadGuard::lock()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    // A repeated call keeps the lock already held, so one unlock releases it.
    if (heldLock == nullptr && mm != nullptr && ! mm->isThisTheMessageThread())
        heldLock = std::make_unique<juce::MessageManagerLock>();
}

void MessageThreadGuard::unlock()
{
    heldLock.reset();
}
