// What the hub and every instance do with a received message.
#include "LinkTestHelpers.h"

namespace
{
    // A hub with one raw peer listening in. Messages are handed straight to the hub's handler, and
    // what the hub sends out as a result is read at the peer, so a test sees both the hub's state
    // and its traffic.
    struct HubUnderTest
    {
        // The hub's own entry is awaited before the observer connects, and the frames of the
        // observer's first 150 ms are thrown away. What a test reads afterwards is then the
        // reaction to its own messages and not start-up traffic.
        HubUnderTest()
        {
            hub = createProcessor();
            pumpUntil ([&] { return numSourcesOf (*hub) == 1; });
            observer = RawPeer::connect();
            observer->framesFor (150);
            h = idOf (*hub).toStdString();
        }

        // The connection passed in counts as the sender, whatever identifier the payload names;
        // that difference is what the sender checks are tested with. An empty result means that
        // nothing arrived within 60 ms, so each step takes at least a noticeable moment.
        Frames framesAfter (InterPluginConnection& from, const std::string& payload)
        {
            hub->connectionManager.handleHubMessage (from, blockOf (payload));
            return observer->framesFor (60);
        }

        // Declared before the observer, so the observer is destroyed first, while the hub still
        // exists.
        std::unique_ptr<VoramaAudioProcessor> hub;
        std::unique_ptr<RawPeer> observer;
        // The hub's identifier, which the expected Overlay frames carry as their sender.
        std::string h;
    };

    // The last one starts with a two-byte UTF-8 character: 32 bytes but 31 characters. Code that
    // mixed up the two counts would cut it in the wrong place.
    const std::string idx (32, 'a'), idz (32, 'c'), idw = "\xc3\xbc" + std::string (30, 'd');
}

