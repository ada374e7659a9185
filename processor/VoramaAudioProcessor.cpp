#include "processor/VoramaAudioProcessor.h"

#include "encoding/SphericalHarmonicEncoder.h"

#include <cmath>

namespace
{
    const juce::String stateType { "Orvisto7Params" };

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

    auto addFloat = [&layout] (const char* id, const char* name, const char* label,
                               float start, float end, float interval, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 0 }, name, juce::NormalisableRange<float> (start, end, interval, 1.0f),
            defaultValue, juce::AudioParameterFloatAttributes().withLabel (label)));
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
      apvts (*this, nullptr, stateType, createParameterLayout())
{
    azimuthValue = apvts.getRawParameterValue ("azimuth");
    elevationValue = apvts.getRawParameterValue ("elevation");
    widthValue = apvts.getRawParameterValue ("width");
    orderValue = apvts.getRawParameterValue ("order");

    const auto numGains = (size_t) ((maxOrder + 1) * (maxOrder + 1));
    targetGains.resize (numGains);

    lastAzimuth = lastElevation = lastWidth = lastOrder = 0.0f;

    apvts.addParameterListener ("azimuth", this);
    apvts.addParameterListener ("elevation", this);
    apvts.addParameterListener ("width", this);
}

VoramaAudioProcessor::~VoramaAudioProcessor()
{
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
    return new juce::GenericAudioProcessorEditor (*this);
}

bool VoramaAudioProcessor::hasEditor() const { return true; }
int VoramaAudioProcessor::getNumPrograms() { return 1; }
int VoramaAudioProcessor::getCurrentProgram() { return 0; }
void VoramaAudioProcessor::setCurrentProgram (int) {}
const juce::String VoramaAudioProcessor::getProgramName (int) { return {}; }
void VoramaAudioProcessor::changeProgramName (int, const juce::String&) {}

void VoramaAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = apvts.state.createXml())
        copyXmlToBinary (*xml, destData);
}

void VoramaAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    if (xml->getTagName().equalsIgnoreCase (stateType))
        apvts.replaceState (juce::ValueTree::fromXml (*xml));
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

void VoramaAudioProcessor::parameterChanged (const juce::String&, float) {}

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

    floatWorkBuffer.setSize (2, juce::jmax (0, samplesPerBlock));

    leftTargetGains.reserve (numGains);
    blockKernel.prepare (samplesPerBlock, (int) numGains);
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
