// Data sources of the main window: file-kind patterns, per-kind readers, the
// load sequence, the workspace lists, transfer, path fields, saving and the
// loader settings.

#include "Fundavo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <dlfcn.h>

#include "FundavoDataSources.h"
#include "FundavoSettings.h"
#include "quilmo/AppContext.h"
#include "quilmo/Errors.h"
#include "quilmo/Logging.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/DataProcessing.h"
#include "quilmo/utils/FileIO.h"
#include "ui_Quenfor.h"

namespace dp = quilmo::utils::DataProcessing;
namespace FileIO = quilmo::utils::FileIO;
using fundavo_data::isExistingFile;

namespace {

const QLoggingCategory& log() { return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Fundavo"); }

QString errorText(const std::exception& e) { return QString::fromStdString(quilmo::describe_exception(e)); }

// The folder that holds this module's shared library.
QString moduleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&moduleFolder), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}

// Closes a progress dialog that is still open when a step ends early.
struct ProgressGuard {
    QPointer<QProgressDialog> dialog;
    ~ProgressGuard() {
        if (dialog && dialog->isVisible()) dialog->close();
    }
};

// The host workspace as the window reaches it: through the context's
// workspace manager when there is a context, else through the host window.
struct WorkspaceAccess {
    quilmo::Workspace data;
    quilmo::WorkspaceProvider* provider = nullptr;  // where changes go back; null: nowhere
};

WorkspaceAccess readWorkspace(const Fundavo& w) {
    WorkspaceAccess access;
    if (w.app_context) {
        access.provider = dynamic_cast<quilmo::WorkspaceProvider*>(w.app_context->get_component("workspace_manager"));
    } else if (w.parentWindow) {
        access.provider = dynamic_cast<quilmo::WorkspaceProvider*>(w.parentWindow.data());
    }
    if (access.provider) access.data = access.provider->get_workspace_data();
    return access;
}

QString shapeText(const quilmo::Array& a) {
    QStringList sizes;
    for (std::size_t s : a.shape()) sizes << QString::number(s);
    return "(" + sizes.join(", ") + ")";
}

std::array<std::size_t, 3> shapeOf(const quilmo::Array& a) { return {a.shape(0), a.shape(1), a.shape(2)}; }

// A volume handed over by a reader or a user loader must have three axes.
void requireVolume(const quilmo::ArrayPtr& v, const QString& kind, const QString& path) {
    if (v && v->dimension() != 3)
        throw std::runtime_error(QString("the %1 data read from '%2' has the shape %3, not frames x rows x columns")
                                     .arg(kind, path, shapeText(*v))
                                     .toStdString());
}

// What a user loader gives: nothing, a volume or a segmentation record.
using LoaderOutput = std::variant<std::monostate, quilmo::ArrayPtr, quilmo::CurveDataPtr>;
using KindLoader = std::function<LoaderOutput(const std::string& path)>;
enum class Kind { OCT, OCTA, Seg };

// The user loader chosen for a kind in the loader settings, or an empty
// function for the built-in reader.
KindLoader userLoader(const Fundavo& w, Kind kind) {
    (void)w;
    (void)kind;
    return {};
}

}  // namespace

// ---- File-kind patterns

void Fundavo::_read_settings_ini() {
    FileKindPatterns p;
    p.oct_file_extensions = oct_file_extensions;
    p.oct_file_filters = oct_file_filters;
    p.octa_file_extensions = octa_file_extensions;
    p.octa_file_filters = octa_file_filters;
    p.seg_file_extensions = seg_file_extensions;
    p.seg_file_filters = seg_file_filters;
    p.data_extension_pairs = data_extension_pairs;
    auto store = [&] {
        oct_file_extensions = p.oct_file_extensions;
        oct_file_filters = p.oct_file_filters;
        octa_file_extensions = p.octa_file_extensions;
        octa_file_filters = p.octa_file_filters;
        seg_file_extensions = p.seg_file_extensions;
        seg_file_filters = p.seg_file_filters;
        data_extension_pairs = p.data_extension_pairs;
    };
    try {
        applyDataPairs(IniFile::read(QDir(moduleFolder()).filePath("settings.ini")), p);
    } catch (...) {
        // What was read before the failing key stays in force.
        store();
        throw;
    }
    store();
}

// ---- Per-kind readers

quilmo::ArrayPtr Fundavo::loadOCTFile(const QString& filePath) { return fundavo_data::readOctFile(filePath); }

quilmo::ArrayPtr Fundavo::loadOCTAFile(const QString& filePath) { return fundavo_data::readOctaFile(filePath); }

