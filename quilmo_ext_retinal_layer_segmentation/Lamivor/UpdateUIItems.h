#pragma once
// Which parts of the layer segmentation view a redraw renews. Every redraw goes
// through the view's one refresh operation with such a record; callers ask for
// exactly the parts they touched, or for all of them.

struct UpdateUIItems {
    bool bframeA_oct = false;         // left B-frame: OCT image
    bool bframeA_curve = false;       // left B-frame: boundary curves
    bool bframeA_indicators = false;  // left B-frame: position indicators
    bool bframeB_oct = false;         // right B-frame: OCT image
    bool bframeA_octa = false;        // left B-frame: OCTA overlay
    bool bframeB_curve = false;       // right B-frame: boundary curves
    bool bframeB_indicators = false;  // right B-frame: position indicators
    bool enfaceA_img = false;         // en-face: image
    bool enfaceA_indicators = false;  // en-face: frame indicator
    bool enfaceA_interp = false;      // en-face: interpolation-region overlay
    bool enfaceB_img = false;         // 3-D boundary surfaces
    bool enfaceB_indicators = false;  // 3-D view: indicators

    // Every flag set.
    static constexpr UpdateUIItems All() {
        return {true, true, true, true, true, true, true, true, true, true, true, true};
    }

    bool operator==(const UpdateUIItems&) const = default;
};
