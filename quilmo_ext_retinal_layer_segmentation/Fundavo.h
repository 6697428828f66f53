#pragma once
// The main tool window. It owns every piece of data the tool works on; the
// view, the drag-and-drop intake and the dialogs read and write its public
// data members directly through their reference to it.

#include <QList>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/OrderedMap.h"
#include "quilmo/Value.h"
#include "quilmo/utils/DataProcessing_shell.h"

#include "Lamivor/LamivorHost.h"
#include "Lamivor/LayerSegView.h"
#include "Mundero.h"

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QProgressDialog;
class QTimer;
class QUrl;
class Ui_Fundavo;
struct DataLoaderSettings;

namespace quilmo {
class AppContext;
class WorkspaceProvider;
}
namespace fundavo_data {
struct DataSet;
}

class Fundavo : public QMainWindow, public LamivorHost, public MunderoHost {
    Q_OBJECT
public:
    // `parentWindow` is the host's window, held as a plain reference (not the Qt parent).
    explicit Fundavo(QWidget* parentWindow = nullptr, quilmo::AppContext* app_context = nullptr,
                     const QString& theme = "dark");
    ~Fundavo() override;

    // Once per process: the VTK probe and the plot kit's background.
    static void initModule();

    // Host links.
    quilmo::AppContext* app_context = nullptr;
    QPointer<QWidget> parentWindow;
    QString theme = "dark";

    // Volumes: frames x depth rows x columns. Raw = as loaded; the displayed
    // forms (oct_data, octa_data and their flattened forms, members of
    // LamivorHost) are the raw forms with the current permutation and flip.
    std::array<std::int64_t, 3> volume_size{1, 1, 1};
    quilmo::ArrayPtr oct_data_raw;
    quilmo::ArrayPtr octa_data_raw;
    quilmo::ArrayPtr oct_data_flatten_raw;
    quilmo::ArrayPtr octa_data_flatten_raw;

    // Axis order of the flattened volumes held (flatten_offset and
    // flatten_baseline are members of LamivorHost).
    std::array<int, 3> flatten_permute{0, 1, 2};

    // Scan resolution (millimetres per pixel) and scan size (millimetres).
    ScanValue resolution_width = 1;
    ScanValue scan_width_mm = 1;
    ScanValue resolution_height = 1;
    ScanValue scan_height_mm = 1;
    ScanValue resolution_depth = 1;

    // Tab chain: tab key -> builder taking the tab's index, run one per turn of the event loop.
    std::optional<quilmo::OrderedMap<std::string, std::function<void(int)>>> tab_initializers;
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
    LayerSegView* Lamivor = nullptr;  // null until the tab chain has built it

    // Interaction state.
    bool _drag_active = false;
    bool _frame_browse_pending = false;
    bool _frame_browse_ctrl_active = false;
    QTimer* _frame_browse_timer = nullptr;

    // Replaceable services: the view builder of the tab chain and the flatten
    // routine of the transform step (tests count and fake them).
    LayerSegViewFactory viewFactory;
    std::function<quilmo::utils::DataProcessing::FlattenResult(
        const quilmo::ArrayPtr& oct, const quilmo::ArrayPtr& octa, const std::string& permute,
        const std::string& method, const quilmo::Curve& reference_curve)>
        flattenRoutine;

    // LamivorHost.
    LamivorHostForm hostForm() const override;
    QWidget* hostWidget() override { return this; }

    // Tab chain.
    void initialize_tabs();
    void add_next_tab();
    void add_layer_segmentation_tab(int idx);

    void _reset_for_new_data(bool clear_file_paths = false);
    void cleanup();
    // resolution: width, height, depth in mm per pixel; scan_size: width, height in mm.
    void updateResolution(const std::array<ScanValue, 3>& resolution,
                          const std::array<double, 2>& scan_size) override;
    // What the resolution calculator reads.
    ScanResolution currentScanResolution() const override;
    quilmo::ArrayPtr displayedOctVolume() const override;

    // Progress dialog of long steps; deleted when it closes. Both throw
    // quilmo::StepAbandoned when the window is going away (ProgressDialog.h).
    QProgressDialog* _create_progress_dialog(const QString& title, const QString& text, int max_value = 100,
                                             bool cancelable = false, std::function<void()> cancel_callback = {});
    void _update_progress_dialog(QProgressDialog* msg, int value, const std::optional<QString>& text = std::nullopt);

    // Transform step and region of interest.
    virtual void onTransform_changed();
    virtual void onPermute_changed(const QString& state);
    virtual void onFlip_changed(const QString& state);
    virtual void onROIChanged();
    virtual void onAutoROI();
    virtual void onTabChanged(bool autoRange = false, bool roi_update = false);
    virtual void on_changedOCTAVisibility();
    virtual void updateResolutionDlg();

