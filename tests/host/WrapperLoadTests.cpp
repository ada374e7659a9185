// Loads the built VST3 and LV2 bundles through JUCE's own hosting classes in a separate
// host process and compares what they render with the processor driven directly.
#include "HostProcess.h"
#include "ProcessorTestAccess.h"
#include "TestSignal.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
    // One row per plug-in format. The tests take the differences between the wrappers from these
    // fields and don't branch on the format name, so another format needs a row that states them
    // all.
    struct Case
    {
        const char* format;
        const char* bundle;
        juce::AudioProcessor::WrapperType wrapper;
        int order; // the output order the instance ends up with
        bool layoutSettable; // LV2 ports are fixed, so an LV2 instance keeps its default layout
        bool reportsVersion;  // JUCE's LV2 host does not read the bundle's version
        bool changesWithNextBlock; // JUCE's LV2 host hands parameter changes over in the next run
    };

    // Splits an answer at its tabs: "ok name=A", tab, "inputs=2" becomes name -> A and inputs ->
    // 2. Each part is cut at its first "=", so a value may itself contain one. An answer without
    // "ok " gives an empty map, and the expectations on its fields then fail against empty
    // strings.
    std::map<std::string, std::string> fieldsOf (const std::string& infoLine)
    {
        std::map<std::string, std::string> fields;
        juce::StringArray parts;
        parts.addTokens (juce::String (infoLine).fromFirstOccurrenceOf ("ok ", false, false), "\t", "");
        for (auto& p : parts)
            fields[p.upToFirstOccurrenceOf ("=", false, false).toStdString()] = p.fromFirstOccurrenceOf ("=", false, false).toStdString();
        return fields;
    }

    // Produces the reference signal in this process, with the layout, block size, input and moment
    // of parameter change that the hosted instance gets. The result holds the blocks end to end,
    // so sample i of block b is at b * blockSize + i. The order must be at least 1, because the
    // two input channels are written into a buffer that has the output channel count.
    juce::AudioBuffer<float> renderDirect (juce::AudioProcessor::WrapperType wrapper, int order,
                                           const std::vector<std::pair<const char*, float>>& normalisedValues,
                                           int numBlocks, int blockSize, bool changesWithNextBlock)
    {
        auto p = createProcessorAs (wrapper);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::stereo());
        layout.outputBuses.add (VoramaAudioProcessor::ambisonicLayout (order));
        EXPECT_TRUE (p->setBusesLayout (layout));

        auto setValues = [&]
        {
            for (auto& [id, value] : normalisedValues)
                p->apvts.getParameter (id)->setValueNotifyingHost (value);
        };

        // The samples are later compared for equality, so the values must arrive when the host
        // delivers them: before preparation, or between preparation and the first block.
        if (! changesWithNextBlock)
            setValues();
        p->prepareToPlay (48000.0, blockSize);
        if (changesWithNextBlock)
            setValues();
        const int outs = p->getTotalNumOutputChannels();
        juce::AudioBuffer<float> all (outs, numBlocks * blockSize), block (outs, blockSize);
        juce::MidiBuffer midi;

        for (int b = 0; b < numBlocks; ++b)
        {
            // The processor writes its output into the same buffer, so without this the channels
            // above the stereo input would carry the previous block's output into the next call.
            block.clear();
            // The sample index runs on across blocks: sample 10 of block 2 is 522 at 256 samples a
            // block. Restarting it for each block would break the signal at every boundary.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (ch, i, testSignal (ch, (std::int64_t) b * blockSize + i));
            p->processBlock (block, midi);
            for (int ch = 0; ch < outs; ++ch)
                all.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
        }
        return all;
    }

    // GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
    // Case. Failure messages then show the format instead of the raw bytes of the struct.
    void PrintTo (const Case& c, std::ostream* os) { *os << c.format; }
}

class WrapperLoad : public ::testing::TestWithParam<Case> {};

