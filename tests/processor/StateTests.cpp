// The state tree, saving and restoring it, and what a restore tells the other instances.
#include "LinkTestHelpers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
    juce::MemoryBlock saved (VoramaAudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // The framework's block as bytes: "VC2!", the text's length, the text.
    juce::MemoryBlock stateBlock (const std::string& text)
    {
        std::string bytes = "VC2!";
        for (int i = 0; i < 4; ++i)
            bytes += (char) ((text.size() >> (8 * i)) & 0xff);
        return blockOf (bytes + text);
    }

    juce::MemoryBlock blockWithXml (const juce::String& xmlText)
    {
        auto xml = juce::parseXML (xmlText);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
        return block;
    }

    void restore (VoramaAudioProcessor& p, const juce::MemoryBlock& block)
    {
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    std::string savedText (VoramaAudioProcessor& p)
    {
        return textOf (saved (p));
    }

    float order (VoramaAudioProcessor& p) { return p.apvts.getRawParameterValue ("order")->load(); }

    bool setOutputOrder (VoramaAudioProcessor& p, int n)
    {
        auto layout = p.getBusesLayout();
        layout.getChannelSet (false, 0) = VoramaAudioProcessor::ambisonicLayout (n);
        return p.setBusesLayout (layout);
    }
}

TEST (State, ConstructionKeysInOrder)
{
    auto p = createProcessor();
    const auto& state = p->apvts.state;
    EXPECT_EQ (state.getType().toString(), "Orvisto7Params");

    const std::pair<const char*, juce::var> expected[] {
        { "topDownView", false }, { "isFirstLoad", true }, { "overlayScreenPosX", 100 }, { "overlayScreenPosY", 100 },
        { "overlayWidth", 500 }, { "overlayHeight", 250 }, { "overlayOpen", false },
        { "overlayBackgroundColour", "1affffff" }, { "overlayIsTopDown", false }, { "hasCustomColour", false },
        { "customOverlayColour", false },
    };
    ASSERT_EQ (state.getNumProperties(), (int) std::size (expected));
    for (int i = 0; i < state.getNumProperties(); ++i)
    {
        EXPECT_EQ (state.getPropertyName (i).toString(), expected[i].first);
        EXPECT_TRUE (state.getProperty (state.getPropertyName (i)).equalsWithSameType (expected[i].second)) << expected[i].first;
    }
    EXPECT_EQ (state.getNumChildren(), 4);   // one "PARAM" per parameter

    EXPECT_TRUE (VoramaAudioProcessorTestAccess::leftGains (*p).empty());
    EXPECT_EQ (VoramaAudioProcessorTestAccess::targetGains (*p), std::vector<float> (64, 0.0f));
}

TEST (State, SavedFormIsTheFrameworksXmlBlock)
{
    auto p = createProcessor();
    const auto block = saved (*p);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::string ((const char*) bytes, 4), "VC2!");
    const juce::uint32 count = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (count, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);
    const std::string text ((const char*) bytes + 8, count);
    EXPECT_EQ (text.rfind ("<?xml", 0), 0u);
    EXPECT_NE (text.find ("<Orvisto7Params topDownView=\"0\" isFirstLoad=\"0\""), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
}

TEST (State, OverlaySettersWriteFieldsKeysAndOptionallySend)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    auto& p = *t.processor;
    const auto c = t.id;

    EXPECT_TRUE (t.framesAfter ([] (VoramaAudioProcessor& q) { q.setOverlaySize (640, 480, false); }).empty());
    EXPECT_EQ ((int) p.apvts.state.getProperty ("overlayWidth"), 640);
    EXPECT_EQ ((int) p.overlaySettings.height.getValue(), 480);

    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.setOverlayScreenPosition ({ -5, 7 }, true); }),
               Frames { "Overlay " + c + " 0 -5 7 640 480 1affffff 0" });
    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.setOverlayOpen (true, true); }),
               Frames { "Overlay " + c + " 1 -5 7 640 480 1affffff 0" });
    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.setOverlayBackgroundColour ("ff000000", true); }),
               Frames { "Overlay " + c + " 1 -5 7 640 480 ff000000 0" });
    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.setOverlayIsTopDown (true, true); }),
               Frames { "Overlay " + c + " 1 -5 7 640 480 ff000000 1" });
    EXPECT_EQ (p.apvts.state.getProperty ("overlayScreenPosX").toString(), "-5");
    EXPECT_EQ (p.apvts.state.getProperty ("overlayBackgroundColour").toString(), "ff000000");
    EXPECT_TRUE ((bool) p.apvts.state.getProperty ("overlayIsTopDown"));
}

