/*
 * The main tool window: it builds the form, wires each widget signal to a handler run through
 * runGuarded (so a throw is logged instead of escaping into Qt), and builds the layer segmentation
 * view through a chain of zero-delay timers. It keeps raw, flattened and displayed OCT and OCTA
 * volumes along with a curve dictionary keyed by permute and flip; a transform change first
 * flattens the raw volumes when needed, then permutes and flips them and picks the matching curve
 * record. Frame changes made while Ctrl or Meta is held are merged by a 16 ms single-shot timer
 * into light browse redraws, and a full redraw follows on release. Reset and cleanup clear this
 * state, and cleanup also rebuilds the view.
 */
#include "Fundavo.h"

#include "plotkit/Config.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <tuple>

#include "FundavoTransform.h"
#include "Lamivor/Lamivor.h"
#include "Mundero.h"
#include "PackageIcons.h"
#include "ProgressDialog.h"
#include "quilmo/Errors.h"
#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Quenfor.h"

namespace dp = quilmo::utils::DataProcessing;

namespace {

const QLoggingCategory& log() { return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Fundavo"); }

// The plot kit's process-wide background, "#151515" with alpha 60, set before
// any plot exists.
void applyPlotKitBackground() { plotkit::setConfigOption("background", QColor(0x15, 0x15, 0x15, 60)); }

// VTK is optional for this module: its absence is only reported.
void probeVtk() {
#ifdef QUILMO_VTK_PROBE_LIBRARY
    // The library is only loaded to test that it exists and is closed at once; a build with no
    // probe library set always warns.
    void* handle = dlopen(QUILMO_VTK_PROBE_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
    if (handle) {
        dlclose(handle);
        return;
    }
    const char* err = dlerror();
    qCWarning(log(), "VTK modules not available: %s", err ? err : "unknown error");
#else
    qCWarning(log(), "VTK modules not available: %s", "built without VTK");
#endif
    qCWarning(log(), "VTK-related functionality will be disabled.");
}

// The widget kind in which the view shows its plots; arrow keys step frames
// only while one of them has the focus.
bool isPlotLayoutWidget(const QWidget* w) { return w && w->inherits("plotkit::GraphicsLayoutWidget"); }

std::string text(const std::exception& e) { return quilmo::describe_exception(e); }

// Widget events that the window handles in place of the widget itself: the
// handler runs and the widget never sees the event.
class EventRouter : public QObject {
public:
    using Handler = std::function<void(QEvent*)>;
    EventRouter(QObject* parent) : QObject(parent) {}
    // The filter is installed once per widget; routing the same widget and event type again
    // replaces the earlier handler.
    void route(QObject* widget, QEvent::Type type, Handler handler) {
        if (!routes_.count(widget)) widget->installEventFilter(this);
        routes_[widget][type] = std::move(handler);
    }

protected:
    // Returning true consumes the event, so the widget's own handling never runs. A handler that
    // throws is logged by guarded, and the event still counts as handled.
    bool eventFilter(QObject* obj, QEvent* event) override {
        auto w = routes_.find(obj);
        if (w == routes_.end()) return false;
        auto h = w->second.find(event->type());
        if (h == w->second.end()) return false;
        quilmo::guarded(log(), "event handler", [&] { h->second(event); });
        return true;
    }

private:
    std::map<QObject*, std::map<QEvent::Type, Handler>> routes_;
};

// Sees key releases before any widget does, so that a Ctrl or Meta release
// ends a browse wherever the keyboard focus is inside `window` (its dialogs
// included). Releases in other windows, another tool window among them, are
// not this window's: a browse they leave running ends on its next tick, once
// the modifier is no longer held.
class ReleaseWatcher : public QObject {
public:
    // The watcher is parented to the window, so it is deleted with it; the window's destructor
    // also removes it from the application's filters.
    ReleaseWatcher(QWidget* window, std::function<void(QEvent*)> onRelease)
        : QObject(window), window_(window), onRelease_(std::move(onRelease)) {}

protected:
    // The watcher always returns false, so the release still reaches its widget; it only observes.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyRelease && belongsToWindow(watched))
            quilmo::guarded(log(), "key release watcher", [&] { onRelease_(event); });
        return false;
    }

private:
    // The walk up the parent chain counts dialogs parented to the window as inside it; top-level
    // widgets of other windows have no path to window_ and do not count.
    bool belongsToWindow(const QObject* watched) const {
        if (!watched || !watched->isWidgetType()) return false;
        for (const QObject* o = watched; o; o = o->parent())
            if (o == window_) return true;
        return false;
    }

    QWidget* window_;
    std::function<void(QEvent*)> onRelease_;
};

}  // namespace

void Fundavo::initModule() {
    // call_once makes the process-wide setup run a single time even when several tool windows are
    // opened; the plot background is set before any view creates a plot.
    static std::once_flag once;
    std::call_once(once, [] {
        log();
        probeVtk();
        applyPlotKitBackground();
        registerPackageIcons();
    });
}

Fundavo::Fundavo(QWidget* parentWindow_, quilmo::AppContext* app_context_, const QString& theme_)
    : QMainWindow(nullptr), app_context(app_context_), parentWindow(parentWindow_), theme(theme_) {
    initModule();
    // The view is built later, in add_layer_segmentation_tab, through this factory; a null factory
    // there raises an error.
    viewFactory = [](LamivorHost* host, quilmo::AppContext* context, const QString& theme) -> LayerSegView* {
        return new ::Lamivor(host, context, theme);
    };
    flattenRoutine = &dp::flatten_oct_octa;
    setupUI();
}

Fundavo::~Fundavo() {
    // The watcher sits on the application, which outlives this window, so it is taken off the
    // filter list here.
    if (releaseWatcher_ && qApp) qApp->removeEventFilter(releaseWatcher_);
}

void Fundavo::runGuarded(const char* where, const std::function<void()>& body) { quilmo::guarded(log(), where, body); }

QIcon Fundavo::getIcon(const QString& iconName) { return ::Lamivor::getIcon(iconName); }

// Before setupUi has run, every pointer in the returned form is null.
LamivorHostForm Fundavo::hostForm() const {
    LamivorHostForm f;
    if (!ui) return f;
    f.spinBox_frameIdx = ui->spinBox_frameIdx;
    f.spinBox_roi_top = ui->spinBox_roi_top;
    f.spinBox_roi_bot = ui->spinBox_roi_bot;
    f.comboBox_flatten = ui->comboBox_flatten;
    f.comboBox_permute = ui->comboBox_permute;
    f.comboBox_flip = ui->comboBox_flip;
    f.checkBox_OCTA = ui->checkBox_OCTA;
    f.statusbar = ui->statusbar;
    return f;
}

void Fundavo::setupUI() {
    // The timer is created before any signal is connected, so the browse handlers always find it;
    // a 16 ms interval caps browse redraws near 60 per second.
    _frame_browse_timer = new QTimer(this);
    _frame_browse_timer->setSingleShot(true);
    _frame_browse_timer->setInterval(16);
    connect(_frame_browse_timer, &QTimer::timeout, this,
            [this] { runGuarded("_onFrameBrowseTick", [this] { _onFrameBrowseTick(); }); });

    ui = std::make_unique<Ui_Fundavo>();
    ui->setupUi(this);
    ui->centralwidget->setContextMenuPolicy(Qt::PreventContextMenu);
    setAcceptDrops(true);
    ui->centralwidget->setAcceptDrops(true);
    ui->centralwidget->installEventFilter(this);

    // Each wrapped handler runs under its own name in runGuarded, so its exception is logged
    // instead of passing through Qt's signal dispatch.
    auto slot = [this](const char* where, std::function<void()> body) {
        return [this, where, body] { runGuarded(where, body); };
    };
    auto* router = new EventRouter(this);
    eventRouter_ = router;
    auto ignore = [](QEvent* e) { e->ignore(); };

    // Rows 1 to 15.
    connect(ui->pushButton_update_resolution, &QPushButton::clicked, this,
            slot("updateResolutionDlg", [this] { updateResolutionDlg(); }));
    // Wheel and key events on the flatten box are ignored and consumed, so only picking from its
    // list changes the method; scrolling over it cannot start a flatten.
    for (auto type : {QEvent::Wheel, QEvent::KeyPress, QEvent::KeyRelease}) router->route(ui->comboBox_flatten, type, ignore);
    // Permute and flip are also connected further down to onPermute_changed and onFlip_changed. Qt
    // calls slots in the order they were connected, so the transform step runs before those
    // redraws.
    for (QComboBox* combo : {ui->comboBox_flatten, ui->comboBox_permute, ui->comboBox_flip})
        connect(combo, &QComboBox::currentTextChanged, this,
                slot("onTransform_changed", [this] { onTransform_changed(); }));
    connect(ui->spinBox_roi_bot, &QSpinBox::valueChanged, this, slot("onROIChanged", [this] { onROIChanged(); }));
    connect(ui->spinBox_roi_top, &QSpinBox::valueChanged, this, slot("onROIChanged", [this] { onROIChanged(); }));
    connect(ui->pushButton_auto_roi, &QPushButton::clicked, this, slot("onAutoROI", [this] { onAutoROI(); }));
    const std::pair<QPushButton*, const char*> transfers[] = {
        {ui->pushButton_transfer_oct, "OCT"}, {ui->pushButton_transfer_octa, "OCTA"}, {ui->pushButton_transfer_seg, "Seg"}};
    // The kind is copied into a QString that is captured by value, because the array is local to
    // setupUI.
    for (const auto& [button, kind] : transfers) {
        const QString k = kind;
        connect(button, &QPushButton::clicked, this, slot("on_transferData", [this, k] { on_transferData(k); }));
    }
    using Handler = void (Fundavo::*)();
    const std::tuple<QLineEdit*, const char*, Handler> names[] = {
        {ui->lineEdit_transfer_oct_name, "on_octNameChanged", &Fundavo::on_octNameChanged},
        {ui->lineEdit_transfer_octa_name, "on_octaNameChanged", &Fundavo::on_octaNameChanged},
        {ui->lineEdit_transfer_seg_name, "on_segNameChanged", &Fundavo::on_segNameChanged}};
    for (const auto& [edit, where, handler] : names)
        connect(edit, &QLineEdit::textChanged, this, slot(where, [this, handler] { (this->*handler)(); }));
    connect(ui->pushButton_load_settings, &QPushButton::clicked, this,
            slot("_on_Load_Settings", [this] { _on_Load_Settings(); }));

    ui->statusbar->setStyleSheet("background-color: #16825d;color: #ffffff;font-size: 9pt;");
    setWindowIcon(getIcon("windowIcon"));
    // The flatten, permute and flip boxes and their labels are hidden, so those choices change
    // only through code.
    ui->tabWidget_dataSource->removeTab(0);
    for (QWidget* w : std::initializer_list<QWidget*>{ui->label_25, ui->label_26, ui->label_27, ui->comboBox_flatten,
                                                      ui->comboBox_flip, ui->comboBox_permute})
        w->hide();

    status_data_shape = new QLabel(this);
    status_mouse_pos = new QLabel(this);
    status_pixel_value_pos = new QLabel(this);
    ui->statusbar->addPermanentWidget(status_mouse_pos);
    ui->statusbar->addPermanentWidget(status_pixel_value_pos);
    ui->statusbar->addPermanentWidget(status_data_shape);

    // A broken settings file is reported in the log and the status bar but does not stop the
    // window from opening.
    try {
        _read_settings_ini();
    } catch (const std::exception& e) {
        qCritical("Failed to load settings.ini: %s", text(e).c_str());
        ui->statusbar->showMessage("Failed to load settings.ini", 5000);
    }
    // A misbehaving host workspace must not keep the tool from opening.
    runGuarded("_update_datasource_dropdown", [this] { _update_datasource_dropdown(); });

    // Rows 16 to 33.
    connect(ui->spinBox_frameIdx, &QSpinBox::valueChanged, this,
            slot("onFrameIdx_changed", [this] { onFrameIdx_changed(); }));
    // Key events on the frame box are swallowed, so arrow keys step frames only through
    // keyReleaseEvent, and only while a plot has the focus.
    for (auto type : {QEvent::KeyPress, QEvent::KeyRelease}) router->route(ui->spinBox_frameIdx, type, ignore);
    connect(ui->pushButton_refreshDatalist, &QPushButton::clicked, this,
            slot("_update_datasource_dropdown", [this] { _update_datasource_dropdown(); }));
    const std::tuple<QComboBox*, const char*, Handler> sources[] = {
        {ui->comboBox_OCT, "_on_OCTData_changed", &Fundavo::_on_OCTData_changed},
        {ui->comboBox_OCTA, "_on_OCTAData_changed", &Fundavo::_on_OCTAData_changed},
        {ui->comboBox_Seg, "_on_SegData_changed", &Fundavo::_on_SegData_changed}};
    for (const auto& [combo, where, handler] : sources)
        connect(combo, &QComboBox::currentIndexChanged, this, slot(where, [this, handler] { (this->*handler)(); }));
    connect(ui->lineEdit_OCTFilename, &QLineEdit::textChanged, this,
            slot("_on_OCTFile_changed", [this] { _on_OCTFile_changed(); }));
    // The casts hold because each handler is routed only for its own event type.
    auto routeDrags = [router](QWidget* w, std::function<void(QDropEvent*)> drop,
                               std::function<void(QDragEnterEvent*)> enter,
                               std::function<void(QDragLeaveEvent*)> leave) {
        router->route(w, QEvent::Drop, [drop](QEvent* e) { drop(static_cast<QDropEvent*>(e)); });
        router->route(w, QEvent::DragEnter, [enter](QEvent* e) { enter(static_cast<QDragEnterEvent*>(e)); });
        router->route(w, QEvent::DragLeave, [leave](QEvent* e) { leave(static_cast<QDragLeaveEvent*>(e)); });
    };
    routeDrags(ui->lineEdit_OCTFilename, [this](QDropEvent* e) { on_OCTFile_dropEvent(e); },
               [this](QDragEnterEvent* e) { on_OCTFile_dragEnterEvent(e); },
               [this](QDragLeaveEvent* e) { on_OCTFile_dragLeaveEvent(e); });
    routeDrags(ui->lineEdit_OCTAFilename, [this](QDropEvent* e) { on_OCTAFile_dropEvent(e); },
               [this](QDragEnterEvent* e) { on_OCTAFile_dragEnterEvent(e); },
               [this](QDragLeaveEvent* e) { on_OCTAFile_dragLeaveEvent(e); });
    routeDrags(ui->lineEdit_SegFilename, [this](QDropEvent* e) { on_SegFile_dropEvent(e); },
               [this](QDragEnterEvent* e) { on_SegFile_dragEnterEvent(e); },
               [this](QDragLeaveEvent* e) { on_SegFile_dragLeaveEvent(e); });
    const std::pair<QPushButton*, const char*> opens[] = {
        {ui->pushButton_openOCT, "OCT"}, {ui->pushButton_openOCTA, "OCTA"}, {ui->pushButton_openSeg, "Seg"}};
    for (const auto& [button, kind] : opens) {
        const QString k = kind;
        connect(button, &QPushButton::clicked, this, slot("on_openFileDialog", [this, k] { on_openFileDialog(k); }));
    }
    connect(ui->pushButton_loadData, &QPushButton::clicked, this, slot("loadData", [this] { loadData(); }));
    routeDrags(ui->pushButton_loadData, [this](QDropEvent* e) { on_loadData_dropEvent(e); },
               [this](QDragEnterEvent* e) { on_loadData_dragEnterEvent(e); },
               [this](QDragLeaveEvent* e) { on_loadData_dragLeaveEvent(e); });
    connect(ui->comboBox_permute, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        runGuarded("onPermute_changed", [this, t] { onPermute_changed(t); });
    });
    connect(ui->comboBox_flip, &QComboBox::currentTextChanged, this, [this](const QString& t) {
        runGuarded("onFlip_changed", [this, t] { onFlip_changed(t); });
    });
    connect(ui->checkBox_OCTA, &QCheckBox::stateChanged, this,
            slot("on_changedOCTAVisibility", [this] { on_changedOCTAVisibility(); }));

