// The own record following the parameters and the host's track, and the custom colour.
#include "LinkTestHelpers.h"

#include "processor/ColourText.h"
#include "processor/HostNotificationLog.h"

#include <cstring>
#include <thread>

namespace
{
    // An argb of 0 gives a TrackProperties without a usable colour and an empty name one without a
    // name, so a test can report either part alone.
    juce::AudioProcessor::TrackProperties track (const juce::String& name, juce::uint32 argb)
    {
        juce::AudioProcessor::TrackProperties t;
        t.name = name;
        t.colour = juce::Colour (argb);
        return t;
    }

    // Returns null when the registry holds no entry with this instance's id. Tests that
    // dereference the result therefore call addSource with that id first.
    SourceProperties* ownEntry (VoramaAudioProcessor& p)
    {
        for (auto* e : p.sources)
            if (e->id.toString() == idOf (p))
                return e;
        return nullptr;
    }
}

TEST (OwnRecord, ParameterChangesUpdateTheRecordAndSendIt)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    const auto& c = t.id;

    struct Case { const char* param; float value; Frames expected; };
    // The cases run in order on one processor, so each frame also carries the angles set before
    // it: the width case still expects 45.0 and -12.5. The two spaces after TrackName enclose an
    // empty name, and the frame ends in a space because the colour is empty too.
    const Case cases[] {
        { "azimuth", 45.0f, { "SourceProperties " + c + " " + c + " 45.0 0.0 0.0 TrackName  TrackColour " } },
        { "elevation", -12.5f, { "SourceProperties " + c + " " + c + " 45.0 -12.5 0.0 TrackName  TrackColour " } },
        { "width", 90.0f, { "SourceProperties " + c + " " + c + " 45.0 -12.5 90.0 TrackName  TrackColour " } },
        { "order", 3.0f, {} },   // not listened to
    };
    for (const auto& k : cases)
        EXPECT_EQ (t.framesAfter ([&] (VoramaAudioProcessor& p) { setParameter (p, k.param, k.value); }), k.expected)
            << k.param;

    // The registry's own entry is refreshed only by its own echo, not by the change itself.
    EXPECT_EQ (t.processor->sources.size(), 0);

    // Suppressed: the record still follows, nothing goes out.
    t.processor->setSuppressSending (true);
    EXPECT_TRUE (t.framesAfter ([] (VoramaAudioProcessor& p) { setParameter (p, "azimuth", 10.0f); }).empty());
    EXPECT_EQ ((double) t.processor->ownSourceProperties.azimuth.getValue(), 10.0);
}

// One processor goes through a chain of states, and each expectation builds on the step before: no
// track data, a reported name and colour, a custom colour laid over them, then the track colour
// again. Reordering the steps changes the expected frames.
TEST (OwnRecord, TrackPropertiesAndCustomColour)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    auto& p = *t.processor;
    p.addSource (idOf (p));
    const auto c = t.id;
    // No step here moves a parameter, so the angles stay at 0.0 and only the name and colour
    // differ from frame to frame.
    auto record = [&] (const std::string& name, const std::string& colour)
    {
        return Frames { "SourceProperties " + c + " " + c + " 0.0 0.0 0.0 TrackName " + name + " TrackColour " + colour };
    };

    // Clearing before any track colour gives "0".
    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.clearCustomColour(); }), record ("", "0"));

    // Neither name nor colour: still a refresh of the own entry and a send.
    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.updateTrackProperties (track ({}, 0)); }), record ("", "0"));

    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.updateTrackProperties (track ("Lead Vox", 0xff112233)); }),
               record ("Lead Vox", "ff112233"));
    // The host's values must land in this instance's registry entry as well as in the frame, and
    // getSourceColour has to turn the text back into the same ARGB number.
    EXPECT_EQ (ownEntry (p)->trackName.toString(), "Lead Vox");
    EXPECT_EQ (ownEntry (p)->colour.toString(), "ff112233");
    EXPECT_EQ (p.getSourceColour().getARGB(), 0xff112233u);
    EXPECT_FALSE (p.hasCustomColour());

    // A custom colour takes the place of the track colour in the sent record and leaves the name
    // alone. It is also written to the plugin state as hex text.
    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.setCustomColour (juce::Colour (0xff00ff00)); }),
               record ("Lead Vox", "ff00ff00"));
    EXPECT_TRUE (p.hasCustomColour());
    EXPECT_EQ (p.apvts.state.getProperty ("customOverlayColour").toString(), "ff00ff00");
    EXPECT_EQ (p.getSourceColour().getARGB(), 0xff00ff00u);

    // A track colour reported while the custom colour is set is forgotten.
    p.updateTrackProperties (track ("Lead Vox", 0xffabcdef));
    EXPECT_EQ (p.ownSourceProperties.colour.toString(), "ff00ff00");
    // The update above ran outside framesAfter, so whatever it sent is taken off here. Left in
    // place, it could turn up among the frames compared in the next step.
    t.peer->framesFor (50);

    // Clearing goes back to ff112233, the last track colour taken before the custom one was set.
    // The ffabcdef reported in between was not remembered.
    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.clearCustomColour(); }), record ("Lead Vox", "ff112233"));
    EXPECT_FALSE (p.hasCustomColour());
    // The property survives clearing while hasCustomColour is already false, so its presence alone
    // does not tell whether a custom colour is in force.
    EXPECT_EQ (p.apvts.state.getProperty ("customOverlayColour").toString(), "ff00ff00");   // kept
    EXPECT_EQ (p.getSourceColour().getARGB(), 0xff112233u);
}

