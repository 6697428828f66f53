#pragma once
// The demo data set of `quilmo --demo`: synthetic OCT and OCTA volumes with
// their true layer boundaries, put into the workspace and chosen in the tool
// window, so a fresh machine shows B-frames with boundaries, en-face maps and
// 3-D surfaces at once.

#include "quilmo/AppContext.h"
#include "quilmo/utils/DemoVolume.h"

class QWidget;

namespace quilmo {

// Workspace variables "oct_demo", "octa_demo" and "seg_demo" (the boundaries).
void put_demo_variables(WorkspaceManager& workspace, const utils::DemoVolumeOptions& options);

// Chooses the three variables in the tool window's source lists (those it has).
void choose_demo_variables(QWidget* tool);

}  // namespace quilmo
