#pragma once

// Cases over a million objects take minutes each: a program that has them registers them in
// RegisterLargeCases, which the main of Shared/LargeCases.cpp calls only when the command line
// asks for them with --large, so that a plain run (and the test command's short pass) stays
// brief.

namespace kbe::bench {

/// Defined by each program that is built with the main of Shared/LargeCases.cpp.
void RegisterLargeCases();

} // namespace kbe::bench
