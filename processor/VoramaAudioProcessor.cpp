#include "processor/VoramaAudioProcessor.h"

#include <cstring>

#include "editor/VoramaAudioProcessorEditor.h"
#include "processor/InstanceDirectory.h"

#include "encoding/SphericalHarmonicEncoder.h"

#include "link/LinkMessages.h"
#include "processor/ColourText.h"
#include "processor/SafeText.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
    const juce::String stateType { "Orvisto7Params" };
    const juce::String defaultOverlayBackground { "1affffff" };

    // JUCE's parser writes what a character reference names as it comes: a surrogate, a value
    // beyond U+10FFFF, even one whose bytes JUCE itself reads back as a NUL (&#x400000; gives
    // F0 80 80 80, whose copies overrun the heap as raw bytes would). XML names no such
    // character: a block that does is damaged.
    bool holdsOnlyWellFormedText (const juce::XmlElement& root)
    {
        std::vector<const juce::XmlElement*> pending { &root };
        while (! pending.empty())
        {
            const auto* e = pending.back();
            pending.pop_back();

            if (! SafeText::isWellFormed (e->getTagName()))
                return false;
            for (int i = 0; i < e->getNumAttributes(); ++i)   // a text element's text is one too
                if (! SafeText::isWellFormed (e->getAttributeName (i)) || ! SafeText::isWellFormed (e->getAttributeValue (i)))
                    return false;
            for (const auto* child : e->getChildIterator())
                pending.push_back (child);
        }
        return true;
    }

    // "&#x" and hexadecimal digits up to the end.
    bool endsInsideAHexReference (const juce::String& text)
    {
        const auto s = text.toStdString();
        auto i = s.size();
        while (i > 0 && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) s[i - 1]) >= 0)
            --i;
        return i >= 3 && (s[i - 1] == 'x' || s[i - 1] == 'X') && s[i - 2] == '#' && s[i - 3] == '&';
    }

    // Whether every '&' starts a reference of the kinds JUCE writes: a named one of the five,
    // or a complete decimal or hexadecimal character reference. JUCE's parser reads past the
    // end of its text on other forms (an undeclared entity, "&#" and a letter); a saved state
    // holds none.
    bool holdsOnlyReferencesJuceWrites (const juce::String& text)
    {
        const auto s = text.toStdString();
        const auto countWhile = [&] (size_t from, auto&& isDigit)
        {
            size_t n = 0;
            while (from + n < s.size() && n < 9 && isDigit (s[from + n]))
                ++n;
            return n;
        };
        const auto isDecimal = [] (char c) { return c >= '0' && c <= '9'; };
        const auto isHex = [] (char c) { return juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) c) >= 0; };

        for (auto at = s.find ('&'); at != std::string::npos; at = s.find ('&', at + 1))
        {
            bool named = false;
            for (const char* name : { "amp;", "lt;", "gt;", "quot;", "apos;" })
                named = named || s.compare (at + 1, std::strlen (name), name) == 0;
            if (named)
                continue;

            if (at + 1 >= s.size() || s[at + 1] != '#')
                return false;

            const bool hex = at + 2 < s.size() && (s[at + 2] == 'x' || s[at + 2] == 'X');
            const auto digitsFrom = at + (hex ? 3 : 2);
            const auto digits = hex ? countWhile (digitsFrom, isHex) : countWhile (digitsFrom, isDecimal);
            if (digits == 0 || digits > 8 || digitsFrom + digits >= s.size() || s[digitsFrom + digits] != ';')
                return false;
        }
        return true;
    }

    // The framework's reading of its state block ("VC2!", a little-endian count, the XML
    // text), with the text decoded safely and the values that are read as numbers made
    // safe for JUCE's number parsers.
    std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return {};

        const auto* bytes = static_cast<const char*> (data);
        if (juce::ByteOrder::littleEndianInt (bytes) != juce::ByteOrder::littleEndianInt ("VC2!"))
            return {};

        const auto count = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
        if (count <= 0)
            return {};

        // JUCE writes every character beyond ASCII as a character reference, so no block it saved
        // holds ill-formed UTF-8: such a block is damaged, and a damaged block changes nothing.
        bool textIsWellFormed = false;
        const auto text = SafeText::decodeUtf8 (bytes + 8, (size_t) juce::jmin (count, sizeInBytes - 8), textIsWellFormed);
        if (! textIsWellFormed)
            return {};

        // JUCE 7's parser never returns from a processing instruction inside an element that
        // is followed by text. A saved state holds one only in its leading declaration.
        auto body = text.trimStart();
        if (body.startsWith ("<?"))
            body = body.fromFirstOccurrenceOf ("?>", false, false);
        if (body.contains ("<?"))
            return {};

        // It steps past the end of a text that ends inside a hexadecimal character reference
        // ("&#x" and its digits), reading beyond the string, and does the same at the end of an
        // entity's text that a document type declares. A saved state ends with its root's
        // closing tag and declares no document type.
        if (endsInsideAHexReference (text) || body.contains ("<!DOCTYPE") || ! holdsOnlyReferencesJuceWrites (text))
            return {};

        auto xml = juce::parseXML (text);
        if (xml == nullptr || ! holdsOnlyWellFormedText (*xml))
            return {};

        static const char* const numericKeys[] { "topDownView", "isFirstLoad", "overlayScreenPosX", "overlayScreenPosY",
                                                 "overlayWidth", "overlayHeight", "overlayOpen", "overlayIsTopDown",
                                                 "hasCustomColour" };
        for (auto* key : numericKeys)
            if (xml->hasAttribute (key))
                xml->setAttribute (key, SafeText::numberForParsing (xml->getStringAttribute (key)));

        for (auto* child : xml->getChildIterator())
            if (child->hasAttribute ("value"))
                child->setAttribute ("value", SafeText::numberForParsing (child->getStringAttribute ("value")));

        return xml;
    }

    juce::String outputBusName (int order)
    {
        return order == 3 ? "3rd Order Output" : juce::String (order) + "th Order Output";
    }
}