quilmo::CurveDataPtr Fundavo::loadCurveFile(const QString& filePath) {
    try {
        return fundavo_data::readCurveFile(filePath);
    } catch (const std::exception& e) {
        qCCritical(log(), "Error loading curve file: %s", qUtf8Printable(errorText(e)));
        return nullptr;
    }
}

// ---- Load sequence

void Fundavo::loadData() {
    const QString octPath = ui->lineEdit_OCTFilename->text();
    const QString octaPath = ui->lineEdit_OCTAFilename->text();
    const QString segPath = ui->lineEdit_SegFilename->text();
    if (!isExistingFile(octPath) && !isExistingFile(octaPath) && !isExistingFile(segPath)) {
        ui->statusbar->showMessage("Invalid file path", 5000);
        return;
    }

    // Everything is read first; the current data and edits are replaced only
    // once all of it has been read and checked.
    ui->statusbar->showMessage("Loading Data...");
    ui->statusbar->repaint();
    ProgressGuard progress{_create_progress_dialog("Loading Data", "Loading Data...", 100)};
    auto advance = [&](int value) {
        if (progress.dialog) _update_progress_dialog(progress.dialog, value);
    };
    quilmo::ArrayPtr oct, octa;
    quilmo::CurveDataPtr curve;
    bool segUnusable = false;  // a segmentation file was named but gave no usable record
    try {
        auto readVolume = [&](Kind kind, const QString& name, const QString& path,
                              quilmo::ArrayPtr (*builtin)(const QString&)) -> quilmo::ArrayPtr {
            const KindLoader user = userLoader(*this, kind);
            quilmo::ArrayPtr v;
            if (!user) {
                v = builtin(path);
            } else {
                const LoaderOutput r = user(path.toStdString());
                if (std::holds_alternative<quilmo::CurveDataPtr>(r))
                    throw std::runtime_error(QString("the %1 loader returned a segmentation, not a volume").arg(name).toStdString());
                if (auto* a = std::get_if<quilmo::ArrayPtr>(&r)) v = *a;
            }
            requireVolume(v, name, path);
            return v;
        };
        oct = readVolume(Kind::OCT, "OCT", octPath, &Fundavo::loadOCTFile);
        advance(30);
        octa = readVolume(Kind::OCTA, "OCTA", octaPath, &Fundavo::loadOCTAFile);
        advance(60);
        if (const KindLoader userSeg = userLoader(*this, Kind::Seg)) {
            const LoaderOutput r = userSeg(segPath.toStdString());
            if (std::holds_alternative<quilmo::ArrayPtr>(r))
                throw std::runtime_error("the segmentation loader returned a volume, not a segmentation");
            if (auto* c = std::get_if<quilmo::CurveDataPtr>(&r)) curve = *c;
        } else {
            curve = loadCurveFile(segPath);
        }
        advance(70);

        if (oct && octa && shapeOf(*oct) != shapeOf(*octa))
            throw std::runtime_error(QString("the OCT volume %1 and the OCTA volume %2 differ in shape")
                                         .arg(shapeText(*oct), shapeText(*octa))
                                         .toStdString());
        if (curve && !dp::validate_curve(quilmo::Value(curve))) {
            curve = nullptr;
            segUnusable = true;
        } else if (!curve && isExistingFile(segPath)) {
            segUnusable = true;
        }
        const quilmo::ArrayPtr& volume = octa ? octa : oct;
        if (curve && volume) {
            if (auto problem = fundavo_data::recordFitProblem(*curve, shapeOf(*volume)))
                throw std::runtime_error(QString("the segmentation does not fit the volume: %1").arg(*problem).toStdString());
        }
    } catch (const std::exception& e) {
        // Nothing has been replaced: the previous data and edits stay.
        qCWarning(log(), "Failed to load data: %s", qUtf8Printable(errorText(e)));
        if (progress.dialog) progress.dialog->close();
        ui->statusbar->showMessage("Failed to load data: " + errorText(e), 5000);
        return;
    }
    if (!oct && !octa && !curve) {
        // Nothing usable was read: the previous data stay.
        if (segUnusable)
            qCWarning(log(), "The segmentation file '%s' could not be used.", qUtf8Printable(segPath));
        advance(100);
        ui->statusbar->showMessage("No data was loaded", 5000);
        return;
    }

    _reset_for_new_data(false);
    for (auto [field, text] : {std::pair{ui->lineEdit_OCTFilename, octPath}, std::pair{ui->lineEdit_OCTAFilename, octaPath},
                               std::pair{ui->lineEdit_SegFilename, segPath}}) {
        const QSignalBlocker block(field);
        field->setText(text);
    }
    ui->statusbar->showMessage("Loading Data...");

    oct_data = oct;
    octa_data = octa;
    std::size_t nframes = 1, nrows = 1, ncols = 1;
    // The OCTA volume's bookkeeping follows the OCT's; both have one shape.
    auto keep = [&](const quilmo::ArrayPtr& v, quilmo::ArrayPtr& raw, int progressValue, const QString& path) {
        if (!v) return;
        raw = v;
        nframes = v->shape(0);
        nrows = v->shape(1);
        ncols = v->shape(2);
        volume_size = {static_cast<std::int64_t>(nframes), static_cast<std::int64_t>(nrows),
                       static_cast<std::int64_t>(ncols)};
        advance(progressValue);
        last_opened_dir = fundavo_data::folderPart(path);
    };
    keep(oct_data, oct_data_raw, 80, octPath);
    keep(octa_data, octa_data_raw, 90, octaPath);

    curve_data_dict = dp::create_zero_curve_dict(nframes, nrows, ncols);
    if (curve) {
        if (curve->volume_size.size() < 3)
            curve->volume_size = {static_cast<std::size_t>(volume_size[0]), static_cast<std::size_t>(volume_size[1]),
                                  static_cast<std::size_t>(volume_size[2])};
        curve_data_dict->records.insert_or_assign(dp::generate_curve_dict_key(curve->permute, curve->flip), curve);
        gCurve_data = curve;
        last_opened_dir = fundavo_data::folderPart(segPath);
    } else {
        gCurve_data = curve_data_dict->records.at("None_012");
    }
    flatten_offset = 0.0;
    flatten_baseline = -1;

    ui->lineEdit_totalFrame->setText(QString::number(nframes));
    ui->spinBox_frameIdx->setMaximum(static_cast<int>(nframes));
    // The record is held locally: the choices below run the transform step,
    // which replaces gCurve_data with the record of the choices made so far.
    const quilmo::CurveDataPtr current = gCurve_data;
    ui->comboBox_permute->setCurrentText(QString::fromStdString(current->permute));
    ui->comboBox_flip->setCurrentText(QString::fromStdString(current->flip));
    ui->comboBox_flatten->setCurrentText("None");
    onTransform_changed();
    advance(100);

    if (segUnusable) {
        qCWarning(log(), "The segmentation file '%s' could not be used; the segmentation starts empty.",
                  qUtf8Printable(segPath));
        ui->statusbar->showMessage("Data Loaded; the segmentation file could not be used: " + segPath, 5000);
    } else {
        ui->statusbar->showMessage("Data Loaded", 5000);
    }
    status_data_shape->setText(QString("Data Shape: %1x%2x%3").arg(nframes).arg(nrows).arg(ncols));
    // The scan resolution belongs to an OCT volume; without one there is nothing to ask.
    if (oct_data) updateResolutionDlg();
}

