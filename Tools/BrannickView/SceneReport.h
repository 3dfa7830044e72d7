#pragma once

namespace kbe {
class CScene;
}

namespace kbe::view {

/// "--report": the scene's statistics, its memory table by node kind, and what its
/// renderables draw. The statistics count the vertex data primitive renderables hold, so a
/// reference to a shared mesh counts nothing there; what every renderable draws, references
/// included, is the line that follows the table, taken from the table's own walk.
void ReportScene(CScene& scene);

/// "--space-priority": packs the batch packages the first frame would pack, hands out the
/// space priorities, prints the optimiser's counts as it logs them, and then how many batch
/// packages took the priority of a promoted box they hold (the log counts only the packages
/// promoted among the others).
void HandOutSpacePriorities(CScene& scene);

} // namespace kbe::view