//==============================================================================
int VoramaAudioProcessor::highestOutputOrderFor (WrapperType type)
{
    return type == wrapperType_VST3 ? 3 : 7;
}

juce::AudioChannelSet VoramaAudioProcessor::ambisonicLayout (int order)
{
    juce::Array<juce::AudioChannelSet::ChannelType> channels;
    const int numChannels = (order + 1) * (order + 1);

    for (int i = 0; i < juce::jmin (numChannels, 4); ++i)
        channels.add ((juce::AudioChannelSet::ChannelType) (juce::AudioChannelSet::ambisonicACN0 + i));
    for (int i = 4; i < numChannels; ++i)
        channels.add ((juce::AudioChannelSet::ChannelType) (juce::AudioChannelSet::ambisonicACN4 + i - 4));

    return juce::AudioChannelSet::channelSetWithChannels (channels);
}

juce::AudioProcessor::BusesProperties VoramaAudioProcessor::createBusesProperties()
{
    const auto order = highestOutputOrderFor (juce::PluginHostType::getPluginLoadedAs());
    return BusesProperties()
        .withInput ("Stereo Input", juce::AudioChannelSet::stereo(), true)
        .withOutput (outputBusName (order), ambisonicLayout (order), true);
}

juce::AudioProcessorValueTreeState::ParameterLayout VoramaAudioProcessor::createParameterLayout() const
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    // A host may hand over a value as text (a VST3 host's getParamValueByString): read as the
    // framework reads it, from well-formed text made safe for JUCE's number parser.
    const auto valueFromText = [] (const juce::String& text)
    {
        return SafeText::numberForParsing (SafeText::wellFormed (text)).getFloatValue();
    };

    auto addFloat = [&layout, valueFromText] (const char* id, const char* name, const char* label,
                                              float start, float end, float interval, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 0 }, name, juce::NormalisableRange<float> (start, end, interval, 1.0f),
            defaultValue, juce::AudioParameterFloatAttributes().withLabel (label).withValueFromStringFunction (valueFromText)));
    };

    addFloat ("azimuth", "Azimuth", "deg", -180.0f, 180.0f, 0.5f, 0.0f);
    addFloat ("elevation", "Elevation", "deg", -90.0f, 90.0f, 0.5f, 0.0f);
    addFloat ("width", "Width", "deg", 0.0f, 180.0f, 0.5f, 0.0f);
    addFloat ("order", "Order", "", 1.0f, (float) maxOrder, 1.0f, (float) maxOrder);
    return layout;
}

