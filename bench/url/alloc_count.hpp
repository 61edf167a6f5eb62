#pragma once
// Counts calls of the global operator new in the benchmark process (defined in
// alloc_count.cpp, which replaces it), so a benchmark can report allocations.
#include <cstddef>

namespace url_bench {
[[nodiscard]] std::size_t allocation_count() noexcept;
}
