// The own record following the parameters and the host's track, and the custom colour.
#include "LinkTestHelpers.h"

#include "processor/ColourText.h"

#include <thread>

namespace
{
    juce::AudioProcessor::TrackProperties track (const juce::String& name, juce::uint32 argb)
    {
        juce::AudioProcessor::TrackProperties t;
        t.name = name;
        t.colour = juce::Colour (argb);
        return t;
    }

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

TEST (OwnRecord, TrackPropertiesAndCustomColour)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    auto& p = *t.processor;
    p.addSource (idOf (p));
    // The parameter tree calls its listeners on the first set of each parameter even when
    // the value stays; let that happen here, outside the table.
    p.updateSourceInList (p.ownSourceProperties);
    t.peer->framesFor (50);
    const auto c = t.id;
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
    EXPECT_EQ (ownEntry (p)->trackName.toString(), "Lead Vox");
    EXPECT_EQ (ownEntry (p)->colour.toString(), "ff112233");
    EXPECT_EQ (p.getSourceColour().getARGB(), 0xff112233u);
    EXPECT_FALSE (p.hasCustomColour());

    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.setCustomColour (juce::Colour (0xff00ff00)); }),
               record ("Lead Vox", "ff00ff00"));
    EXPECT_TRUE (p.hasCustomColour());
    EXPECT_EQ (p.apvts.state.getProperty ("customOverlayColour").toString(), "ff00ff00");
    EXPECT_EQ (p.getSourceColour().getARGB(), 0xff00ff00u);

    // A track colour reported while the custom colour is set is forgotten.
    p.updateTrackProperties (track ("Lead Vox", 0xffabcdef));
    EXPECT_EQ (p.ownSourceProperties.colour.toString(), "ff00ff00");
    t.peer->framesFor (50);

    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& q) { q.clearCustomColour(); }), record ("Lead Vox", "ff112233"));
    EXPECT_FALSE (p.hasCustomColour());
    EXPECT_EQ (p.apvts.state.getProperty ("customOverlayColour").toString(), "ff00ff00");   // kept
    EXPECT_EQ (p.getSourceColour().getARGB(), 0xff112233u);
}

TEST (OwnRecord, ClaimOnlyWhileUnowned)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    EXPECT_EQ (t.framesAfter ([] (VoramaAudioProcessor& p) { p.claimOverlayIfUnowned(); }), Frames { "OverlayOwner " + t.id });
    EXPECT_EQ (t.processor->overlaySettings.owner.toString(), "none");   // the hub decides
    t.processor->overlaySettings.owner = "someoneelse";
    EXPECT_TRUE (t.framesAfter ([] (VoramaAudioProcessor& p) { p.claimOverlayIfUnowned(); }).empty());
}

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
        const auto copy = p->ownSourceProperties;
        const double az = copy.azimuth.getValue();
        EXPECT_TRUE (az >= -180.0 && az <= 180.0);
        EXPECT_TRUE (copy.trackName.toString().startsWith ("Track "));
        pumpFor (1);
    }

    stop = true;
    audio.join();
}
