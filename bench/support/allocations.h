#pragma once

// Counts allocations in a benchmark program, so a benchmark can report allocations per
// iteration of a hot path.
namespace qo::bench {

// Every operator new of the program, on any thread.
long allocations();

// Every operator new, malloc, calloc and realloc made by the calling thread (Qt's strings
// and lists allocate through malloc), except those a library set aside by
// ignoreAllocationsOf makes itself.
long threadAllocations();

// Leaves out the allocations whose caller lies in a loaded library whose file name
// contains `nameFragment` (the OpenGL driver: its work is not the frame's own). Call it
// once the library is loaded; answers whether it was found.
bool ignoreAllocationsOf(const char* nameFragment);

}  // namespace qo::bench
