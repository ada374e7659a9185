/*
 * Builds the settings record on value sources whose kinds convert whatever is assigned to them.
 */
#include "processor/OverlaySettings.h"

#include "processor/ThreadSafeValueSource.h"

OverlaySettings OverlaySettings::createThreadSafe()
{
    using Kind = ThreadSafeValueSource::Kind;
    // The order must match the struct's fields: an integer kind in owner's place would turn "none"
    // into 0.
    return { ThreadSafeValueSource::makeValue (Kind::boolean),
             ThreadSafeValueSource::makeValue (Kind::integer),
             ThreadSafeValueSource::makeValue (Kind::integer),
             ThreadSafeValueSource::makeValue (Kind::integer),
             ThreadSafeValueSource::makeValue (Kind::integer),
             ThreadSafeValueSource::makeValue (Kind::text),
             ThreadSafeValueSource::makeValue (Kind::text),
             ThreadSafeValueSource::makeValue (Kind::boolean) };
}
