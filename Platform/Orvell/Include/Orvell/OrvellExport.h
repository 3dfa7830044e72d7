#pragma once

// The base utility layer is one shared object; its classes are exported whole.
#define ORVELL_API __attribute__((visibility("default")))
