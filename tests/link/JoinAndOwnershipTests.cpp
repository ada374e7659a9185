// Joins, claims and owners across linked instances: a newcomer changes nothing at the others,
// what is sent right after connecting arrives after the announcement, an owner that vanishes
// releases the overlay, and a dead hub's entry leaves every registry.
#include "LinkTestHelpers.h"
#include "processor/HostNotificationLog.h"

namespace
{
    bool everyoneKnows (const Instances& all, VoramaAudioProcessor& p, double azimuth)
    {
        for (auto& q : all)
        {
            if (q.get() == &p)
                continue;
            auto* e = entryFor (*q, idOf (p));
            if (e == nullptr || (double) e->azimuth.getValue() != azimuth)
                return false;
        }
        return true;
    }

    juce::String ownerAt (VoramaAudioProcessor& p) { return p.overlaySettings.owner.toString(); }

    bool everyOwnerIs (const Instances& all, const juce::String& owner)
    {
        for (auto& p : all)
            if (ownerAt (*p) != owner)
                return false;
        return true;
    }
}

TEST (Joins, ANewcomerMakesNoGestureAndNoChangeAtTheOthers)
{
    Instances all;
    all.push_back (createProcessor());
    all.push_back (createProcessor());
    ASSERT_TRUE (pumpUntil ([&] { return converged (all); }));
    setParameter (*all[1], "azimuth", 30.0f);
    ASSERT_TRUE (pumpUntil ([&] { return everyoneKnows (all, *all[1], 30.0); }));
    pumpFor (50);

    HostNotificationLog atHub (*all[0]), atClient (*all[1]);

    // A move made just before a newcomer's greeting survives it.
    setParameter (*all[1], "azimuth", 60.0f);
    for (int i = 0; i < 3; ++i)
        all.push_back (createProcessor());
    ASSERT_TRUE (pumpUntil ([&] { return converged (all) && everyoneKnows (all, *all[1], 60.0); }));
    pumpFor (300);

    EXPECT_EQ (all[1]->apvts.getRawParameterValue ("azimuth")->load(), 60.0f);
    EXPECT_TRUE (everyoneKnows (all, *all[1], 60.0));
    EXPECT_EQ (atHub.take(), "");
    EXPECT_EQ (atClient.take(), "=0");   // its own move of the azimuth
}

TEST (Joins, AnOverlayChangeMadeDuringAJoinSurvivesIt)
{
    Instances all;
    all.push_back (createProcessor());
    all.push_back (createProcessor());
    ASSERT_TRUE (pumpUntil ([&] { return converged (all); }));

    // The client owns the overlay and moves it just before a newcomer arrives.
    all[1]->claimOverlayIfUnowned();
    ASSERT_TRUE (pumpUntil ([&] { return everyOwnerIs (all, idOf (*all[1])); }));
    all[1]->setOverlayScreenPosition ({ 321, 123 }, true);
    all.push_back (createProcessor());
    ASSERT_TRUE (pumpUntil ([&] { return converged (all); }));
    pumpFor (300);

    for (auto& p : all)
        EXPECT_EQ ((int) p->overlaySettings.screenX.getValue(), 321);
}

TEST (Joins, AClaimSentRightAfterConnectingIsTaken)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));

    // In the same message-thread task as the connection, as an editor built with its processor.
    auto client = createProcessor();
    client->claimOverlayIfUnowned();
    EXPECT_TRUE (pumpUntil ([&] { return ownerAt (*hub) == idOf (*client) && ownerAt (*client) == idOf (*client); }));
}

TEST (Ownership, AnOwnerThatVanishesReleasesTheOverlay)
{
    struct Case { const char* what; bool saysGoodbye; };
    const Case cases[] { { "it sends its departure but no release", true },
                         { "its connection just ends", false } };

    for (const auto& c : cases)
    {
        Instances all;
        all.push_back (createProcessor());
        all.push_back (createProcessor());
        ASSERT_TRUE (pumpUntil ([&] { return converged (all); })) << c.what;

        const std::string owner (32, 'f');
        auto peer = RawPeer::connect();
        peer->sendFrame ("NewConnection " + owner);
        peer->sendFrame ("OverlayOwner " + owner);
        ASSERT_TRUE (pumpUntil ([&] { return everyOwnerIs (all, juce::String (owner)); })) << c.what;

        if (c.saysGoodbye)
            peer->sendFrame ("RemoveInstance " + owner);
        else
            peer->close();

        EXPECT_TRUE (pumpUntil ([&] { return everyOwnerIs (all, "none"); })) << c.what;

        // The next claim is taken.
        all[1]->claimOverlayIfUnowned();
        EXPECT_TRUE (pumpUntil ([&] { return everyOwnerIs (all, idOf (*all[1])); })) << c.what;
    }
}

TEST (Ownership, AKilledHubsEntryAndItsOwnershipLeaveEveryRegistry)
{
    Instances all;
    for (int i = 0; i < 3; ++i)
        all.push_back (createProcessor());
    ASSERT_TRUE (pumpUntil ([&] { return converged (all); }));
    all[0]->claimOverlayIfUnowned();
    ASSERT_TRUE (pumpUntil ([&] { return everyOwnerIs (all, idOf (*all[0])); }));

    // A hub whose broadcasts are all held back goes without a word, as a killed one does.
    const auto dead = idOf (*all[0]);
    all[0]->setSuppressSending (true);
    all.erase (all.begin());

    ASSERT_TRUE (pumpUntil ([&] { return linked (all); }, 5000));
    EXPECT_TRUE (pumpUntil ([&] { return converged (all) && everyOwnerIs (all, "none"); }, 6000));
    for (auto& p : all)
        EXPECT_FALSE (registryIds (*p).contains (dead));

    // A later newcomer does not hear of it either.
    all.push_back (createProcessor());
    ASSERT_TRUE (pumpUntil ([&] { return converged (all); }));
    pumpFor (200);
    EXPECT_FALSE (registryIds (*all.back()).contains (dead));
}
