// The editor built and deleted by a wrapper on a thread of its own, while JUCE's message
// thread runs beside it (the Linux VST3 and LV2 wrappers run one).
#include "EditorTestSupport.h"

#include <atomic>
#include <thread>

namespace
{
    // Runs the action on a thread of the test's own while this thread dispatches messages.
    bool runOnAnotherThread (const std::function<void()>& action)
    {
        std::atomic<bool> done { false };
        std::thread other ([&] { action(); done = true; });
        const bool finished = pumpUntil ([&] { return done.load(); }, 10000);
        other.join();
        return finished;
    }
}

TEST_F (EditorTest, BuiltAndDeletedOffTheMessageThread)
{
    for (int round = 0; round < 3; ++round)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        ASSERT_TRUE (runOnAnotherThread ([&] { editor.reset (processor->createEditorIfNeeded()); }));
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (processor->getActiveEditor(), editor.get());

        // Its timer and the link's callbacks run on the message thread meanwhile.
        pumpFor (150);

        ASSERT_TRUE (runOnAnotherThread ([&]
        {
            processor->editorBeingDeleted (editor.get());
            editor.reset();
        }));
        EXPECT_EQ (processor->getActiveEditor(), nullptr);
    }
}