// A wrapper makes the track name from the host's text and keeps its bytes, well-formed or not:
// the record holds it re-decoded, and sends all of it.
TEST (OwnRecord, AnIllFormedTrackNameIsReDecodedFromItsBytes)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    auto& p = *t.processor;
    p.addSource (idOf (p));
    const auto c = t.id;
    // This is the UTF-8 form of the replacement character. One stands for each ill-formed byte, so
    // the four-byte overlong NUL yields four and the three-byte surrogate yields three.
    const std::string r = "\xef\xbf\xbd";

    struct Case { const char* what; std::string bytes; std::string name; };
    // The last literals are split before the e because a hex escape swallows every hex digit after
    // it, and e is one.
    const Case cases[] {
        // JUCE's stepping reads the overlong NUL as the end of the name, its copies do not.
        { "overlong NUL", "  Lead\xf0\x80\x80\x80Vox", "  Lead" + r + r + r + r + "Vox" },
        { "lone surrogate, as a VST3 host's UTF-16 gives it", "Bass \xed\xa0\x80", "Bass " + r + r + r },
        { "well-formed", "Stra\xc3\x9f" "e", "Stra\xc3\x9f" "e" },
    };
    for (const auto& k : cases)
    {
        // Passing both a start and an end pointer copies the whole byte range. With the start
        // alone, the copy could end where a NUL is read.
        const juce::String name (juce::CharPointer_UTF8 (k.bytes.c_str()), juce::CharPointer_UTF8 (k.bytes.c_str() + k.bytes.size()));
        EXPECT_EQ (t.framesAfter ([&] (VoramaAudioProcessor& q) { q.updateTrackProperties (track (name, 0)); }),
                   (Frames { "SourceProperties " + c + " " + c + " 0.0 0.0 0.0 TrackName " + k.name + " TrackColour " }))
            << k.what;
        const auto held = p.ownSourceProperties.trackName.toString();
        EXPECT_EQ (held.toStdString(), k.name) << k.what;
        // strlen counts bytes up to the first zero byte, while getNumBytesAsUTF8 steps through the
        // characters. They agree only if no sequence inside the text is read as an early end.
        EXPECT_EQ (std::strlen (held.toRawUTF8()), held.getNumBytesAsUTF8()) << k.what;
        // These calls walk the text character by character, so they show that nothing stops at the
        // bad bytes. For the first case the spaces go, then the L, and what follows the first a is
        // d, the four replacements and Vox.
        EXPECT_EQ (held.trimStart().substring (1).fromFirstOccurrenceOf ("a", false, false).toStdString(),
                   juce::String (juce::CharPointer_UTF8 (k.name.c_str())).trimStart().substring (1)
                       .fromFirstOccurrenceOf ("a", false, false).toStdString()) << k.what;
        EXPECT_EQ (ownEntry (p)->trackName.toString().toStdString(), k.name) << k.what;
    }
}

