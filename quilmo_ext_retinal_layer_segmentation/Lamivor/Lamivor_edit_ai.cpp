// The AI segmentation action of the layer segmentation view and its inference
// session: the model is loaded once per device and model choice, the
// displayed volume goes through the shared segmentation pipeline, and the
// record, the fluid labels and the display change together at the end.
//
// Loading the model and running it take seconds to minutes, so both run on a
// thread of their own while the user-interface thread goes on serving events;
// the window-modal progress dialog keeps the user from starting anything else
// meanwhile. Everything that touches a widget or the main window's data
// happens here, on the user-interface thread: the inputs are read before the
// run starts, a ticker follows its progress and the result is stored once it
// is done, if the data it was read from are still the ones on display. A run
// whose dialog the user closes, or whose view closes or is reset for new data
// (also while its dialog is still opening), is given up: it stops at its next
// model batch and its result is dropped.

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

#include <dlfcn.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Lamivor.h"
#include "ViewSegmentation.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "quilmo/Guard.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Hestrel.h"

namespace {

// How often the user-interface thread looks at a run's progress.
constexpr int kTickMs = 20;

const QString kCancelled = QStringLiteral("AI segmentation cancelled");

// The text of a failure and of the failures it carries.
std::string failure_text(const std::exception& e) {
    std::string text = e.what();
    try {
        std::rethrow_if_nested(e);
    } catch (const std::exception& inner) {
        text += ": " + failure_text(inner);
    } catch (...) {
    }
    return text;
}

std::string failure_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failure_text(e);
    } catch (...) {
        return "unknown error";
    }
}

void show_status(const LamivorHostForm& form, const QString& text, int timeout) {
    if (!form.statusbar) return;
    form.statusbar->showMessage(text, timeout);
    form.statusbar->repaint();
}

// What the main window displays, as a run reads it: the volume of the flatten
// choice, the flatten state and the transform texts.
lamivor::SegmentationRequest displayed_request(const LamivorHost& mw) {
    const LamivorHostForm form = mw.hostForm();
    lamivor::SegmentationRequest request;
    request.is_flatten = form.comboBox_flatten->currentText() != "None";
    request.volume = request.is_flatten ? mw.oct_data_flatten : mw.oct_data;
    request.flatten_offset = mw.flatten_offset;
    request.flatten_baseline = mw.flatten_baseline;
    request.permute = form.comboBox_permute->currentText().toStdString();
    request.flip = form.comboBox_flip->currentText().toStdString();
    return request;
}

// The package root: the folder above the one that holds this module.
std::string package_root() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&package_root), &info) && info.dli_fname)
        return std::filesystem::absolute(info.dli_fname).parent_path().parent_path().string();
    return std::filesystem::current_path().string();
}

}  // namespace

// One press of the AI button, from the dialog's opening to the stored result.
struct Lamivor::AiRun {
    enum class Phase { LoadingModel, Segmenting };
    Phase phase = Phase::LoadingModel;
    QPointer<QProgressDialog> dialog;
    bool opened = false;       // the dialog has been made (it may be gone since)
    bool sparse = false;
    // The user's region of interest; none: the automatic crop becomes it.
    std::optional<segpipeline::CropRows> roi;
    lamivor::SessionServices services;

    // Loading the model: the session the task makes.
    std::shared_ptr<lamivor::InferenceSessionPtr> loaded;

    // Segmenting: what was read before the run, to store its result only
    // while the data it was read from are still on display.
    lamivor::PreparedSegmentation prepared;
    lamivor::SegmentationSource source;
    std::shared_ptr<lamivor::SegmentationProgress> progress;
    std::shared_ptr<std::optional<lamivor::SegmentationOutcome>> outcome;
    int shown = 0;             // progress value on the dialog
    bool crop_shown = false;   // the crop rows have reached the region of interest

    std::unique_ptr<lamivor::BackgroundTask> task;  // last: stopped and waited for first
};

struct Lamivor::AiRuns {
    std::shared_ptr<AiRun> current;
    // Given up, their task still finishing its step; dropped once it has.
    std::vector<std::shared_ptr<AiRun>> ending;
    // One run at a time uses the view's session, also while a run given up is still ending.
    std::shared_ptr<std::mutex> session_lock = std::make_shared<std::mutex>();
    QTimer ticker;
    bool ticking = false;
};

void Lamivor::AiRunsDeleter::operator()(AiRuns* runs) const { delete runs; }

std::function<lamivor::SessionServices()>& Lamivor::sessionServices() {
    static std::function<lamivor::SessionServices()> factory = [] {
        return lamivor::default_session_services(package_root());
    };
    return factory;
}