    // Installed on the application so that a Ctrl or Meta release is seen before the focused
    // widget can consume it.
    releaseWatcher_ = new ReleaseWatcher(this, [this](QEvent* e) { _endBrowseOnRelease(e); });
    qApp->installEventFilter(releaseWatcher_);

    // The keys give the tab order and each value builds one tab at its index; only "Lamivor" is
    // registered.
    tab_initializers.emplace();
    tab_initializers->insert_or_assign("Lamivor", [this](int idx) { add_layer_segmentation_tab(idx); });
    // The zero-delay timer builds the tabs once the constructor has returned and the event loop
    // runs.
    QTimer::singleShot(0, this, [this] { runGuarded("initialize_tabs", [this] { initialize_tabs(); }); });
}

// ---- Tab chain

void Fundavo::initialize_tabs() {
    current_tab_index = 0;
    add_next_tab();
}

// Each call builds one tab, then schedules the next one on a zero-delay timer, so events are
// processed between tabs; current_tab_index is both the page index passed in and the next key to
// build, and the chain stops past the last key.
void Fundavo::add_next_tab() {
    if (!tab_initializers) return;
    const auto keys = tab_initializers->keys();
    if (current_tab_index >= static_cast<int>(keys.size())) return;
    tab_initializers->at(keys[current_tab_index])(current_tab_index);
    ++current_tab_index;
    QTimer::singleShot(0, this, [this] { runGuarded("add_next_tab", [this] { add_next_tab(); }); });
}

