// The AI segmentation action of the layer segmentation view and its inference
// session: the model is loaded once per device and model choice, the
// displayed volume goes through the shared segmentation pipeline, and the
// record, the fluid labels and the display change together at the end.

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

#include <dlfcn.h>

#include <exception>
#include <filesystem>

#include "Lamivor.h"
#include "ViewSegmentation.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Hestrel.h"

namespace {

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

void show_status(const LamivorHostForm& form, const QString& text, int timeout) {
    if (!form.statusbar) return;
    form.statusbar->showMessage(text, timeout);
    form.statusbar->repaint();
}

// The package root: the folder above the one that holds this module.
std::string package_root() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&package_root), &info) && info.dli_fname)
        return std::filesystem::absolute(info.dli_fname).parent_path().parent_path().string();
    return std::filesystem::current_path().string();
}

}  // namespace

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

bool Lamivor::_ensure_session(QProgressDialog* dialog, bool sparse) {
    if (ort_session) return true;
    const LamivorHostForm form = parentWindow->hostForm();
    show_status(form, "Loading AI model...", 5000);
    try {
        _update_progress_dialog(dialog, 10, QString("Loading AI model..."));
        const lamivor::DeviceChoice device =
            lamivor::choose_device(controlPanel->comboBox_gpu->currentIndex(), available_devices);
        qCInfo(logger(), "%s", device.log_line.c_str());
        ort_session = lamivor::create_view_session(sessionServices()(), sparse, device);
    } catch (const std::exception& e) {
        ort_session.reset();
        // The cause goes to the log (model messages name files, never the access key).
        qCWarning(logger(), "Failed to load AI model: %s", failure_text(e).c_str());
        _update_progress_dialog(dialog, 99, QString("Load AI model failed!"));
        show_status(form, "Failed to load AI Model", 5000);
        controlPanel->pushButton_ai_seg->setEnabled(false);
        return false;
    }
    show_status(form, "AI model Loaded", 5000);
    return true;
}

void Lamivor::on_AISeg() {
    if (!parentWindow) return;
    LamivorHost& mw = *parentWindow;
    const LamivorHostForm form = mw.hostForm();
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
        const auto answer = quilmo::ui::interaction().question(
            this, "AI Segmentation", "Do you want to cover the current curve data?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::No) return;
    }
    const bool sparse = controlPanel->checkBox_sparse->isChecked();

    // The dialog closes however the run ends.
    ProgressCloser closer{_create_progress_dialog("AI Layer Segmentation", "Loading AI model...")};
    if (!_ensure_session(closer.dialog, sparse)) return;
    if (!mw.oct_data) {
        show_status(form, "No OCT data to segment", 5000);
        return;
    }

    lamivor::SegmentationOutcome outcome;
    try {
        lamivor::SegmentationRequest request;
        request.is_flatten = form.comboBox_flatten->currentText() != "None";
        request.volume = request.is_flatten ? mw.oct_data_flatten : mw.oct_data;
        request.flatten_offset = mw.flatten_offset;
        request.flatten_baseline = mw.flatten_baseline;
        request.roi = roi;
        request.permute = form.comboBox_permute->currentText().toStdString();
        request.flip = form.comboBox_flip->currentText().toStdString();
        request.input_channels = sparse ? 1 : 3;
        if (!mw.curve_data_dict) throw std::runtime_error("No segmentation records to store the result in");
        _update_progress_dialog(closer.dialog, 30, QString("Preparing data..."));
        show_status(form, "Runing...", 0);

        // The volume and the records stay alive while progress updates let other events run.
        const quilmo::CurveDataDictPtr records = mw.curve_data_dict;
        const quilmo::ArrayPtr volume = request.volume;
        const lamivor::SessionServices services = sessionServices()();
        outcome = lamivor::segment_displayed_volume(
            services.model_utils(services.package_root), *ort_session, *records, request,
            [&](segpipeline::Stage stage, const segpipeline::CropRows& rows) {
                switch (stage) {
                case segpipeline::Stage::Cropped:
                    // The automatic crop becomes the region of interest.
                    if (!roi) {
                        form.spinBox_roi_top->setValue(static_cast<int>(rows.top));
                        form.spinBox_roi_bot->setValue(static_cast<int>(rows.bottom));
                    }
                    break;
                case segpipeline::Stage::RunningModel:
                    _update_progress_dialog(closer.dialog, 40, QString(" Runing segmentation..."));
                    break;
                case segpipeline::Stage::GeneratingCurves:
                    _update_progress_dialog(closer.dialog, 90, QString(" Generating layer boundaries..."));
                    break;
                }
            });
    } catch (const std::exception& e) {
        const std::string reason = failure_text(e);
        qCWarning(logger(), "AI segmentation failed: %s", reason.c_str());
        show_status(form, QString("AI segmentation failed: %1").arg(QString::fromStdString(reason)), 5000);
        return;
    }

    // Everything the run produced is stored together.
    if (!mw.curve_data_dict) throw std::runtime_error("The segmentation records went away during the run");
    mw.curve_data_dict->records.insert_or_assign(outcome.key, outcome.record);
    mw.gCurve_data = outcome.record;
    mw.gRF_labelVolume = outcome.fluid;
    all_fluid_data = outcome.fluid;

    _update_progress_dialog(closer.dialog, 100, QString(" Runing segmentation..."));
    show_status(form, "Segmentation Done", 5000);
    _refreshGUI(UpdateUIItems::All());
}
