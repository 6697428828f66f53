// The main window's path fields: open dialogs, automatic pairing of an OCT
// file with its partners, and saving the segmentation.

#include "Fundavo.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>

#include "FundavoDataSources.h"
#include "ProgressDialog.h"
#include "quilmo/Errors.h"
#include "quilmo/Logging.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/FileIO.h"
#include "ui_Quenfor.h"

namespace FileIO = quilmo::utils::FileIO;
using fundavo_data::isExistingFile;

namespace {

// Every warning from this file is logged under this one category.
const QLoggingCategory& log() { return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Fundavo"); }

// Turns any caught exception into display text through describe_exception, for use in both the log
// and the status bar.
QString errorText(const std::exception& e) { return QString::fromStdString(quilmo::describe_exception(e)); }

}  // namespace

// ---- Path fields, file dialogs and automatic pairing

void Fundavo::on_openFileDialog(const QString& fileType) {
    // The field stays null only for an unknown fileType, and that branch returns before the field
    // is used.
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
    // The open dialog starts in last_opened_dir. An empty result means the dialog was cancelled,
    // so the field keeps its old text.
    const QString path = progress_dialog::modal(
        this, [&] { return quilmo::ui::interaction().getOpenFileName(this, caption, last_opened_dir, filter); });
    if (!path.isEmpty()) field->setText(path);
}

void Fundavo::_on_OCTFile_changed() {
    QString oct_fn = ui->lineEdit_OCTFilename->text();
    // Strips every double quote, so a pasted "C:/scans/eye 1.oct" becomes C:/scans/eye 1.oct.
    oct_fn.remove('"');
    {
        // The blocker stops the field from emitting signals while its cleaned text is written
        // back, and it releases the field at the end of this block.
        const QSignalBlocker block(ui->lineEdit_OCTFilename);
        ui->lineEdit_OCTFilename->setText(oct_fn);
    }
    // If the file is missing, the OCTA and segmentation fields are left as they were.
    if (!isExistingFile(oct_fn)) {
        ui->statusbar->showMessage("File not found", 5000);
        return;
    }
    const fundavo_data::Pairing pairing = fundavo_data::pairOctFile(oct_fn, data_extension_pairs, seg_file_extensions);
    // The OCTA field is replaced only when a partner was found. The segmentation field is always
    // overwritten with whatever the pairing returned.
    if (pairing.octaFile) ui->lineEdit_OCTAFilename->setText(*pairing.octaFile);
    ui->lineEdit_SegFilename->setText(pairing.segFile);
}

// ---- Saving the segmentation

void Fundavo::on_saveData() {
    // Two cases get different messages: nothing loaded at all, and data loaded but no segmentation
    // curve.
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
    // Joins the folder and the default name with exactly one slash. For example, /data and /data/
    // both give /data/name.qlm, and an empty folder leaves just the name.
    if (!last_opened_dir.isEmpty())
        dir = last_opened_dir.endsWith('/') ? last_opened_dir + default_filename : last_opened_dir + "/" + default_filename;
    QString _filter;
    QString file_path = progress_dialog::modal(this, [&] {
        return quilmo::ui::interaction().getSaveFileName(this, "Save Data", dir, "QLM Files (*.qlm)", &_filter);
    });
    if (file_path.isEmpty()) return;
    bool appended = false;
    // A name without .qlm gets the extension only if the QLM filter was selected. Otherwise the
    // save is refused.
    if (!file_path.endsWith(".qlm")) {
        if (!_filter.startsWith("QLM Files")) {
            ui->statusbar->showMessage("Invalid file type", 5000);
            return;
        }
        file_path += ".qlm";
        appended = true;
    }
    // The folder that will hold the file must already exist.
    if (!QFileInfo(QFileInfo(file_path).path()).isDir()) {
        ui->statusbar->showMessage("Invalid file path", 5000);
        return;
    }
    // The dialog asked about the name as typed; a name that only now gained
    // its extension is asked about here.
    if (appended && QFileInfo::exists(file_path)) {
        // The prompt defaults to No, so anything other than an explicit Yes keeps the existing
        // file.
        const auto answer = progress_dialog::question(
            this, "Save Data",
            QString("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(file_path).fileName()),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes) return;
    }
    try {
        // Writes the curve data compressed with gzip. Any std::exception from the write is logged
        // and reported, and the success message is skipped.
        FileIO::write_curve_qlm_file(file_path.toStdString(), *gCurve_data, "gzip");
    } catch (const std::exception& e) {
        qCWarning(log(), "Failed to save segmentation: %s", qUtf8Printable(errorText(e)));
        ui->statusbar->showMessage("Failed to save segmentation: " + errorText(e), 5000);
        return;
    }
    ui->statusbar->showMessage("Segmentation saved to " + file_path, 5000);
}