void Fundavo::add_layer_segmentation_tab(int idx) {
    // A missing factory or a null view is an error; the tab chain's runGuarded logs it, and the
    // view stays null.
    LayerSegView* view = viewFactory ? viewFactory(this, app_context, theme) : nullptr;
    if (!view) throw std::runtime_error("the layer segmentation view could not be created");
    Lamivor = view;
    ui->horizontalLayout_15->addWidget(view->viewWidget());
    // The control panel goes in at the tab's index, matching the key position that onTabChanged
    // later looks up.
    ui->stackedWidget->insertWidget(idx, view->LayerSegCtrlPanelWidget);
}

// ---- Progress dialog

QProgressDialog* Fundavo::_create_progress_dialog(const QString& title, const QString& text, int max_value,
                                                  bool cancelable, std::function<void()> cancel_callback) {
    std::function<void()> on_cancel;
    // The cancel callback is wrapped so that its exceptions are logged rather than reaching the
    // dialog.
    if (cancel_callback)
        on_cancel = [this, cancel_callback] { runGuarded("progress cancel", cancel_callback); };
    return progress_dialog::open(this, title, text, max_value, cancelable, std::move(on_cancel));
}

void Fundavo::_update_progress_dialog(QProgressDialog* msg, int value, const std::optional<QString>& text) {
    // Exactly 100 closes it, whatever its maximum.
    progress_dialog::advance(msg, value, text, value == 100);
}