    // Frame stepping and Ctrl-held browsing.
    virtual void onFrameIdx_changed();
    bool _isCtrlBrowseActive() override;
    void _scheduleBrowseRefresh() override;
    void _refreshFrameViews(bool browse_mode = false);
    void _finishFrameBrowse(bool full_refresh = true);
    void _onFrameBrowseTick();
    // The frame an arrow key steps to (Down/Up: one frame, Right/Left: ten),
    // kept within [minimum, maximum]; other keys leave the value.
    static int steppedFrame(int key, int value, int minimum, int maximum);

    // The icon of the view's icon table.
    static QIcon getIcon(const QString& iconName);

    // ---- Data sources: file-kind patterns, readers, load sequence, workspace
    // lists, transfer, path fields, saving and loader settings (Fundavo_data.cpp).
    // Reads settings.ini beside the module into the file-kind patterns, filters and pairs.
    virtual void _read_settings_ini();
    // Per-kind readers: a volume (or record) read from the file, null when nothing was read.
    static quilmo::ArrayPtr loadOCTFile(const QString& filePath);
    static quilmo::ArrayPtr loadOCTAFile(const QString& filePath);
    static quilmo::CurveDataPtr loadCurveFile(const QString& filePath);

    // How a load ended; the status bar already says so.
    struct LoadResult {
        enum Outcome { Loaded, InvalidPath, NothingLoaded, Failed } outcome = Loaded;
        QString error;  // Failed: what went wrong
        // Loaded or NothingLoaded: why the segmentation file in its path field
        // was not used; empty when it was used or none was named.
        QString segProblem;
    };
    // The load sequence of the three path fields. Reads and checks everything
    // first; a failed or empty read leaves the data and edits as they were.
    virtual LoadResult loadData();

    // Read and apply steps shared by the load sequence and the dropped-file
    // loader. The reads change nothing and use the kind's user loader when
    // the loader settings choose one; null: nothing was read. A reader or
    // loader failure, or a result that is not of the kind, throws.
    enum class DataKind { OCT, OCTA, Seg };
    quilmo::ArrayPtr _read_volume(DataKind kind, const QString& path) const;
    // Not yet validated; `why`, when given, receives a built-in reader's failure.
    quilmo::CurveDataPtr _read_segmentation(const QString& path, QString* why = nullptr) const;
    // Starts a new data set from parts already checked to fit together: resets
    // the data state, shows the given paths, builds the records and shows the
    // current one. Returns the frame, row and column counts of the set.
    std::array<std::size_t, 3> _apply_data_set(const fundavo_data::DataSet& set);
    // The closing steps of a load: `message` and the data shape in the status
    // bar, then, when asked and an OCT volume is shown, the scan resolution.
    void _report_loaded(const std::array<std::size_t, 3>& counts, const QString& message, bool askResolution = true);
    // Where the host workspace is read and written: the application context's
    // "workspace_manager" when there is a context, else the host window; null
    // when neither offers a workspace.
    quilmo::WorkspaceProvider* _workspace_provider() const;
    // Makes `volume`, the workspace variable `name`, the OCT or OCTA volume
    // and shows it. When its shape differs from the other kind's volume and
    // `offerNewDataSet` is set, the user may start a new data set with it
    // (the other volume and the segmentation are dropped). False when it was
    // not taken: its shape differs from the other kind's volume (said in the
    // status bar), or the segmentation made for another size was to be
    // replaced and the user kept it.
    bool _take_workspace_volume(const quilmo::ArrayPtr& volume, const QString& name, DataKind kind,
                                bool offerNewDataSet = false);
    // Asks whether the `kind` volume `name`, whose shape differs from the
    // other kind's volume on display, may start a new data set.
    bool _confirm_new_data_set(const QString& kind, const QString& name, const quilmo::Array& volume);
    // Asks whether a segmentation that does not fit the `kind` volume `name`
    // may be replaced by an empty one.
    bool _confirm_segmentation_replacement(const QString& kind, const QString& name, const quilmo::Array& volume);
    virtual void _update_datasource_dropdown();
    virtual void _on_OCTData_changed();
    virtual void _on_OCTAData_changed();
    virtual void _on_SegData_changed();
    virtual void on_octNameChanged();
    virtual void on_octaNameChanged();
    virtual void on_segNameChanged();
    virtual void on_transferData(const QString& data_type);
    void on_saveData() override;
    virtual void on_openFileDialog(const QString& fileType);
    virtual void _on_OCTFile_changed();
    virtual void _on_Load_Settings();
    // ---- end of data sources

