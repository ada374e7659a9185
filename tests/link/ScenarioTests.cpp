// Eight instances in one process, as on a host's tracks: registries converge, parameter
// changes travel, the hub goes away, and instances come and go.
#include "LinkTestHelpers.h"

TEST (Scenario, EightInstancesThenHubLossThenChurn)
{
    Instances instances;
    for (int i = 0; i < 8; ++i)
        instances.push_back (createProcessor());

    ASSERT_TRUE (pumpUntil ([&] { return converged (instances); }, 10000));

    // A parameter change at one reaches the other seven.
    auto& mover = *instances[3];
    setParameter (mover, "azimuth", 33.5f);
    setParameter (mover, "elevation", -20.0f);
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (auto& p : instances)
        {
            auto* e = entryFor (*p, idOf (mover));
            if (p.get() != &mover && (e == nullptr || (double) e->azimuth.getValue() != 33.5
                                      || (double) e->elevation.getValue() != -20.0))
                return false;
        }
        return true;
    }));

    // The hub goes away: one survivor takes over and the registries agree again.
    auto* hub = hubOf (instances);
    ASSERT_NE (hub, nullptr);
    instances.erase (std::find_if (instances.begin(), instances.end(), [&] (auto& p) { return p.get() == hub; }));
    ASSERT_TRUE (pumpUntil ([&] { return linked (instances) && converged (instances); }, 10000));
    EXPECT_EQ (instances.size(), 7u);

    // The new hub still carries what it knew: the moved source is still there everywhere.
    for (auto& p : instances)
    {
        if (p.get() != &mover)
        {
            EXPECT_EQ ((double) entryFor (*p, idOf (mover))->azimuth.getValue(), 33.5);
        }
    }

    // Instances come and go; sometimes the hub is the one to go.
    juce::Random random (11);
    for (int round = 0; round < 50; ++round)
    {
        instances.push_back (createProcessor());
        const auto victim = (size_t) random.nextInt ((int) instances.size() - 1);
        ASSERT_TRUE (pumpUntil ([&] { return linked (instances) && converged (instances); }, 10000)) << round;
        instances.erase (instances.begin() + (long) victim);
        ASSERT_TRUE (pumpUntil ([&] { return linked (instances) && converged (instances); }, 10000)) << round;
    }
    EXPECT_EQ (instances.size(), 7u);
}