// ---- Reset

void Fundavo::_reset_for_new_data(bool clear_file_paths) {
    // Every widget whose change signal starts a handler is blocked, so the reset cannot start a
    // flatten, an ROI computation or a redraw on half-cleared state; signals suppressed while
    // blocked are not sent later.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject* w : std::initializer_list<QObject*>{ui->comboBox_OCT, ui->comboBox_OCTA, ui->comboBox_Seg,
                                                      ui->comboBox_flatten, ui->comboBox_permute, ui->comboBox_flip,
                                                      ui->spinBox_frameIdx, ui->spinBox_roi_top, ui->spinBox_roi_bot})
        blockers.push_back(std::make_unique<QSignalBlocker>(w));
    try {
        if (clear_file_paths) {
            for (QComboBox* c : {ui->comboBox_OCT, ui->comboBox_OCTA, ui->comboBox_Seg}) c->setCurrentIndex(0);
            for (QLineEdit* e : {ui->lineEdit_OCTFilename, ui->lineEdit_OCTAFilename, ui->lineEdit_SegFilename}) e->clear();
            for (QLineEdit* e : {ui->lineEdit_transfer_oct_name, ui->lineEdit_transfer_octa_name, ui->lineEdit_transfer_seg_name})
                e->clear();
        }
        ui->spinBox_frameIdx->setValue(1);
        ui->spinBox_frameIdx->setMaximum(1);
        ui->lineEdit_totalFrame->clear();
        for (QComboBox* c : {ui->comboBox_flatten, ui->comboBox_permute, ui->comboBox_flip}) c->setCurrentIndex(0);
        ui->spinBox_roi_top->setValue(0);
        ui->spinBox_roi_bot->setValue(0);
        ui->checkBox_OCTA->setChecked(true);
        ui->statusbar->clearMessage();
        for (QLabel* l : {status_data_shape, status_mouse_pos, status_pixel_value_pos})
            if (l) l->clear();
    } catch (const std::exception& e) {
        qCWarning(log(), "Error resetting UI elements in _reset_for_new_data: %s", text(e).c_str());
    } catch (...) {
        qCWarning(log(), "Error resetting UI elements in _reset_for_new_data: %s", "unknown error");
    }
    // The blockers are released before the data is cleared, and the view is reset last.
    for (auto& b : blockers) b.reset();

    oct_data = nullptr;
    octa_data = nullptr;
    volume_size = {1, 1, 1};
    oct_data_raw = nullptr;
    octa_data_raw = nullptr;
    oct_data_flatten = nullptr;
    octa_data_flatten = nullptr;
    oct_data_flatten_raw = nullptr;
    octa_data_flatten_raw = nullptr;
    flatten_offset = 0.0;
    // A baseline of -1 means that no flatten has been done yet, so the next choice other than
    // "None" runs a flatten.
    flatten_baseline = -1;
    flatten_permute = {0, 1, 2};
    curve_data_dict = nullptr;
    resolution_width = 1;
    scan_width_mm = 1;
    resolution_height = 1;
    scan_height_mm = 1;
    resolution_depth = 1;
    current_flatten_method = "None";
    gCurve_data = nullptr;
    _shown_flatten_choice = "None";

    if (Lamivor) {
        try {
            // A view that fails to reset is only logged, so the reset of the window itself still
            // completes.
            Lamivor->reset_state();
        } catch (const std::exception& e) {
            qCWarning(log(), "Error resetting Lamivor state: %s", text(e).c_str());
        }
    }
    qCDebug(log(), "Fundavo state reset complete.");
}

