#include "HostSession.h"

#include "DesktopTestSupport.h"
#include "TestSignal.h"
#include "processor/SafeText.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <dlfcn.h>

HostSession::HostSession (std::function<void (const juce::String&)> replyFunction)
    : reply (std::move (replyFunction))
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

HostSession::~HostSession()
{
    stopAudio();
    instance.reset();
}

bool HostSession::handle (const juce::String& commandLine)
{
    auto words = juce::StringArray::fromTokens (commandLine.trim(), " ", "\"");
    words.removeEmptyStrings();
    for (auto& w : words)
        w = w.unquoted();

    if (words.isEmpty())
        return true;

    const auto command = words[0];
    juce::String answer;

    if (command == "quit")
    {
        reply ("ok bye");
        return false;
    }

    if (command == "load")
        answer = load (words);
    else if (instance == nullptr)
        answer = "err no plug-in loaded";
    else if (command == "info")
        answer = info();
    else if (command == "layout")
        answer = setLayout (words);
    else if (command == "render")
        answer = render (words);
    else if (command == "set")
        answer = setParameter (words);
    else if (command == "get")
        answer = getParameter (words);
    else if (command == "save")
        answer = saveState (words);
    else if (command == "restore")
        answer = loadState (words);
    else if (command == "start")
        answer = startAudio (words);
    else if (command == "stop")
        answer = stopAudio();
    else if (command == "editor")
        answer = showEditor (words);
    else if (command == "track")
        answer = setTrack (words);
    else if (command == "registry")
        answer = describeRegistry();
    else if (command == "drag")
        answer = dragSource (words);
    else
        answer = "err unknown command " + command;

    reply (answer);
    return true;
}

// load VST3|LV2 <bundle path>
juce::String HostSession::load (const juce::StringArray& words)
{
    if (words.size() < 3)
        return "err usage: load VST3|LV2 <bundle>";

    stopAudio();
    instance.reset();

    const juce::File bundle (words[2]);
    bundleFile = bundle;
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
    {
        if (format->getName() != words[1])
            continue;

        formatName = format->getName();

        if (formatName == "LV2")
        {
            // The LV2 host finds a plug-in by its URI once the bundle's folder has been searched.
            for (const auto& uri : format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false))
            {
                juce::OwnedArray<juce::PluginDescription> candidates;
                format->findAllTypesForFile (candidates, uri);
                // An LV2 description's identifier is the plug-in's URI, not a path.
                for (auto* d : candidates)
                    if (d->fileOrIdentifier == uri
                        || (juce::File::isAbsolutePath (d->fileOrIdentifier) && juce::File (d->fileOrIdentifier) == bundle))
                        found.add (new juce::PluginDescription (*d));
            }
        }
        else
        {
            format->findAllTypesForFile (found, bundle.getFullPathName());
        }
    }

    if (found.isEmpty())
        return "err no plug-in found in " + bundle.getFullPathName();

    juce::String error;
    instance = formats.createPluginInstance (*found[0], 48000.0, 512, error);
    if (instance == nullptr)
        return "err " + error;

    return "ok " + instance->getName();
}

juce::String HostSession::info() const
{
    const auto desc = instance->getPluginDescription();
    juce::StringArray params;
    for (auto* p : instance->getParameters())
        params.add (p->getName (100));

    return "ok name=" + desc.name + "\tmanufacturer=" + desc.manufacturerName + "\tversion=" + desc.version
         + "\tparams=" + params.joinIntoString (",") + "\tinputs=" + juce::String (instance->getTotalNumInputChannels())
         + "\toutputs=" + juce::String (instance->getTotalNumOutputChannels());
}

// layout <1|2 inputs> <ambisonic order>
juce::String HostSession::setLayout (const juce::StringArray& words)
{
    if (words.size() < 3)
        return "err usage: layout <inputs> <order>";

    const int order = words[2].getIntValue();
    juce::Array<juce::AudioChannelSet::ChannelType> channels;
    for (int i = 0; i < (order + 1) * (order + 1); ++i)
        channels.add ((juce::AudioChannelSet::ChannelType) (i < 4 ? juce::AudioChannelSet::ambisonicACN0 + i
                                                                   : juce::AudioChannelSet::ambisonicACN4 + i - 4));

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (words[1].getIntValue() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::channelSetWithChannels (channels));

    if (! instance->setBusesLayout (layout))
        return "err layout refused; inputs=" + juce::String (instance->getTotalNumInputChannels())
             + " outputs=" + juce::String (instance->getTotalNumOutputChannels());

    return "ok inputs=" + juce::String (instance->getTotalNumInputChannels())
         + " outputs=" + juce::String (instance->getTotalNumOutputChannels());
}