// A host in touch or latch mode writes automation for every gesture: only a real change of
// this instance's angles may make one.
TEST (OwnRecord, OnlyAChangedAngleReachesTheHost)
{
    auto p = createProcessor();
    // updateSourceInList ignores an id that has no entry, so the instance's own entry must be
    // there before the cases mean anything.
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*p) == 1; }));
    setParameter (*p, "azimuth", 30.0f);
    setParameter (*p, "elevation", 10.0f);
    setParameter (*p, "width", 20.0f);
    pumpFor (50);

    auto ownRecord = [&] (double azimuth, double elevation, double width)
    {
        SourceProperties r;
        r.id = idOf (*p);
        r.azimuth = azimuth;
        r.elevation = elevation;
        r.width = width;
        return r;
    };

    struct Case { const char* what; std::function<void()> action; const char* heard; };
    // The cases build on each other from 30, 10 and 20. With steps of 0.5, the angles 30.2, 9.9
    // and 20.1 snap back to those values, so nothing is heard. The last case keeps azimuth at
    // 45.0, which leaves only parameters 1 and 2 to move.
    const Case cases[] {
        { "track colour", [&] { p->updateTrackProperties (track ({}, 0xff112233)); }, "" },
        { "rename", [&] { p->updateTrackProperties (track ("Lead Vox", 0)); }, "" },
        { "custom colour", [&] { p->setCustomColour (juce::Colour (0xff00ff00)); }, "" },
        { "custom colour cleared", [&] { p->clearCustomColour(); }, "" },
        { "re-send of the same angles", [&] { p->updateSourceInList (ownRecord (30.0, 10.0, 20.0)); }, "" },
        { "angles on the same steps", [&] { p->updateSourceInList (ownRecord (30.2, 9.9, 20.1)); }, "" },
        { "a new azimuth", [&] { p->updateSourceInList (ownRecord (45.0, 10.0, 20.0)); }, "+0=0-0" },
        { "a new elevation and width", [&] { p->updateSourceInList (ownRecord (45.0, -5.0, 90.0)); }, "+1=1-1+2=2-2" },
    };

    // Attached only after the set-up, so the three setParameter calls above are not in the log.
    HostNotificationLog host (*p);
    for (const auto& c : cases)
    {
        c.action();
        pumpFor (50);   // the link's echo of the own record comes back meanwhile
        EXPECT_EQ (host.take(), c.heard) << c.what;
    }
}

// Joining instances trade their records, this one's own included: nobody's parameters move.
TEST (OwnRecord, JoiningTouchesNoParameter)
{
    Instances instances;
    // Each log registers its own address as a listener, so it sits behind a unique_ptr and stays
    // put when the vector grows. The vector is declared after the instances because a log's
    // destructor still calls its processor, also when an ASSERT returns early.
    std::vector<std::unique_ptr<HostNotificationLog>> logs;
    for (int i = 0; i < 3; ++i)
    {
        instances.push_back (createProcessor());
        // Listening starts before the message loop is pumped, so the whole of the joining is
        // heard.
        logs.push_back (std::make_unique<HostNotificationLog> (*instances.back()));
    }
    ASSERT_TRUE (pumpUntil ([&] { return linked (instances) && converged (instances); }, 5000));
    pumpFor (200);

    for (auto& log : logs)
        EXPECT_EQ (log->take(), "");
    logs.clear();
}

TEST (OwnRecord, ClaimOnlyWhileUnowned)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& p) { p.claimOverlayIfUnowned(); }), Frames { "OverlayOwner " + t.id });
    EXPECT_EQ (t.processor->overlaySettings.owner.toString(), "none");   // the hub decides
    // With any owner other than "none" recorded locally, a claim sends no frame at all.
    t.processor->overlaySettings.owner = "someoneelse";
    EXPECT_TRUE (t.framesAfter ([] (VoramaAudioProcessor& p) { p.claimOverlayIfUnowned(); }).empty());
}

// A second thread calls parameterChanged directly while this thread writes the track data and
// reads the record, so both work on the same record at once.
TEST (OwnRecord, AudioThreadWritesWhileTheMessageThreadReads)
{
    auto hub = createProcessor();
    auto p = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*p) == 2; }));

    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::Random random (3);
        while (! stop)
        {
            p->parameterChanged ("azimuth", random.nextFloat() * 360.0f - 180.0f);
            p->parameterChanged ("width", random.nextFloat() * 180.0f);
            juce::Thread::sleep (1);
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        p->updateTrackProperties (track ("Track " + juce::String (i), 0xff000000 | (juce::uint32) i));
        // The copy shares its values with the record, so the reads below still meet the other
        // thread's writes.
        const auto copy = p->ownSourceProperties;
        const double az = copy.azimuth.getValue();
        // The loop uses EXPECT because an ASSERT would return with the thread still joinable, and
        // destroying such a std::thread ends the program.
        EXPECT_TRUE (az >= -180.0 && az <= 180.0);
        EXPECT_TRUE (copy.trackName.toString().startsWith ("Track "));
        pumpFor (1);
    }

    stop = true;
    audio.join();
}
