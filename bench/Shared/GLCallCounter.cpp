#include "GLCallCounter.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

#if defined(__x86_64__) && defined(__linux__)

extern "C" {
// Written by the stubs with a locked add: no other code touches it but GLCalls.
std::uint64_t kbe_bench_gl_calls = 0;
}

// Each stub adds one to the count (which changes the flags only, no argument register) and
// jumps to the driver's function, which returns straight to the caller.
#define BRANNICK_COUNTED_GL(name)                                                                                      \
    extern "C" {                                                                                                       \
    void* kbe_bench_real_##name = nullptr;                                                                             \
    }                                                                                                                  \
    asm(".text\n.globl " #name "\n.type " #name ", @function\n" #name ":\n"                                            \
        "\tlock incq kbe_bench_gl_calls(%rip)\n"                                                                       \
        "\tjmp *kbe_bench_real_" #name "(%rip)\n"                                                                      \
        ".size " #name ", .-" #name "\n");
#include "GLImports.inc"
#undef BRANNICK_COUNTED_GL

namespace {

struct CImport
{
    const char* name;
    void** real;
};

#define BRANNICK_COUNTED_GL(name) {#name, &kbe_bench_real_##name},
const CImport c_imports[] = {
#include "GLImports.inc"
};
#undef BRANNICK_COUNTED_GL

// Before main, so before any benchmark reaches the backend; shared libraries' initialisers
// run earlier and call no GL.
__attribute__((constructor)) void LookUpDriverFunctions()
{
    for (const CImport& import : c_imports) {
        *import.real = dlsym(RTLD_NEXT, import.name);
        if (!*import.real) {
            std::fprintf(stderr, "GL call counter: the driver has no %s.\n", import.name);
            std::abort();
        }
    }
}

} // namespace

namespace kbe::bench {

std::uint64_t GLCalls()
{
    return __atomic_load_n(&kbe_bench_gl_calls, __ATOMIC_RELAXED);
}

bool GLCallsCounted()
{
    return true;
}

} // namespace kbe::bench

#else

namespace kbe::bench {

std::uint64_t GLCalls()
{
    return 0;
}

bool GLCallsCounted()
{
    return false;
}

} // namespace kbe::bench

#endif