TEST (State, RestoreTable)
{
    struct Case
    {
        const char* what;
        juce::String xml;
        int outputOrder;
        float expectedOrder;
        int width, height;
        juce::String background;
        bool firstLoadAfter;
    };

    const Case cases[] {
        { "first load on third-order output sets order 3",
          "<Orvisto7Params isFirstLoad=\"1\" overlayWidth=\"500\"/>", 3, 3.0f, 500, 0, "1affffff", false },
        { "first load on seventh-order output sets order 7",
          "<Orvisto7Params isFirstLoad=\"1\"/>", 7, 7.0f, 500, 250, "1affffff", false },
        { "a block saved after a restore never changes the order",
          "<Orvisto7Params isFirstLoad=\"0\"><PARAM id=\"order\" value=\"5.0\"/></Orvisto7Params>", 3, 5.0f, 500, 250, "1affffff", false },
        { "tag in other letter case replaces the state",
          "<orvisto7params isFirstLoad=\"1\" overlayWidth=\"640\" overlayHeight=\"360\"/>", 2, 2.0f, 640, 360, "1affffff", false },
        { "width 500.7 gives 500, -20.9 gives -20",
          "<Orvisto7Params overlayWidth=\"500.7\" overlayHeight=\"-20.9\"/>", 7, 7.0f, 500, -20, "1affffff", false },
        { "geometry without background gives the default background",
          "<Orvisto7Params overlayScreenPosX=\"3\" overlayBackgroundColour=\"ff\"/>", 7, 7.0f, 0, 0, "ff", false },
        { "no geometry key keeps the current settings and writes them back",
          "<Orvisto7Params overlayBackgroundColour=\"ff\"/>", 7, 7.0f, 500, 250, "1affffff", false },
    };

    for (const auto& c : cases)
    {
        auto p = createProcessor();
        ASSERT_TRUE (setOutputOrder (*p, c.outputOrder)) << c.what;
        restore (*p, blockWithXml (c.xml));
        EXPECT_EQ (order (*p), c.expectedOrder) << c.what;
        EXPECT_EQ ((int) p->overlaySettings.width.getValue(), c.width) << c.what;
        EXPECT_EQ ((int) p->overlaySettings.height.getValue(), c.height) << c.what;
        EXPECT_EQ ((int) p->apvts.state.getProperty ("overlayWidth"), c.width) << c.what;
        EXPECT_EQ (p->overlaySettings.backgroundColour.toString(), c.background) << c.what;
        EXPECT_EQ ((bool) p->apvts.state.getProperty ("isFirstLoad"), c.firstLoadAfter) << c.what;
    }
}

TEST (State, RestoreAnnouncesOverlayAndRecord)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    const auto c = t.id;
    const auto frames = t.framesAfter ([] (VoramaAudioProcessor& p)
    {
        restore (p, blockWithXml ("<Orvisto7Params overlayScreenPosX=\"10\" overlayScreenPosY=\"20\" overlayWidth=\"300\" "
                                  "overlayHeight=\"200\" overlayOpen=\"1\" overlayBackgroundColour=\"ff00\" overlayIsTopDown=\"1\"/>"));
    });
    const auto overlay = "Overlay " + c + " 1 10 20 300 200 ";
    EXPECT_EQ (frames, (Frames { overlay + "1affffff 0", overlay + "ff00 0", overlay + "ff00 1",
                                 "SourceProperties " + c + " " + c + " 0.0 0.0 0.0 TrackName  TrackColour " }));

    // A foreign tag is another plug-in's block: nothing changes and nothing is sent.
    setParameter (*t.processor, "azimuth", 30.0f);
    t.peer->framesFor (50);
    const auto before = savedText (*t.processor);
    const auto foreign = t.framesAfter ([] (VoramaAudioProcessor& p)
    {
        restore (p, blockWithXml ("<SomethingElse overlayWidth=\"1\" isFirstLoad=\"1\"><PARAM id=\"azimuth\" value=\"-90\"/></SomethingElse>"));
    });
    EXPECT_TRUE (foreign.empty());
    EXPECT_EQ (savedText (*t.processor), before);
    EXPECT_EQ (t.processor->apvts.getRawParameterValue ("azimuth")->load(), 30.0f);
}

