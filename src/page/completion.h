// Completion: the acknowledgement after every producing call, which recycles
// the buffers the call's segments pointed into.
#pragma once

#include "output/context.h"

namespace inkband {

// Turns every plane's band chain by the form's band count, so that a band
// beyond the end of a form becomes a first band of the next one.
void RotateBands(OutputContext &ctx);

}  // namespace inkband
