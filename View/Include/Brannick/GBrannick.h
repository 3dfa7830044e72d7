#pragma once

#include <Brannick/BrannickExport.h>

#include <cstdint>
#include <string>

// Settings read from "ViewerConfig.ini" beside the host executable when the library loads.
// The host reads them and passes them on; the library never reads them after writing.

/// "MultiThreadRender" of section "Brannick": on for a value above 0.
BRANNICK_API extern bool s_bMultiThreadRender;
/// "MinFPS" of section "Brannick": 0 (no frame-rate floor) or 6 and more; otherwise 6.
BRANNICK_API extern std::int32_t s_nMinFPS;
/// "ExtraDiagnosticPath" of section "Corvane": at most 259 characters, empty by default.
BRANNICK_API extern std::wstring s_extraDiagnosticPath;

namespace kbe {

/// In pager mode, creates the process-wide chunk pool once. Call before the hardware-buffer
/// manager exists: that manager takes the pool and its cache size when it is built.
BRANNICK_API void InitlizePager();
/// In pager mode, releases the module's reference to the chunk pool. Call after everything
/// that used the pool is gone.
BRANNICK_API void UninitlizePager();

} // namespace kbe