TEST (State, CustomColourIsReappliedOnRestore)
{
    auto source = createProcessor();
    source->setCustomColour (juce::Colour (0xff123456));
    const auto block = saved (*source);

    auto p = createProcessor();
    restore (*p, block);
    EXPECT_TRUE (p->hasCustomColour());
    EXPECT_EQ (p->ownSourceProperties.colour.toString(), "ff123456");
    EXPECT_EQ (p->getSourceColour().getARGB(), 0xff123456u);

    // Without the colour key the step does not run and the colour reads as 0.
    auto q = createProcessor();
    restore (*q, blockWithXml ("<Orvisto7Params hasCustomColour=\"1\"/>"));
    EXPECT_TRUE (q->hasCustomColour());
    EXPECT_TRUE (q->ownSourceProperties.colour.toString().isEmpty());
    EXPECT_EQ (q->getSourceColour().getARGB(), 0u);
}

TEST (State, BadBlocksChangeNothing)
{
    auto p = createProcessor();
    setParameter (*p, "azimuth", 42.0f);
    p->setOverlaySize (333, 222, false);
    restore (*p, saved (*p));   // past the first load, so a readable block changes nothing
    const auto good = saved (*p);
    const auto before = textOf (good);

    auto withCount = [&] (juce::uint32 count)
    {
        juce::MemoryBlock b (good);
        auto* bytes = static_cast<unsigned char*> (b.getData());
        for (int i = 0; i < 4; ++i)
            bytes[4 + i] = (unsigned char) (count >> (8 * i));
        return b;
    };
    auto withMagic = [&] (const char* magic)
    {
        juce::MemoryBlock b (good);
        b.copyFrom (magic, 0, 4);
        return b;
    };

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "empty", juce::MemoryBlock() },
        { "eight bytes", juce::MemoryBlock (good.getData(), 8) },
        { "truncated", juce::MemoryBlock (good.getData(), good.getSize() / 2) },
        { "not VC2!", withMagic ("VC3!") },
        { "zero count", withCount (0) },
        { "oversized count", withCount (0xffffff00u) },
        { "count beyond the bytes", withCount ((juce::uint32) good.getSize() * 4) },
        { "broken xml", blockOf (std::string ("VC2!\x05\x00\x00\x00<Orv\0", 13)) },
        { "malformed UTF-8", blockOf (std::string ("VC2!\x06\x00\x00\x00<\xff\xff\xfe\xf8\0", 14)) },
        // JUCE 7's parser would never return from this one.
        { "processing instruction inside an element",
          blockOf (std::string ("VC2!\x2a\x00\x00\x00<Orvisto7Params><?x y?>! </Orvisto7Params>\0", 51)) },
        // JUCE 7's parser steps past the end of a text that ends inside a hexadecimal character
        // reference, and of an entity's text that does (the fuzzer's heap-buffer-overflow reads).
        { "text ending inside a character reference", stateBlock (" <Orvisto7Params a=\"1\">&#x20A") },
        { "attribute ending inside a character reference", stateBlock ("<Orvisto7Params a=\"&#x4") },
        { "text ending at a character reference's start", stateBlock ("<Orvisto7Params>&#X") },
        { "an entity ending inside a character reference",
          stateBlock ("<!DOCTYPE Orvisto7Params [<!ENTITY e \"<b>&#x41\">]><Orvisto7Params overlayWidth=\"1\">&e;</Orvisto7Params>") },
        // References of kinds JUCE never writes, on which its parser reads past the end too.
        { "a reference with a letter after its '#'", stateBlock ("<Orvisto7Params overlayWidth=\"1\"><PARAM t=\"\">&#A20xC;</PARAM></Orvisto7Params>") },
        { "an entity nobody declared", stateBlock ("<Orvisto7Params overlayWidth=\"1\">&<6ms a=\"1\">;</Orvisto7Params>") },
        { "a reference without its ';'", stateBlock ("<Orvisto7Params overlayWidth=\"1\">&#x20AC<b/></Orvisto7Params>") },
    };

    for (const auto& [what, block] : cases)
    {
        p->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (savedText (*p), before) << what;
        EXPECT_EQ (p->apvts.getRawParameterValue ("azimuth")->load(), 42.0f) << what;
        EXPECT_EQ ((int) p->overlaySettings.width.getValue(), 333) << what;
    }
    p->setStateInformation (nullptr, 0);
    EXPECT_EQ (savedText (*p), before);
}

