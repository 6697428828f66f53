#pragma once
// The layer segmentation view: the working tab of the tool window. Two B-frame
// plots with their boundary curves (the right one is where boundaries are
// edited), the en-face height map of one boundary with its frame indicator,
// the 3-D boundary surfaces, and the side control panel (AI segmentation,
// device, corrector, interpolation, boundary visibility and style) that the
// main window shows in its own panel column.
//
// The view owns its widgets, plots, colour bars, 3-D scene and caches; every
// volume and segmentation record belongs to the main window, reached through
// `parentWindow`. All drawing goes through `_refreshGUI`.
//
// Files: Lamivor.cpp (construction and state), Lamivor_setup.cpp (forms and
// side panel), Lamivor_plots.cpp (plots and colour bars), Lamivor_scene3d.cpp
// (3-D scene), Lamivor_wiring.cpp (signal wiring, boundary controls, slab
// choice), Lamivor_lifecycle.cpp (show, reset, close, theme, keys, tab
// activation, icons, progress dialog), Lamivor_render*.cpp (drawing),
// Lamivor_edit*.cpp (AI segmentation, interpolation, control slots).

#include <QIcon>
#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>
#include <QRgb>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <vtkSmartPointer.h>

#include "EnfaceSquare.h"
#include "LamivorHost.h"
#include "LayerSegView.h"
#include "ProgressDialog.h"
#include "UpdateUIItems.h"
#include "ViewRendering.h"
#include "plotkit/ColorMap.h"
#include "quilmo/AppContext.h"
#include "quilmo/Array.h"
#include "quilmo/OrderedMap.h"
#include "quilmo/Value.h"
#include "quilmo/utils/utilsONNXProvider.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QDoubleSpinBox;
class QKeyEvent;
class QLabel;
class QProgressDialog;
class QShowEvent;
class Ui_Lamivor;
class Ui_LayerSegSideControlPanel;
class vtkActor;
class vtkCameraOrientationWidget;
class vtkObject;
class vtkPolyData;
class vtkPolyDataMapper;
class vtkRenderer;

namespace plotkit {
class ColorBarItem;
class ColorButton;
class GraphicsLayoutWidget;
class ImageItem;
}  // namespace plotkit

namespace quilmo::utils {
class CurveEditorPlot;
struct CurveStyle;
class IndicatorPlot;
}  // namespace quilmo::utils

namespace qtvtk {
class DefaultCamera;
class RenderWidget;
}

namespace lamivor {
struct SessionServices;
}

// Whether the 3-D view can draw in this process: VTK is linked, but a render
// window needs an OpenGL context, which the offscreen platform (and a display
// without OpenGL) cannot give. Decided once, on first use after the
// application object exists; when false the two warnings
// "VTK modules not available in Lamivor: %s" and "VTK-related functionality
// will be disabled." are logged once, the view builds without any VTK object
// and its 3-D pane says why it stays empty.
bool VTK_AVAILABLE();
// Tests: force the answer (std::nullopt: decide again on next use).
void setVtkAvailableForTesting(std::optional<bool> available);

class Lamivor : public QWidget, public LayerSegView {
    Q_OBJECT
public:
    // The three controls of one boundary row.
    struct BoundaryControls {
        plotkit::ColorButton* color = nullptr;  // curve colour
        QComboBox* line = nullptr;              // index 0 "--" dashed, otherwise solid
        QCheckBox* visible = nullptr;           // checked: the boundary is drawn
    };

    // An edited range of key-frame columns: boundary key, 0-based frame,
    // first column and end column (excluded).
    struct InterpRange {
        std::string key;
        int frame = 0;
        int first = 0;
        int end = 0;
    };

    // One mask per boundary, frames x columns; non-zero marks columns of edited key frames.
    using InterpMask = xt::xtensor<std::uint8_t, 2>;

    // Owns the generated form objects (their widgets belong to Qt's tree).
    struct FormDeleter {
        void operator()(Ui_Lamivor* form) const;
        void operator()(Ui_LayerSegSideControlPanel* form) const;
    };

    // Builds the whole view (forms, plots, colour bars, 3-D scene, wiring).
    // `parentWindow` may be null (a view without data, in tests); the view
    // and its side panel are both top-level widgets until the main window
    // places them.
    explicit Lamivor(LamivorHost* parentWindow = nullptr, quilmo::AppContext* app_context = nullptr,
                     const QString& theme = "dark");
    ~Lamivor() override;

