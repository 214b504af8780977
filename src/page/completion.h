// Completion: the acknowledgement after every producing call, which recycles
// the buffers the call's segments pointed into.
#pragma once

#include "output/context.h"

namespace inkband {

// Turns every plane's band chain by the form's band count: the chunk that
// held a band of the form's length moves to the front of the chain. What the
// chunks hold moves with them; after a form feed every chunk holds the empty
// block, because a band at or beyond the end of the form is dropped, never
// carried into the next form.
void RotateBands(OutputContext &ctx);

}  // namespace inkband