TEST (State, RoundTripGivesTheSameBytes)
{
    auto original = createProcessor();
    setParameter (*original, "azimuth", -35.5f);
    setParameter (*original, "width", 60.0f);
    original->setOverlayScreenPosition ({ 40, 50 }, false);
    original->setCustomColour (juce::Colour (0xff336699));
    original->apvts.state.setProperty ("topDownView", true, nullptr);
    const auto first = saved (*original);

    auto restored = createProcessor();
    restore (*restored, first);
    const auto second = saved (*restored);

    auto fresh = createProcessor();
    restore (*fresh, second);
    const auto third = saved (*fresh);

    EXPECT_EQ (textOf (second), textOf (third));
    EXPECT_EQ (fresh->apvts.getRawParameterValue ("azimuth")->load(), -35.5f);
    EXPECT_FALSE ((bool) fresh->apvts.state.getProperty ("isFirstLoad"));
}

TEST (State, DestructionAnnouncesTheDepartureFirst)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    t.processor.reset();
    EXPECT_EQ (t.peer->framesFor (150), Frames { "RemoveInstance " + t.id });
    EXPECT_TRUE (t.peer->closedByPeer());
}

TEST (State, NumbersBeyondRangeAreReadWithoutUndefinedBehaviour)
{
    auto p = createProcessor();
    restore (*p, blockWithXml ("<Orvisto7Params overlayScreenPosX=\"-2147483648\" overlayScreenPosY=\"99999999999\" "
                               "overlayWidth=\"1e99999999\" overlayHeight=\"-5e-99999999\" overlayOpen=\"-2147483648\">"
                               "<PARAM id=\"azimuth\" value=\"7e5444444444\"/></Orvisto7Params>"));
    EXPECT_EQ ((int) p->overlaySettings.screenX.getValue(), -2147483647);
    EXPECT_EQ ((int) p->overlaySettings.screenY.getValue(), 2147483647);
    EXPECT_EQ ((int) p->overlaySettings.width.getValue(), 2147483647);
    EXPECT_EQ ((int) p->overlaySettings.height.getValue(), 0);
    EXPECT_TRUE ((bool) p->overlaySettings.open.getValue());
    EXPECT_EQ (p->apvts.getRawParameterValue ("azimuth")->load(), 180.0f);
}

TEST (State, ABlockCarryingFirstLoadIsAFirstLoadEveryTime)
{
    // As a host's default state may carry it.
    const auto beforeAnyRestore = blockWithXml ("<Orvisto7Params isFirstLoad=\"1\"><PARAM id=\"order\" value=\"7.0\"/></Orvisto7Params>");

    auto p = createProcessor();
    ASSERT_TRUE (setOutputOrder (*p, 2));
    restore (*p, beforeAnyRestore);
    EXPECT_EQ (order (*p), 2.0f);

    setParameter (*p, "order", 5.0f);
    restore (*p, beforeAnyRestore);
    EXPECT_EQ (order (*p), 2.0f);

    // Saved after a restore, the block carries false and leaves the order alone.
    setParameter (*p, "order", 6.0f);
    const auto afterRestore = saved (*p);
    restore (*p, afterRestore);
    EXPECT_EQ (order (*p), 6.0f);
}

// A block this plug-in saved is no first load, whether or not the instance was ever restored:
// the order its user chose comes back, also below the order of the track's output.
TEST (State, ASavedOrderComesBack)
{
    struct Case { int outputOrder; float chosen; };
    const Case cases[] { { 3, 2.0f }, { 7, 3.0f }, { 5, 5.0f } };

    for (const auto& c : cases)
    {
        auto original = createProcessor();
        ASSERT_TRUE (setOutputOrder (*original, c.outputOrder));
        setParameter (*original, "order", c.chosen);
        const auto block = saved (*original);
        EXPECT_TRUE ((bool) original->apvts.state.getProperty ("isFirstLoad"));   // the instance's own state is left alone

        auto reloaded = createProcessor();
        ASSERT_TRUE (setOutputOrder (*reloaded, c.outputOrder));
        restore (*reloaded, block);
        EXPECT_EQ (order (*reloaded), c.chosen) << "output order " << c.outputOrder;

        // Saved again after its restore, the same.
        auto again = createProcessor();
        ASSERT_TRUE (setOutputOrder (*again, c.outputOrder));
        restore (*again, saved (*reloaded));
        EXPECT_EQ (order (*again), c.chosen) << "output order " << c.outputOrder;
    }
}

