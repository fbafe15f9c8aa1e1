#pragma once

#include <atomic>

namespace qo {

// The number of settings panels on screen; the automatic readouts are published only
// while it is above zero.
inline std::atomic<int> autoReadoutWatchers{0};

}  // namespace qo
