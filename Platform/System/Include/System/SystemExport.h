#pragma once

#define SYSTEM_API __attribute__((visibility("default")))