    // The module's logger, "quilmo_ext_retinal_layer_segmentation.Lamivor.Lamivor".
    static const QLoggingCategory& logger();

    // Where the device list comes from; tests replace it. Default: the host's
    // get_available_devices.
    static std::function<quilmo::ValueList()>& deviceQuery();

    // What the AI segmentation loads its model and makes its session with;
    // tests replace it. Default: lamivor::default_session_services of the
    // package this module lies in.
    static std::function<lamivor::SessionServices()>& sessionServices();

    // The colour-map menu style of a theme: dark for exactly "dark", else light.
    static QString menuStyleSheet(const QString& theme);

    QWidget* viewWidget() override { return this; }

    // ---- Construction (Lamivor.cpp and the set-up files)
    void setupUI();

    // ---- En-face slab choice and square display (Lamivor_wiring.cpp)
    // Boundary key of the slab combo's current entry; a text without entry comes back unchanged.
    std::string _get_slab_key() const;
    // Sets the display side and frame scale from the first two sizes of an
    // en-face image (rows are frames). Throws std::invalid_argument for fewer
    // than two dimensions, leaving both unchanged.
    void _update_enface_square_state(const quilmo::Array& slab);
    void _update_enface_square_state(const quilmo::Curve& slab);
    void _update_enface_square_state(std::span<const std::size_t> shape);
    // Selects the slab entry of a boundary key; unknown keys change nothing.
    void _set_slab_by_key(const std::string& key);

    // ---- Key-frame interpolation and curve edits (Lamivor_edit_interp.cpp)
    // From sorted key frames `arr`: the nearest below and above `v` within `d`, around `v`.
    static std::vector<int> get_closest_within(const std::vector<int>& arr, int v, int d);
    void _update_interp_regions(const InterpRange& interp_range);
    // New all-zero masks for the current record (none: the masks stay).
    void _reset_interp_masks();

    // ---- Progress dialog (Lamivor_lifecycle.cpp)
    // Closes a progress dialog when the step that opened it ends, however it
    // ends (a dialog already closed is left alone).
    using ProgressCloser = progress_dialog::Closer;
    // A window-modal dialog, range 0..100, no cancel button unless `cancelable`.
    // Null when the user closed it at once.
    virtual QProgressDialog* _create_progress_dialog(const QString& title, const QString& text,
                                                     bool cancelable = false,
                                                     std::function<void()> cancle_callback = {});
    // `value` is truncated toward zero; the dialog closes once it reaches its
    // maximum. A dialog the user closes, before or during the call, is left alone.
    virtual void _update_progress_dialog(QProgressDialog* msg, double value,
                                         const std::optional<QString>& text = std::nullopt);

    // ---- Lifecycle (Lamivor_lifecycle.cpp)
    // Follows a host theme change; payload key "theme_id" (missing: "dark").
    virtual void _on_theme_changed(const quilmo::ValueMap& event_data);
    void reset_state() override;
    // Releases the plots and the 3-D window; `event` may be null (teardown by the main window).
    void closeEvent(QCloseEvent* event) override;
    void onTabChanged(bool autoRange = false, bool roi_update = false) override;

    // ---- 3-D camera and lights (Lamivor_3d.cpp)
    virtual void onResetCamera();
    void _apply_default_3d_camera();
    virtual void _on_all_curves_3d_changed(int state);
    virtual void _on_3d_mode_changed(const QString& mode);

