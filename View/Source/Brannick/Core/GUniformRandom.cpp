/*
 * Hands out one shared random generator, constructed on the first call.
 */
#include <Brannick/GUniformRandom.h>

namespace kbe {

CUniformRandom& CUniformRandom::GetInstance()
{
    static CUniformRandom generator;
    return generator;
}

} // namespace kbe