// Runs one hub through a single sequence. Every row builds on the announcements and the ownership
// left by the rows before it, so moving or removing a row can change what later rows should
// expect.
TEST (HubHandler, RelayArbitrationAndSenderCheck)
{
    HubUnderTest t;
    ASSERT_NE (t.observer, nullptr);
    auto& m = t.hub->connectionManager;
    // Three senders, declared after the hub they refer to so that they are destroyed before it.
    // Two of them start without an identifier, which the first rows need.
    InterPluginConnection x (m), z (m), w (m);
    z.setAnnouncedId (idz);
    // z is present, as after its announcement came back to the hub instance.
    t.hub->addSource (idz);

    // The first identifier is the sender, the second the source that the record is about. Equal
    // ones make an instance's own record; different ones move someone else's source. The values
    // stay fixed, as the relay rules under test depend on the identifiers.
    const auto sp = [] (const std::string& sender, const std::string& source)
    {
        return "SourceProperties " + sender + " " + source + " 1.0 2.0 3.0 TrackName a b TrackColour ff";
    };

    // The expected frames are compared in full, including their order. The owner is the text
    // "none" while nobody holds the overlay; otherwise it points into an identifier at namespace
    // scope, which outlives the table.
    struct Step { const char* what; InterPluginConnection& from; std::string payload; Frames expected; const char* ownerAfter; };
    // Ownership goes from none to the first sender's claim, through refused attempts by the
    // second, to the second's release. In the open-flag rows the relayed frame still has 100 100
    // 500 250, which shows that the position and size sent by a non-owner were not adopted. The
    // owner's 499.9 comes out as 499, under the hub's identifier instead of the owner's.
    const Step steps[] {
        { "nothing is taken before the announcement", x, sp (idx, idx), {}, "none" },
        { "not even a release", x, "OverlayOwner none", {}, "none" },
        { "an identifier that another connection holds is refused", x, "NewConnection " + t.h, {}, "none" },
        { "the announcement binds and is relayed", x, "NewConnection " + idx, { "NewConnection " + idx }, "none" },
        { "a second identifier is refused", x, "NewConnection " + idz, {}, "none" },
        { "its own again is relayed", x, "NewConnection " + idx, { "NewConnection " + idx }, "none" },
        { "its own record is relayed unchanged", x, sp (idx, idx), { sp (idx, idx) }, "none" },
        { "a record under another sender is dropped", x, sp (idz, idz), {}, "none" },
        { "moving another instance's source is relayed", x, sp (idx, idz), { sp (idx, idz) }, "none" },
        { "an identifier beyond ASCII binds", w, "NewConnection " + idw, { "NewConnection " + idw }, "none" },
        { "its own record is relayed unchanged too", w, sp (idw, idw), { sp (idw, idw) }, "none" },
        { "its record from another connection is dropped", x, sp (idw, idw), {}, "none" },
        { "moving a source that nobody has is dropped", x, sp (idx, std::string (32, 'f')), {}, "none" },
        { "removing another instance is dropped", x, "RemoveInstance " + idz, {}, "none" },
        { "claiming for another instance is dropped", x, "OverlayOwner " + idz, {}, "none" },
        { "overlay while nobody owns is dropped, but for its open flag", x, "Overlay " + idx + " 0 5 6 7 8 ff 1", {}, "none" },
        { "the open flag is taken from anyone announced; the hub's settings go out with it", x, "Overlay " + idx + " 1 5 6 7 8 ff 1",
          { "Overlay " + t.h + " 1 100 100 500 250 1affffff 0" }, "none" },
        { "a claim while unowned is taken", x, "OverlayOwner " + idx, { "OverlayOwner " + idx }, idx.c_str() },
        { "a repeated claim by the owner is dropped", x, "OverlayOwner " + idx, {}, idx.c_str() },
        { "a claim while owned is dropped", z, "OverlayOwner " + idz, {}, idx.c_str() },
        { "overlay from a non-owner is dropped, but for its open flag", z, "Overlay " + idz + " 1 1 2 3 4 ff 1", {}, idx.c_str() },
        { "a non-owner's open flag is taken; the rest stays the owner's", z, "Overlay " + idz + " 0 1 2 3 4 ff 1",
          { "Overlay " + t.h + " 0 100 100 500 250 1affffff 0" }, idx.c_str() },
        { "overlay under the owner's name from another connection is dropped", z, "Overlay " + idx + " 1 1 2 3 4 ff 1", {}, idx.c_str() },
        { "the owner's overlay is adopted and passed on under the hub's name", x, "Overlay " + idx + " 1 5 6 499.9 250 ff00 1",
          { "Overlay " + t.h + " 1 5 6 499 250 ff00 1" }, idx.c_str() },
        { "an unknown kind is ignored", x, "Bogus " + idx, {}, idx.c_str() },
        { "a release from anyone announced is taken", z, "OverlayOwner none", { "OverlayOwner none" }, "none" },
        { "its own departure is relayed", x, "RemoveInstance " + idx, { "RemoveInstance " + idx }, "none" },
    };

    for (const auto& s : steps)
    {
        // These are non-fatal checks, so the sequence goes on after a failure. As the rows share
        // state, the first one reported is the one to look at.
        EXPECT_EQ (t.framesAfter (s.from, s.payload), s.expected) << s.what;
        EXPECT_EQ (t.hub->overlaySettings.owner.toString(), s.ownerAfter) << s.what;
    }

    // The owner's settings were applied to the hub's own records and state.
    EXPECT_EQ ((int) t.hub->overlaySettings.width.getValue(), 499);
    // The colour must also reach the processor's state tree, not just the overlay settings.
    EXPECT_EQ (t.hub->apvts.state.getProperty ("overlayBackgroundColour").toString(), "ff00");
    // Neither the refused second identifier nor the relayed departure has changed the binding.
    EXPECT_EQ (x.getAnnouncedId(), juce::String (idx));
}