// ---- Workspace source lists and selection

void Fundavo::_update_datasource_dropdown() {
    const QSignalBlocker blockOct(ui->comboBox_OCT), blockOcta(ui->comboBox_OCTA), blockSeg(ui->comboBox_Seg);
    ui->comboBox_OCT->clear();
    ui->comboBox_OCT->addItem("Select OCT Data");
    ui->comboBox_OCTA->clear();
    ui->comboBox_OCTA->addItem("Select OCTA Data");
    ui->comboBox_Seg->clear();
    ui->comboBox_Seg->addItem("Select Segmentation Data");
    const WorkspaceAccess ws = readWorkspace(*this);
    if (!parentWindow) return;
    for (const auto& [name, value] : ws.data) {
        const QString qname = QString::fromStdString(name);
        if (value.is_array() && value.as_array() && value.as_array()->dimension() == 3) {
            ui->comboBox_OCT->addItem(qname);
            ui->comboBox_OCTA->addItem(qname);
        } else if (dp::validate_curve(value)) {
            ui->comboBox_Seg->addItem(qname);
        } else if (value.is_map()) {
            const auto& m = value.as_map();
            if (auto it = m.find("curve"); it != m.end() && dp::validate_curve(it->second)) ui->comboBox_Seg->addItem(qname);
        }
    }
}

