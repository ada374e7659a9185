// A minimal plug-in host for tests: loads an Orvisto bundle through JUCE's VST3 or LV2
// hosting and obeys one text command per line on standard input.
#include "HostSession.h"

#include <csignal>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <execinfo.h>
#include <iostream>
#include <string>
#include <unistd.h>

namespace
{
    // A crash in a plug-in leaves its stack on stderr, which the tests show with their failure.
    void printStackAndDie (int signalNumber)
    {
        void* frames[64];
        const int n = backtrace (frames, 64);
        const char header[] = "OrvistoTestHost: fatal signal, stack:\n";
        [[maybe_unused]] const auto written = write (STDERR_FILENO, header, sizeof (header) - 1);
        backtrace_symbols_fd (frames, n, STDERR_FILENO);
        signal (signalNumber, SIG_DFL);
        raise (signalNumber);
    }
}

int main()
{
    for (int signalNumber : { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT })
        signal (signalNumber, printStackAndDie);

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    auto reply = [] (const juce::String& line)
    {
        std::cout << line.toStdString() << std::endl;
    };

    auto session = std::make_unique<HostSession> (reply);

    // Commands are read on a thread of their own and run on the message thread between turns
    // of its loop, never inside a message callback: a command that runs the loop itself would
    // otherwise re-enter JUCE 7's Linux event dispatch, which is not re-entrant (its list of
    // callbacks to run is a member; a nested dispatch clears it under the outer one).
    struct Inbox
    {
        std::mutex lock;
        std::deque<std::string> lines;
        bool ended = false;
    };
    auto inbox = std::make_shared<Inbox>();

    std::thread reader ([inbox]
    {
        std::string line;
        while (std::getline (std::cin, line))
        {
            const std::lock_guard<std::mutex> l (inbox->lock);
            inbox->lines.push_back (line);
        }
        const std::lock_guard<std::mutex> l (inbox->lock);
        inbox->ended = true;
    });

    for (bool keepGoing = true; keepGoing;)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        std::optional<std::string> next;
        {
            const std::lock_guard<std::mutex> l (inbox->lock);
            if (! inbox->lines.empty())
            {
                next = inbox->lines.front();
                inbox->lines.pop_front();
            }
            else if (inbox->ended)
            {
                keepGoing = false;
            }
        }

        if (next)
            keepGoing = session->handle (juce::String (*next));
    }

    // The reader may still wait for input that never comes; it holds only its own inbox.
    reader.detach();
    session.reset();
    return 0;
}
