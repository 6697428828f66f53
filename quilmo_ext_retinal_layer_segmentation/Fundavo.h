#pragma once
// The main tool window. It owns every piece of data the tool works on; the
// view, the drag-and-drop intake and the dialogs read and write its public
// data members directly through their reference to it.

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/OrderedMap.h"

class QLabel;
class QTimer;
class Ui_Fundavo;
struct DataLoaderSettings;

namespace quilmo {
class AppContext;
}

class Fundavo : public QMainWindow {
    Q_OBJECT
public:
    // `parentWindow` is the host's window, held as a plain reference (not the Qt parent).
    explicit Fundavo(QWidget* parentWindow = nullptr, quilmo::AppContext* app_context = nullptr,
                     const QString& theme = "dark");
    ~Fundavo() override;

    // Host links.
    quilmo::AppContext* app_context = nullptr;
    QPointer<QWidget> parentWindow;
    QString theme = "dark";

    // Volumes: frames x depth rows x columns. Raw = as loaded; the others are
    // the raw forms with the current permutation and flip applied.
    quilmo::ArrayPtr oct_data;
    quilmo::ArrayPtr octa_data;
    std::array<std::int64_t, 3> volume_size{1, 1, 1};
    quilmo::ArrayPtr oct_data_raw;
    quilmo::ArrayPtr octa_data_raw;
    quilmo::ArrayPtr oct_data_flatten;
    quilmo::ArrayPtr octa_data_flatten;
    quilmo::ArrayPtr oct_data_flatten_raw;
    quilmo::ArrayPtr octa_data_flatten_raw;

    // Flatten state of the flattened volumes held.
    quilmo::FlattenOffset flatten_offset = 0.0;
    int flatten_baseline = -1;
    std::array<int, 3> flatten_permute{0, 1, 2};

    // Segmentation records; gCurve_data is the very record held in
    // curve_data_dict under the key of the current permutation and flip.
    quilmo::CurveDataDictPtr curve_data_dict;

    // Scan resolution (millimetres per pixel) and scan size (millimetres).
    double resolution_width = 1;
    double scan_width_mm = 1;
    double resolution_height = 1;
    double scan_height_mm = 1;
    double resolution_depth = 1;

    // Tab chain: tab key -> builder, run one per turn of the event loop.
    std::optional<quilmo::OrderedMap<std::string, std::function<void()>>> tab_initializers;
    int current_tab_index = 0;

    // File sources.
    QString last_opened_dir;
    QString oct_file_filters = "OCT Files (*.foct  *.oct *.dcm *.img *.mat);;All Files (*)";
    QString octa_file_filters = "OCTA Files (*.ssada  *.octa *.dcm *.img *.mat);;All Files (*)";
    QString seg_file_filters = "Segmentation Files (*.json *.dcm *.mat);;All Files (*)";
    quilmo::OrderedMap<QString, QString> data_extension_pairs{{".foct", ".ssada"}};
    QStringList oct_file_extensions{".foct", ".dcm", ".img", ".mat"};
    QStringList octa_file_extensions{".ssada", ".dcm", ".img", ".mat"};
    QStringList seg_file_extensions{".json"};
    QString current_flatten_method = "None";
    std::shared_ptr<DataLoaderSettings> data_loader_settings;  // null: the built-in readers

    // Form, status bar and view.
    std::unique_ptr<Ui_Fundavo> ui;
    QLabel* status_data_shape = nullptr;
    QLabel* status_mouse_pos = nullptr;
    QLabel* status_pixel_value_pos = nullptr;
    QPointer<QWidget> Lamivor;

    quilmo::CurveDataPtr gCurve_data;

    // Interaction state.
    bool _drag_active = false;
    bool _frame_browse_pending = false;
    bool _frame_browse_ctrl_active = false;
    QTimer* _frame_browse_timer = nullptr;

protected:
    // Builds the form, the status bar and the browse timer.
    void setupUI();
};
