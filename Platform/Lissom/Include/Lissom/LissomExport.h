#pragma once

// The curve and surface intersection layer is one shared object; its classes are exported
// whole.
#define LISSOM_API __attribute__((visibility("default")))