    // ---- Control slots (Lamivor_edit_ai.cpp, Lamivor_edit_interp.cpp, Lamivor_edit_controls.cpp)
    virtual void onHideLeft();
    virtual void onHideRight();
    virtual void onGPU_changed();
    virtual void onSparseCheckBoxChanged();
    // Starts the AI segmentation; it runs on a thread of its own while its
    // progress dialog keeps the window from starting another, and its result
    // is stored here, on the user-interface thread, once it is done.
    virtual void on_AISeg();
    // True from the start of an AI segmentation until its result is stored or dropped.
    bool isAISegRunning() const;
    // Gives up the AI segmentation in progress, if any: its dialog closes, its
    // result will be dropped and `status`, when not empty, is shown for 5 s.
    void _abandon_ai_run(const QString& status = {});
    virtual void onTranspose();
    virtual void onRunInterpolation();
    virtual void onSwitchInterpolation();
    virtual void on_changedAllLayerVisibility(int state);
    virtual void on_changedLayerVisibility(int state);
    virtual void onCorrector_changed(const QString& text);
    virtual void onDoubleSpinBox_enfaceA_cmbar_low_changed();
    virtual void onDoubleSpinBox_enfaceA_cmbar_heigh_changed();
    virtual void onDoubleSpinBox_bframeA_cmbar_low_changed();
    virtual void onDoubleSpinBox_bframeA_cmbar_heigh_changed();
    virtual void onDoubleSpinBox_bframeB_cmbar_low_changed();
    virtual void onDoubleSpinBox_bframeB_cmbar_heigh_changed();
    // Indicator position [x, y] in en-face display units.
    virtual void onIndicatorChanged(const QList<double>& indx);
    virtual void onIndicatorEnfaceAChanged(const QList<double>& indx);
    virtual void onIndicatorEnfaceBChanged(const QList<double>& indx);
    // Sets the main window's frame spin box (1-based frame number).
    void _setFrameIdxFromIndicator(int frame_idx);
    virtual void onChangeBframeType();
    virtual void onChangeBframeLayout();
    virtual void onColormap_changed(plotkit::ColorBarItem* cmpbar);
    // The colour-limit slots' rule: the box that changed keeps its pair in order, then `redraw`.
    void _keep_color_limits(QDoubleSpinBox* own, QDoubleSpinBox* partner, bool own_is_low,
                            const UpdateUIItems& redraw);
    // `btn`: the colour button or line-style combo box that changed (not used).
    virtual void on_changedLayerBoundryStyle(QObject* btn);
    virtual void onEnfaceA_Slab_changed();
    virtual void onPermute_changed(const QString& state);
    virtual void onFlip_changed(const QString& state);
    // `idx`: position of the boundary in the current record's curves; `curve`:
    // its edited row of the current frame (displayed rows).
    virtual void _on_SegData_Edited(int idx, const QList<double>& curve);
    // `bounds`: first column and end column (excluded) of the edited range.
    virtual void _on_CurveEdit_range_changed(int idx, const QList<int>& bounds);
    virtual void _on_CurveEditorType_Changed(const QString& editor_type);

    // ---- Drawing (Lamivor_render.cpp)
    // Surface mesh of a height map (rows x columns).
    vtkSmartPointer<vtkPolyData> _create_surface_from_image(const quilmo::Curve& img);
    void _invalidateVolumeCache();
    // (OCT, OCTA) to draw: the flattened pair while flattening is chosen, else the displayed pair.
    std::pair<quilmo::ArrayPtr, quilmo::ArrayPtr> _getOctVolumeData() const;
    void _ensureVolumeDataOnPlots(const quilmo::ArrayPtr& oct_data);
    void _refreshBrowseFrame() override;
    void _refreshGUI(const UpdateUIItems& updateItems = UpdateUIItems(), bool browse_mode = false) override;
    void update_camera_parameters(vtkObject* caller = nullptr, unsigned long event = 0);

    // The frame an arrow key steps to: Down/Up one frame, Right/Left `step`
    // frames, kept within [minimum, maximum]; other keys leave the value.
    static int steppedFrame(int key, int value, int minimum, int maximum, int step);

    // ---- Icons (Lamivor_lifecycle.cpp)
    // The view's named icon, or a null icon for an unknown name.
    static QIcon getIcon(const QString& iconName);

    // Runs a slot body: a failure is logged and shown in the main window's
    // status bar for 5 s, and goes no further.
    void runSlot(const char* where, const std::function<void()>& body);

    // ---- Links and theme
    LamivorHost* parentWindow = nullptr;
    QPointer<quilmo::AppContext> app_context;
    QString theme = "dark";

    // ---- Display and editing state
    QString bframe_b_type = "Fast";  // right B-frame: "Fast" or "Slow"
    bool isTranspose = false;
    int indicatorDirection = 1;
    int indicatorDirection_enfaceA = 1;
    int indicatorDirection_enfaceB = 1;
    bool enableInterpolation = false;
    std::optional<quilmo::OrderedMap<std::string, InterpMask>> interp_key_curve_ranges;
    // The record the masks were made for: marks of another record are not carried over.
    std::weak_ptr<quilmo::CurveData> _interp_masks_record;
    quilmo::LabelVolumePtr all_fluid_data;
    int flatten_baseline = -1;
    // Null: the next run makes one. Shared with the run using it, which may outlive a change of device.
    std::shared_ptr<quilmo::utils::utilsONNXProvider::InferenceSession> ort_session;
    quilmo::ValueList available_devices;  // device records behind combo entries 1..n
    bool _cam_orient_needs_init = true;