//==============================================================================
VoramaAudioProcessor::VoramaAudioProcessor()
    : juce::AudioProcessor (createBusesProperties()),
      apvts (*this, nullptr, stateType, createParameterLayout()),
      connectionManager (*this),
      overlaySettings (OverlaySettings::createThreadSafe()),
      ownSourceProperties (SourceProperties::createThreadSafe())
{
    apvts.state = juce::ValueTree (stateType);

    auto& state = apvts.state;
    state.setProperty ("topDownView", false, nullptr);
    state.setProperty ("isFirstLoad", true, nullptr);
    state.setProperty ("overlayScreenPosX", 100, nullptr);
    state.setProperty ("overlayScreenPosY", 100, nullptr);
    state.setProperty ("overlayWidth", 500, nullptr);
    state.setProperty ("overlayHeight", 250, nullptr);
    state.setProperty ("overlayOpen", false, nullptr);
    state.setProperty ("overlayBackgroundColour", defaultOverlayBackground, nullptr);
    state.setProperty ("overlayIsTopDown", false, nullptr);
    state.setProperty ("hasCustomColour", false, nullptr);
    state.setProperty ("customOverlayColour", false, nullptr);

    ownSourceProperties.azimuth = 0.0;
    ownSourceProperties.elevation = 0.0;
    ownSourceProperties.width = 0.0;

    setOverlaySize (500, 250, false);
    setOverlayScreenPosition ({ 100, 100 }, false);
    setOverlayOpen (false, false);
    setOverlayBackgroundColour (defaultOverlayBackground, false);
    setOverlayIsTopDown (false, false);
    overlaySettings.owner = "none";

    azimuthValue = apvts.getRawParameterValue ("azimuth");
    elevationValue = apvts.getRawParameterValue ("elevation");
    widthValue = apvts.getRawParameterValue ("width");
    orderValue = apvts.getRawParameterValue ("order");

    const auto numGains = (size_t) ((maxOrder + 1) * (maxOrder + 1));
    targetGains.resize (numGains);

    lastAzimuth = lastElevation = lastWidth = lastOrder = 0.0f;

    ownSourceProperties.id = connectionManager.getInstanceId();
    numSources = 0;

    // Listening starts last, so construction sends nothing on the link.
    apvts.addParameterListener ("azimuth", this);
    apvts.addParameterListener ("elevation", this);
    apvts.addParameterListener ("width", this);

    InstanceDirectory::add (*this);
    messageThreadGuard.unlock();
}

VoramaAudioProcessor::~VoramaAudioProcessor()
{
    messageThreadGuard.lock();
    InstanceDirectory::remove (*this);

    // The other instances hear of the departure while everything still exists.
    connectionManager.sendRemoveInstance();

    apvts.removeParameterListener ("azimuth", this);
    apvts.removeParameterListener ("elevation", this);
    apvts.removeParameterListener ("width", this);
}

//==============================================================================
const juce::String VoramaAudioProcessor::getName() const { return "Orvisto"; }
void VoramaAudioProcessor::releaseResources() {}
double VoramaAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VoramaAudioProcessor::acceptsMidi() const { return false; }
bool VoramaAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorEditor* VoramaAudioProcessor::createEditor()
{
    return new VoramaAudioProcessorEditor (*this, apvts);
}

bool VoramaAudioProcessor::hasEditor() const { return true; }
int VoramaAudioProcessor::getNumPrograms() { return 1; }
int VoramaAudioProcessor::getCurrentProgram() { return 0; }
void VoramaAudioProcessor::setCurrentProgram (int) {}
const juce::String VoramaAudioProcessor::getProgramName (int) { return {}; }
void VoramaAudioProcessor::changeProgramName (int, const juce::String&) {}

void VoramaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The parameter tree writes parameter values into its state only on its timer;
    // copyState flushes them first, so a change made just before saving is not lost.
    juce::ValueTree state;
    {
        const juce::ScopedLock sl (stateLock);
        state = apvts.copyState();
    }

    // What this instance saves holds the order its user chose: restoring it is no first load,
    // even when the instance itself was never restored.
    state.setProperty ("isFirstLoad", false, nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VoramaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A block without readable XML changes nothing.
    const auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr)
        return;

    // Another plug-in's block is no state of ours: nothing changes, nothing is sent.
    if (! xml->getTagName().equalsIgnoreCase (stateType))
        return;

    int firstLoadOrder = 0;
    bool keepsCustomColour = false;

    {
        const juce::ScopedLock sl (stateLock);

        apvts.replaceState (juce::ValueTree::fromXml (*xml));

        auto& state = apvts.state;

        // The first restore takes the order from the track's output format.
        if (xml->hasAttribute ("isFirstLoad") && (bool) state.getProperty ("isFirstLoad"))
            if (auto* bus = getBus (false, 0))
                for (int k = 1; k <= 7 && firstLoadOrder == 0; ++k)
                    if (bus->getCurrentLayout() == ambisonicLayout (k))
                        firstLoadOrder = k;

        int x, y;
        float w, h;
        bool open, topDown;
        juce::String background;

        if (xml->hasAttribute ("overlayScreenPosX") || xml->hasAttribute ("overlayScreenPosY")
            || xml->hasAttribute ("overlayWidth") || xml->hasAttribute ("overlayHeight"))
        {
            x = (int) state.getProperty ("overlayScreenPosX");
            y = (int) state.getProperty ("overlayScreenPosY");
            w = (float) (double) state.getProperty ("overlayWidth");
            h = (float) (double) state.getProperty ("overlayHeight");
            open = (bool) state.getProperty ("overlayOpen");
            background = xml->hasAttribute ("overlayBackgroundColour")
                             ? state.getProperty ("overlayBackgroundColour").toString()
                             : defaultOverlayBackground;
            topDown = (bool) state.getProperty ("overlayIsTopDown");
        }
        else
        {
            // The restored tree lost the overlay settings: write the current ones back into it.
            x = (int) overlaySettings.screenX.getValue();
            y = (int) overlaySettings.screenY.getValue();
            w = (float) (double) overlaySettings.width.getValue();
            h = (float) (double) overlaySettings.height.getValue();
            open = (bool) overlaySettings.open.getValue();
            background = overlaySettings.backgroundColour.toString();
            topDown = (bool) overlaySettings.isTopDown.getValue();
        }

        setOverlayScreenPosition ({ x, y }, false);
        setOverlaySize (LinkMessages::truncateToInt (w), LinkMessages::truncateToInt (h), false);
        setOverlayOpen (open, true);
        setOverlayBackgroundColour (background, true);
        setOverlayIsTopDown (topDown, true);

        keepsCustomColour = xml->hasAttribute ("customOverlayColour") && xml->hasAttribute ("hasCustomColour")
                            && hasCustomColour();

        state.setProperty ("isFirstLoad", false, nullptr);
    }

    // Outside the state's lock: on the message thread the parameter's host notification is a
    // call into the host.
    if (firstLoadOrder > 0)
        if (auto* order = apvts.getParameter ("order"))
            order->setValueNotifyingHost ((float) (firstLoadOrder - 1) / (float) (maxOrder - 1));

    if (keepsCustomColour)
        setCustomColour (getSourceColour());

    connectionManager.sendSourceProperties (ownSourceProperties);
}

bool VoramaAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    if (input != juce::AudioChannelSet::mono() && input != juce::AudioChannelSet::stereo())
        return false;

    const auto output = layouts.getMainOutputChannelSet();
    const auto highestOrder = highestOutputOrderFor (wrapperType);

    for (int order = 1; order <= highestOrder; ++order)
        if (output == ambisonicLayout (order))
            return true;

    return false;
}

void VoramaAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // May run on the audio thread: the own record's angles are atomics there, and off the
    // message thread the send only marks the record pending for the link's timer.
    if (parameterID == "azimuth")
        ownSourceProperties.azimuth = (double) newValue;
    else if (parameterID == "elevation")
        ownSourceProperties.elevation = (double) newValue;
    else if (parameterID == "width")
        ownSourceProperties.width = (double) newValue;
    else
        return;

    connectionManager.sendSourceProperties (ownSourceProperties);
}

void VoramaAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // JUCE 7's TrackProperties has no optional fields: an empty name and transparent
    // black are what a host that reports nothing leaves there.
    // The wrapper made the name from the host's text and kept its bytes, well-formed or not
    // (a VST3 host's lone surrogate comes out as ED A0 80).
    if (properties.name.isNotEmpty())
        ownSourceProperties.trackName = SafeText::wellFormed (properties.name);

    if (properties.colour.getARGB() != 0 && ! hasCustomColour())
    {
        trackColour = properties.colour.getARGB();
        ownSourceProperties.colour = ColourText::toText (trackColour.load());
    }

    refreshOwnEntry();
    connectionManager.sendSourceProperties (ownSourceProperties);
}

void VoramaAudioProcessor::refreshOwnEntry()
{
    // The registry belongs to the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm != nullptr && mm->currentThreadHasLockedMessageManager())
        updateSourceInList (ownSourceProperties);
    else
        ownEntryRefresh.triggerAsyncUpdate();
}

juce::var VoramaAudioProcessor::getStateProperty (const juce::Identifier& key) const
{
    const juce::ScopedLock sl (stateLock);
    return apvts.state.getProperty (key);
}

void VoramaAudioProcessor::setStateProperty (const juce::Identifier& key, const juce::var& value)
{
    const juce::ScopedLock sl (stateLock);
    apvts.state.setProperty (key, value, nullptr);
}

//==============================================================================
juce::Colour VoramaAudioProcessor::getSourceColour() const
{
    const juce::ScopedLock sl (stateLock);
    if (hasCustomColour())
        return juce::Colour (ColourText::fromText (getStateProperty ("customOverlayColour").toString()));

    return juce::Colour (trackColour.load());
}

bool VoramaAudioProcessor::hasCustomColour() const
{
    return (bool) getStateProperty ("hasCustomColour");
}

void VoramaAudioProcessor::setCustomColour (juce::Colour colour)
{
    const auto text = ColourText::toText (colour.getARGB());
    {
        const juce::ScopedLock sl (stateLock);
        setStateProperty ("hasCustomColour", true);
        setStateProperty ("customOverlayColour", text);
    }
    ownSourceProperties.colour = text;
    refreshOwnEntry();
    connectionManager.sendSourceProperties (ownSourceProperties);
}

void VoramaAudioProcessor::clearCustomColour()
{
    setStateProperty ("hasCustomColour", false);
    ownSourceProperties.colour = ColourText::toText (trackColour.load());
    refreshOwnEntry();
    connectionManager.sendSourceProperties (ownSourceProperties);
}

void VoramaAudioProcessor::claimOverlayIfUnowned()
{
    if (overlaySettings.owner.toString() == "none")
        connectionManager.sendOverlayOwner();
}

//==============================================================================
void VoramaAudioProcessor::setOverlayOpen (bool open, bool notify)
{
    overlaySettings.open = open;
    setStateProperty ("overlayOpen", open);
    if (notify)
        connectionManager.sendOverlaySettings();
}

void VoramaAudioProcessor::setOverlayScreenPosition (juce::Point<int> position, bool notify)
{
    overlaySettings.screenX = position.x;
    overlaySettings.screenY = position.y;
    {
        const juce::ScopedLock sl (stateLock);
        setStateProperty ("overlayScreenPosX", position.x);
        setStateProperty ("overlayScreenPosY", position.y);
    }
    if (notify)
        connectionManager.sendOverlaySettings();
}

void VoramaAudioProcessor::setOverlaySize (int width, int height, bool notify)
{
    overlaySettings.width = width;
    overlaySettings.height = height;
    {
        const juce::ScopedLock sl (stateLock);
        setStateProperty ("overlayWidth", width);
        setStateProperty ("overlayHeight", height);
    }
    if (notify)
        connectionManager.sendOverlaySettings();
}

