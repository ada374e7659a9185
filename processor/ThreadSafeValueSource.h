#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

// A value source that any thread may read and that the audio thread may write.
// Numbers and flags sit in one atomic double, so reads and writes are lock-free from
// every thread. Text sits in two slots: readers copy the current slot lock-free, while
// a writer (the message thread; writers are serialised) fills the other slot once its
// readers have left and then publishes it. Listeners hear of a change on the message
// thread, as with any juce::Value.
class ThreadSafeValueSource : public juce::Value::ValueSource
{
public:
    enum class Kind { boolean, integer, real, text };

    // How listeners hear of a change made on another thread: through a message posted at
    // once, or when the message thread delivers it (deliverChangeMadeElsewhere), so that a
    // real-time writer posts nothing.
    enum class OffThreadChange { post, deliverLater };

    ThreadSafeValueSource (Kind kindToHold, OffThreadChange offThreadChange);
    ~ThreadSafeValueSource() override;

    juce::var getValue() const override;
    void setValue (const juce::var& newValue) override;

    static juce::Value makeValue (Kind kindToHold, OffThreadChange offThreadChange = OffThreadChange::post);

    // Message thread: tells the value's listeners of a change another thread made, if any.
    static void deliverChangeMadeElsewhere (juce::Value& value);

private:
    struct Notifier : public juce::AsyncUpdater
    {
        explicit Notifier (ThreadSafeValueSource& s) : source (s) {}
        void handleAsyncUpdate() override { source.sendChangeMessage (true); }
        ThreadSafeValueSource& source;
    };

    bool setNumber (double newNumber);
    bool setText (const juce::String& newText);
    juce::String readText() const;
    void notifyChange();

    const Kind kind;
    const OffThreadChange offThreadChange;
    std::atomic<bool> changedElsewhere { false };

    std::atomic<double> number { 0.0 };
    std::atomic<bool> hasNumber { false };

    juce::String texts[2];
    std::atomic<int> currentText { 0 };
    mutable std::atomic<int> textReaders[2] { { 0 }, { 0 } };
    juce::CriticalSection textWriteLock;

    Notifier notifier { *this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThreadSafeValueSource)
};