// Takes one instance through load, info, layout, parameter changes and render. The order matters:
// the layout decides the channel count that the rendered file is checked against, and the values
// must be set before rendering.
TEST_P (WrapperLoad, ReportsIdentityAndRendersLikeTheProcessor)
{
    const auto& c = GetParam();
    // Declared before the host, so the directory object outlives the process that uses it as HOME.
    juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    const auto output = home.getFile().getChildFile ("render.raw");

    // A private HOME keeps any installed copy of the plug-in out of the search.
    HostProcess host (ORVISTO_TEST_HOST, { "HOME=" + home.getFile().getFullPathName().toStdString() });
    ASSERT_TRUE (host.isRunning());

    const auto loaded = host.command (std::string ("load ") + c.format + " \"" + c.bundle + "\"");
    // rfind with position 0 is a starts-with test; the answer is printed on failure because it may
    // carry the reason.
    ASSERT_EQ (loaded.rfind ("ok", 0), 0u) << loaded;

    auto fields = fieldsOf (host.command ("info"));
    EXPECT_EQ (fields["name"], "Orvisto");
    EXPECT_EQ (fields["manufacturer"], "Veltrane Plugins");
    if (c.reportsVersion)
    {
        EXPECT_EQ (fields["version"], "1.4.0");
    }
    else
    {
        // With no version to be had through the host, it is looked up in the bundle's own
        // description.
        const auto ttl = juce::File (c.bundle).getChildFile ("dsp.ttl").loadFileAsString();
        EXPECT_TRUE (ttl.contains ("doap:revision \"1.4.0\"")) << ttl;
    }

    // The wrappers add a bypass parameter of their own; LV2 lists ports in its own order.
    auto params = juce::StringArray::fromTokens (juce::String (fields["params"]), ",", "");
    params.removeString ("Bypass");
    // Sorting makes the LV2 check independent of port order, so it covers the set of names alone.
    // For VST3 the sequence is checked as well.
    if (! c.layoutSettable)
        params.sort (false);
    EXPECT_EQ (params.joinIntoString (","), c.layoutSettable ? "Azimuth,Elevation,Width,Order" : "Azimuth,Elevation,Order,Width");

    // Asks for stereo in and third order out, which is (3 + 1) * (3 + 1) = 16 channels. An
    // instance with fixed ports has to refuse.
    const auto layout = host.command ("layout 2 3");
    if (c.layoutSettable)
        EXPECT_EQ (layout, "ok inputs=2 outputs=16");
    else
        EXPECT_EQ (layout.rfind ("err", 0), 0u) << layout;

    // Read again because the layout command may have changed the channel counts: 16 outputs at
    // order 3, 64 at order 7.
    fields = fieldsOf (host.command ("info"));
    EXPECT_EQ (fields["inputs"], "2");
    ASSERT_EQ (fields["outputs"], std::to_string ((c.order + 1) * (c.order + 1)));

    // Normalised values from 0 to 1. std::to_string keeps six decimals, so a value that needs more
    // would reach the host rounded and could upset the exact comparison.
    const std::vector<std::pair<const char*, float>> values { { "azimuth", 0.75f }, { "elevation", 0.6f }, { "width", 0.25f } };
    for (auto& [id, value] : values)
        EXPECT_EQ (host.command (std::string ("set ") + id + " " + std::to_string (value)).rfind ("ok", 0), 0u) << id;

    constexpr int numBlocks = 4, blockSize = 256;
    const auto rendered = host.command ("render " + std::to_string (numBlocks) + " " + std::to_string (blockSize) + " \"" + output.getFullPathName().toStdString() + "\"");
    ASSERT_EQ (rendered.rfind ("ok", 0), 0u) << rendered;

    juce::MemoryBlock data;
    ASSERT_TRUE (output.loadFileAsData (data));
    const int outs = (c.order + 1) * (c.order + 1);
    // Guards the indexing below, which would otherwise read past the end of a short file. Order 3
    // gives 16 * 4 * 256 floats, 65536 bytes.
    ASSERT_EQ (data.getSize(), (size_t) outs * numBlocks * blockSize * sizeof (float));

    const auto expected = renderDirect (c.wrapper, c.order, values, numBlocks, blockSize, c.changesWithNextBlock);
    const auto* hosted = static_cast<const float*> (data.getData());
    int mismatches = 0;
    for (int b = 0; b < numBlocks; ++b)
        for (int ch = 0; ch < outs; ++ch)
            for (int i = 0; i < blockSize; ++i)
            {
                // The file holds block after block, and within a block channel after channel. With
                // 16 outputs, block 1, channel 2, sample 3 is at (16 + 2) * 256 + 3 = 4611, while
                // the reference has it in channel 2 at 259.
                const float h = hosted[((size_t) b * outs + (size_t) ch) * blockSize + (size_t) i];
                // The increment runs just for differing samples, so all of them are counted but no
                // more than five are printed.
                if (h != expected.getSample (ch, b * blockSize + i) && mismatches++ < 5)
                    ADD_FAILURE() << "block " << b << " channel " << ch << " sample " << i << ": " << h
                                  << " != " << expected.getSample (ch, b * blockSize + i);
            }
    EXPECT_EQ (mismatches, 0);

    // The encoded signal is really there, not silence.
    EXPECT_GT (expected.getMagnitude (0, 0, numBlocks * blockSize), 0.1f);
}

TEST_P (WrapperLoad, OpensShowsAndClosesTheEditor)
{
    const auto& c = GetParam();
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display";

    juce::TemporaryFile home;
    ASSERT_TRUE (home.getFile().createDirectory());
    HostProcess host (ORVISTO_TEST_HOST, { "HOME=" + home.getFile().getFullPathName().toStdString() });
    ASSERT_TRUE (host.isRunning());

    const auto loaded = host.command (std::string ("load ") + c.format + " \"" + c.bundle + "\"");
    ASSERT_EQ (loaded.rfind ("ok", 0), 0u) << loaded;

    // Twice, so a second editor on the same instance is built after the first is gone.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (host.command ("editor 400"), "ok size=490x375 showing=1");

    // The instance still works after its editor closed.
    EXPECT_EQ (host.command ("set azimuth 0.75").rfind ("ok", 0), 0u);
    // Quitting by command lets the test see the exit code, which would show a crash during
    // shutdown.
    EXPECT_EQ (host.command ("quit"), "ok bye");
    EXPECT_EQ (host.waitForExit(), 0);
}

// The VST3 row's order 3 has to match the "layout 2 3" command in the test; the LV2 row stays at
// its default 7. The lambda makes the format the test name's suffix, which GoogleTest limits to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Formats, WrapperLoad, ::testing::Values (
    Case { "VST3", ORVISTO_VST3_BUNDLE, juce::AudioProcessor::wrapperType_VST3, 3, true, true, false },
    Case { "LV2", ORVISTO_LV2_BUNDLE, juce::AudioProcessor::wrapperType_LV2, 7, false, false, true }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.format); });