    // ---- Drag-and-drop intake (Fundavo_dnd.cpp).
    // The one path a drop names ("" when none): the first local file URL, else the text.
    static QString _extract_dropped_path(const QMimeData* mime_data);
    virtual void on_OCTFile_dropEvent(QDropEvent* event);
    virtual void on_OCTFile_dragEnterEvent(QDragEnterEvent* event);
    virtual void on_OCTFile_dragLeaveEvent(QDragLeaveEvent* event);
    virtual void on_OCTAFile_dropEvent(QDropEvent* event);
    virtual void on_OCTAFile_dragEnterEvent(QDragEnterEvent* event);
    virtual void on_OCTAFile_dragLeaveEvent(QDragLeaveEvent* event);
    virtual void on_SegFile_dropEvent(QDropEvent* event);
    virtual void on_SegFile_dragEnterEvent(QDragEnterEvent* event);
    virtual void on_SegFile_dragLeaveEvent(QDragLeaveEvent* event);
    virtual void on_loadData_dragEnterEvent(QDragEnterEvent* event);
    virtual void on_loadData_dragLeaveEvent(QDragLeaveEvent* event);
    virtual void on_loadData_dropEvent(QDropEvent* event);
    // Loads one dropped file whose kind is known: "oct" and "group" (the
    // items picked in a nested file: `group_data` entries "oct", "octa",
    // "seg", null when nothing was picked) start a new data set, "octa" and
    // "seg" join the current one. Reads and checks before anything changes;
    // a read or check failure throws and leaves the data as it was.
    void load_droped_file(const QString& file_path, const std::optional<QString>& file_type = std::nullopt,
                          const std::optional<quilmo::ValueMap>& group_data = std::nullopt);
    QString _categorize_dropped_file(const QString& file_path);  // empty: no known kind
    static QString _generic_file_data_type(const QString& file_path);  // empty: no known kind
    std::vector<QString> _scan_directory_for_files(const QString& directory);
    // Load the first file of the list through its path field and the load
    // sequence, and say when further files were left out.
    void load_dropped_volume_files(const std::vector<QString>& volume_files, const QString& data_type = "OCT");
    void load_dropped_seg_files(const std::vector<QString>& seg_files);
    // ---- end of drag-and-drop intake

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    // Builds the form, the wiring, the status bar and the browse timer, then
    // schedules the tab chain.
    void setupUI();

    // Ends a Ctrl-held browse on the release of Ctrl or Meta, or of a mouse
    // button while the modifier is still held; returns nothing to the filter.
    void _endBrowseOnRelease(const QEvent* event);

private:
    // Drag-and-drop steps (Fundavo_dnd.cpp).
    struct DroppedBatch {
        QString kind;                        // "OCT", "OCTA" or "segmentation"
        const std::vector<QString>* files;   // dropped files of that kind
    };
    // Runs what a drop leads to once the drop has been delivered (a queued
    // call of this window, guarded as a slot): no event loop runs inside
    // Qt's drop delivery.
    void _after_drop(const char* where, std::function<void()> work);
    // The work of a window drop: the dropped URLs, or the workspace variable
    // `var_name`; a failure is told in a box.
    void _run_window_drop(const QList<QUrl>& urls, const std::optional<QString>& var_name);
    void _drop_files(const QList<QUrl>& urls);
    void _load_dropped_batches(const std::vector<DroppedBatch>& batches);
    void _drop_workspace_variable(const QString& var_name);
    void _take_dropped_record(const quilmo::CurveDataPtr& record, const QString& var_name);
    void _take_dropped_label_volume(const quilmo::ArrayPtr& labels, const QString& var_name);
    void _drop_on_path_field(QLineEdit* field, QDropEvent* event);
    // A box asking which of `kinds` the data is, with a Cancel; the kind chosen, or "".
    QString _ask_data_kind(QMessageBox::Icon icon, const QString& title, const QString& text, const QStringList& kinds,
                           QMessageBox::ButtonRole role);
    void _load_dropped_on_button(const QString& path);
    // Why reading `file_path` as `kind` gave nothing (the chosen user loader
    // returned nothing, or the built-in reader's reason).
    QString _nothing_read_reason(DataKind kind, const QString& file_path) const;
    std::optional<std::array<std::size_t, 3>> _merge_dropped_octa(const quilmo::ArrayPtr& octa, const QString& file_path);
    std::optional<std::array<std::size_t, 3>> _merge_dropped_record(const quilmo::CurveDataPtr& record,
                                                                     const QString& file_path);
    void _show_merged_data(const std::array<std::size_t, 3>& counts);

    void closeView(LayerSegView* view, QCloseEvent* event);
    // Runs a slot body; a failure is logged and ends only that slot.
    void runGuarded(const char* where, const std::function<void()>& body);
    QObject* eventRouter_ = nullptr;       // replaced widget events (wheel, keys, drags)
    QObject* releaseWatcher_ = nullptr;    // Ctrl/Meta releases anywhere in this window
    QString _shown_flatten_choice = "None";  // flatten choice of the volumes on display
};
