/*
 * Runs the GoogleTest suite with JUCE initialised once before the first test and shut down after
 * the last, through a global environment that GoogleTest owns and deletes.
 */
#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

namespace
{
    // JUCE needs its message manager alive for parameters, values and connections.
    class JuceEnvironment : public ::testing::Environment
    {
    public:
        void SetUp() override { initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
        void TearDown() override { initialiser.reset(); }

    private:
        std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
    };
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment());
    return RUN_ALL_TESTS();
}