// ---- Transform step

void Fundavo::onTransform_changed() {
    // With no volume loaded, a change of choice does nothing.
    if (!oct_data && !octa_data) return;
    const std::string flattenText = ui->comboBox_flatten->currentText().toStdString();
    const std::string permuteText = ui->comboBox_permute->currentText().toStdString();
    const std::string flipText = ui->comboBox_flip->currentText().toStdString();

    // A flatten runs only for a choice other than "None", and only when none has run yet or the
    // method differs. Example: with method "A" already applied and a baseline of 120, choosing "A"
    // again skips straight to permute and flip.
    if (flattenText != "None" && (flatten_baseline == -1 || current_flatten_method.toStdString() != flattenText)) {
        progress_dialog::Closer closer{_create_progress_dialog("Flatten Data", "Flattening Data...")};
        const QString previousMethod = current_flatten_method;
        try {
            // The reference is the "RPEBM" curve of the "None_012" record; a missing dictionary
            // throws KeyError, and a missing record or curve makes at() throw std::out_of_range.
            if (!curve_data_dict) throw quilmo::KeyError("None_012");
            const quilmo::Curve& reference = curve_data_dict->records.at("None_012")->curves.at("RPEBM");
            // The flatten always works on the raw volumes, never on permuted or flipped ones.
            auto r = flattenRoutine(oct_data_raw, octa_data_raw, "auto", flattenText, reference);
            // The update lets events run, and the step ends there when the
            // window is going away: the results are stored together after it.
            _update_progress_dialog(closer.dialog, 90);
            current_flatten_method = QString::fromStdString(flattenText);
            oct_data_flatten = r.oct;
            octa_data_flatten = r.octa;
            flatten_offset = r.offset;
            flatten_baseline = r.baseline;
            flatten_permute = r.permute;
            oct_data_flatten_raw = oct_data_flatten;
            octa_data_flatten_raw = octa_data_flatten;
            // The curve dictionary is replaced by one that also carries the new flatten
            // parameters.
            curve_data_dict =
                dp::add_flatten_parameters_in_curve_dict(curve_data_dict, flatten_offset, flatten_baseline, flatten_permute);
            _update_progress_dialog(closer.dialog, 100);
        } catch (const std::exception& e) {
            // The flattened volumes still hold the previous method's result (if
            // any); the choice goes back to what is shown so that the view does
            // not present them under the failed method's name.
            current_flatten_method = previousMethod;
            // The blocker keeps the reverted choice from starting this handler again; the rethrow
            // lets runGuarded log the failure.
            const QSignalBlocker block(ui->comboBox_flatten);
            ui->comboBox_flatten->setCurrentText(_shown_flatten_choice);
            ui->statusbar->showMessage(QString("Flatten failed: %1").arg(QString::fromStdString(text(e))), 5000);
            throw;
        }
    }

    // The transformed volumes are kept in locals and stored only after the curve record is found,
    // so a missing key leaves the shown volumes and curves untouched.
    const auto p = dp::parse_permute(permuteText);
    const auto flip = fundavo::flip_from_text(flipText);
    auto oct = fundavo::permute_flip_volume(oct_data_raw, p, flip);
    auto octa = fundavo::permute_flip_volume(octa_data_raw, p, flip);
    auto octFlat = fundavo::permute_flip_volume(oct_data_flatten_raw, p, flip);
    auto octaFlat = fundavo::permute_flip_volume(octa_data_flatten_raw, p, flip);

    // The record is looked up by the permute and flip text; if it is missing, KeyError or
    // std::out_of_range ends the step here.
    const std::string key = dp::generate_curve_dict_key(permuteText, flipText);
    if (!curve_data_dict) throw quilmo::KeyError(key);
    gCurve_data = curve_data_dict->records.at(key);

    oct_data = std::move(oct);
    octa_data = std::move(octa);
    oct_data_flatten = std::move(octFlat);
    octa_data_flatten = std::move(octaFlat);
    _shown_flatten_choice = QString::fromStdString(flattenText);

    // Limits follow the displayed volume: the OCT one, else the OCTA one.
    if (const quilmo::ArrayPtr& shown = oct_data ? oct_data : octa_data) {
        // The shape is frames x depth x columns. Example: a 250 x 640 x 512 volume gives 250
        // frames, an ROI top of at most 639 and an ROI bottom of at most 640.
        const int frames = static_cast<int>(shown->shape()[0]);
        const int depth = static_cast<int>(shown->shape()[1]);
        ui->lineEdit_totalFrame->setText(QString::number(frames));
        ui->spinBox_frameIdx->setMaximum(frames);
        if (ui->spinBox_roi_top->value() > depth - 1) ui->spinBox_roi_top->setValue(depth - 1);
        if (ui->spinBox_roi_bot->value() > depth) ui->spinBox_roi_bot->setValue(depth);
        ui->spinBox_roi_top->setMaximum(depth - 1);
        ui->spinBox_roi_bot->setMaximum(depth);
        // The automatic ROI then overwrites both bounds and asks for a redraw, and onTabChanged
        // below asks once more.
        onAutoROI();
    }
    onTabChanged(true);
}

