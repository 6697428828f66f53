// Data sources of the main window: file-kind patterns, per-kind readers, the
// load sequence and the loader settings. The workspace lists and transfer are
// in Fundavo_workspace.cpp, the path fields and saving in Fundavo_files.cpp.

#include "Fundavo.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressDialog>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <dlfcn.h>

#include "FundavoDataSources.h"
#include "FundavoSettings.h"
#include "Nivello.h"
#include "ProgressDialog.h"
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

// The built-in segmentation reader: a failure is logged and gives no record;
// `why`, when given, receives the failure's text.
quilmo::CurveDataPtr readCurveLogged(const QString& filePath, QString* why = nullptr) {
    try {
        return fundavo_data::readCurveFile(filePath);
    } catch (const std::exception& e) {
        qCCritical(log(), "Error loading curve file: %s", qUtf8Printable(errorText(e)));
        if (why) *why = errorText(e);
        return nullptr;
    }
}

// The user loader chosen for a kind in the loader settings, or an empty
// function for the built-in reader. A choice that names a module or function
// the loaded table lacks is an error.
FileIO::LoaderFunction userLoader(const Fundavo& w, Fundavo::DataKind kind) {
    const DataLoaderSettings* settings = w.data_loader_settings.get();
    if (!settings) return {};
    const LoaderChoice& choice = kind == Fundavo::DataKind::OCT    ? settings->oct_loader
                                 : kind == Fundavo::DataKind::OCTA ? settings->octa_loader
                                                                   : settings->seg_loader;
    if (choice.module == "default") return {};
    if (!settings->loaded_functions)
        throw std::runtime_error("no loader functions are loaded for the module '" + choice.module + "'");
    auto module = settings->loaded_functions->find(choice.module);
    if (module == settings->loaded_functions->end())
        throw std::runtime_error("the loader module '" + choice.module + "' is not loaded");
    auto fn = module->second.find(choice.function);
    if (fn == module->second.end())
        throw std::runtime_error("the loader module '" + choice.module + "' has no function '" + choice.function + "'");
    return fn->second;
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

quilmo::CurveDataPtr Fundavo::loadCurveFile(const QString& filePath) { return readCurveLogged(filePath); }

// ---- Read and apply steps shared by the load sequence and the dropped-file loader

quilmo::ArrayPtr Fundavo::_read_volume(DataKind kind, const QString& path) const {
    const QString name = kind == DataKind::OCT ? "OCT" : "OCTA";
    quilmo::ArrayPtr v;
    if (const FileIO::LoaderFunction user = userLoader(*this, kind)) {
        const FileIO::LoaderResult r = user(path.toStdString());
        if (std::holds_alternative<quilmo::CurveDataPtr>(r))
            throw std::runtime_error(QString("the %1 loader returned a segmentation, not a volume").arg(name).toStdString());
        if (auto* a = std::get_if<quilmo::ArrayPtr>(&r)) v = *a;
    } else {
        v = kind == DataKind::OCT ? loadOCTFile(path) : loadOCTAFile(path);
    }
    if (v && v->dimension() != 3)
        throw std::runtime_error(QString("the %1 data read from '%2' has the shape %3, not frames x rows x columns")
                                     .arg(name, path, fundavo_data::shapeText(*v))
                                     .toStdString());
    return v;
}

quilmo::CurveDataPtr Fundavo::_read_segmentation(const QString& path, QString* why) const {
    if (const FileIO::LoaderFunction user = userLoader(*this, DataKind::Seg)) {
        const FileIO::LoaderResult r = user(path.toStdString());
        if (std::holds_alternative<quilmo::ArrayPtr>(r))
            throw std::runtime_error("the segmentation loader returned a volume, not a segmentation");
        if (auto* c = std::get_if<quilmo::CurveDataPtr>(&r)) return *c;
        return nullptr;
    }
    return readCurveLogged(path, why);
}

std::array<std::size_t, 3> Fundavo::_apply_data_set(const fundavo_data::DataSet& set) {
    _reset_for_new_data(false);
    for (auto [field, text] : {std::pair{ui->lineEdit_OCTFilename, set.octPath},
                               std::pair{ui->lineEdit_OCTAFilename, set.octaPath},
                               std::pair{ui->lineEdit_SegFilename, set.segPath}}) {
        if (!text) continue;
        const QSignalBlocker block(field);
        field->setText(*text);
    }
    ui->statusbar->showMessage("Loading Data...");

    oct_data = set.oct;
    octa_data = set.octa;
    std::array<std::size_t, 3> counts{1, 1, 1};
    // The OCTA volume's bookkeeping follows the OCT's; both have one shape.
    auto keep = [&](const quilmo::ArrayPtr& v, quilmo::ArrayPtr& raw, const std::optional<QString>& path) {
        if (!v) return;
        raw = v;
        counts = fundavo_data::volumeShape(*v);
        volume_size = {static_cast<std::int64_t>(counts[0]), static_cast<std::int64_t>(counts[1]),
                       static_cast<std::int64_t>(counts[2])};
        if (path) last_opened_dir = fundavo_data::folderPart(*path);
    };
    keep(set.oct, oct_data_raw, set.octPath);
    keep(set.octa, octa_data_raw, set.octaPath);

    quilmo::CurveDataPtr curve = set.curve;
    if (curve && !oct_data && !octa_data && curve->volume_size.size() == 3)
        counts = {curve->volume_size[0], curve->volume_size[1], curve->volume_size[2]};
    volume_size = {static_cast<std::int64_t>(counts[0]), static_cast<std::int64_t>(counts[1]),
                   static_cast<std::int64_t>(counts[2])};
    curve_data_dict = dp::create_zero_curve_dict(counts[0], counts[1], counts[2]);
    if (curve) {
        if (curve->volume_size.size() < 3) curve->volume_size = {counts[0], counts[1], counts[2]};
        curve_data_dict->records.insert_or_assign(dp::generate_curve_dict_key(curve->permute, curve->flip), curve);
        gCurve_data = curve;
        if (set.segPath) last_opened_dir = fundavo_data::folderPart(*set.segPath);
    } else {
        gCurve_data = curve_data_dict->records.at("None_012");
    }
    flatten_offset = 0.0;
    flatten_baseline = -1;

    ui->lineEdit_totalFrame->setText(QString::number(counts[0]));
    ui->spinBox_frameIdx->setMaximum(static_cast<int>(counts[0]));
    // The record is held locally: the choices below run the transform step,
    // which replaces gCurve_data with the record of the choices made so far.
    const quilmo::CurveDataPtr current = gCurve_data;
    ui->comboBox_permute->setCurrentText(QString::fromStdString(current->permute));
    ui->comboBox_flip->setCurrentText(QString::fromStdString(current->flip));
    ui->comboBox_flatten->setCurrentText("None");
    onTransform_changed();
    return counts;
}

void Fundavo::_report_loaded(const std::array<std::size_t, 3>& counts, const QString& message, bool askResolution) {
    ui->statusbar->showMessage(message, 5000);
    status_data_shape->setText(QString("Data Shape: %1x%2x%3").arg(counts[0]).arg(counts[1]).arg(counts[2]));
    // The scan resolution belongs to an OCT volume; without one there is nothing to ask.
    if (askResolution && oct_data) updateResolutionDlg();
}

// ---- Load sequence

Fundavo::LoadResult Fundavo::loadData() {
    const QString octPath = ui->lineEdit_OCTFilename->text();
    const QString octaPath = ui->lineEdit_OCTAFilename->text();
    const QString segPath = ui->lineEdit_SegFilename->text();
    if (!isExistingFile(octPath) && !isExistingFile(octaPath) && !isExistingFile(segPath)) {
        ui->statusbar->showMessage("Invalid file path", 5000);
        return {LoadResult::InvalidPath, {}, {}};
    }

    // Everything is read first; the current data and edits are replaced only
    // once all of it has been read and checked.
    ui->statusbar->showMessage("Loading Data...");
    ui->statusbar->repaint();
    progress_dialog::Closer progress{_create_progress_dialog("Loading Data", "Loading Data...", 100)};
    auto advance = [&](int value) {
        if (progress.dialog) _update_progress_dialog(progress.dialog, value);
    };
    fundavo_data::DataSet set;
    set.octPath = octPath;
    set.octaPath = octaPath;
    set.segPath = segPath;
    // Why a segmentation that was named or read is not used; the volumes load
    // all the same, with an empty segmentation.
    QString segProblem;
    try {
        set.oct = _read_volume(DataKind::OCT, octPath);
        advance(30);
        set.octa = _read_volume(DataKind::OCTA, octaPath);
        advance(60);
        set.curve = _read_segmentation(segPath, &segProblem);
        advance(70);

        if (set.curve && !dp::validate_curve(quilmo::Value(set.curve))) {
            set.curve = nullptr;
            segProblem = "it holds no valid segmentation record";
        } else if (!set.curve && isExistingFile(segPath) && segProblem.isEmpty()) {
            segProblem = "no segmentation could be read from it";
        }
        // Often proposed by the automatic pairing: a record made for another
        // volume must not keep the volumes from loading.
        const quilmo::ArrayPtr& volume = set.oct ? set.oct : set.octa;
        if (set.curve && volume) {
            if (auto problem = fundavo_data::recordFitProblem(*set.curve, fundavo_data::volumeShape(*volume))) {
                set.curve = nullptr;
                segProblem = "it does not fit the volume: " + *problem;
            }
        }
        if (auto problem = fundavo_data::dataSetProblem(set)) throw std::runtime_error(problem->toStdString());
    } catch (const std::exception& e) {
        // Nothing has been replaced: the previous data and edits stay.
        qCWarning(log(), "Failed to load data: %s", qUtf8Printable(errorText(e)));
        if (progress.dialog) progress.dialog->close();
        ui->statusbar->showMessage("Failed to load data: " + errorText(e), 5000);
        return {LoadResult::Failed, errorText(e), {}};
    }
    if (!set.oct && !set.octa && !set.curve) {
        // Nothing usable was read: the previous data stay.
        advance(100);
        if (!segProblem.isEmpty()) {
            qCWarning(log(), "The segmentation file '%s' could not be used: %s", qUtf8Printable(segPath),
                      qUtf8Printable(segProblem));
            ui->statusbar->showMessage("No data was loaded; the segmentation file could not be used: " + segProblem,
                                       5000);
        } else {
            ui->statusbar->showMessage("No data was loaded", 5000);
        }
        return {LoadResult::NothingLoaded, {}, segProblem};
    }

    advance(80);
    const auto counts = _apply_data_set(set);
    advance(100);

    if (!segProblem.isEmpty()) {
        qCWarning(log(), "The segmentation file '%s' could not be used; the segmentation starts empty: %s",
                  qUtf8Printable(segPath), qUtf8Printable(segProblem));
        const QString warning = "Data Loaded; the segmentation file could not be used: " + segProblem;
        _report_loaded(counts, warning);
        // The scan resolution dialog may stay open longer than the message
        // lasts: the warning is on screen again once the user is back.
        ui->statusbar->showMessage(warning, 5000);
    } else {
        _report_loaded(counts, "Data Loaded");
    }
    return {LoadResult::Loaded, {}, segProblem};
}

// ---- Loader settings hand-over

void Fundavo::_on_Load_Settings() {
    // The dialog may say why a loader file cannot be used as it opens: it is
    // held from its making on.
    const auto chosen = progress_dialog::modal(this, [&] {
        Nivello dialog(this, data_loader_settings.get());
        std::optional<std::shared_ptr<DataLoaderSettings>> settings;
        if (quilmo::ui::interaction().execDialog(&dialog) == QDialog::Accepted) settings = dialog.get_loader_settings();
        return settings;
    });
    if (chosen) data_loader_settings = *chosen;
}