// The wrappers save and restore on the host's threads, while JUCE's message thread runs beside
// them and the link's handling writes the same state tree there.
TEST (State, SavedAndRestoredOnAHostThreadWhileTheMessageThreadWritesTheState)
{
    auto p = createProcessor();
    const auto block = saved (*p);

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        for (int i = 0; i < 200; ++i)
        {
            restore (*p, block);
            saved (*p);
        }
        done = true;
    });

    for (int n = 0; ! done; ++n)
    {
        p->setOverlayOpen ((n & 1) != 0, false);
        p->setOverlaySize (300 + n % 50, 200, false);
        pumpFor (1);
    }
    host.join();
    EXPECT_EQ (p->apvts.state.getType().toString(), "Orvisto7Params");
}

namespace
{
    // A host that holds a lock of its own around the calls it makes on its thread, and takes the
    // same lock in beginEdit and performEdit, which a wrapper calls on the message thread when
    // the processor starts a gesture there (the VST3 wrapper does).
    struct LockingHost : public juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { edit(); }
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { edit(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        void edit()
        {
            if (! juce::MessageManager::existsAndIsCurrentThread())
                return;

            // The bound only turns a deadlock into a failure instead of a hang.
            std::unique_lock<std::mutex> l (mutex);
            if (! released.wait_for (l, std::chrono::seconds (5), [this] { return ! held; }))
                editGaveUp = true;
        }

        void lock()
        {
            const std::lock_guard<std::mutex> l (mutex);
            held = true;
        }

        void unlock()
        {
            {
                const std::lock_guard<std::mutex> l (mutex);
                held = false;
            }
            released.notify_all();
        }

        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        std::atomic<bool> editGaveUp { false };
    };

    // Another instance drags this one: the registry sets its parameters as host gestures.
    void dragOwnSource (VoramaAudioProcessor& p, double azimuth)
    {
        SourceProperties record;
        record.id = idOf (p);
        record.azimuth = azimuth;
        record.elevation = 0.0;
        record.width = 0.0;
        p.updateSourceInList (record);
    }
}

TEST (State, AHostThreadSavesAndRestoresWhileTheMessageThreadWaitsForThatHostInAGesture)
{
    auto p = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*p) == 1; }));

    LockingHost host;
    p->addListener (&host);

    // JUCE holds a parameter's listener lock while it tells the host of a gesture, and a restore
    // that changes that parameter takes the same lock: the block restored is the current state.
    juce::MemoryBlock block;
    struct Case { const char* what; std::function<void()> call; };
    const Case cases[] { { "saving", [&] { saved (*p); } },
                         { "restoring", [&] { restore (*p, block); } } };

    double azimuth = 10.0;
    for (const auto& c : cases)
    {
        block = saved (*p);
        host.editGaveUp = false;
        std::atomic<bool> holding { false }, done { false };
        std::atomic<juce::uint32> callMs { 0 };

        std::thread hostThread ([&]
        {
            const std::lock_guard<LockingHost> hold (host);
            holding = true;
            // The message thread reaches its gesture meanwhile and waits for this lock.
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            const auto start = juce::Time::getMillisecondCounter();
            c.call();
            callMs = juce::Time::getMillisecondCounter() - start;
            done = true;
        });

        ASSERT_TRUE (pumpUntil ([&] { return holding.load(); })) << c.what;
        dragOwnSource (*p, azimuth += 5.0);
        EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, 15000)) << c.what;
        hostThread.join();

        EXPECT_FALSE (host.editGaveUp) << c.what << " waited for the message thread: the call took " << callMs.load() << " ms";
        EXPECT_EQ ((double) p->apvts.getRawParameterValue ("azimuth")->load(), azimuth) << c.what;
    }

    p->removeListener (&host);
}

