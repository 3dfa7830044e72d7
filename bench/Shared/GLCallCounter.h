#pragma once

// A thin counting layer over OpenGL and EGL for benchmarks of the OpenGL backend: every GL
// and EGL function the backend library imports is defined again in the benchmark program,
// as a stub that counts the call and jumps on to the driver's function with the caller's
// arguments untouched. The program's own definitions come first in the dynamic linker's
// lookup, so the backend's calls reach the stubs; the driver's functions are looked up
// once, before main. The list of functions is read from the built backend library, so a
// function the backend starts to call is counted without a change here. x86-64 only;
// elsewhere nothing is counted and GLCallsCounted() answers false.

#include <cstdint>

namespace kbe::bench {

/// The GL and EGL calls the program made so far, from any thread.
std::uint64_t GLCalls();
/// Whether the calls are counted on this machine.
bool GLCallsCounted();

} // namespace kbe::bench
