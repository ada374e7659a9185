#include "processor/SourceProperties.h"

#include "processor/ThreadSafeValueSource.h"

SourceProperties SourceProperties::createThreadSafe()
{
    using Kind = ThreadSafeValueSource::Kind;
    return { ThreadSafeValueSource::makeValue (Kind::text),
             ThreadSafeValueSource::makeValue (Kind::real),
             ThreadSafeValueSource::makeValue (Kind::real),
             ThreadSafeValueSource::makeValue (Kind::real),
             ThreadSafeValueSource::makeValue (Kind::text),
             ThreadSafeValueSource::makeValue (Kind::text) };
}