    // ---- Caches and browse state (_last_browse_frame_idx is in LayerSegView)
    // The volume last handed to the B-frame plots (empty: none, or the empty volume).
    lamivor::VolumeKey _cached_volume_key;
    plotkit::ColorMapPtr _cached_octa_cmap;
    std::optional<std::vector<QRgb>> _cached_octa_lut;
    bool _enface_indicator_ready = false;
    int _enface_display_side = 1;
    double _enface_frame_scale = 1.0;
    // Frames of the en-face image last measured (0: none); with the display
    // side it gives each frame's band on the square display.
    int _enface_frame_count = 0;

    // ---- Forms
    std::unique_ptr<Ui_Lamivor, FormDeleter> ui;
    std::unique_ptr<Ui_LayerSegSideControlPanel, FormDeleter> controlPanel;

    // ---- Boundary colour buttons, in the side panel's boundary rows
    plotkit::ColorButton* ui_pushButton_pvd_color = nullptr;
    plotkit::ColorButton* ui_pushButton_ilm_color = nullptr;
    plotkit::ColorButton* ui_pushButton_nflgcl_color = nullptr;
    plotkit::ColorButton* ui_pushButton_gclipl_color = nullptr;
    plotkit::ColorButton* ui_pushButton_iplinl_color = nullptr;
    plotkit::ColorButton* ui_pushButton_inlopl_color = nullptr;
    plotkit::ColorButton* ui_pushButton_oplonl_color = nullptr;
    plotkit::ColorButton* ui_pushButton_elm_color = nullptr;
    plotkit::ColorButton* ui_pushButton_ez_color = nullptr;
    plotkit::ColorButton* ui_pushButton_eziz_color = nullptr;
    plotkit::ColorButton* ui_pushButton_izrpe_color = nullptr;
    plotkit::ColorButton* ui_pushButton_rpebm_color = nullptr;
    plotkit::ColorButton* ui_pushButton_sathal_color = nullptr;
    plotkit::ColorButton* ui_pushButton_choroid_color = nullptr;

    // ---- Colour bars and plots
    plotkit::GraphicsLayoutWidget* gr_wid_bf_a = nullptr;
    plotkit::GraphicsLayoutWidget* gr_wid_bf_b = nullptr;
    plotkit::ColorBarItem* bframeA_cmpbar = nullptr;  // OCTA overlay of B-frame A
    plotkit::ColorBarItem* bframeB_cmpbar = nullptr;  // OCT grey of both B-frames
    plotkit::ColorBarItem* enfaceA_cmpbar = nullptr;  // en-face height map and 3-D surface
    plotkit::GraphicsLayoutWidget* imgView_bframe_a = nullptr;
    plotkit::GraphicsLayoutWidget* imgView_bframe_b = nullptr;
    plotkit::GraphicsLayoutWidget* imgView_enface = nullptr;
    plotkit::ImageItem* imgItem_bframe_oct_a = nullptr;
    plotkit::ImageItem* imgItem_bframe_octa_a = nullptr;
    plotkit::ImageItem* imgItem_bframe_oct_b = nullptr;
    plotkit::ImageItem* imgItem_enface = nullptr;
    plotkit::ImageItem* imgItem_enface_interp_line = nullptr;
    quilmo::utils::CurveEditorPlot* bframe_plot_a = nullptr;
    quilmo::utils::CurveEditorPlot* bframe_plot_b = nullptr;  // where boundaries are edited
    quilmo::utils::IndicatorPlot* enface_plot = nullptr;

    // ---- 3-D scene; all null when VTK_AVAILABLE() is false
    qtvtk::RenderWidget* glView = nullptr;
    vtkSmartPointer<vtkCameraOrientationWidget> cam_orient_manipulator;
    vtkSmartPointer<vtkRenderer> vtkRender;
    vtkSmartPointer<vtkPolyDataMapper> curve_vtk_mapper;  // surface of the en-face boundary
    vtkSmartPointer<vtkActor> curve_vtk_actor;
    vtkSmartPointer<vtkPolyDataMapper> curve_interp_vtk_mapper;
    vtkSmartPointer<vtkActor> curve_interp_vtk_actor;
    // Boundary key -> (actor, mapper), in LAYER_BOUNDARY_KEYS order.
    quilmo::OrderedMap<std::string, std::pair<vtkSmartPointer<vtkActor>, vtkSmartPointer<vtkPolyDataMapper>>>
        _multi_curve_vtk_actors;
    // Places the default camera, and places it again when the pane changes size before the user moves it.
    std::unique_ptr<qtvtk::DefaultCamera> _defaultCamera;
    // Stands where the 3-D view would be when it cannot draw.
    QLabel* _no3dLabel = nullptr;

