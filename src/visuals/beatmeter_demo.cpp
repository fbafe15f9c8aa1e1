#include "visuals/beatmeter.h"

// The demo audio source: in demo mode the meter analyses a synthesised beat instead
// of a tapped app. The renderer fills synthesizeDemo().

namespace qo {

struct BeatMeter::DemoState {};

void BeatMeter::DemoStateDeleter::operator()(DemoState* s) const { delete s; }

// On the meter's queue, from startTap in demo mode.
void BeatMeter::startDemo() {}

// The demo timer's handler: renders one block and hands it to process().
void BeatMeter::synthesizeDemo() {}

}  // namespace qo
