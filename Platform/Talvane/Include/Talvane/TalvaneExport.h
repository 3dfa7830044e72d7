#pragma once

// The curve and surface layer is one shared object; its classes are exported whole.
#define TALVANE_API __attribute__((visibility("default")))