void Fundavo::onPermute_changed(const QString&) {
    if (Lamivor) Lamivor->_refreshGUI(UpdateUIItems());
}

void Fundavo::onFlip_changed(const QString&) {
    if (Lamivor) Lamivor->_refreshGUI(UpdateUIItems());
}

// ---- Region of interest and redraw requests

void Fundavo::onTabChanged(bool autoRange, bool roi_update) {
    // The page is the position of "Lamivor" among the initializer keys; without it, -1 leaves the
    // stacked widget with no page shown.
    int page = -1;
    if (tab_initializers) {
        const auto keys = tab_initializers->keys();
        for (std::size_t i = 0; i < keys.size(); ++i)
            if (keys[i] == "Lamivor") page = static_cast<int>(i);
    }
    ui->stackedWidget->setCurrentIndex(page);
    ui->groupBox_4->setVisible(true);
    ui->groupBox_frame->setVisible(true);
    ui->groupBox_5->setVisible(true);
    if (Lamivor) Lamivor->onTabChanged(autoRange, roi_update);
}

void Fundavo::onROIChanged() {
    // The redraw happens only when OCT data is present, so with OCTA alone an ROI change is not
    // redrawn here.
    if (oct_data) onTabChanged(true, true);
}

void Fundavo::onAutoROI() {
    if (!oct_data && !octa_data) {
        ui->statusbar->showMessage("No data is loaded", 5000);
        return;
    }
    ui->statusbar->showMessage("Computing ROI...", 5000);
    ui->statusbar->repaint();
    // The ROI is computed from the OCT volume when there is one, otherwise from the OCTA volume.
    const auto [top, bottom] = dp::calculate_roi(oct_data ? *oct_data : *octa_data);
    {
        // Both values are set with signals blocked, so a single onROIChanged call redraws once
        // instead of twice.
        const QSignalBlocker blockTop(ui->spinBox_roi_top);
        const QSignalBlocker blockBottom(ui->spinBox_roi_bot);
        ui->spinBox_roi_top->setValue(top);
        ui->spinBox_roi_bot->setValue(bottom);
    }
    onROIChanged();
    ui->statusbar->showMessage("ROI updated", 5000);
}

