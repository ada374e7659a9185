/*
 * Lets tests build a processor through the plug-in factory, read its private gain vectors, last
 * order and azimuth, and work buffer size, and set its parameters in their own units. The
 * accessors return references or current values straight from the processor, so a reference lasts
 * only as long as the processor does.
 */
#pragma once

#include "processor/VoramaAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

// Reaches the processor's private audio-road members for inspection.
struct VoramaAudioProcessorTestAccess
{
    static const std::vector<float>& leftGains (const VoramaAudioProcessor& p) { return p.leftGains; }
    static const std::vector<float>& rightGains (const VoramaAudioProcessor& p) { return p.rightGains; }
    static const std::vector<float>& targetGains (const VoramaAudioProcessor& p) { return p.targetGains; }
    static float lastOrder (const VoramaAudioProcessor& p) { return p.lastOrder; }
    static float lastAzimuth (const VoramaAudioProcessor& p) { return p.lastAzimuth; }
    static int workBufferSamples (const VoramaAudioProcessor& p) { return p.floatWorkBuffer.getNumSamples(); }
};

// Creates a processor the way a plug-in wrapper does: through the factory, tagged with a wrapper type.
inline std::unique_ptr<VoramaAudioProcessor> createProcessorAs (juce::AudioProcessor::WrapperType type)
{
    // Set before the factory runs, because the AudioProcessor constructor picks up its wrapper
    // type there; both are put back afterwards so that later processors do not inherit the tag.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    return std::unique_ptr<VoramaAudioProcessor> (dynamic_cast<VoramaAudioProcessor*> (created.release()));
}

inline std::unique_ptr<VoramaAudioProcessor> createProcessor()
{
    return createProcessorAs (juce::AudioProcessor::wrapperType_Undefined);
}

inline void setParameter (juce::AudioProcessor& p, const juce::String& id, float value)
{
    auto* param = dynamic_cast<juce::RangedAudioParameter*> (
        dynamic_cast<VoramaAudioProcessor&> (p).apvts.getParameter (id));
    // The host-facing setter takes 0 to 1, so a linear range of 0 to 10 turns 5 into 0.5. The id
    // must name an existing ranged parameter.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
