#include "GLTranslate.h"

#include <initializer_list>

namespace kbe {

GLbitfield ToGL(EnFrameBufferBit bit)
{
    switch (bit) {
    case FBB_COLOUR: return GL_COLOR_BUFFER_BIT;
    case FBB_DEPTH: return GL_DEPTH_BUFFER_BIT;
    case FBB_STENCIL: return GL_STENCIL_BUFFER_BIT;
    }
    return 0;
}

GLbitfield ToGLBufferMask(unsigned int mask)
{
    GLbitfield bits = 0;
    for (EnFrameBufferBit bit : {FBB_COLOUR, FBB_DEPTH, FBB_STENCIL})
        if (mask & bit)
            bits |= ToGL(bit);
    return bits;
}

} // namespace kbe
