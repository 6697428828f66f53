#pragma once
// The main window as its layer segmentation view sees it. The main window owns
// every piece of data; the view reads and writes these members directly
// (there are no accessors) and calls back the operations below.

#include <QString>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

class QCheckBox;
class QComboBox;
class QSpinBox;
class QStatusBar;
class QWidget;

// The main window's form widgets that the view reads and writes.
struct LamivorHostForm {
    QSpinBox* spinBox_frameIdx = nullptr;   // current frame, 1-based
    QSpinBox* spinBox_roi_top = nullptr;    // region of interest: first depth row
    QSpinBox* spinBox_roi_bot = nullptr;    // region of interest: row past the last one (0 = none)
    QComboBox* comboBox_flatten = nullptr;  // "None", "Fitting", "RPE-BM"
    QComboBox* comboBox_permute = nullptr;  // "0,1,2" ...
    QComboBox* comboBox_flip = nullptr;     // "None", "Left-Right", "Up-Down"
    QCheckBox* checkBox_OCTA = nullptr;     // OCTA overlay shown
    QStatusBar* statusbar = nullptr;
};

class LamivorHost {
public:
    virtual ~LamivorHost() = default;

    // Displayed volumes (frames x depth rows x columns after permutation and
    // flip) and their flattened forms; null when absent.
    quilmo::ArrayPtr oct_data;
    quilmo::ArrayPtr octa_data;
    quilmo::ArrayPtr oct_data_flatten;
    quilmo::ArrayPtr octa_data_flatten;

    // Flatten state: 0 or a frames x columns array of row shifts of the volume as
    // loaded; -1 = not flattened. Each record carries them in its own display's geometry.
    quilmo::FlattenOffset flatten_offset = 0.0;
    int flatten_baseline = -1;

    // Records per transform key, and the current one: the very record the
    // collection holds under the key of the current permutation and flip.
    quilmo::CurveDataDictPtr curve_data_dict;
    quilmo::CurveDataPtr gCurve_data;

    // Fluid labels of the last AI segmentation; written by the view only.
    quilmo::LabelVolumePtr gRF_labelVolume;

    // The form widgets above and the window itself (parent of the view's dialogs).
    virtual LamivorHostForm hostForm() const = 0;
    virtual QWidget* hostWidget() = 0;

    // True while Ctrl or Meta is held.
    virtual bool _isCtrlBrowseActive() = 0;
    // Asks for a throttled browse redraw of the current frame.
    virtual void _scheduleBrowseRefresh() = 0;
    // Saves the current record to a file the user chooses.
    virtual void on_saveData() = 0;
};
