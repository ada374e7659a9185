/*
 * Stores a value in the form its kind calls for and converts it on the way in and out. setValue
 * asks setNumber or setText whether anything changed, and only then does notifyChange choose how
 * listeners are told, by the calling thread and the off-thread policy. getValue goes through the
 * atomics or readText and never waits for the message thread.
 */
#include "processor/ThreadSafeValueSource.h"

#include <thread>

ThreadSafeValueSource::ThreadSafeValueSource (Kind kindToHold, OffThreadChange change)
    : kind (kindToHold), offThreadChange (change)
{
}

ThreadSafeValueSource::~ThreadSafeValueSource()
{
    // A posted update still in the queue would otherwise call into a destroyed source.
    notifier.cancelPendingUpdate();
}

juce::Value ThreadSafeValueSource::makeValue (Kind kindToHold, OffThreadChange change)
{
    return juce::Value (new ThreadSafeValueSource (kindToHold, change));
}

void ThreadSafeValueSource::deliverChangeMadeElsewhere (juce::Value& value)
{
    if (auto* source = dynamic_cast<ThreadSafeValueSource*> (&value.getValueSource()))
        if (source->changedElsewhere.exchange (false))
            source->sendChangeMessage (false);
}

juce::var ThreadSafeValueSource::getValue() const
{
    if (kind == Kind::text)
        return readText();

    // Before the first write the value is void, not zero or false.
    if (! hasNumber.load())
        return {};

    const double n = number.load();

    switch (kind)
    {
        case Kind::boolean: return n != 0.0;
        case Kind::integer: return (int) n;
        case Kind::real:
        case Kind::text:    break;
    }

    return n;
}

void ThreadSafeValueSource::setValue (const juce::var& newValue)
{
    bool changed = false;

    switch (kind)
    {
        case Kind::boolean: changed = setNumber ((bool) newValue ? 1.0 : 0.0); break;
        case Kind::integer: changed = setNumber ((double) (int) newValue); break;
        case Kind::real:    changed = setNumber ((double) newValue); break;
        case Kind::text:    changed = setText (newValue.toString()); break;
    }

    if (changed)
        notifyChange();
}

bool ThreadSafeValueSource::setNumber (double newNumber)
{
    // The number is stored before the flag, so a reader that sees the flag finds a written number.
    // A first write of 0.0 counts as a change, and so does every NaN, which equals nothing.
    const double old = number.exchange (newNumber);
    const bool had = hasNumber.exchange (true);
    return ! had || ! (old == newNumber);
}

juce::String ThreadSafeValueSource::readText() const
{
    // If a reader loads slot 0 and the writer publishes slot 1 before it registers, the second
    // load shows 1, so it leaves slot 0 uncopied and tries again.
    for (;;)
    {
        const int slot = currentText.load();
        textReaders[slot].fetch_add (1);

        // The writer may have moved on between the load and the registration;
        // then this slot may be refilled, so look again.
        if (currentText.load() == slot)
        {
            juce::String copy (texts[slot]);
            textReaders[slot].fetch_sub (1);
            return copy;
        }

        textReaders[slot].fetch_sub (1);
    }
}

bool ThreadSafeValueSource::setText (const juce::String& newText)
{
    const juce::ScopedLock sl (textWriteLock);
    const int slot = currentText.load();

    if (texts[slot] == newText)
        return false;

    const int other = 1 - slot;

    // Readers of the other slot registered before the last publish; they only copy a string.
    while (textReaders[other].load() != 0)
        std::this_thread::yield();

    // The slot is filled before it is published; the other way round, readers could copy a string
    // while it is being assigned.
    texts[other] = newText;
    currentText.store (other);
    return true;
}

void ThreadSafeValueSource::notifyChange()
{
    // The listener set belongs to the message thread; other threads hand the call over.
    if (juce::MessageManager::existsAndIsCurrentThread())
        sendChangeMessage (false);
    else if (offThreadChange == OffThreadChange::post)
        notifier.triggerAsyncUpdate();
    else
        changedElsewhere = true;
}
