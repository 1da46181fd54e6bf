#pragma once
// Counts calls of the global operator new in this process (the bench binary
// replaces it), so benchmarks can report heap allocations per megabyte.

#include <cstdint>

namespace tarnwick::bench {

std::uint64_t heapAllocations();

}  // namespace tarnwick::bench
