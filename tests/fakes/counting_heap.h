// Counts the heap allocations of the whole process; link it into an
// executable of its own, as it replaces malloc and its relatives.
#pragma once

#include <cstddef>

namespace countingheap {

size_t allocations();

} // namespace countingheap
