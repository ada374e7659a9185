// A minimal plug-in host for tests: loads an Orvisto bundle through JUCE's VST3 or LV2
// hosting and obeys one text command per line on standard input.
#include "HostSession.h"

#include <csignal>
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

    // Commands are read on a thread of their own and run on the message thread, which keeps
    // dispatching in between so the plug-ins' own callbacks keep flowing.
    std::thread reader ([&session]
    {
        std::string line;
        while (std::getline (std::cin, line))
        {
            juce::WaitableEvent done;
            bool keepGoing = true;
            juce::MessageManager::callAsync ([&]
            {
                keepGoing = session->handle (juce::String (line));
                done.signal();
            });
            done.wait();
            if (! keepGoing)
                break;
        }
        juce::MessageManager::callAsync ([] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    });

    juce::MessageManager::getInstance()->runDispatchLoop();
    reader.join();
    session.reset();
    return 0;
}