// Suppression must stop the sending and not the handling. An empty frame list alone would also
// result from a dropped message, so the claim and the overlay change are each paired with a look
// at the hub's state.
TEST (HubHandler, SuppressedHubAppliesButSendsNothing)
{
    HubUnderTest t;
    ASSERT_NE (t.observer, nullptr);
    InterPluginConnection x (t.hub->connectionManager);
    // Without the announcement the hub would ignore the following messages, and the empty frame
    // lists would prove nothing.
    t.framesAfter (x, "NewConnection " + idx);

    t.hub->setSuppressSending (true);
    EXPECT_TRUE (t.framesAfter (x, "OverlayOwner " + idx).empty());
    EXPECT_EQ (t.hub->overlaySettings.owner.toString(), juce::String (idx));
    // The sender owns the overlay by now, so its width of 300 is adopted.
    EXPECT_TRUE (t.framesAfter (x, "Overlay " + idx + " 1 1 2 300 200 ff 0").empty());
    EXPECT_EQ ((int) t.hub->overlaySettings.width.getValue(), 300);
    EXPECT_TRUE (t.framesAfter (x, "RemoveInstance " + idx).empty());
}

// Feeds one client a sequence of messages and checks, after each, its registry, parameters or
// overlay settings and the number of frames it sent in response. The rows share one processor and
// depend on their order.
TEST (ClientHandler, Table)
{
    ClientUnderTest t;
    ASSERT_NE (t.peer, nullptr);
    auto& p = *t.processor;
    const std::string own = t.id;
    const std::string other (32, 'b');
    const std::string wide = "\xc3\xbc" + std::string (30, 'b');

    // Gives null for an identifier that is not listed. The checks dereference the result, so an
    // earlier row must have announced the instance.
    auto entry = [&] (const std::string& id) -> SourceProperties*
    {
        for (auto* e : p.sources)
            if (e->id.toString() == juce::String (id))
                return e;
        return nullptr;
    };
    // Reads the value in the parameter's own units, as the parameter holds it and not as it was
    // sent: an elevation of -10.3 reads back as -10.5.
    auto param = [&] (const char* id) { return p.apvts.getRawParameterValue (id)->load(); };

    // The check runs after the row's message has been handled; its captures are references, so it
    // sees the state of that moment and not of the table's construction.
    struct Step { const char* what; std::string payload; std::function<void()> check; size_t framesSent; };
    const Step steps[] {
        { "its own announcement puts its own entry in", "NewConnection " + own,
          [&] { EXPECT_EQ (registryIds (p), juce::StringArray (own.c_str())); }, 0 },
        { "another instance", "NewConnection " + other,
          [&] { EXPECT_EQ (numSourcesOf (p), 2); }, 0 },
        { "one already listed is not added again", "NewConnection " + other,
          [&] { EXPECT_EQ (numSourcesOf (p), 2); }, 0 },
        { "its own record echoed is ignored", "SourceProperties " + own + " " + other + " 10.0 0.0 0.0 TrackName x TrackColour 0",
          [&] { EXPECT_TRUE (entry (other)->azimuth.getValue().isVoid()); }, 0 },
        { "another's record reaches the registry, name as sent",
          "SourceProperties " + other + " " + other + " 10.0 5.0 2.0 TrackName Bass  Gtr TrackColour ff",
          [&] {
              EXPECT_EQ ((double) entry (other)->azimuth.getValue(), 10.0);
              // Both spaces survive, so the name has to be taken as the whole text up to
              // TrackColour and not rebuilt from separate words.
              EXPECT_EQ (entry (other)->trackName.toString(), "Bass  Gtr");
              EXPECT_EQ (entry (other)->colour.toString(), "ff");
          }, 0 },
        { "a record for an unknown instance changes nothing",
          "SourceProperties " + other + " nobody 10.0 5.0 2.0 TrackName x TrackColour 0",
          [&] { EXPECT_EQ (numSourcesOf (p), 2); }, 0 },
        { "another instance's record of this one moves its parameters, which are then sent",
          "SourceProperties " + other + " " + own + " 45.0 -10.3 30.0 TrackName x TrackColour 0",
          [&] {
              // Three parameters change, so three frames go out. The last row sends the same
              // elevation and width again with azimuth 50, and just one frame follows: a value
              // that stays the same is not sent.
              EXPECT_EQ (param ("azimuth"), 45.0f);
              EXPECT_EQ (param ("elevation"), -10.5f);
              EXPECT_EQ (param ("width"), 30.0f);
          }, 3 },
        { "its own overlay settings echoed are ignored", "Overlay " + own + " 1 9 9 9 9 ff 1",
          [&] { EXPECT_EQ ((int) p.overlaySettings.width.getValue(), 500); }, 0 },
        { "another's overlay settings are applied, truncated, without sending", "Overlay " + other + " 1 5 6 499.9 250.5 ff00 1",
          [&] {
              EXPECT_TRUE ((bool) p.overlaySettings.open.getValue());
              EXPECT_EQ ((int) p.overlaySettings.screenX.getValue(), 5);
              EXPECT_EQ ((int) p.overlaySettings.width.getValue(), 499);
              // The height is read from the state tree and the width above from the overlay
              // settings, so the row covers both places. 250.5 is cut to 250.
              EXPECT_EQ ((int) p.apvts.state.getProperty ("overlayHeight"), 250);
              EXPECT_EQ (p.overlaySettings.backgroundColour.toString(), "ff00");
              EXPECT_TRUE ((bool) p.overlaySettings.isTopDown.getValue());
          }, 0 },
        { "500 and 250 arrive as 500 and 250", "Overlay " + other + " 0 0 0 500 250 1affffff 0",
          [&] {
              // The row before left the width at 499, so 500 shows a real update and that
              // truncation does not take a whole number one lower.
              EXPECT_EQ ((int) p.overlaySettings.width.getValue(), 500);
              EXPECT_EQ ((int) p.overlaySettings.height.getValue(), 250);
          }, 0 },
        { "the owner is copied", "OverlayOwner " + other,
          [&] { EXPECT_EQ (p.overlaySettings.owner.toString(), juce::String (other)); }, 0 },
        { "and released", "OverlayOwner none",
          [&] { EXPECT_EQ (p.overlaySettings.owner.toString(), "none"); }, 0 },
        { "a departure", "RemoveInstance " + other,
          [&] { EXPECT_EQ (registryIds (p), juce::StringArray (own.c_str())); }, 0 },
        { "a departure of someone unknown", "RemoveInstance nobody",
          [&] { EXPECT_EQ (numSourcesOf (p), 1); }, 0 },
        { "an empty payload", "", [&] { EXPECT_EQ (numSourcesOf (p), 1); }, 0 },
        { "an unknown kind, and kinds in the wrong case", "newconnection x",
          [&] { EXPECT_EQ (numSourcesOf (p), 1); }, 0 },
        { "an identifier beyond ASCII", "NewConnection " + wide,
          [&] { EXPECT_EQ (numSourcesOf (p), 2); }, 0 },
        { "its record reaches its entry", "SourceProperties " + wide + " " + wide + " 7.0 0.0 0.0 TrackName x TrackColour 0",
          [&] { EXPECT_EQ ((double) entry (wide)->azimuth.getValue(), 7.0); }, 0 },
        { "and its record of this one moves this one", "SourceProperties " + wide + " " + own + " 50.0 -10.3 30.0 TrackName x TrackColour 0",
          [&] { EXPECT_EQ (param ("azimuth"), 50.0f); }, 1 },
    };

    for (const auto& s : steps)
    {
        // The handler is called directly, without a socket in between. Frames are gathered for 60
        // ms before the check, so what the message set off in that time is already in place.
        p.connectionManager.handleClientMessage (blockOf (s.payload));
        const auto frames = t.peer->framesFor (60);
        s.check();
        // Just the number of frames is compared, not their text. The label belongs to this
        // expectation; a failure inside a check is found by its place in the table.
        EXPECT_EQ (frames.size(), s.framesSent) << s.what;
    }
}