void Lamivor::onGPU_changed() {
    ort_session.reset();
    // A failed load disabled the action; another device is worth a try.
    controlPanel->pushButton_ai_seg->setEnabled(true);
    qCInfo(logger(), "Device selection changed to: %s", qUtf8Printable(controlPanel->comboBox_gpu->currentText()));
}

void Lamivor::onSparseCheckBoxChanged() {
    ort_session.reset();
    controlPanel->pushButton_ai_seg->setEnabled(true);
}

bool Lamivor::isAISegRunning() const { return _ai_runs && _ai_runs->current; }

void Lamivor::_abandon_ai_run(const QString& status) {
    if (isAISegRunning()) _ai_end(_ai_runs->current, status);
}

void Lamivor::_ai_end(const std::shared_ptr<AiRun>& ended, const QString& status) {
    // A copy: `ended` may be the very pointer cleared below.
    const std::shared_ptr<AiRun> run = ended;
    if (!run || !_ai_runs) return;
    if (_ai_runs->current == run) _ai_runs->current.reset();
    if (run->task && !run->task->done()) {
        run->task->request_stop();
        if (std::find(_ai_runs->ending.begin(), _ai_runs->ending.end(), run) == _ai_runs->ending.end())
            _ai_runs->ending.push_back(run);
    }
    if (run->dialog) run->dialog->close();
    if (!status.isEmpty() && parentWindow) show_status(parentWindow->hostForm(), status, 5000);
}

void Lamivor::on_AISeg() {
    if (!parentWindow) return;
    LamivorHost& mw = *parentWindow;
    const LamivorHostForm form = mw.hostForm();
    if (isAISegRunning()) {
        show_status(form, "An AI segmentation is already running", 5000);
        return;
    }
    if (!mw.oct_data) {
        show_status(form, "No OCT data to segment", 5000);
        return;
    }
    // A region of interest the model cannot use is refused before anything runs.
    std::optional<segpipeline::CropRows> roi;
    if (form.spinBox_roi_bot->value() != 0) {
        roi = segpipeline::CropRows{form.spinBox_roi_top->value(), form.spinBox_roi_bot->value()};
        try {
            segpipeline::check_crop_rows(*roi, static_cast<std::int64_t>(mw.oct_data->shape()[1]));
        } catch (const std::invalid_argument& e) {
            show_status(form, QString("Invalid region of interest: %1").arg(e.what()), 5000);
            return;
        }
    }
    if (mw.gCurve_data && lamivor::record_has_segmentation(*mw.gCurve_data)) {
        const auto answer =
            progress_dialog::question(this, "AI Segmentation", "Do you want to cover the current curve data?",
                                      QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::No) return;
    }

    if (!_ai_runs) {
        _ai_runs.reset(new AiRuns);
        _ai_runs->ticker.setInterval(kTickMs);
        connect(&_ai_runs->ticker, &QTimer::timeout, this, [this] { runSlot("AI segmentation", [this] { _ai_tick(); }); });
    }
    auto run = std::make_shared<AiRun>();
    run->sparse = controlPanel->checkBox_sparse->isChecked();
    run->roi = roi;
    run->services = sessionServices()();
    _ai_runs->current = run;
    _ai_runs->ticker.start();

    QPointer<Lamivor> alive(this);
    const auto still = [&] { return alive && _ai_runs && _ai_runs->current == run; };
    run->dialog = _create_progress_dialog("AI Layer Segmentation", "Loading AI model...");
    run->opened = true;
    if (!still()) {
        // The view was closed or reset while the dialog opened: the run was
        // given up before it had a dialog to close.
        if (alive && run->dialog) run->dialog->close();
        return;
    }
    if (!run->dialog) return _ai_end(run, kCancelled);
    if (ort_session) return _ai_start_segmentation(run);

    // The session step: the model is loaded and its session made away from this thread.
    show_status(form, "Loading AI model...", 5000);
    _update_progress_dialog(run->dialog, 10, QString("Loading AI model..."));
    if (!still()) return;
    try {
        const lamivor::DeviceChoice device =
            lamivor::choose_device(controlPanel->comboBox_gpu->currentIndex(), available_devices);
        qCInfo(logger(), "%s", device.log_line.c_str());
        run->loaded = std::make_shared<lamivor::InferenceSessionPtr>();
        run->task = std::make_unique<lamivor::BackgroundTask>(
            [services = run->services, sparse = run->sparse, device, slot = run->loaded](std::stop_token) {
                *slot = lamivor::create_view_session(services, sparse, device);
            });
    } catch (const std::exception& e) {
        _ai_model_failed(run, failure_text(e));
    }
}

