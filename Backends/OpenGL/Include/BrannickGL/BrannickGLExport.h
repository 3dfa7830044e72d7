#pragma once

// The OpenGL backend is built with hidden visibility; what the host uses carries this macro.
#define BRANNICKGL_API __attribute__((visibility("default")))
