// A project saved and reopened through the VST3 and LV2 wrappers, in separate host processes
// as a host's sessions are.
#include "HostProcess.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

namespace
{
    struct Case
    {
        const char* format;
        const char* bundle;
        bool layoutSettable; // LV2 ports are fixed: the track keeps the default seventh order
        int outputOrder;
        int chosenOrder;
    };

    void PrintTo (const Case& c, std::ostream* os) { *os << c.format; }

    class WrapperState : public ::testing::TestWithParam<Case>
    {
    protected:
        void SetUp() override { ASSERT_TRUE (home.getFile().createDirectory()); }

        // One host session: the plug-in loaded on a track of the case's output order.
        std::unique_ptr<HostProcess> openTrack()
        {
            const auto& c = GetParam();
            // A private HOME keeps any installed copy of the plug-in out of the search.
            auto host = std::make_unique<HostProcess> (ORVISTO_TEST_HOST, std::vector<std::string> {
                "HOME=" + home.getFile().getFullPathName().toStdString() });
            EXPECT_TRUE (host->isRunning());
            const auto loaded = host->command (std::string ("load ") + c.format + " \"" + c.bundle + "\"");
            EXPECT_EQ (loaded.rfind ("ok", 0), 0u) << loaded;
            if (c.layoutSettable)
            {
                EXPECT_EQ (host->command ("layout 2 " + std::to_string (c.outputOrder)).rfind ("ok", 0), 0u);
            }
            return host;
        }

        // A few blocks: an LV2 instance takes the host's parameter changes, and reports its
        // own, only while it runs. JUCE's LV2 host also saves and restores the state into a
        // new instance on every prepareToPlay.
        void play (HostProcess& host)
        {
            const auto file = home.getFile().getChildFile ("render.raw").getFullPathName().toStdString();
            EXPECT_EQ (host.command ("render 2 64 \"" + file + "\"").rfind ("ok", 0), 0u);
        }

        juce::TemporaryFile home;
    };
}

TEST_P (WrapperState, AnOrderBelowTheOutputsComesBackWithTheProject)
{
    const auto& c = GetParam();
    const auto project = home.getFile().getChildFile ("project.state").getFullPathName().toStdString();
    const auto normalised = std::to_string ((c.chosenOrder - 1) / 6.0);

    {
        auto session = openTrack();
        EXPECT_EQ (session->command ("set order " + normalised).rfind ("ok", 0), 0u);
        play (*session);
        const auto savedAnswer = session->command ("save \"" + project + "\"");
        ASSERT_EQ (savedAnswer.rfind ("ok", 0), 0u) << savedAnswer;
    }

    auto session = openTrack();
    EXPECT_EQ (session->command ("restore \"" + project + "\""), "ok");
    play (*session);
    const auto order = juce::StringArray::fromTokens (juce::String (session->command ("get order")), " ", "");
    EXPECT_EQ (order[0], "ok");
    EXPECT_EQ (order[2], juce::String (c.chosenOrder)) << "on a track of order " << c.outputOrder;
}

INSTANTIATE_TEST_SUITE_P (Formats, WrapperState, ::testing::Values (
    Case { "VST3", ORVISTO_VST3_BUNDLE, true, 3, 2 },
    Case { "LV2", ORVISTO_LV2_BUNDLE, false, 7, 3 }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.format); });
