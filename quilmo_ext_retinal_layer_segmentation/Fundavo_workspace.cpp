// The main window's workspace source lists, the choice of a workspace
// variable and the transfer back to the workspace.

#include "Fundavo.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>

#include "FundavoDataSources.h"
#include "ProgressDialog.h"
#include "quilmo/AppContext.h"
#include "quilmo/Errors.h"
#include "quilmo/Logging.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/DataProcessing.h"
#include "ui_Quenfor.h"

namespace dp = quilmo::utils::DataProcessing;

namespace {

// Logging category for this file; only the curve-unwrapping path in _on_SegData_changed writes to
// it.
const QLoggingCategory& log() { return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Fundavo"); }

// The workspace as read at one moment, with the provider it came from.
struct WorkspaceAccess {
    quilmo::Workspace data;
    quilmo::WorkspaceProvider* provider = nullptr;  // where changes go back; null: nowhere
};

// Without a provider the returned data stays default-constructed and provider stays null. Callers
// still read from that empty data.
WorkspaceAccess readWorkspace(const Fundavo& w) {
    WorkspaceAccess access;
    access.provider = w._workspace_provider();
    if (access.provider) access.data = access.provider->get_workspace_data();
    return access;
}

}  // namespace

// ---- Workspace source lists and selection

quilmo::WorkspaceProvider* Fundavo::_workspace_provider() const {
    // An application context takes precedence. When it exists but has no "workspace_manager"
    // component, or that component is not a WorkspaceProvider, the result is null and the parent
    // window is not tried.
    if (app_context) return dynamic_cast<quilmo::WorkspaceProvider*>(app_context->get_component("workspace_manager"));
    if (parentWindow) return dynamic_cast<quilmo::WorkspaceProvider*>(parentWindow.data());
    return nullptr;
}

void Fundavo::_update_datasource_dropdown() {
    // Clearing and refilling would otherwise emit index changes into the selection slots. The
    // blockers hold until the function returns, including the early return below.
    const QSignalBlocker blockOct(ui->comboBox_OCT), blockOcta(ui->comboBox_OCTA), blockSeg(ui->comboBox_Seg);
    // Entry 0 of each list is a placeholder, and the selection slots read index 0 as "nothing
    // chosen".
    ui->comboBox_OCT->clear();
    ui->comboBox_OCT->addItem("Select OCT Data");
    ui->comboBox_OCTA->clear();
    ui->comboBox_OCTA->addItem("Select OCTA Data");
    ui->comboBox_Seg->clear();
    ui->comboBox_Seg->addItem("Select Segmentation Data");
    const WorkspaceAccess ws = readWorkspace(*this);
    // Without a parent window the lists keep only their placeholders, even when an application
    // context supplies a workspace.
    if (!parentWindow) return;
    for (const auto& [name, value] : ws.data) {
        const QString qname = QString::fromStdString(name);
        // Every three-dimensional array goes into both volume lists. The tests run in order, so an
        // array is never also checked as a segmentation curve.
        if (value.is_array() && value.as_array() && value.as_array()->dimension() == 3) {
            ui->comboBox_OCT->addItem(qname);
            ui->comboBox_OCTA->addItem(qname);
        } else if (dp::validate_curve(value)) {
            ui->comboBox_Seg->addItem(qname);
        } else if (value.is_map()) {
            const auto& m = value.as_map();
            // A map is listed under its own name when its "curve" entry is a valid curve;
            // _on_SegData_changed unwraps the same entry.
            if (auto it = m.find("curve"); it != m.end() && dp::validate_curve(it->second)) ui->comboBox_Seg->addItem(qname);
        }
    }
}

namespace {

// The chosen volume must match the volume of the other kind when one is shown.
std::optional<QString> volumeMismatch(const quilmo::ArrayPtr& chosen, const quilmo::ArrayPtr& other,
                                      const QString& otherKind) {
    // Shapes are compared only when both volumes exist, so the first volume of either kind never
    // conflicts.
    if (chosen && other && fundavo_data::volumeShape(*chosen) != fundavo_data::volumeShape(*other))
        return QString("the %1 volume %2 differs in shape").arg(otherKind, fundavo_data::shapeText(*other));
    return std::nullopt;
}

}  // namespace

// The dialog defaults to No, so only an explicit Yes gives true.
bool Fundavo::_confirm_segmentation_replacement(const QString& kind, const QString& name, const quilmo::Array& volume) {
    const auto answer =
        progress_dialog::question(this, "Replace Segmentation",
                                  QString("The current segmentation does not fit the %1 volume '%2' %3.\n\n"
                                          "Replace it with an empty segmentation?")
                                      .arg(kind, name, fundavo_data::shapeText(volume)),
                                  QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

bool Fundavo::_confirm_new_data_set(const QString& kind, const QString& name, const quilmo::Array& volume) {
    const bool isOct = kind == "OCT";
    // The volume of the other kind is its raw (unflattened) form. With none, the message shows an
    // empty shape text.
    const quilmo::ArrayPtr& other = isOct ? octa_data_raw : oct_data_raw;
    const QString otherKind = isOct ? "OCTA" : "OCT";
    const auto answer = progress_dialog::question(
        this, "Start New Data Set",
        QString("The %1 volume '%2' %3 differs in shape from the %4 volume %5 on display.\n\n"
                "Start a new data set with it? The %4 volume and the segmentation are dropped.")
            .arg(kind, name, fundavo_data::shapeText(volume), otherKind,
                 other ? fundavo_data::shapeText(*other) : QString()),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    return answer == QMessageBox::Yes;
}

// Returns false and leaves the volume unchanged when the user declines. Either check can stop it
// before data and raw are assigned.
bool Fundavo::_take_workspace_volume(const quilmo::ArrayPtr& volume, const QString& name, DataKind kind,
                                     bool offerNewDataSet) {
    const bool isOct = kind == DataKind::OCT;
    const QString kindText = isOct ? "OCT" : "OCTA";
    quilmo::ArrayPtr& data = isOct ? oct_data : octa_data;
    quilmo::ArrayPtr& raw = isOct ? oct_data_raw : octa_data_raw;
    // The new volume is checked against the other kind's raw volume, not its displayed form.
    if (auto problem = volumeMismatch(volume, isOct ? octa_data_raw : oct_data_raw, isOct ? "OCTA" : "OCT")) {
        // Shapes never mix; the volume can only start a data set of its own.
        if (!offerNewDataSet || !_confirm_new_data_set(kindText, name, *volume)) {
            // The status message lasts 5 seconds and explains why the variable was not taken.
            ui->statusbar->showMessage(
                QString("%1 '%2' %3 not used: %4").arg(kindText, name, fundavo_data::shapeText(*volume), *problem),
                5000);
            return false;
        }
        _reset_for_new_data(false);
        // The lists name no variable of the data set that was dropped.
        for (QComboBox* list : {ui->comboBox_OCT, ui->comboBox_OCTA, ui->comboBox_Seg}) {
            const QSignalBlocker block(list);
            list->setCurrentIndex(0);
        }
    }
    const auto shape = fundavo_data::volumeShape(*volume);
    const std::vector<std::size_t> size(shape.begin(), shape.end());
    // The curve dictionary is compared with the volume's full three-length shape.
    if (curve_data_dict && curve_data_dict->volume_size != size) {
        // The records belong to a volume of another size: they can only be
        // dropped for an empty set, which the user has to agree to.
        if (!_confirm_segmentation_replacement(kindText, name, *volume)) return false;
        curve_data_dict = nullptr;
        gCurve_data = nullptr;
    }
    // The displayed and raw pointers start out identical; the transform step may later replace the
    // displayed one.
    data = volume;
    raw = volume;
    // Flattened forms of the previous volume must not stand in for this one:
    // the transform step flattens afresh when a flatten method is chosen.
    flatten_baseline = -1;
    flatten_offset = 0.0;
    volume_size = {static_cast<std::int64_t>(shape[0]), static_cast<std::int64_t>(shape[1]),
                   static_cast<std::int64_t>(shape[2])};
    ui->lineEdit_totalFrame->setText(QString::number(shape[0]));
    // The frame spin box's maximum is the frame count, shape[0].
    ui->spinBox_frameIdx->setMaximum(static_cast<int>(shape[0]));
    if (status_data_shape)
        status_data_shape->setText(QString("Data Shape: %1x%2x%3").arg(shape[0]).arg(shape[1]).arg(shape[2]));
    // After a successful take there is always a curve dictionary sized for the volume, either the
    // old one that already matched or a new zero one.
    if (!curve_data_dict) curve_data_dict = dp::create_zero_curve_dict(shape[0], shape[1], shape[2]);
    onTransform_changed();
    return true;
}

// Shared by the OCT and OCTA choices.
static void chooseVolume(Fundavo& w, QComboBox* list, quilmo::ArrayPtr& data, Fundavo::DataKind kind) {
    // The placeholder clears only the displayed volume. The raw volume stays, so shape checks
    // still see it.
    if (list->currentIndex() == 0) {
        data = nullptr;
        w.onTransform_changed();
        return;
    }
    const WorkspaceAccess ws = readWorkspace(w);
    const QString name = list->currentText();
    // The variable is looked up again because the workspace can change after the lists are built.
    // A variable that has since become something other than a 3-D array throws below.
    const quilmo::Value& value = ws.data.at(name.toStdString());
    if (!value.is_array() || !value.as_array() || value.as_array()->dimension() != 3)
        throw quilmo::TypeError(QString("'%1' is no longer a three-dimensional volume").arg(name).toStdString());
    // The result is ignored; a refusal has already been reported in the status bar.
    w._take_workspace_volume(value.as_array(), name, kind);
}

void Fundavo::_on_OCTData_changed() { chooseVolume(*this, ui->comboBox_OCT, oct_data, DataKind::OCT); }

void Fundavo::_on_OCTAData_changed() { chooseVolume(*this, ui->comboBox_OCTA, octa_data, DataKind::OCTA); }

void Fundavo::_on_SegData_changed() {
    // The record is checked against the raw OCT volume when there is one, otherwise against the
    // raw OCTA volume.
    const quilmo::ArrayPtr& volume = oct_data_raw ? oct_data_raw : octa_data_raw;
    if (ui->comboBox_Seg->currentIndex() == 0) {
        // The placeholder makes the current record a zero curve shaped like the displayed OCT
        // volume, else the OCTA volume, else 1×1×1. The dictionary is left unchanged.
        if (oct_data) gCurve_data = dp::create_zero_curve(oct_data->shape(0), oct_data->shape(1), oct_data->shape(2));
        else if (octa_data) gCurve_data = dp::create_zero_curve(octa_data->shape(0), octa_data->shape(1), octa_data->shape(2));
        else gCurve_data = dp::create_zero_curve(1, 1, 1);
        onTransform_changed();
        return;
    }
    const WorkspaceAccess ws = readWorkspace(*this);
    const QString name = ui->comboBox_Seg->currentText();
    // This is a copy, so unwrapping the "curve" entry does not change the workspace map.
    quilmo::Value value = ws.data.at(name.toStdString());
    if (value.is_map() && value.as_map().contains("curve")) {
        value = quilmo::Value(value.as_map().at("curve"));
        qCDebug(log(), "Extracted curve data from 'curve' wrapper in _on_SegData_changed");
    }
    if (!dp::validate_curve(value))
        throw quilmo::TypeError(QString("'%1' is no longer a segmentation record").arg(name).toStdString());
    const quilmo::CurveDataPtr record = value.as_curve();
    if (volume) {
        // A record that does not fit stops here, before the dictionary, the frame controls or the
        // current record are touched.
        if (auto problem = fundavo_data::recordFitProblem(*record, fundavo_data::volumeShape(*volume))) {
            ui->statusbar->showMessage(QString("Segmentation '%1' not used: %2").arg(name, *problem), 5000);
            return;
        }
    }
    // Frame controls follow the record's own three-entry volume size. When it has some other
    // number of entries they use the raw volume's shape, or 1×1×1 when there is no volume.
    std::array<std::size_t, 3> size{1, 1, 1};
    if (record->volume_size.size() == 3) size = {record->volume_size[0], record->volume_size[1], record->volume_size[2]};
    else if (volume) size = fundavo_data::volumeShape(*volume);
    ui->lineEdit_totalFrame->setText(QString::number(size[0]));
    ui->spinBox_frameIdx->setMaximum(static_cast<int>(size[0]));
    if (!curve_data_dict) curve_data_dict = dp::create_zero_curve_dict(size[0], size[1], size[2]);
    // Records are keyed by their permute and flip, so a record with the same pair replaces the
    // stored one.
    curve_data_dict->records.insert_or_assign(dp::generate_curve_dict_key(record->permute, record->flip), record);
    gCurve_data = record;
    // The choices follow the record without each running the transform step on
    // its own, which would make another key's record current in between.
    {
        const QSignalBlocker blockPermute(ui->comboBox_permute), blockFlip(ui->comboBox_flip);
        ui->comboBox_permute->setCurrentText(QString::fromStdString(record->permute));
        ui->comboBox_flip->setCurrentText(QString::fromStdString(record->flip));
    }
    onTransform_changed();
}

// ---- Transfer to the workspace

namespace {

void validateNameField(QLineEdit* field, const char* defaultName) {
    const QString name =
        QString::fromStdString(dp::validate_variable_name(field->text().toStdString(), defaultName));
    // Written back only when it differs, so typing inside a valid name keeps the cursor.
    if (name != field->text()) field->setText(name);
}

}  // namespace

void Fundavo::on_octNameChanged() { validateNameField(ui->lineEdit_transfer_oct_name, "oct_data"); }
void Fundavo::on_octaNameChanged() { validateNameField(ui->lineEdit_transfer_octa_name, "octa_data"); }
void Fundavo::on_segNameChanged() { validateNameField(ui->lineEdit_transfer_seg_name, "seg_data"); }

// Any data_type other than "OCT", "OCTA" or "Seg" inserts nothing. The workspace is still written
// back and the lists are still refreshed.
void Fundavo::on_transferData(const QString& data_type) {
    WorkspaceAccess ws = readWorkspace(*this);
    if (data_type == "OCT" || data_type == "OCTA") {
        const bool isOct = data_type == "OCT";
        const quilmo::ArrayPtr& raw = isOct ? oct_data_raw : octa_data_raw;
        if (!raw) {
            ui->statusbar->showMessage(isOct ? "No OCT data to transfer" : "No OCTA data to transfer", 5000);
            return;
        }
        const QLineEdit* field = isOct ? ui->lineEdit_transfer_oct_name : ui->lineEdit_transfer_octa_name;
        // The raw volume is transferred, not the flattened or transformed display. A variable with
        // the same name is overwritten.
        ws.data.insert_or_assign(field->text().toStdString(), quilmo::Value(quilmo::make_array(*raw)));
    } else if (data_type == "Seg") {
        if (!gCurve_data) {
            ui->statusbar->showMessage("No segmentation data to transfer", 5000);
            return;
        }
        // A snapshot: later edits in the tool must not reach the workspace copy.
        ws.data.insert_or_assign(ui->lineEdit_transfer_seg_name->text().toStdString(),
                                 quilmo::Value(gCurve_data->deep_copy()));
    }
    // The whole map read at the start is written back under the source name "Lamivor".
    if (ws.provider) ws.provider->update_workspace_data(ws.data, "Lamivor");
    else ui->statusbar->showMessage("No workspace to transfer to", 5000);
    // Clicking the refresh button rebuilds the lists so the new variable appears. This happens
    // even when there was no workspace to write to.
    ui->pushButton_refreshDatalist->click();
}

