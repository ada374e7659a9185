// Senders called from a thread standing in for the audio thread while the hub accepts
// clients, purges them and the message thread changes the records.
#include "LinkTestHelpers.h"

#include <thread>

TEST (LinkThreads, SendersOnAnotherThreadWhileTheHubAcceptsAndPurges)
{
    auto hub = createProcessor();
    auto client = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*client) == 2; }));

    std::atomic<bool> stop { false };
    std::atomic<int> sends { 0 };
    auto audioThread = [&] (VoramaAudioProcessor& p)
    {
        juce::Random random (1);
        while (! stop)
        {
            setParameter (p, "azimuth", random.nextFloat() * 360.0f - 180.0f);
            setParameter (p, "elevation", random.nextFloat() * 180.0f - 90.0f);
            p.connectionManager.sendOverlaySettings();
            ++sends;
            // About one 256-sample block: every message still reaches the other message
            // thread, which under a sanitizer on a loaded machine handles far fewer per second.
            juce::Thread::sleep (5);
        }
    };
    std::thread onHub (audioThread, std::ref (*hub));
    std::thread onClient (audioThread, std::ref (*client));

    // Meanwhile clients come and go at the hub, and the message thread edits the records.
    for (int round = 0; round < 20; ++round)
    {
        std::vector<std::unique_ptr<RawPeer>> peers;
        for (int i = 0; i < 3; ++i)
            if (auto peer = RawPeer::connect())
                peers.push_back (std::move (peer));

        // The plain peers read on a thread of their own, as every instance's reader thread
        // does: a hub's sender blocks in the socket write once a peer's buffer is full, and
        // a peer read only by the message thread would then never be read again.
        std::atomic<bool> roundOver { false };
        std::thread reader ([&]
        {
            while (! roundOver)
            {
                for (auto& peer : peers)
                    peer->drain();
                juce::Thread::sleep (1);
            }
        });

        hub->ownSourceProperties.trackName = "Track " + juce::String (round);
        client->setOverlaySize (400 + round, 300, false);
        client->setOverlayBackgroundColour (juce::String::toHexString (round + 1), false);
        pumpFor (60);

        roundOver = true;
        reader.join();
        peers.clear();
        pumpFor (10);
    }

    stop = true;
    onHub.join();
    onClient.join();

    EXPECT_GT (sends.load(), 0);
    EXPECT_TRUE (pumpUntil ([&] { return LinkTestAccess::server (hub->connectionManager).getNumConnections() == 2; }));
    EXPECT_TRUE (client->connectionManager.isClientConnected());
}
