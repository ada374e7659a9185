// What goes over the socket, checked by plain sockets that are not our classes.
#include "LinkTestHelpers.h"

#include "link/ScopedSigpipeBlock.h"

#include <csignal>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

TEST (Wire, HubFramesReachAPlainSocketByteForByte)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
    const auto h = idOf (*hub).toStdString();

    auto peer = RawPeer::connect();
    ASSERT_NE (peer, nullptr);

    // A new client makes the hub send its overlay settings, its owner, every known
    // instance and every known source, to all its clients.
    const std::string expected = frame ("Overlay " + h + " 0 100 100 500 250 1affffff 0")
                               + frame ("OverlayOwner none")
                               + frame ("NewConnection " + h)
                               + frame ("SourceProperties " + h + " " + h + " 0.0 0.0 0.0 TrackName  TrackColour ");
    // More frames may follow the greeting, so the test waits for at least this many bytes and
    // compares only that prefix.
    ASSERT_TRUE (peer->waitForBytes (expected.size()));
    EXPECT_EQ (peer->bytes().substr (0, expected.size()), expected);

    // A long payload carries its length in all four bytes of the little-endian word.
    const std::string name (300, 'n');
    // The name alone exceeds 255 characters, so the length no longer fits in the lowest byte.
    hub->ownSourceProperties.trackName = juce::String (name);
    hub->connectionManager.sendSourceProperties (hub->ownSourceProperties);
    const auto payload = "SourceProperties " + h + " " + h + " 0.0 0.0 0.0 TrackName " + name + " TrackColour ";
    // The 8 is the frame header: four bytes of magic and four of length.
    ASSERT_TRUE (peer->waitForBytes (expected.size() + 8 + payload.size()));
    EXPECT_EQ (peer->bytes().substr (expected.size()), frame (payload));
}

TEST (Wire, ClientInstanceWritesToAPlainListener)
{
    RawHub rawHub;
    ASSERT_TRUE (rawHub.isListening());
    auto client = createProcessor();
    EXPECT_FALSE (client->connectionManager.isHub());
    auto peer = rawHub.accept();
    ASSERT_NE (peer, nullptr);
    const auto c = idOf (*client).toStdString();

    const std::string expected = frame ("NewConnection " + c)
                               + frame ("SourceProperties " + c + " " + c + " 0.0 0.0 0.0 TrackName  TrackColour ");
    ASSERT_TRUE (peer->waitForBytes (expected.size()));
    // The whole buffer is compared, so any extra byte fails the test too.
    EXPECT_EQ (peer->bytes(), expected);
}

TEST (Wire, FramesWithAnotherMagicAreNotTaken)
{
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));

    auto peer = RawPeer::connect();
    ASSERT_NE (peer, nullptr);
    peer->sendFrame ("NewConnection " + std::string (32, 'c'), 0x12345678);
    // There is no event to wait for when nothing should happen, so a fixed time is given in which
    // a wrongly accepted announcement would raise the count to two.
    pumpFor (200);
    EXPECT_EQ (numSourcesOf (*hub), 1);
}

TEST (Wire, WritingToAPeerThatHasGoneRaisesNoSigpipe)
{
    // A host need not ignore SIGPIPE; the default action would end its process.
    auto hub = createProcessor();
    ASSERT_TRUE (pumpUntil ([&] { return numSourcesOf (*hub) == 1; }));
    auto peer = RawPeer::connect();
    ASSERT_NE (peer, nullptr);
    // Eight bytes, one frame header, show that the hub has accepted the peer and writes to it.
    // Closing earlier might leave no connection to write to.
    ASSERT_TRUE (peer->waitForBytes (8));

    auto previous = ::signal (SIGPIPE, SIG_DFL);
    peer->close();
    // The first write after the peer closes can still succeed; later ones fail. Many writes with
    // ten short pauses give the closure time to reach the hub while it is still sending.
    for (int i = 0; i < 500; ++i)
    {
        hub->connectionManager.sendOverlaySettings();
        if (i % 50 == 0)
            juce::Thread::sleep (2);
    }

    sigset_t pending;
    sigemptyset (&pending);
    sigpending (&pending);
    // A signal that was blocked but left pending would strike once it is unblocked, so surviving
    // the loop is not enough.
    EXPECT_EQ (sigismember (&pending, SIGPIPE), 0);
    ::signal (SIGPIPE, previous);
}

TEST (Wire, SigpipeBlockTakesOnlyTheSignalItsWritesRaised)
{
    auto previous = ::signal (SIGPIPE, SIG_DFL);
    int pair[2];
    ASSERT_EQ (::socketpair (AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::close (pair[1]);

    auto pending = []
    {
        sigset_t set;
        sigemptyset (&set);
        sigpending (&set);
        return sigismember (&set, SIGPIPE) == 1;
    };

    {
        const ScopedSigpipeBlock noSigpipe;
        EXPECT_EQ (::write (pair[0], "x", 1), -1);
        EXPECT_EQ (errno, EPIPE);
    }
    EXPECT_FALSE (pending());

    // A SIGPIPE that was pending before the scope belongs to someone else and stays.
    sigset_t set, old;
    sigemptyset (&set);
    sigaddset (&set, SIGPIPE);
    // Blocked first, so that the signal raised next stays pending instead of ending the process.
    pthread_sigmask (SIG_BLOCK, &set, &old);
    pthread_kill (pthread_self(), SIGPIPE);
    {
        const ScopedSigpipeBlock noSigpipe;
        ::write (pair[0], "x", 1);
    }
    EXPECT_TRUE (pending());
    const timespec noWait { 0, 0 };
    // Takes the pending signal without waiting. This must precede restoring the mask, since
    // unblocking it under the default action would end the process.
    sigtimedwait (&set, nullptr, &noWait);
    pthread_sigmask (SIG_SETMASK, &old, nullptr);

    ::close (pair[0]);
    ::signal (SIGPIPE, previous);
}
