// The gauge runner's watch on its memory limit. The runner limits its
// address space (RLIMIT_AS) to the plugin's memory limit; a plugin that
// goes beyond it sees an allocation fail, and usually crashes soon after
// with a signal that alone does not say why. The runner's allocation
// functions (malloc, calloc and realloc, which C++'s new also uses) are
// its own thin wrappers of the C library's: where one of them is refused
// and the request would have taken the address space beyond the limit,
// the runner notes it on the shared progress page, for the program to tell
// in the crash message. A refusal that leaves room under the limit is the
// system's, not the limit's, and is not noted.
#pragma once

#include <cstdint>

namespace gauges::runner {

// This file's allocation functions take the place of the C library's in
// whatever they are linked into: the runner's executable alone.
//
// Starts the watch: `limitBytes` is the address-space limit (0: none, no
// watch); `flag` the word of the shared page set to 1 at a refusal.
void watchMemoryLimit(std::uint64_t limitBytes, volatile std::uint64_t* flag);

}  // namespace gauges::runner