void Fundavo::on_changedOCTAVisibility() { onTabChanged(true, false); }

// ---- Frame stepping and Ctrl-held browsing

int Fundavo::steppedFrame(int key, int value, int minimum, int maximum) {
    // Down and Up step one frame, Right and Left step ten, all clamped. Example: 95 with a maximum
    // of 100 and Right gives 100; 5 with a minimum of 1 and Left gives 1.
    switch (key) {
        case Qt::Key_Down: return std::min(maximum, value + 1);
        case Qt::Key_Up: return std::max(minimum, value - 1);
        case Qt::Key_Right: return std::min(maximum, value + 10);
        case Qt::Key_Left: return std::max(minimum, value - 10);
        default: return value;
    }
}

void Fundavo::keyReleaseEvent(QKeyEvent* event) {
    runGuarded("keyReleaseEvent", [this, event] {
        // Outside a plot widget the release is dropped here, before the base handler.
        if (!isPlotLayoutWidget(focusWidget())) return;
        QSpinBox* spin = ui->spinBox_frameIdx;
        // setValue signals only on a real change, and that signal drives onFrameIdx_changed.
        spin->setValue(steppedFrame(event->key(), spin->value(), spin->minimum(), spin->maximum()));
        QMainWindow::keyReleaseEvent(event);
    });
}

void Fundavo::onFrameIdx_changed() {
    // With Ctrl or Meta held, the change becomes a throttled light redraw; otherwise it gets a
    // full redraw at once, which also ends any browse.
    if (_isCtrlBrowseActive()) _scheduleBrowseRefresh();
    else _finishFrameBrowse(true);
}

bool Fundavo::_isCtrlBrowseActive() {
    // The modifiers are read from the interaction layer rather than from an event, so timer ticks
    // can check whether the key is still held.
    const Qt::KeyboardModifiers m = quilmo::ui::interaction().keyboardModifiers();
    return m.testFlag(Qt::ControlModifier) || m.testFlag(Qt::MetaModifier);
}

void Fundavo::_scheduleBrowseRefresh() {
    _frame_browse_ctrl_active = true;
    // While the timer runs, a change is only marked as pending, and the tick draws the latest
    // frame. Example: five changes within 16 ms give one redraw at once and one at the tick.
    if (_frame_browse_timer->isActive()) {
        _frame_browse_pending = true;
        return;
    }
    _refreshFrameViews(true);
    _frame_browse_timer->start();
}

void Fundavo::_onFrameBrowseTick() {
    // When a tick finds nothing pending, the browse stays on while the modifier is held, without
    // restarting the timer, so the next change draws at once; otherwise the browse ends with a
    // full redraw.
    if (!_frame_browse_pending) {
        if (_isCtrlBrowseActive()) _frame_browse_ctrl_active = true;
        else _finishFrameBrowse(true);
        return;
    }
    _frame_browse_pending = false;
    _refreshFrameViews(true);
    // After a pending frame is drawn, the timer restarts to keep throttling while the key is held.
    if (_isCtrlBrowseActive()) {
        _frame_browse_ctrl_active = true;
        _frame_browse_timer->start();
    } else {
        _finishFrameBrowse(true);
    }
}