// A state whose text holds an overlong NUL (E0 80 80, F0 80 80 80), which JUCE's UTF-8 reading
// takes for the end of the text while its copying runs on to the real one (the fuzzer's
// heap-buffer-overflow write in trimStart, and through a declaration in fromFirstOccurrenceOf
// and substring). No block JUCE saved holds ill-formed UTF-8: such a block, decoded before
// JUCE sees it, restores as a damaged one does, without a fault and changing nothing.
TEST (State, AnOverlongNulInTheTextRestoresSafelyAndChangesNoValue)
{
    const std::pair<const char*, std::string> cases[] {
        // Through trimStart: the leading space.
        { "four bytes", " <Orvisto7Params a=\"x\xf0\x80\x80\x80the-rest-of-the-text\"/>" },
        { "three bytes", " <Orvisto7Params a=\"x\xe0\x80\x80the-rest-of-the-text\"/>" },
        { "two bytes", " <Orvisto7Params a=\"x\xc0\x80the-rest-of-the-text\"/>" },
        // Through fromFirstOccurrenceOf and substring: the declaration.
        { "four bytes after a declaration",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Orvisto7Params a=\"x\xf0\x80\x80\x80the-rest-of-the-text\"/>" },
        { "three bytes after a declaration",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Orvisto7Params a=\"x\xe0\x80\x80the-rest-of-the-text\"/>" },
        // The same bytes named by a character reference, which JUCE's parser writes as it comes.
        { "character reference giving F0 80 80 80",
          " <Orvisto7Params overlayWidth=\"1\" a=\"  x&#x400000;the-rest-of-the-text\"/>" },
        { "character reference to a surrogate", "<Orvisto7Params overlayWidth=\"1\" a=\"&#xD800;\"/>" },
        { "character reference beyond U+10FFFF", "<Orvisto7Params overlayWidth=\"1\">&#x110000;</Orvisto7Params>" },
        { "character reference in a parameter",
          "<Orvisto7Params><PARAM id=\"azimuth\" value=\"1&#x400000;\"/></Orvisto7Params>" },
    };

    auto p = createProcessor();
    setParameter (*p, "azimuth", 42.0f);
    setParameter (*p, "elevation", -12.5f);
    setParameter (*p, "width", 30.0f);
    setParameter (*p, "order", 4.0f);
    p->setOverlayScreenPosition ({ 12, 34 }, false);
    p->setOverlaySize (333, 222, false);
    p->setOverlayOpen (true, false);
    p->setOverlayBackgroundColour ("ff102030", false);
    p->setOverlayIsTopDown (true, false);
    p->setCustomColour (juce::Colour (0xff445566));
    p->apvts.state.setProperty ("topDownView", true, nullptr);
    const auto before = savedText (*p);

    for (const auto& [what, text] : cases)
    {
        const auto block = stateBlock (text);
        ASSERT_EQ (block.getSize(), 8 + text.size()) << what;
        restore (*p, block);

        EXPECT_EQ (savedText (*p), before) << what;
        EXPECT_EQ (p->apvts.getRawParameterValue ("azimuth")->load(), 42.0f) << what;
        EXPECT_EQ (p->apvts.getRawParameterValue ("elevation")->load(), -12.5f) << what;
        EXPECT_EQ (p->apvts.getRawParameterValue ("width")->load(), 30.0f) << what;
        EXPECT_EQ (order (*p), 4.0f) << what;
        EXPECT_EQ ((int) p->overlaySettings.screenX.getValue(), 12) << what;
        EXPECT_EQ ((int) p->overlaySettings.screenY.getValue(), 34) << what;
        EXPECT_EQ ((int) p->overlaySettings.width.getValue(), 333) << what;
        EXPECT_EQ ((int) p->overlaySettings.height.getValue(), 222) << what;
        EXPECT_TRUE ((bool) p->overlaySettings.open.getValue()) << what;
        EXPECT_EQ (p->overlaySettings.backgroundColour.toString(), "ff102030") << what;
        EXPECT_TRUE ((bool) p->overlaySettings.isTopDown.getValue()) << what;
        EXPECT_EQ ((double) p->ownSourceProperties.azimuth.getValue(), 42.0) << what;
        EXPECT_EQ (p->ownSourceProperties.colour.toString(), "ff445566") << what;
        EXPECT_TRUE ((bool) p->apvts.state.getProperty ("topDownView")) << what;
    }

    // The same text with the ill-formed bytes left out is a readable block: the check above
    // sees the refusal, not a block that would have changed nothing anyway.
    restore (*p, stateBlock (" <Orvisto7Params a=\"xthe-rest-of-the-text\"/>"));
    EXPECT_NE (savedText (*p), before);
    EXPECT_EQ (p->apvts.state.getProperty ("a").toString(), "xthe-rest-of-the-text");
}
