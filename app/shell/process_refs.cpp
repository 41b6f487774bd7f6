/*
 * Holds the one shared set, empty until someone fills it.
 */
#include "process_refs.h"

namespace df {

ProcessRefs &processRefs()
{
    static ProcessRefs refs;
    return refs;
}

} // namespace df
