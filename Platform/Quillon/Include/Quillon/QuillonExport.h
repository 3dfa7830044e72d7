/*
 * Gives the declarations it marks default symbol visibility, overriding a hidden-visibility build.
 */
#pragma once

#define QUILLON_API __attribute__((visibility("default")))