// render <blocks> <block size> <file>: writes every output channel of every block as raw floats.
juce::String HostSession::render (const juce::StringArray& words)
{
    if (words.size() < 4 || audioRunning)
        return "err usage: render <blocks> <blockSize> <file> (audio stopped)";

    const int numBlocks = words[1].getIntValue(), blockSize = words[2].getIntValue();
    const int numChannels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());

    instance->prepareToPlay (48000.0, blockSize);

    juce::File out (words[3]);
    out.deleteFile();
    juce::FileOutputStream stream (out);
    if (! stream.openedOk())
        return "err cannot write " + out.getFullPathName();

    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;
    juce::int64 position = 0;

    for (int b = 0; b < numBlocks; ++b)
    {
        buffer.clear();
        for (int ch = 0; ch < instance->getTotalNumInputChannels(); ++ch)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (ch, i, testSignal (ch, position + i));

        instance->processBlock (buffer, midi);
        position += blockSize;

        for (int ch = 0; ch < instance->getTotalNumOutputChannels(); ++ch)
            stream.write (buffer.getReadPointer (ch), (size_t) blockSize * sizeof (float));
    }

    instance->releaseResources();
    return "ok channels=" + juce::String (instance->getTotalNumOutputChannels());
}

juce::AudioProcessorParameter* HostSession::findParameter (const juce::String& idOrIndex) const
{
    const auto& params = instance->getParameters();
    if (idOrIndex.containsOnly ("0123456789"))
        return params[idOrIndex.getIntValue()];

    for (auto* p : params)
        if (p->getName (100).equalsIgnoreCase (idOrIndex))
            return p;

    return nullptr;
}

// set <name or index> <normalised value>
juce::String HostSession::setParameter (const juce::StringArray& words)
{
    auto* p = findParameter (words[1]);
    if (p == nullptr || words.size() < 3)
        return "err usage: set <parameter> <0..1>";

    p->beginChangeGesture();
    p->setValueNotifyingHost (words[2].getFloatValue());
    p->endChangeGesture();
    return "ok " + juce::String (p->getValue(), 6);
}

juce::String HostSession::getParameter (const juce::StringArray& words) const
{
    auto* p = findParameter (words[1]);
    if (p == nullptr)
        return "err no parameter " + words[1];

    return "ok " + juce::String (p->getValue(), 6) + " " + p->getCurrentValueAsText();
}

juce::String HostSession::saveState (const juce::StringArray& words)
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    if (words.size() < 2 || ! juce::File (words[1]).replaceWithData (state.getData(), state.getSize()))
        return "err usage: save <file>";
    return "ok " + juce::String ((int) state.getSize());
}

juce::String HostSession::loadState (const juce::StringArray& words)
{
    juce::MemoryBlock state;
    if (words.size() < 2 || ! juce::File (words[1]).loadFileAsData (state))
        return "err usage: restore <file>";
    instance->setStateInformation (state.getData(), (int) state.getSize());
    return "ok";
}

// start <block size>: processes silence-free test signal on a thread of its own, in real time.
juce::String HostSession::startAudio (const juce::StringArray& words)
{
    if (audioRunning)
        return "ok already running";

    const int blockSize = juce::jmax (16, words[1].getIntValue());
    instance->prepareToPlay (48000.0, blockSize);
    audioRunning = true;

    audioThread = std::thread ([this, blockSize]
    {
        const int numChannels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        const auto period = std::chrono::microseconds ((juce::int64) blockSize * 1000000 / 48000);
        auto next = std::chrono::steady_clock::now();

        while (audioRunning)
        {
            for (int ch = 0; ch < instance->getTotalNumInputChannels(); ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i, testSignal (ch, position + i));
            instance->processBlock (buffer, midi);
            position += blockSize;
            next += period;
            std::this_thread::sleep_until (next);
        }
    });

    return "ok";
}

juce::String HostSession::stopAudio()
{
    if (! audioRunning)
        return "ok";

    audioRunning = false;
    if (audioThread.joinable())
        audioThread.join();
    instance->releaseResources();
    return "ok";
}