void Lamivor::_ai_model_failed(const std::shared_ptr<AiRun>& run, const std::string& reason) {
    // The cause goes to the log and to the status line, so that the user sees
    // what to mend (model messages name files, never the access key).
    qCWarning(logger(), "Failed to load AI model: %s", reason.c_str());
    QPointer<Lamivor> alive(this);
    _update_progress_dialog(run->dialog, 99, QString("Load AI model failed!"));
    if (!alive) return;
    if (parentWindow)
        show_status(parentWindow->hostForm(),
                    QString("Failed to load AI Model: %1").arg(QString::fromStdString(reason)), 5000);
    controlPanel->pushButton_ai_seg->setEnabled(false);
    _ai_end(run, {});
}

void Lamivor::_ai_start_segmentation(const std::shared_ptr<AiRun>& run) {
    LamivorHost& mw = *parentWindow;
    const LamivorHostForm form = mw.hostForm();
    if (!mw.oct_data) return _ai_end(run, "No OCT data to segment");

    QPointer<Lamivor> alive(this);
    try {
        _update_progress_dialog(run->dialog, 30, QString("Preparing data..."));
        if (!alive || !_ai_runs || _ai_runs->current != run) return;
        if (!run->dialog || run->dialog->isHidden()) return _ai_end(run, kCancelled);
        show_status(form, "Runing...", 0);
        run->shown = 30;

        // Read once the update above has let its events through, so that the
        // run starts from the data on display from here on.
        lamivor::SegmentationRequest request = displayed_request(mw);
        request.roi = run->roi;
        request.input_channels = run->sparse ? 1 : 3;
        if (!mw.curve_data_dict) throw std::runtime_error("No segmentation records to store the result in");
        run->prepared = lamivor::prepare_segmentation(*mw.curve_data_dict, request);
        run->source = lamivor::segmentation_source(request, mw.curve_data_dict, run->prepared.key);
        if (!ort_session) throw std::runtime_error("The inference session went away");
        const modelutils::ModelUtilities& utils = run->services.model_utils(run->services.package_root);

        run->phase = AiRun::Phase::Segmenting;
        run->progress = std::make_shared<lamivor::SegmentationProgress>();
        run->outcome = std::make_shared<std::optional<lamivor::SegmentationOutcome>>();
        run->task = std::make_unique<lamivor::BackgroundTask>(
            [&utils, session = ort_session, lock = _ai_runs->session_lock, prepared = run->prepared,
             progress = run->progress, outcome = run->outcome](std::stop_token stop) {
                *outcome = lamivor::run_prepared_segmentation(utils, *session, *lock, prepared, *progress, stop);
            });
    } catch (const std::exception& e) {
        const std::string reason = failure_text(e);
        qCWarning(logger(), "AI segmentation failed: %s", reason.c_str());
        if (alive) _ai_end(run, QString("AI segmentation failed: %1").arg(QString::fromStdString(reason)));
    }
}

void Lamivor::_ai_tick() {
    if (!_ai_runs || _ai_runs->ticking) return;
    QPointer<Lamivor> alive(this);
    _ai_runs->ticking = true;
    // However this tick ends, the next one may go on.
    const auto ticked = qScopeGuard([&] {
        if (alive && _ai_runs) _ai_runs->ticking = false;
    });
    std::erase_if(_ai_runs->ending, [](const std::shared_ptr<AiRun>& r) { return !r->task || r->task->done(); });
    if (const std::shared_ptr<AiRun> run = _ai_runs->current; run && run->opened) {
        // Whatever escapes a step ends the run; a run left current would keep
        // the view "already running" for good.
        std::optional<std::string> reason;
        try {
            _ai_advance(run);
        } catch (const quilmo::StepAbandoned&) {
            // The window goes away: the run ends with it, and nothing is said.
            if (alive) _ai_end(run, {});
            throw;
        } catch (const std::exception& e) {
            reason = failure_text(e);
        } catch (...) {
            reason = "unknown error";
        }
        if (reason) {
            qCWarning(logger(), "AI segmentation failed: %s", reason->c_str());
            if (alive) _ai_end(run, QString("AI segmentation failed: %1").arg(QString::fromStdString(*reason)));
        }
    }
    if (!alive || !_ai_runs) return;
    if (!_ai_runs->current && _ai_runs->ending.empty()) _ai_runs->ticker.stop();
}