void Fundavo::_finishFrameBrowse(bool full_refresh) {
    // The timer and flags are cleared before the full redraw, so no tick can follow it with a
    // browse redraw.
    _frame_browse_timer->stop();
    _frame_browse_pending = false;
    _frame_browse_ctrl_active = false;
    if (full_refresh) _refreshFrameViews(false);
}

void Fundavo::_refreshFrameViews(bool browse_mode) {
    if (!Lamivor) return;
    if (browse_mode) {
        Lamivor->_refreshBrowseFrame();
        return;
    }
    Lamivor->_last_browse_frame_idx = -1;
    // The full redraw covers the B-frame images, the curves, the OCTA overlay and the enface A
    // indicators, but neither enface image.
    Lamivor->_refreshGUI(UpdateUIItems{.bframeA_oct = true,
                                       .bframeA_curve = true,
                                       .bframeB_oct = true,
                                       .bframeA_octa = true,
                                       .bframeB_curve = true,
                                       .enfaceA_img = false,
                                       .enfaceA_indicators = true,
                                       .enfaceB_img = false},
                         false);
}

void Fundavo::_endBrowseOnRelease(const QEvent* event) {
    // A browse counts as running while its flag is set or its timer is active.
    const bool browsing = _frame_browse_ctrl_active || _frame_browse_timer->isActive();
    if (event->type() == QEvent::KeyRelease) {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // Auto-repeat releases, which come from holding the key, are ignored; only a real release
        // of Ctrl or Meta ends the browse.
        if (!key->isAutoRepeat() && (key->key() == Qt::Key_Control || key->key() == Qt::Key_Meta) && browsing)
            _finishFrameBrowse(true);
    } else if (event->type() == QEvent::MouseButtonRelease) {
        if (_isCtrlBrowseActive() && browsing) _finishFrameBrowse(true);
    }
}

// ---- Scan resolution

void Fundavo::updateResolutionDlg() {
    if (!oct_data) {
        ui->statusbar->showMessage("No data is loaded", 5000);
        return;
    }
    progress_dialog::modal(this, [this] {
        CalculateResolution dialog(*this, this);
        quilmo::ui::interaction().execDialog(&dialog);
    });
}

ScanResolution Fundavo::currentScanResolution() const {
    return {resolution_width, resolution_height, resolution_depth, scan_width_mm, scan_height_mm};
}

quilmo::ArrayPtr Fundavo::displayedOctVolume() const { return oct_data; }

// The resolution is ordered width, height, depth; the scan size is width then height in
// millimetres.
void Fundavo::updateResolution(const std::array<ScanValue, 3>& resolution, const std::array<double, 2>& scan_size) {
    resolution_width = resolution[0];
    resolution_height = resolution[1];
    resolution_depth = resolution[2];
    scan_width_mm = scan_size[0];
    scan_height_mm = scan_size[1];
}

// ---- Clean-up and close

// Lets the view release its plots and 3-D window; its failures are only logged.
void Fundavo::closeView(LayerSegView* view, QCloseEvent* event) {
    try {
        view->closeEvent(event);
    } catch (const std::exception& e) {
        qCWarning(log(), "Error during Lamivor closeEvent: %s", text(e).c_str());
    } catch (...) {
        qCWarning(log(), "Error during Lamivor closeEvent: %s", "unknown error");
    }
}

void Fundavo::cleanup() {
    // Without a view there is nothing to tear down, so even the form is left as it is.
    if (!Lamivor) return;
    _reset_for_new_data(true);
    last_opened_dir.clear();
    LayerSegView* old = Lamivor;
    QWidget* oldWidget = old->viewWidget();
    // QPointer turns null if the panel has already been deleted, so the removal and deletion below
    // are skipped then.
    QPointer<QWidget> oldPanel = old->LayerSegCtrlPanelWidget;
    ui->horizontalLayout_15->removeWidget(oldWidget);
    if (oldPanel) ui->stackedWidget->removeWidget(oldPanel);
    closeView(old, nullptr);
    try {
        // deleteLater defers the deletion until control returns to the event loop, after this
        // handler has finished.
        oldWidget->deleteLater();
        // The panel left the stacked widget; it goes with its view.
        if (oldPanel) oldPanel->deleteLater();
    } catch (const std::exception& e) {
        qCWarning(log(), "Error deleting Lamivor widget: %s", text(e).c_str());
    }
    Lamivor = nullptr;
    // A new view is built through the tab chain on a later turn of the event loop.
    initialize_tabs();
    ui->statusbar->showMessage("Layer Segmentation reset successfully", 3000);
}

void Fundavo::closeEvent(QCloseEvent* event) {
    // The view's close failures are only logged, so the window's own close still runs.
    if (Lamivor) closeView(Lamivor, event);
    runGuarded("closeEvent", [this, event] { QMainWindow::closeEvent(event); });
}