namespace {

// The chosen volume must match the volume of the other kind when one is shown.
std::optional<QString> volumeMismatch(const quilmo::ArrayPtr& chosen, const quilmo::ArrayPtr& other,
                                      const QString& otherKind) {
    if (chosen && other && shapeOf(*chosen) != shapeOf(*other))
        return QString("the %1 volume %2 differs in shape").arg(otherKind, shapeText(*other));
    return std::nullopt;
}

}  // namespace

// Shared by the OCT and OCTA choices: `data`/`raw` are the kind's attributes.
static void chooseVolume(Fundavo& w, QComboBox* list, quilmo::ArrayPtr& data, quilmo::ArrayPtr& raw,
                         const quilmo::ArrayPtr& otherRaw, const QString& kind, const QString& otherKind) {
    if (list->currentIndex() == 0) {
        data = nullptr;
        w.onTransform_changed();
        return;
    }
    const WorkspaceAccess ws = readWorkspace(w);
    const QString name = list->currentText();
    const quilmo::Value& value = ws.data.at(name.toStdString());
    if (!value.is_array() || !value.as_array() || value.as_array()->dimension() != 3)
        throw quilmo::TypeError(QString("'%1' is no longer a three-dimensional volume").arg(name).toStdString());
    const quilmo::ArrayPtr volume = value.as_array();
    if (auto problem = volumeMismatch(volume, otherRaw, otherKind)) {
        w.ui->statusbar->showMessage(QString("%1 '%2' %3 not used: %4").arg(kind, name, shapeText(*volume), *problem), 5000);
        return;
    }
    const auto shape = shapeOf(*volume);
    const std::vector<std::size_t> size(shape.begin(), shape.end());
    if (w.curve_data_dict && w.curve_data_dict->volume_size != size) {
        // The records belong to a volume of another size: they can only be
        // dropped for an empty set, which the user has to agree to.
        const auto answer = quilmo::ui::interaction().question(
            &w, "Replace Segmentation",
            QString("The current segmentation does not fit the %1 volume '%2' %3.\n\n"
                    "Replace it with an empty segmentation?")
                .arg(kind, name, shapeText(*volume)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
        w.curve_data_dict = nullptr;
        w.gCurve_data = nullptr;
    }
    data = volume;
    raw = volume;
    w.volume_size = {static_cast<std::int64_t>(shape[0]), static_cast<std::int64_t>(shape[1]),
                     static_cast<std::int64_t>(shape[2])};
    w.ui->lineEdit_totalFrame->setText(QString::number(shape[0]));
    w.ui->spinBox_frameIdx->setMaximum(static_cast<int>(shape[0]));
    if (!w.curve_data_dict) w.curve_data_dict = dp::create_zero_curve_dict(shape[0], shape[1], shape[2]);
    w.onTransform_changed();
}

void Fundavo::_on_OCTData_changed() {
    chooseVolume(*this, ui->comboBox_OCT, oct_data, oct_data_raw, octa_data_raw, "OCT", "OCTA");
}

void Fundavo::_on_OCTAData_changed() {
    chooseVolume(*this, ui->comboBox_OCTA, octa_data, octa_data_raw, oct_data_raw, "OCTA", "OCT");
}

void Fundavo::_on_SegData_changed() {
    const quilmo::ArrayPtr& volume = oct_data_raw ? oct_data_raw : octa_data_raw;
    if (ui->comboBox_Seg->currentIndex() == 0) {
        if (oct_data) gCurve_data = dp::create_zero_curve(oct_data->shape(0), oct_data->shape(1), oct_data->shape(2));
        else if (octa_data) gCurve_data = dp::create_zero_curve(octa_data->shape(0), octa_data->shape(1), octa_data->shape(2));
        else gCurve_data = dp::create_zero_curve(1, 1, 1);
        onTransform_changed();
        return;
    }
    const WorkspaceAccess ws = readWorkspace(*this);
    const QString name = ui->comboBox_Seg->currentText();
    quilmo::Value value = ws.data.at(name.toStdString());
    if (value.is_map() && value.as_map().contains("curve")) {
        value = quilmo::Value(value.as_map().at("curve"));
        qCDebug(log(), "Extracted curve data from 'curve' wrapper in _on_SegData_changed");
    }
    if (!dp::validate_curve(value))
        throw quilmo::TypeError(QString("'%1' is no longer a segmentation record").arg(name).toStdString());
    const quilmo::CurveDataPtr record = value.as_curve();
    if (volume) {
        if (auto problem = fundavo_data::recordFitProblem(*record, shapeOf(*volume))) {
            ui->statusbar->showMessage(QString("Segmentation '%1' not used: %2").arg(name, *problem), 5000);
            return;
        }
    }
    std::array<std::size_t, 3> size{1, 1, 1};
    if (record->volume_size.size() == 3) size = {record->volume_size[0], record->volume_size[1], record->volume_size[2]};
    else if (volume) size = shapeOf(*volume);
    ui->lineEdit_totalFrame->setText(QString::number(size[0]));
    ui->spinBox_frameIdx->setMaximum(static_cast<int>(size[0]));
    if (!curve_data_dict) curve_data_dict = dp::create_zero_curve_dict(size[0], size[1], size[2]);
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
    if (ws.provider) ws.provider->update_workspace_data(ws.data, "Lamivor");
    else ui->statusbar->showMessage("No workspace to transfer to", 5000);
    ui->pushButton_refreshDatalist->click();
}

// ---- Path fields, file dialogs and automatic pairing

void Fundavo::on_openFileDialog(const QString& fileType) {
    QLineEdit* field = nullptr;
    QString caption, filter;
    if (fileType == "OCT") {
        field = ui->lineEdit_OCTFilename;
        caption = "Open OCT File";
        filter = oct_file_filters;
    } else if (fileType == "OCTA") {
        field = ui->lineEdit_OCTAFilename;
        caption = "Open OCTA File";
        filter = octa_file_filters;
    } else if (fileType == "Seg") {
        field = ui->lineEdit_SegFilename;
        caption = "Open Segmentation File";
        filter = seg_file_filters;
    } else {
        return;
    }
    const QString path = quilmo::ui::interaction().getOpenFileName(this, caption, last_opened_dir, filter);
    if (!path.isEmpty()) field->setText(path);
}

void Fundavo::_on_OCTFile_changed() {
    QString oct_fn = ui->lineEdit_OCTFilename->text();
    oct_fn.remove('"');
    {
        const QSignalBlocker block(ui->lineEdit_OCTFilename);
        ui->lineEdit_OCTFilename->setText(oct_fn);
    }
    if (!isExistingFile(oct_fn)) {
        ui->statusbar->showMessage("File not found", 5000);
        return;
    }
    const fundavo_data::Pairing pairing = fundavo_data::pairOctFile(oct_fn, data_extension_pairs, seg_file_extensions);
    if (pairing.octaFile) ui->lineEdit_OCTAFilename->setText(*pairing.octaFile);
    ui->lineEdit_SegFilename->setText(pairing.segFile);
}

// ---- Saving the segmentation

void Fundavo::on_saveData() {
    if (!oct_data && !octa_data && !gCurve_data) {
        ui->statusbar->showMessage("No data to save", 5000);
        return;
    }
    if (!gCurve_data) {
        ui->statusbar->showMessage("No segmentation data to save", 5000);
        return;
    }
    const QString default_filename =
        fundavo_data::defaultSegmentationName(ui->lineEdit_OCTFilename->text(), ui->lineEdit_OCTAFilename->text());
    QString dir = default_filename;
    if (!last_opened_dir.isEmpty())
        dir = last_opened_dir.endsWith('/') ? last_opened_dir + default_filename : last_opened_dir + "/" + default_filename;
    QString _filter;
    QString file_path = quilmo::ui::interaction().getSaveFileName(this, "Save Data", dir, "QLM Files (*.qlm)", &_filter);
    if (file_path.isEmpty()) return;
    bool appended = false;
    if (!file_path.endsWith(".qlm")) {
        if (!_filter.startsWith("QLM Files")) {
            ui->statusbar->showMessage("Invalid file type", 5000);
            return;
        }
        file_path += ".qlm";
        appended = true;
    }
    if (!QFileInfo(QFileInfo(file_path).path()).isDir()) {
        ui->statusbar->showMessage("Invalid file path", 5000);
        return;
    }
    // The dialog asked about the name as typed; a name that only now gained
    // its extension is asked about here.
    if (appended && QFileInfo::exists(file_path)) {
        const auto answer = quilmo::ui::interaction().question(
            this, "Save Data", QString("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(file_path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    try {
        FileIO::write_curve_qlm_file(file_path.toStdString(), *gCurve_data, "gzip");
    } catch (const std::exception& e) {
        qCWarning(log(), "Failed to save segmentation: %s", qUtf8Printable(errorText(e)));
        ui->statusbar->showMessage("Failed to save segmentation: " + errorText(e), 5000);
        return;
    }
    ui->statusbar->showMessage("Segmentation saved to " + file_path, 5000);
}

// ---- Loader settings hand-over

void Fundavo::_on_Load_Settings() {}