namespace
{
    // The message loop's callback for the host's X server connection handles every event
    // Xlib has read so far. It runs only when the socket has new data, so events read by a
    // round trip can sit unhandled until something else arrives. A VST3 plug-in's own
    // connection is registered too, later and so under a higher number; it is left alone.
    void handleEveryXEventReadSoFar()
    {
        for (int fd : juce::LinuxEventLoopInternal::getRegisteredFds())   // in ascending order
        {
            sockaddr_un peer {};
            socklen_t length = sizeof (peer);
            if (getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &length) != 0 || peer.sun_family != AF_UNIX)
                continue;

            // The X server's socket, named in the file system or in the abstract namespace.
            const auto* name = peer.sun_path[0] == 0 ? peer.sun_path + 1 : peer.sun_path;
            if (std::strstr (name, ".X11-unix/X") != nullptr)
            {
                juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
                return;
            }
        }
    }

    // Messages run in the order they were posted: once this one has run, so have all before it.
    void runQueuedCallbacks()
    {
        auto done = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([done] { *done = true; });
        while (! *done)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    void detachEmbeddedWindows (juce::Component& component)
    {
        if (auto* embedding = dynamic_cast<juce::XEmbedComponent*> (&component))
            embedding->removeClient();

        for (auto* child : component.getChildren())
            detachEmbeddedWindows (*child);
    }

    // JUCE 7's embedding of a plug-in's X window posts a callback holding a raw pointer to
    // itself for each geometry change of the window it embeds, and a late event about an
    // earlier reparenting can embed the window again. Every event is handled and every
    // callback run while the embedding exists; detached, it posts no more; its detaching
    // round trip reads what the server still had, which is handled before it goes.
    void settleEmbeddedWindows (juce::Component& editor)
    {
        handleEveryXEventReadSoFar();
        runQueuedCallbacks();
        detachEmbeddedWindows (editor);
        handleEveryXEventReadSoFar();
        runQueuedCallbacks();
    }
}

// editor [milliseconds]: opens the plug-in's editor in a desktop window, keeps the message loop
// running for a while, then deletes the editor and closes the window.
juce::String HostSession::showEditor (const juce::StringArray& words)
{
    if (! canOpenDesktopWindows())
        return "err no display";

    const int showMs = words.size() > 1 ? juce::jmax (0, words[1].getIntValue()) : 500;

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    if (editor == nullptr)
        return "err no editor";

    bool showing = false;
    juce::String size;
    {
        juce::DocumentWindow window ("Orvisto test host", juce::Colours::black, 0, true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (showMs);
        showing = editor->isShowing();
        size = juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight());

        settleEmbeddedWindows (*editor);
        editor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }

    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    return "ok size=" + size + " showing=" + (showing ? "1" : "0");
}

// track <colour as hex ARGB> <name...>
juce::String HostSession::setTrack (const juce::StringArray& words)
{
    if (words.size() < 2)
        return "err usage: track <colour> [name...]";

    juce::AudioProcessor::TrackProperties properties;
    properties.colour = juce::Colour ((juce::uint32) words[1].getHexValue32());
    juce::StringArray nameWords (words);
    nameWords.removeRange (0, 2);
    properties.name = nameWords.joinIntoString (" ");
    instance->updateTrackProperties (properties);
    return "ok";
}

void* HostSession::findPluginSymbol (const char* name) const
{
    // The module is loaded already; RTLD_NOLOAD hands back its handle without loading anything.
    juce::Array<juce::File> candidates;
    bundleFile.findChildFiles (candidates, juce::File::findFiles, true, "*.so");

    for (const auto& so : candidates)
        if (auto* handle = dlopen (so.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD))
        {
            auto* symbol = dlsym (handle, name);
            dlclose (handle);
            if (symbol != nullptr)
                return symbol;
        }

    return nullptr;
}

juce::String HostSession::describeRegistry()
{
    using Describe = int (*) (char*, int);
    auto describe = (Describe) findPluginSymbol ("orvistoDescribeInstances");
    if (describe == nullptr)
        return "err the plug-in has no diagnostics";

    juce::HeapBlock<char> text (65536, true);
    describe (text.get(), 65536);
    // Bytes from another module: decoded before JUCE's stepping sees them.
    const auto decoded = SafeText::decodeUtf8 (text.get(), std::strlen (text.get()));
    return "ok " + decoded.trimCharactersAtEnd ("\n").replace ("\n", " | ");
}

// drag <instance id> <azimuth> <elevation>: moves another instance's source as an overlay drag does.
juce::String HostSession::dragSource (const juce::StringArray& words)
{
    using Drag = int (*) (const char*, double, double);
    auto drag = (Drag) findPluginSymbol ("orvistoDragSource");
    if (drag == nullptr || words.size() < 4)
        return "err usage: drag <id> <azimuth> <elevation> (plug-in with diagnostics)";

    return drag (words[1].toRawUTF8(), words[2].getDoubleValue(), words[3].getDoubleValue()) != 0 ? "ok" : "err no such source";
}
