#pragma once

// Counts every allocation made through operator new in a benchmark program, so a
// benchmark can report allocations per iteration of a hot path.
namespace qo::bench {

long allocations();

}  // namespace qo::bench