void VoramaAudioProcessor::setOverlayBackgroundColour (const juce::String& colourText, bool notify)
{
    overlaySettings.backgroundColour = colourText;
    setStateProperty ("overlayBackgroundColour", colourText);
    if (notify)
        connectionManager.sendOverlaySettings();
}

void VoramaAudioProcessor::setOverlayIsTopDown (bool topDown, bool notify)
{
    overlaySettings.isTopDown = topDown;
    setStateProperty ("overlayIsTopDown", topDown);
    if (notify)
        connectionManager.sendOverlaySettings();
}

//==============================================================================
void VoramaAudioProcessor::addSource (const juce::String& id)
{
    if (sourceIndex.count (id) != 0)
        return;

    auto* entry = sources.add (new SourceProperties());
    entry->id = id;
    sourceIndex[id] = entry;
    numSources = (int) numSources.getValue() + 1;
}

void VoramaAudioProcessor::removeSource (const juce::String& id)
{
    const auto found = sourceIndex.find (id);
    if (found == sourceIndex.end())
        return;

    sources.removeObject (found->second);
    sourceIndex.erase (found);
    numSources = (int) numSources.getValue() - 1;
}

void VoramaAudioProcessor::updateSourceInList (const SourceProperties& record)
{
    // An entry's identifier is set once, when it is added; a record that refers to the same
    // value has the same text.
    const auto id = record.id.toString();
    const auto found = sourceIndex.find (id);
    if (found == sourceIndex.end())
        return;

    auto* entry = found->second;

    entry->azimuth = record.azimuth.getValue();
    entry->elevation = record.elevation.getValue();
    entry->width = record.width.getValue();
    entry->trackName = record.trackName.getValue();
    entry->colour = record.colour.getValue();

    if (id == connectionManager.getInstanceId())
        takeMoveFromElsewhere (record.azimuth.getValue(), record.elevation.getValue(), record.width.getValue());
}

void VoramaAudioProcessor::updateSourceInList (const SourceProperties::Fields& record)
{
    const auto found = sourceIndex.find (record.id);
    if (found == sourceIndex.end())
        return;

    auto* entry = found->second;

    entry->azimuth = record.azimuth;
    entry->elevation = record.elevation;
    entry->width = record.width;
    entry->trackName = record.trackName;
    entry->colour = record.colour;

    if (record.id == connectionManager.getInstanceId())
        takeMoveFromElsewhere (record.azimuth, record.elevation, record.width);
}

void VoramaAudioProcessor::takeMoveFromElsewhere (double azimuth, double elevation, double width)
{
    // Another instance moved this one (an overlay drag): set the parameters as host gestures.
    // A host in touch or latch mode writes automation for every gesture, so a parameter whose
    // legal value stays (a colour change, a rename, a re-send) is left alone.
    const std::pair<const char*, double> fields[] { { "azimuth", azimuth }, { "elevation", elevation }, { "width", width } };
    for (const auto& [paramId, value] : fields)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (apvts.getParameter (paramId));
        if (param == nullptr)
            continue;

        // A value with no nearest legal step (NaN) leaves the parameter where it is.
        const float wanted = (float) value;
        if (std::isnan (wanted))
            continue;

        const auto& range = param->getNormalisableRange();
        const float normalised = range.convertTo0to1 (range.snapToLegalValue (wanted));
        if (normalised == param->getValue())
            continue;

        param->beginChangeGesture();
        param->setValueNotifyingHost (normalised);
        param->endChangeGesture();
    }
}

//==============================================================================
bool VoramaAudioProcessor::sourceHasMoved (float azimuth, float elevation, float width) const
{
    // Exact comparison; a NaN on either side counts as a change.
    return ! (azimuth == lastAzimuth) || ! (elevation == lastElevation) || ! (width == lastWidth);
}