void Lamivor::_ai_advance(const std::shared_ptr<AiRun>& run) {
    QPointer<Lamivor> alive(this);
    const auto still = [&] { return alive && _ai_runs && _ai_runs->current == run; };
    // Closing the dialog (its close button or Escape) gives the run up.
    const auto dialog_open = [&] {
        if (run->dialog && !run->dialog->isHidden()) return true;
        _ai_end(run, kCancelled);
        return false;
    };
    const auto step = [&](int value, const std::optional<QString>& text) {
        run->shown = value;
        _update_progress_dialog(run->dialog, value, text);
        return still() && dialog_open();
    };
    if (!dialog_open()) return;

    if (run->phase == AiRun::Phase::LoadingModel) {
        if (!run->task || !run->task->done()) return;
        const std::exception_ptr failure = run->task->failure();
        run->task.reset();
        if (failure) return _ai_model_failed(run, failure_text(failure));
        ort_session = std::move(*run->loaded);
        show_status(parentWindow->hostForm(), "AI model Loaded", 5000);
        return _ai_start_segmentation(run);
    }

    const lamivor::SegmentationProgress& progress = *run->progress;
    using segpipeline::Stage;
    if (progress.reached(Stage::Cropped) && !run->crop_shown) {
        run->crop_shown = true;
        if (!run->roi) {
            // The automatic crop becomes the region of interest; the main window follows each box.
            const LamivorHostForm form = parentWindow->hostForm();
            form.spinBox_roi_top->setValue(static_cast<int>(progress.crop_top.load()));
            if (!still()) return;
            form.spinBox_roi_bot->setValue(static_cast<int>(progress.crop_bottom.load()));
            if (!still() || !dialog_open()) return;
        }
    }
    if (progress.reached(Stage::RunningModel) && run->shown < 40 && !step(40, QString(" Runing segmentation...")))
        return;
    if (progress.reached(Stage::RunningModel) && !progress.reached(Stage::GeneratingCurves) &&
        run->prepared.model_frames > 0) {
        // Between the fixed values as the model's batches finish.
        const std::size_t done = std::min(progress.frames_done.load(), run->prepared.model_frames);
        const int value = std::min(89, 40 + static_cast<int>(50 * done / run->prepared.model_frames));
        if (value > run->shown && !step(value, std::nullopt)) return;
    }
    if (progress.reached(Stage::GeneratingCurves) && run->shown < 90 &&
        !step(90, QString(" Generating layer boundaries...")))
        return;

    if (!run->task->done()) return;
    const std::exception_ptr failure = run->task->failure();
    run->task.reset();
    if (failure) {
        const std::string reason = failure_text(failure);
        qCWarning(logger(), "AI segmentation failed: %s", reason.c_str());
        return _ai_end(run, QString("AI segmentation failed: %1").arg(QString::fromStdString(reason)));
    }
    _ai_commit(run);
}

void Lamivor::_ai_commit(const std::shared_ptr<AiRun>& run) {
    LamivorHost& mw = *parentWindow;
    lamivor::SegmentationOutcome outcome = std::move(**run->outcome);

    // New data, another record under the key, or new flatten parameters arrived
    // while the run went on: the result belongs to data that is no longer shown.
    if (lamivor::segmentation_source(displayed_request(mw), mw.curve_data_dict, outcome.key) != run->source) {
        qCWarning(logger(), "The AI segmentation result was dropped: the data changed while it ran");
        return _ai_end(run, "AI segmentation result dropped: the data changed while it ran");
    }

    // Everything the run produced is stored together.
    mw.curve_data_dict->records.insert_or_assign(outcome.key, outcome.record);
    mw.gCurve_data = outcome.record;
    mw.gRF_labelVolume = outcome.fluid;
    all_fluid_data = outcome.fluid;

    // The run is over once its result is stored.
    const QPointer<QProgressDialog> dialog = run->dialog;
    _ai_runs->current.reset();

    // The stored curves are drawn, and on the screen, before the run says it
    // is done: redrawing everything takes a while (the 3-D surfaces), and the
    // B-frame plots would otherwise wait for the next paint, showing the old
    // curves beside "Segmentation Done" meanwhile.
    QPointer<Lamivor> alive(this);
    std::string drawFailure;
    quilmo::guarded(logger(), "Drawing the AI segmentation", [this] {
        _refreshGUI(UpdateUIItems::All());
        for (plotkit::GraphicsLayoutWidget* pane : {imgView_bframe_a, imgView_bframe_b})
            if (pane) pane->viewport()->repaint();
    }, [&](const std::string& reason) { drawFailure = reason; });

    _update_progress_dialog(dialog, 100, QString(" Runing segmentation..."));
    if (!alive) return;
    if (dialog) dialog->close();
    const QString done = drawFailure.empty() ? QString("Segmentation Done")
                                             : QString("Segmentation Done; drawing it failed: %1")
                                                   .arg(QString::fromStdString(drawFailure));
    show_status(parentWindow->hostForm(), done, 5000);
}
