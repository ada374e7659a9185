/*
 * Builds a source record whose angles hold back changes made off the message thread until
 * deliverChangesMadeElsewhere passes them on.
 */
#include "processor/SourceProperties.h"

#include "processor/ThreadSafeValueSource.h"

SourceProperties SourceProperties::createThreadSafe()
{
    using Kind = ThreadSafeValueSource::Kind;
    // A function rather than one shared value, because copies of a juce::Value would make the
    // three angles one.
    const auto angle = [] { return ThreadSafeValueSource::makeValue (Kind::real, ThreadSafeValueSource::OffThreadChange::deliverLater); };
    return { ThreadSafeValueSource::makeValue (Kind::text),
             angle(), angle(), angle(),
             ThreadSafeValueSource::makeValue (Kind::text),
             ThreadSafeValueSource::makeValue (Kind::text) };
}

void SourceProperties::deliverChangesMadeElsewhere()
{
    for (auto* v : { &azimuth, &elevation, &width })
        ThreadSafeValueSource::deliverChangeMadeElsewhere (*v);
}