void VoramaAudioProcessor::prepareToPlay (double, int samplesPerBlock)
{
    const float a = azimuthValue->load();
    const float e = elevationValue->load();
    const float w = widthValue->load();
    const int n = (int) orderValue->load();

    const auto numGains = (size_t) ((maxOrder + 1) * (maxOrder + 1));
    rightGains.resize (numGains);
    leftGains.resize (numGains);
    targetGains.resize (numGains);

    SphericalHarmonicEncoder::encodeDirections (w * 0.5f + a, a - w * 0.5f, e, n, elevationTerms, leftGains, rightGains);

    // The gains now belong to these values: a change before the next block ramps from them,
    // and an order change re-encodes the vectors to the size that block reads.
    lastAzimuth = a;
    lastElevation = e;
    lastWidth = w;
    lastOrder = (float) n;

    floatWorkBuffer.setSize (2, juce::jmax (0, samplesPerBlock));

    leftTargetGains.reserve (numGains);
    blockKernel.prepare (samplesPerBlock, (int) numGains);

    connectionManager.sendSourceProperties (ownSourceProperties);

    // Only the settings that the others follow go out again. Another client's copy may not hold
    // the shared ones yet (a new instance prepared before the hub's greeting has arrived), and
    // the hub takes the open flag from every instance.
    if (connectionManager.isHub() || overlaySettings.owner.toString() == connectionManager.getInstanceId())
        connectionManager.sendOverlaySettings();
}

void VoramaAudioProcessor::encodePoints (juce::AudioBuffer<float>& buffer, int order, int numActiveChannels,
                                         float leftAzimuth, float rightAzimuth, float elevation, bool moved)
{
    const BlockEncoderKernel::Block block { buffer.getArrayOfWritePointers(), buffer.getNumChannels(),
                                            numActiveChannels, floatWorkBuffer.getReadPointer (0),
                                            floatWorkBuffer.getReadPointer (1), buffer.getNumSamples() };
    // processBlock's guard keeps every block within what prepareToPlay sized the kernel for.
    jassert (blockKernel.canEncode (block));
    const bool writes = block.numSamples > 0 && numActiveChannels > 0 && blockKernel.canEncode (block);

    if (moved)
    {
        SphericalHarmonicEncoder::encodeDirections (leftAzimuth, rightAzimuth, elevation, order, elevationTerms,
                                                    leftTargetGains, targetGains);

        if (writes)
            blockKernel.encodeRamp (block, leftGains.data(), leftTargetGains.data(), rightGains.data(), targetGains.data());

        leftGains = leftTargetGains;
        rightGains = targetGains;
    }
    else
    {
        if (writes)
            blockKernel.encodeStatic (block, leftGains.data(), rightGains.data());

        targetGains = rightGains;
    }

    if (! writes)
        buffer.clear();
}

void VoramaAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const float a = azimuthValue->load();
    const float e = elevationValue->load();
    const float w = widthValue->load();
    const int n = (int) orderValue->load();
    const int c = (n + 1) * (n + 1);

    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    if (! (lastOrder == (float) n))
    {
        leftGains.resize ((size_t) c);
        rightGains.resize ((size_t) c);
        targetGains.resize ((size_t) c);
        SphericalHarmonicEncoder::encodeDirections (lastWidth * 0.5f + lastAzimuth, lastAzimuth - lastWidth * 0.5f,
                                                    lastElevation, n, elevationTerms, leftGains, rightGains);
    }

    const int numActive = juce::jmin (getTotalNumOutputChannels(), c, numChannels);
    const bool moved = sourceHasMoved (a, e, w);

    // A block longer than the prepared one cannot be copied into the work buffer without
    // allocating; the framework re-prepares before that happens, so this only guards misuse.
    if (numSamples > floatWorkBuffer.getNumSamples() || floatWorkBuffer.getNumChannels() < 2)
    {
        buffer.clear();
        return;
    }

    const int numInputs = juce::jmin (getTotalNumInputChannels(), numChannels, 2);
    for (int i = 0; i < numInputs; ++i)
        floatWorkBuffer.copyFrom (i, 0, buffer, i, 0, numSamples);
    if (numInputs == 1)
        floatWorkBuffer.copyFrom (1, 0, buffer, 0, 0, numSamples);
    else if (numInputs == 0)
        floatWorkBuffer.clear (0, numSamples);

    // Clears, encodes both points and halves in one pass.
    encodePoints (buffer, n, numActive, w * 0.5f + a, a - w * 0.5f, e, moved);

    lastAzimuth = a;
    lastElevation = e;
    lastWidth = w;
    lastOrder = (float) n;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VoramaAudioProcessor();
}