    // ---- Boundary controls and slab choice
    quilmo::OrderedMap<std::string, BoundaryControls> curve_ui_mapping;  // LAYER_BOUNDARY_KEYS order
    lamivor::SlabDisplayToKey _slab_display_to_key;                      // "1.ILM" -> "ILM"

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Set-up steps, in construction order.
    void _setupForms();
    void _setupDeviceList();
    // The colour buttons in the boundary rows, and curve_ui_mapping.
    void _setupColorButtons();
    void _setupButtons();
    void _setupColorBars();
    void _setupPlots();
    void _setupScene3d();
    void _wireControls();
    void _setupSlabCombo();
    void _setupBoundaryActors();
    void _setup3dControls();
    void _subscribeTheme();

    // A new render widget showing vtkRender, put where the 3-D view goes.
    void _create3dWidget();
    // After a close: closed panes come back and a finalised render window is replaced.
    void _reopenAfterClose();
    void _reopen3d();
    // Restyles the three colour-map menus for `theme`.
    void _applyMenuStyles();
    // Puts every mode control back to agree with the state after a reset.
    void _syncModeControls();

    // ---- Drawing steps of _refreshGUI, in their fixed order (Lamivor_render.cpp,
    // Lamivor_enface.cpp, Lamivor_3d.cpp); `pass` holds what the refresh read at its start.
    struct RenderPass;
    void _drawBframeAImage(RenderPass& pass);
    void _drawBframeAOcta(RenderPass& pass);
    void _drawBframeACurves(RenderPass& pass);
    void _drawBframeBImage(RenderPass& pass);
    void _drawBframeBCurves(RenderPass& pass);
    void _drawEnfaceImage(RenderPass& pass);
    void _drawEnfaceInterp(RenderPass& pass);
    void _drawEnfaceIndicator(RenderPass& pass, bool browse_mode);
    void _draw3dSurfaces(RenderPass& pass);
    // Images of the B-frame steps, kept between refreshes so that stepping
    // through frames of one size allocates nothing. The overlay alternates
    // between two images: the item shows one while the next frame fills the other.
    quilmo::Array _bframeAImage;
    quilmo::Array _bframeBImage;
    quilmo::Array _octaImage;
    QImage _octaOverlays[2];
    int _nextOctaOverlay = 0;
    // Pen of each boundary of a record, from its side-panel row, in the record's order.
    std::vector<quilmo::utils::CurveStyle> _curveStyles(const quilmo::CurveData& record) const;
    // A boundary's height map as the 3-D view shows it.
    quilmo::Curve _surfaceHeightMap(const quilmo::CurveData& record, const std::string& key) const;

    // Widgets closed by closeEvent (with whether each was shown), for a later show.
    std::vector<std::pair<QPointer<QWidget>, bool>> _closedWidgets;
    bool _closed = false;

    // The AI segmentation in progress and those given up that are still
    // ending (Lamivor_edit_ai.cpp); going away waits for their threads.
    struct AiRun;
    struct AiRuns;
    struct AiRunsDeleter {
        void operator()(AiRuns* runs) const;
    };
    std::unique_ptr<AiRuns, AiRunsDeleter> _ai_runs;
    void _ai_tick();
    void _ai_advance(const std::shared_ptr<AiRun>& run);
    void _ai_start_segmentation(const std::shared_ptr<AiRun>& run);
    void _ai_commit(const std::shared_ptr<AiRun>& run);
    void _ai_model_failed(const std::shared_ptr<AiRun>& run, const std::string& reason);
    void _ai_end(const std::shared_ptr<AiRun>& run, const QString& status);

    // Theme subscription, withdrawn when the view goes away.
    QPointer<quilmo::EventBus> _themeBus;
    int _themeSubscription = 0;

    // The side panel until someone else deletes it: the view deletes it with
    // itself (also when construction fails half-way).
    struct PanelOwner {
        QPointer<QWidget> panel;
        ~PanelOwner();
    };
    PanelOwner _panelOwner;  // declared last: destroyed first
};
