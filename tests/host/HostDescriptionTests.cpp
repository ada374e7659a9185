// What a host's description pass does: one processor from the factory, then the
// layout check for every pair of input and output formats the host knows.
#include "ProcessorTestAccess.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
    using Set = juce::AudioChannelSet;

    // The name only labels the format in the "in>out" strings that the tests compare; the set is
    // what the processor is asked about.
    struct Format { juce::String name; Set set; };

    std::vector<Format> inputFormats()
    {
        // Only mono and stereo are expected to be accepted; the rest are there to be refused,
        // including an ambisonic input and a disabled bus.
        return { { "mono", Set::mono() }, { "stereo", Set::stereo() }, { "LCR", Set::createLCR() },
                 { "quad", Set::quadraphonic() }, { "5.1", Set::create5point1() }, { "7.1", Set::create7point1() },
                 { "amb1", VoramaAudioProcessor::ambisonicLayout (1) }, { "none", Set::disabled() } };
    }

    std::vector<Format> outputFormats()
    {
        std::vector<Format> formats;
        // Orders 0 and 8 lie just outside the accepted range of 1 to 7, so a limit that is off by
        // one shows up.
        for (int order = 0; order <= 8; ++order)
            formats.push_back ({ "amb" + juce::String (order), VoramaAudioProcessor::ambisonicLayout (order) });
        formats.push_back ({ "mono", Set::mono() });
        formats.push_back ({ "stereo", Set::stereo() });
        formats.push_back ({ "5.1", Set::create5point1() });
        formats.push_back ({ "7.1.4", Set::create7point1point4() });
        // Has the 16 channels of third order, (3 + 1) * (3 + 1), but is another layout, so a check
        // that only counted channels would be caught.
        formats.push_back ({ "discrete16", Set::discreteChannels (16) });
        formats.push_back ({ "none", Set::disabled() });
        return formats;
    }

    // Returns the accepted pairs by name, such as "mono>amb3". One processor answers all the
    // questions, so an answer must not depend on those before it.
    std::set<juce::String> describe (juce::AudioProcessor::WrapperType type)
    {
        auto processor = createProcessorAs (type);
        std::set<juce::String> accepted;
        for (const auto& in : inputFormats())
            for (const auto& out : outputFormats())
            {
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (in.set);
                layout.outputBuses.add (out.set);
                if (processor->checkBusesLayoutSupported (layout))
                    accepted.insert (in.name + ">" + out.name);
            }
        return accepted;
    }

    // Two inputs times the orders from 1 up: 14 pairs for highest order 7, 6 for order 3.
    std::set<juce::String> expectedPairs (int highestOrder)
    {
        std::set<juce::String> pairs;
        for (auto in : { "mono", "stereo" })
            for (int order = 1; order <= highestOrder; ++order)
                pairs.insert (juce::String (in) + ">amb" + juce::String (order));
        return pairs;
    }
}

TEST (HostDescription, AcceptsExactlyTheFourteenPairs)
{
    for (auto type : { juce::AudioProcessor::wrapperType_Undefined, juce::AudioProcessor::wrapperType_AAX,
                       juce::AudioProcessor::wrapperType_LV2, juce::AudioProcessor::wrapperType_Standalone })
    {
        const auto accepted = describe (type);
        EXPECT_EQ (accepted.size(), 14u) << type;
        // Comparing whole sets catches a pair wrongly accepted as well as one missing, which the
        // count alone could not tell apart.
        EXPECT_EQ (accepted, expectedPairs (7)) << type;
    }
}

TEST (HostDescription, Vst3StopsAtThirdOrder)
{
    EXPECT_EQ (describe (juce::AudioProcessor::wrapperType_VST3), expectedPairs (3));

    // A new processor, with no layout requested, already has to start at third order, the highest
    // that this wrapper type accepts.
    auto processor = createProcessorAs (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "3rd Order Output");
    EXPECT_EQ (processor->getBus (false, 0)->getCurrentLayout(), VoramaAudioProcessor::ambisonicLayout (3));
    EXPECT_EQ (processor->getParameters().size(), 4);
}
