#pragma once

#include <GL/gl.h>

namespace kbe {

/// The bits of the buffer masks the device's ClearFrameBuffer and BlitFrameBuffer take.
enum EnFrameBufferBit : unsigned int
{
    FBB_COLOUR = 1,
    FBB_DEPTH = 2,
    FBB_STENCIL = 4
};

// The one place where the engine's enumeration codes cross into OpenGL. Every translation
// is a switch without default, so that a value added to an engine enumeration warns here
// until it is mapped.

GLbitfield ToGL(EnFrameBufferBit bit);
/// The GL buffer bits of a mask of EnFrameBufferBit values; other bits are ignored.
GLbitfield ToGLBufferMask(unsigned int mask);

} // namespace kbe
