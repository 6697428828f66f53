#pragma once
// What one run of the view's refresh reads once at its start and hands from
// step to step; shared by the drawing files of the view (Lamivor_render*.cpp).


#include "Lamivor.h"
#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

struct Lamivor::RenderPass {
    // Grey window of both B-frames and window of the OCTA overlay, 8-bit units.
    double oct_cmp_low = 0.0;
    double oct_cmp_high = 255.0;
    double octa_cmp_low = 0.0;
    double octa_cmp_high = 255.0;
    quilmo::ArrayPtr oct_data;
    quilmo::ArrayPtr octa_data;
    quilmo::CurveDataPtr curve_data;
    // The left grey image once this pass drew it; the fast-scan right image reuses it.
    const quilmo::Array* oct_a = nullptr;
};

namespace lamivor {

// The main window's frame number as shown (1-based); 1 without a main window.
int frame_number(const LamivorHost* host);

// True while the main window shows flattened volumes (its flatten choice is not "None").
bool flatten_shown(const LamivorHost* host);

}  // namespace lamivor
