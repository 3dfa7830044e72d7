#pragma once

// The engine is built with hidden visibility; every class, global and function the host
// uses carries this macro.
#define BRANNICK_API __attribute__((visibility("default")))
