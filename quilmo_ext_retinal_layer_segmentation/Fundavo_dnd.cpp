// Drag-and-drop intake of the main window: drops of files, folders and
// workspace variables on the window, its path fields and its load button.
//
// A drop is delivered inside the drag of the program it comes from (a file
// manager, the host's variable list). Each drop handler takes what the drop
// brings and decides there whether it is accepted; what the drop leads to
// (loads with their progress, questions, the scan resolution dialog) runs from
// a queued call once the drop has been delivered and the drag is over. No
// event loop of the tool runs inside a drop, so a window closed meanwhile
// never goes away under Qt's drop delivery.

#include "Fundavo.h"

#include <QComboBox>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QUrl>
#include <tuple>
#include <xtensor/xmanipulation.hpp>

#include "FundavoDataSources.h"
#include "FundavoDrop.h"
#include "Nivello.h"
#include "ProgressDialog.h"
#include "Sulvoran.h"
#include "quilmo/AppContext.h"
#include "quilmo/Errors.h"
#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "quilmo/WorkspaceDrag.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/DataDict.h"
#include "quilmo/utils/DataProcessing.h"
#include "quilmo/utils/Utils.h"
#include "ui_Quenfor.h"

namespace dp = quilmo::utils::DataProcessing;

namespace {

// Log messages of the drop handling go to the same category name that the data-loading file's
// log() uses, so the messages of loads and drops land together.
const QLoggingCategory& log() { return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Fundavo"); }

// Every error text shown in the status bar, in a dialog or in the log comes from here, so an
// exception reads the same wherever it surfaces.
QString errorText(const std::exception& e) { return QString::fromStdString(quilmo::describe_exception(e)); }

QString shapeText(const quilmo::Array& a) { return fundavo_data::shapeText(a); }

// Set on a path field while a drag that carries URLs or text hovers over it. An empty style sheet
// removes it on leave and on drop.
const char* const kFieldHighlight = "background-color: rgba(150,200,150,200);";
// The load button shows kLoadDropCaption while a suitable drag hovers over it. This caption comes
// back on leave and on drop.
const char* const kLoadCaption = "Load Data";
const char* const kLoadDropCaption = "Drop Here to Load Data";

// A null mime data counts as carrying nothing. URLs or text are enough; what they name is not
// looked at here.
bool carriesPathOrText(const QMimeData* data) { return data && (data->hasUrls() || data->hasText()); }

// The three path fields share their drag handling.
void pathFieldDragEnter(QLineEdit* field, QDragEnterEvent* event) {
    // A drag with neither URLs nor text leaves the field unhighlighted and the event unaccepted.
    if (!carriesPathOrText(event->mimeData())) return;
    field->setStyleSheet(kFieldHighlight);
    event->acceptProposedAction();
}

// Clears the highlight only. A drop clears it too, in _drop_on_path_field, because a drop does not
// go through this helper.
void pathFieldDragLeave(QLineEdit* field) { field->setStyleSheet(QString()); }

// Frames, rows and columns of a three-dimensional array. This is the shape the fit and pair checks
// below compare against.
std::array<std::size_t, 3> shapeOf(const quilmo::Array& a) { return fundavo_data::volumeShape(a); }

// Used where no volume is loaded and the window's volume_size is the only record of the data set's
// size.
std::array<std::size_t, 3> countsOf(const std::array<std::int64_t, 3>& size) {
    return {static_cast<std::size_t>(size[0]), static_cast<std::size_t>(size[1]), static_cast<std::size_t>(size[2])};
}

// A record held for the window: edits in the tool must not reach the
// workspace variable it came from.
quilmo::CurveDataPtr ownCopy(const quilmo::CurveDataPtr& record) { return record->deep_copy(); }

}  // namespace

// ---- Classification and folder scan

QString Fundavo::_categorize_dropped_file(const QString& file_path) {
    // Matches against the endings read from settings.ini, with the kinds in the order OCT, OCTA,
    // segmentation. An empty result means no pattern matched, and every caller then falls back to
    // _generic_file_data_type.
    return fundavo_drop::kindByPatterns(file_path, {oct_file_extensions, octa_file_extensions, seg_file_extensions});
}

// The fallback classification by file extension alone. An empty result leaves the file without a
// kind.
QString Fundavo::_generic_file_data_type(const QString& file_path) { return fundavo_drop::kindByExtension(file_path); }

// `found` is filled by the scan as it goes. This lets a scan that fails partway still hand back
// the files found before the failure.
std::vector<QString> Fundavo::_scan_directory_for_files(const QString& directory) {
    std::vector<QString> found;
    try {
        // The scan looks for the endings of all three kinds together, so one folder can supply
        // OCT, OCTA and segmentation files at once.
        fundavo_drop::scanFolder(
            directory,
            fundavo_drop::scanEndings({oct_file_extensions, octa_file_extensions, seg_file_extensions}), found);
    } catch (const std::exception& e) {
        // What was found before the failure is still worth loading.
        qCCritical(log(), "Error scanning directory: %s", qUtf8Printable(errorText(e)));
    }
    // May be partial after a logged failure, or empty for a folder with no matching files.
    return found;
}

// ---- Window drag events and the central widget's event filter

bool Fundavo::eventFilter(QObject* obj, QEvent* event) {
    // Stays false when nothing claims the event, and also when the lambda throws before the base
    // filter runs.
    bool handled = false;
    // An exception escaping the routing below is caught and logged by guarded, so it never
    // propagates into Qt's event dispatch.
    quilmo::guarded(log(), "eventFilter", [&] {
        // Called for every filtered event, whatever object it is for, before the drag routing.
        _endBrowseOnRelease(event);
        // With no ui, or for any object other than the central widget, the event falls through to
        // the base filter.
        if (ui && obj == ui->centralwidget) {
            switch (event->type()) {
                // Drags over the central widget are handed to the window's own handlers and marked
                // handled, so a drop there behaves exactly like a drop on the window itself.
                case QEvent::DragEnter: dragEnterEvent(static_cast<QDragEnterEvent*>(event)); handled = true; return;
                case QEvent::DragMove: dragMoveEvent(static_cast<QDragMoveEvent*>(event)); handled = true; return;
                case QEvent::Drop: dropEvent(static_cast<QDropEvent*>(event)); handled = true; return;
                case QEvent::DragLeave: dragLeaveEvent(static_cast<QDragLeaveEvent*>(event)); handled = true; return;
                default: break;
            }
        }
        // Every other event keeps its normal handling.
        handled = QMainWindow::eventFilter(obj, event);
    });
    return handled;
}

void Fundavo::dragEnterEvent(QDragEnterEvent* event) {
    runGuarded("dragEnterEvent", [this, event] {
        // Set before the data is looked at and cleared again when the drag is refused.
        // dragLeaveEvent and dropEvent act only while it is set.
        _drag_active = true;
        const QMimeData* data = event->mimeData();
        // Any URL drag is accepted at this point. Files of no known kind are sorted out later, in
        // _drop_files.
        if (data && data->hasUrls()) {
            // What the URLs name is looked at only when they are dropped.
            event->acceptProposedAction();
            // A timeout of 0 keeps the hint until something clears it: the leave or drop handler,
            // or the messages of the load.
            ui->statusbar->showMessage("Drop files here to load them", 0);
        } else if (data && data->hasText() && quilmo::workspace_variable_from_text(data->text())) {
            event->acceptProposedAction();
            ui->statusbar->showMessage("Drop variable here to load it", 0);
        } else {
            event->ignore();
            _drag_active = false;
        }
    });
}

void Fundavo::dragMoveEvent(QDragMoveEvent* event) {
    // Every move is accepted. Whether the drag is wanted was already decided when it entered.
    runGuarded("dragMoveEvent", [event] { event->acceptProposedAction(); });
}

void Fundavo::dragLeaveEvent(QDragLeaveEvent* event) {
    runGuarded("dragLeaveEvent", [this, event] {
        // A leave after a refused enter, or after a drop, touches nothing. This keeps status
        // messages written by others from being cleared.
        if (!_drag_active) return;
        _drag_active = false;
        ui->statusbar->clearMessage();
        event->accept();
    });
}

void Fundavo::dropEvent(QDropEvent* event) {
    // A drop without an accepted enter is passed over silently. The flag is cleared before the
    // guarded body runs, so an exception in the body still leaves no drag marked active.
    if (!_drag_active) return;
    _drag_active = false;
    runGuarded("dropEvent", [this, event] {
        const QMimeData* data = event->mimeData();
        // URLs take precedence over text when the drop carries both.
        if (data && data->hasUrls()) {
            // The drag hint goes now; the loads leave their own messages.
            ui->statusbar->clearMessage();
            event->acceptProposedAction();
            // The URL list is captured by value: the queued work runs after the drag, when the
            // mime data can no longer be relied on.
            _after_drop("drop of files", [this, urls = data->urls()] { _run_window_drop(urls, std::nullopt); });
            return;
        }
        // A drop with no URLs and no text is refused without touching the hint.
        if (!data || !data->hasText()) {
            event->ignore();
            return;
        }
        // The drag hint goes; what the drop leads to says the rest.
        ui->statusbar->clearMessage();
        // The text is parsed again here rather than trusted from the enter. A drop whose text
        // names no variable is refused.
        const std::optional<QString> var_name = quilmo::workspace_variable_from_text(data->text());
        if (!var_name) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
        // Only the parsed name travels into the queued work; the URL list passed with it stays
        // empty.
        _after_drop("drop of a workspace variable", [this, var_name] { _run_window_drop({}, var_name); });
    });
}

// Callers pass string literals for `where`, because the pointer is kept until the queued call
// runs. runGuarded reports a failure of `work` under that name instead of letting it escape into
// the event loop.
void Fundavo::_after_drop(const char* where, std::function<void()> work) {
    // Queued to the window: a window deleted before it runs takes it along.
    QMetaObject::invokeMethod(
        this, [this, where, work = std::move(work)] { runGuarded(where, work); }, Qt::QueuedConnection);
}

// Runs from the queued call, after the drag is over. A variable name takes precedence, and the URL
// list is then ignored.
void Fundavo::_run_window_drop(const QList<QUrl>& urls, const std::optional<QString>& var_name) {
    try {
        // The variable and file paths report their own user-facing outcomes. Only exceptions reach
        // the handlers below.
        if (var_name) _drop_workspace_variable(*var_name);
        else _drop_files(urls);
    } catch (const quilmo::StepAbandoned&) {
        // A step or question of the drop found the window going away: nothing
        // more is said or done in it.
        throw;
    } catch (const std::exception& e) {
        // The failure text names the variable, or speaks of dropped files, depending on which kind
        // of drop this was.
        if (var_name) {
            qCCritical(log(), "Failed to load dropped variable '%s': %s", qUtf8Printable(*var_name),
                       qUtf8Printable(errorText(e)));
            progress_dialog::critical(this, "Load Error",
                                      QString("Failed to load variable '%1':\n%2").arg(*var_name, errorText(e)));
        } else {
            qCCritical(log(), "Failed to load dropped files: %s", qUtf8Printable(errorText(e)));
            progress_dialog::critical(this, "Load Error", "Failed to load dropped files:\n" + errorText(e));
        }
    } catch (...) {
        qCCritical(log(), "Failed to load the drop: unknown error");
        progress_dialog::critical(this, "Load Error", "Failed to load the drop: unknown error");
    }
}

// ---- Window drop of files and folders

void Fundavo::_drop_files(const QList<QUrl>& urls) {
    // The routed files are kept per kind in drop order. Folder contents come in scan order.
    std::vector<QString> oct_files, octa_files, seg_files;
    // The configured patterns are tried first, then the extension. A file of no known kind is
    // dropped without a message.
    auto _route_file = [&](const QString& file_path) {
        QString kind = _categorize_dropped_file(file_path);
        if (kind.isEmpty()) kind = _generic_file_data_type(file_path);
        if (kind == fundavo_drop::kOct) oct_files.push_back(file_path);
        else if (kind == fundavo_drop::kOcta) octa_files.push_back(file_path);
        else if (kind == fundavo_drop::kSeg) seg_files.push_back(file_path);
    };
    for (const QUrl& url : urls) {
        // A URL that is not a local file gives an empty path. That path is routed as a file, not
        // scanned as a folder.
        const QString path = url.toLocalFile();
        // A folder is replaced by the files its scan finds. Those files are routed exactly like
        // files dropped directly.
        if (!path.isEmpty() && QFileInfo(path).isDir()) {
            for (const QString& found : _scan_directory_for_files(path)) _route_file(found);
        } else {
            _route_file(path);
        }
    }
    // Reached when every dropped item, or everything inside the dropped folders, was of no known
    // kind.
    if (oct_files.empty() && octa_files.empty() && seg_files.empty()) {
        ui->statusbar->showMessage("No supported files found in dropped items", 5000);
        return;
    }
    // The kind labels must match the first entries of the widget table in _load_dropped_batches.
    // The vectors are locals and live only for this call.
    _load_dropped_batches({{"OCT", &oct_files}, {"OCTA", &octa_files}, {"segmentation", &seg_files}});
}

// ---- Batch loading of dropped files

void Fundavo::load_dropped_volume_files(const std::vector<QString>& volume_files, const QString& data_type) {
    // A `data_type` other than "OCT" or "OCTA" matches no path field. loadData then runs with
    // whatever the fields already hold.
    _load_dropped_batches({{data_type, &volume_files}});
}

// Goes through the same path-field-and-load sequence as a window drop of segmentation files.
void Fundavo::load_dropped_seg_files(const std::vector<QString>& seg_files) {
    _load_dropped_batches({{"segmentation", &seg_files}});
}

// Batches without files are skipped. If nothing is left, the function returns at once, without any
// message.
void Fundavo::_load_dropped_batches(const std::vector<DroppedBatch>& batches) {
    std::vector<DroppedBatch> used;
    // Batch order is kept, because the fields are written in this order below.
    for (const DroppedBatch& b : batches)
        if (b.files && !b.files->empty()) used.push_back(b);
    if (used.empty()) return;

    QStringList kinds;
    for (const DroppedBatch& b : used) kinds << b.kind;
    // Three kinds give "OCT, OCTA and segmentation", two give "OCT and OCTA", and one gives just
    // its own name.
    const QString kindText =
        kinds.size() == 1 ? kinds.front() : kinds.mid(0, kinds.size() - 1).join(", ") + " and " + kinds.back();
    // The load's error text goes to the log and to a modal dialog. loadData has already written
    // its own status message.
    auto fail = [&](const QString& error) {
        qCCritical(log(), "Error loading dropped %s files: %s", qUtf8Printable(kindText), qUtf8Printable(error));
        progress_dialog::critical(this, "Error", QString("Failed to load %1 files:\n%2").arg(kindText, error));
    };
    try {
        // The first file of each kind goes into its path field, the OCT one
        // first so that its automatic pairing can be overridden by dropped
        // partners; one load then reads them all together.
        const std::tuple<QString, QLineEdit*, QComboBox*> widgets[] = {
            {"OCT", ui->lineEdit_OCTFilename, ui->comboBox_OCT},
            {"OCTA", ui->lineEdit_OCTAFilename, ui->comboBox_OCTA},
            {"segmentation", ui->lineEdit_SegFilename, ui->comboBox_Seg}};
        // The fields are written in batch order, and their change signals are not blocked. The
        // existing comment's point about OCT going first holds only while the OCT batch leads, as
        // it does in _drop_files.
        for (const DroppedBatch& b : used) {
            for (const auto& [kind, field, list] : widgets) {
                if (kind != b.kind) continue;
                field->setText(b.files->front());
                // Each kind's list is set back to its first entry as its field gets the dropped
                // path.
                list->setCurrentIndex(0);
            }
        }
        // loadData reads all three path fields. A field that kept an earlier path is read together
        // with the dropped ones.
        const LoadResult result = loadData();
        // Nothing was replaced by a failed load; the user sees the reason in a dialog.
        if (result.outcome == LoadResult::Failed) {
            fail(result.error);
            return;
        }
        // A load that found nothing to read has said so; that stays.
        if (result.outcome != LoadResult::Loaded) return;
        // A segmentation file the load could not use, dropped or paired, is
        // never announced as loaded; the reason the load gave stays in view.
        const bool segUnused = !result.segProblem.isEmpty();
        QStringList notes;
        std::vector<const DroppedBatch*> announced;
        bool leftOut = false;
        for (const DroppedBatch& b : used) {
            // An unusable segmentation batch is never reported as loaded, whether the file was
            // dropped or paired.
            if (segUnused && b.kind == "segmentation") continue;
            announced.push_back(&b);
            const auto n = b.files->size();
            // Only the first file of a kind was put in its field. The rest of that batch are named
            // as ignored.
            if (n > 1) {
                leftOut = true;
                notes << QString("Loaded 1 of %1 %2 file(s). Additional files ignored.").arg(n).arg(b.kind);
            } else {
                notes << QString("Loaded %1 file via drag-drop").arg(b.kind);
            }
        }
        // Reached when only a segmentation was dropped and it could not be used. loadData's own
        // message about it stays in view.
        if (announced.empty()) return;
        // The reason the segmentation was unusable goes last, after the notes of the kinds that
        // did load.
        if (segUnused) notes << "the segmentation file could not be used: " + result.segProblem;
        // One part per kind, "; " between them; a full stop only at the end.
        for (qsizetype i = 0; i + 1 < notes.size(); ++i)
            if (notes[i].endsWith('.')) notes[i].chop(1);
        // For example, "Loaded 1 of 3 OCT file(s). Additional files ignored." followed by "Loaded
        // OCTA file via drag-drop" reads "Loaded 1 of 3 OCT file(s). Additional files ignored;
        // Loaded OCTA file via drag-drop". A message with a warning stays 5 seconds, a plain one
        // 3.
        ui->statusbar->showMessage(notes.join("; "), leftOut || segUnused ? 5000 : 3000);
        // One log line per announced batch, each with the batch's full file count.
        for (const DroppedBatch* b : announced)
            qCInfo(log(), "Loaded %d %s file(s) via drag-drop", static_cast<int>(b->files->size()),
                   qUtf8Printable(b->kind));
    } catch (const std::exception& e) {
        // Exceptions from writing the fields, or thrown out of loadData, get the same dialog as a
        // failed load.
        fail(errorText(e));
    }
}

// ---- Window drop of workspace variables

void Fundavo::_drop_workspace_variable(const QString& var_name) {
    // A missing provider reads as an empty workspace, and so gets the same warning as a workspace
    // with no variables.
    quilmo::WorkspaceProvider* provider = _workspace_provider();
    const quilmo::Workspace workspace_data = provider ? provider->get_workspace_data() : quilmo::Workspace();
    if (workspace_data.empty()) {
        progress_dialog::warning(this, "Workspace Not Available", "Cannot access workspace data.");
        return;
    }
    quilmo::Value var_data;
    try {
        // An unknown name throws here. Its text is appended to the warning and nothing changes.
        var_data = quilmo::utils::Utils::get_var_from_ws_with_var_name(workspace_data, var_name.toStdString());
    } catch (const std::exception& e) {
        progress_dialog::warning(this, "Variable Not Found",
                                 QString("Variable '%1' not found in workspace.\n%2").arg(var_name, errorText(e)));
        return;
    }

    // Maps and curve values are both treated as candidate segmentation records. Arrays are handled
    // further down.
    if (var_data.is_map() || var_data.is_curve()) {
        if (var_data.is_map()) {
            const auto& m = var_data.as_map();
            // A map holding a "curve" entry that is itself a map or curve is unwrapped to that
            // entry. Any other map is read as it is.
            if (auto it = m.find("curve"); it != m.end() && (it->second.is_map() || it->second.is_curve())) {
                var_data = quilmo::Value(it->second);
                qCDebug(log(), "Extracted curve data from 'curve' wrapper for '%s'", qUtf8Printable(var_name));
            }
        }
        quilmo::CurveDataPtr record;
        try {
            // A conversion failure is folded into a null record, so it gets the same warning as a
            // record that does not validate.
            record = quilmo::utils::DataDict::from_dict(var_data);
        } catch (const std::exception&) {
            record = nullptr;
        }
        // Validation runs on the converted record, not on the raw value from the workspace.
        if (!record || !dp::validate_curve(quilmo::Value(record))) {
            progress_dialog::warning(
                this, "Invalid Segmentation Data",
                QString("Variable '%1' is a dict but not valid segmentation data.\nMissing required fields for segmentation.")
                    .arg(var_name));
            return;
        }
        // Yes is the default button; No leaves the window unchanged.
        const auto answer = progress_dialog::question(
            this, "Load Segmentation Data",
            QString("Variable '%1' is segmentation data.\n\nLoad as segmentation?").arg(var_name),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        // The deep copy is what the window keeps and edits from here on.
        if (answer == QMessageBox::Yes) _take_dropped_record(ownCopy(record), var_name);
        return;
    }

    // A non-null array of any other dimension is refused with its shape. A null array pointer
    // falls through to the type check below.
    if (var_data.is_array() && var_data.as_array() && var_data.as_array()->dimension() != 3) {
        const quilmo::Array& a = *var_data.as_array();
        progress_dialog::warning(this, "Invalid Array Dimensions",
                                 QString("Variable '%1' is not a 3D array.\nExpected: 3D array (frames, rows, cols)\n"
                                         "Got: %2D array with shape %3")
                                     .arg(var_name)
                                     .arg(a.dimension())
                                     .arg(shapeText(a)));
        return;
    }
    // This also covers a null array pointer, which has no shape to report.
    if (!var_data.is_array() || !var_data.as_array()) {
        progress_dialog::warning(
            this, "Invalid Data Type",
            QString("Variable '%1' has unsupported type.\n"
                    "Expected: a 3D array (frames, rows, cols) or a dict holding segmentation data\n"
                    "Got: %2")
                .arg(var_name, var_data.kind_name()));
        return;
    }

    // A three-dimensional array: the user says what it holds.
    const quilmo::ArrayPtr volume = var_data.as_array();
    // Computed once and used for both the question and the log line.
    const QString shape = shapeText(*volume);
    // The three kinds come back as the button texts. Cancel, or closing the box, gives an empty
    // string, which matches no branch below, so nothing loads.
    const QString choice = _ask_data_kind(QMessageBox::Question, "Select Data Type",
                                          QString("Variable '%1' is a 3D array.\nShape: %2\nData type: float32\n\n"
                                                  "Which type of data is this?")
                                              .arg(var_name, shape),
                                          {"OCT", "OCTA", "LayerSeg"}, QMessageBox::AcceptRole);
    if (choice == "OCT" || choice == "OCTA") {
        const bool isOct = choice == "OCT";
        // A false return ends the drop before the name field and the list change.
        if (!_take_workspace_volume(volume, var_name, isOct ? DataKind::OCT : DataKind::OCTA, true)) return;
        QLineEdit* nameField = isOct ? ui->lineEdit_transfer_oct_name : ui->lineEdit_transfer_octa_name;
        QComboBox* list = isOct ? ui->comboBox_OCT : ui->comboBox_OCTA;
        // The transfer name field takes the variable's name; its signals are not blocked.
        nameField->setText(var_name);
        {
            // The volume is taken already; the list only shows its name.
            const QSignalBlocker block(list);
            // Blocked so that changing the list does not load the volume a second time.
            list->setCurrentText(var_name);
        }
        // A 3-second message; the log line below repeats it with the shape.
        ui->statusbar->showMessage(QString("Loaded %1 data from '%2'").arg(choice, var_name), 3000);
        qCInfo(log(), "Loaded %s data from variable: %s, shape: %s", qUtf8Printable(choice), qUtf8Printable(var_name),
               qUtf8Printable(shape));
    } else if (choice == "LayerSeg") {
        // The label volume becomes a segmentation record of the data already loaded, if a volume
        // is loaded.
        _take_dropped_label_volume(volume, var_name);
    }
}

void Fundavo::_take_dropped_record(const quilmo::CurveDataPtr& record, const QString& var_name) {
    // The OCT volume, as loaded, takes precedence over the OCTA one as the shape the record must
    // fit.
    const quilmo::ArrayPtr& volume = oct_data_raw ? oct_data_raw : octa_data_raw;
    if (volume) {
        // The fit check runs only when a volume is loaded. Without one, the record sets the size
        // itself.
        if (auto problem = fundavo_data::recordFitProblem(*record, shapeOf(*volume))) {
            progress_dialog::warning(this, "Invalid Segmentation Data",
                                     QString("Variable '%1' does not fit the loaded data: %2").arg(var_name, *problem));
            return;
        }
    }
    // A record with three sizes keeps its own and decides the collection's size. One without them
    // takes the loaded volume's shape, or volume_size.
    std::array<std::size_t, 3> size = volume ? shapeOf(*volume) : countsOf(volume_size);
    if (record->volume_size.size() == 3) size = {record->volume_size[0], record->volume_size[1], record->volume_size[2]};
    else record->volume_size = {size[0], size[1], size[2]};
    // A collection holds a record under every transform key, so later
    // permutations, flips and flattening find theirs.
    curve_data_dict = dp::create_zero_curve_dict(size[0], size[1], size[2]);
    // The record replaces the zero record stored under its own permutation and flip key. Every
    // other key keeps a zero record of the same size.
    curve_data_dict->records.insert_or_assign(dp::generate_curve_dict_key(record->permute, record->flip), record);
    // gCurve_data is the record the transform step and the edits work on.
    gCurve_data = record;
    ui->lineEdit_transfer_seg_name->setText(var_name);
    {
        // All three lists are blocked, so their changes do not run the transform step once per
        // list. The single call below does it once, with everything set.
        const QSignalBlocker blockList(ui->comboBox_Seg), blockPermute(ui->comboBox_permute),
            blockFlip(ui->comboBox_flip);
        ui->comboBox_Seg->setCurrentText(var_name);
        ui->comboBox_permute->setCurrentText(QString::fromStdString(record->permute));
        ui->comboBox_flip->setCurrentText(QString::fromStdString(record->flip));
    }
    // Shows the record under the permutation and flip just chosen from it.
    onTransform_changed();
    ui->statusbar->showMessage(QString("Loaded segmentation data from '%1'").arg(var_name), 3000);
    qCInfo(log(), "Loaded segmentation data from variable: %s", qUtf8Printable(var_name));
}

void Fundavo::_take_dropped_label_volume(const quilmo::ArrayPtr& labels, const QString& var_name) {
    try {
        // The label volume is read against the loaded volume's size. Without a volume, the error
        // goes to the conversion dialog below.
        if (!oct_data_raw && !octa_data_raw)
            throw std::runtime_error("no volume is loaded; load the volume the labels belong to first");
        // The record is built for the permutation and flip on display at the time of the drop.
        const std::string permute = ui->comboBox_permute->currentText().toStdString();
        const std::string flip = ui->comboBox_flip->currentText().toStdString();
        // The sizes come from volume_size, so the labels must match the data set's frame, row and
        // column counts.
        const auto [nimgs, nrows, ncols] = countsOf(volume_size);
        // Frames x rows x columns of the displayed volume become columns x rows x frames.
        const quilmo::Array transposed = xt::transpose(*labels, {2, 1, 0});
        const quilmo::CurveDataPtr curve_data =
            dp::convert_array_to_curve_dict(transposed, nimgs, nrows, ncols, permute, flip);
        const std::string key = dp::generate_curve_dict_key(curve_data->permute, curve_data->flip);
        // An existing collection is kept, with its other records. Only the record under this key
        // is replaced.
        if (!curve_data_dict) curve_data_dict = dp::create_zero_curve_dict(nimgs, nrows, ncols);
        // The converted record takes the key of the permutation and flip it was built for.
        curve_data_dict->records.insert_or_assign(key, curve_data);
        gCurve_data = curve_data;
        ui->lineEdit_transfer_seg_name->setText(var_name);
        {
            // Blocked so that the list change does not start a load of its own.
            const QSignalBlocker block(ui->comboBox_Seg);
            ui->comboBox_Seg->setCurrentText(var_name);
        }
        // Redraws with the converted record as the current one.
        onTransform_changed();
        ui->statusbar->showMessage(QString("Converted layer segmentation '%1' to curve data").arg(var_name), 5000);
        qCInfo(log(), "Converted variable '%s' (3D array) to curve data and loaded into Lamivor", qUtf8Printable(var_name));
    } catch (const std::exception& e) {
        qCCritical(log(), "Failed to convert 3D array to curve data: %s", qUtf8Printable(errorText(e)));
        progress_dialog::critical(
            this, "Conversion Error",
            QString("Failed to convert variable '%1' to curve data:\n%2").arg(var_name, errorText(e)));
    }
}

// Returns the text of the chosen kind, or an empty string when the box was declined or closed.
QString Fundavo::_ask_data_kind(QMessageBox::Icon icon, const QString& title, const QString& text,
                                const QStringList& kinds, QMessageBox::ButtonRole role) {
    // The box is built and run inside progress_dialog::modal; the lambda's result is returned
    // unchanged.
    return progress_dialog::modal(this, [&] {
        QMessageBox box(this);
        box.setWindowTitle(title);
        box.setIcon(icon);
        box.setText(text);
        std::vector<std::pair<QAbstractButton*, QString>> buttons;
        // Each button is paired with its kind, so the clicked button can be mapped back to a kind
        // after the box closes.
        for (const QString& kind : kinds) buttons.emplace_back(box.addButton(kind, role), kind);
        // Every question about a kind can be declined: a mistaken drop then changes nothing.
        box.addButton("Cancel", QMessageBox::RejectRole);
        // The dialog's own return value is not used; only the clicked button decides.
        quilmo::ui::interaction().execDialog(&box);
        for (const auto& [button, kind] : buttons)
            if (box.clickedButton() == button) return kind;
        // Cancel, closing the box, or any button not in `kinds` ends here.
        return QString();
    });
}

// ---- Path field and Load Data button drop targets

QString Fundavo::_extract_dropped_path(const QMimeData* mime_data) { return fundavo_drop::extractDroppedPath(mime_data); }

// Each path field's enter, leave and drop handlers pass its own field to the shared helpers.
void Fundavo::on_OCTFile_dragEnterEvent(QDragEnterEvent* event) { pathFieldDragEnter(ui->lineEdit_OCTFilename, event); }
void Fundavo::on_OCTFile_dragLeaveEvent(QDragLeaveEvent*) { pathFieldDragLeave(ui->lineEdit_OCTFilename); }
void Fundavo::on_OCTFile_dropEvent(QDropEvent* event) { _drop_on_path_field(ui->lineEdit_OCTFilename, event); }
void Fundavo::on_OCTAFile_dragEnterEvent(QDragEnterEvent* event) { pathFieldDragEnter(ui->lineEdit_OCTAFilename, event); }
void Fundavo::on_OCTAFile_dragLeaveEvent(QDragLeaveEvent*) { pathFieldDragLeave(ui->lineEdit_OCTAFilename); }
void Fundavo::on_OCTAFile_dropEvent(QDropEvent* event) { _drop_on_path_field(ui->lineEdit_OCTAFilename, event); }
void Fundavo::on_SegFile_dragEnterEvent(QDragEnterEvent* event) { pathFieldDragEnter(ui->lineEdit_SegFilename, event); }
void Fundavo::on_SegFile_dragLeaveEvent(QDragLeaveEvent*) { pathFieldDragLeave(ui->lineEdit_SegFilename); }
void Fundavo::on_SegFile_dropEvent(QDropEvent* event) { _drop_on_path_field(ui->lineEdit_SegFilename, event); }

void Fundavo::_drop_on_path_field(QLineEdit* field, QDropEvent* event) {
    // An empty path means the drop named nothing usable.
    const QString path = fundavo_drop::extractDroppedPath(event->mimeData());
    // The highlight goes whether or not the drop named a path.
    field->setStyleSheet(QString());
    // The drop only writes the path, once it has been delivered.
    if (!path.isEmpty()) _after_drop("path field drop", [field, path] { field->setText(path); });
}

// The load button's caption changes only for a drag that could carry a path.
void Fundavo::on_loadData_dragEnterEvent(QDragEnterEvent* event) {
    // Without URLs or text, the caption stays and the drag is not accepted.
    if (!carriesPathOrText(event->mimeData())) return;
    ui->pushButton_loadData->setText(kLoadDropCaption);
    event->acceptProposedAction();
}

// Restores the caption no matter what the drag carried.
void Fundavo::on_loadData_dragLeaveEvent(QDragLeaveEvent*) { ui->pushButton_loadData->setText(kLoadCaption); }

void Fundavo::on_loadData_dropEvent(QDropEvent* event) {
    // Uses the same extraction as the path fields.
    const QString path = _extract_dropped_path(event->mimeData());
    // The caption is restored before anything else, including the empty-path message.
    ui->pushButton_loadData->setText(kLoadCaption);
    // No work is queued for an empty path.
    if (path.isEmpty()) {
        ui->statusbar->showMessage("No valid file path found in dropped data", 5000);
        return;
    }
    // The load runs after the drag is over. Its error handler gets the failure text and shows it
    // in the status bar.
    _after_drop("on_loadData_dropEvent", [this, path] {
        // A failed load has changed nothing; the user is told why.
        quilmo::guarded(log(), "on_loadData_dropEvent", [&] { _load_dropped_on_button(path); },
                        [this](const std::string& message) {
                            ui->statusbar->showMessage("Failed to load data: " + QString::fromStdString(message), 5000);
                        });
    });
}

void Fundavo::_load_dropped_on_button(const QString& path) {
    // The same classification as a window drop: patterns first, then the extension.
    QString kind = _categorize_dropped_file(path);
    if (kind.isEmpty()) kind = _generic_file_data_type(path);
    if (!kind.isEmpty()) {
        // A file of known kind is loaded at once, without asking.
        load_droped_file(path, kind);
        return;
    }
    const QString lowered = path.toLower();
    // Matched without regard to case. These files can hold several items, so a picker lets the
    // user choose among them.
    if (lowered.endsWith(".mat") || lowered.endsWith(".qlm")) {
        // The picker reads the file as it opens and may say why it cannot:
        // it is held from its making on.
        const std::optional<quilmo::ValueMap> group_data = progress_dialog::modal(this, [&] {
            LoadGroupDataClass picker(this, path);
            std::optional<quilmo::ValueMap> picks;
            if (quilmo::ui::interaction().execDialog(&picker) != QDialog::Accepted) return picks;
            picks.emplace();
            // A kind that was not picked is stored as an empty Value, so all three keys are always
            // present.
            picks->insert_or_assign("oct", picker.selected_oct_data.value_or(quilmo::Value()));
            picks->insert_or_assign("octa", picker.selected_octa_data.value_or(quilmo::Value()));
            picks->insert_or_assign("seg", picker.selected_seg_data.value_or(quilmo::Value()));
            return picks;
        });
        // Cancel loads nothing: the data set on display stays.
        if (group_data) load_droped_file(path, "group", *group_data);
        // Accepted or cancelled, the group case ends here.
        return;
    }
    // A file of unknown kind is loaded only as the kind the user names. Cancel loads nothing.
    const QString choice = _ask_data_kind(QMessageBox::Warning, "Select Data Type", "Load file as:",
                                          {"OCT", "OCTA", "Segmentation"}, QMessageBox::ActionRole);
    if (choice == "OCT") load_droped_file(path, fundavo_drop::kOct);
    else if (choice == "OCTA") load_droped_file(path, fundavo_drop::kOcta);
    else if (choice == "Segmentation") load_droped_file(path, fundavo_drop::kSeg);
}

// ---- Single dropped-file loader

void Fundavo::load_droped_file(const QString& file_path, const std::optional<QString>& file_type,
                               const std::optional<quilmo::ValueMap>& group_data) {
    // Repainted at once because the read below runs without returning to the event loop.
    ui->statusbar->showMessage("Loading Data...");
    ui->statusbar->repaint();
    // A missing type becomes an empty string, which the check below refuses.
    const QString type = file_type.value_or(QString());
    // "group" is accepted only together with the picked items; that is checked in its own branch.
    if (type != fundavo_drop::kOct && type != fundavo_drop::kOcta && type != fundavo_drop::kSeg && type != "group") {
        ui->statusbar->showMessage("Invalid file type", 5000);
        return;
    }

    // Everything is read and checked before the data on display changes: a
    // read that fails or gives nothing leaves the data and edits as they were.
    fundavo_data::DataSet set;
    QString why;  // why the file gave nothing, when it did
    if (type == fundavo_drop::kOct) {
        // A wrong dimension or a loader mismatch throws from here to the caller, before anything
        // on display has changed.
        set.oct = _read_volume(DataKind::OCT, file_path);
        // A null read with no exception gets a reason that names the loader or the built-in
        // reader.
        if (!set.oct) why = _nothing_read_reason(DataKind::OCT, file_path);
        set.octPath = file_path;
    } else if (type == fundavo_drop::kOcta) {
        set.octa = _read_volume(DataKind::OCTA, file_path);
        if (!set.octa) why = _nothing_read_reason(DataKind::OCTA, file_path);
        set.octaPath = file_path;
    } else if (type == fundavo_drop::kSeg) {
        // The built-in reader puts its failure text into `why`; a user loader leaves it empty.
        set.curve = _read_segmentation(file_path, &why);
        // Unlike loadData, which drops an invalid record and goes on, a single segmentation drop
        // fails outright.
        if (set.curve && !dp::validate_curve(quilmo::Value(set.curve)))
            throw std::runtime_error(
                QString("'%1' does not hold a usable segmentation record").arg(file_path).toStdString());
        // A reason is supplied only when the reader gave none.
        if (!set.curve && why.isEmpty()) why = _nothing_read_reason(DataKind::Seg, file_path);
        set.segPath = file_path;
    } else {
        if (!group_data) throw std::invalid_argument("a group load needs the picked items");
        // The picked items are checked and turned into a data set. The group file's path is
        // recorded for each kind that is present.
        set = fundavo_drop::checkGroupSelection(*group_data);
        if (set.oct) set.octPath = file_path;
        if (set.octa) set.octaPath = file_path;
        if (set.curve) set.segPath = file_path;
    }
    // The data set on display is untouched.
    if (!set.oct && !set.octa && !set.curve) {
        if (why.isEmpty()) {
            ui->statusbar->showMessage("No data was loaded", 5000);
        } else {
            // A group load never sets `why`, so it only ever gets the plain message.
            const QString kindText = type == fundavo_drop::kOct    ? "OCT"
                                     : type == fundavo_drop::kOcta ? "OCTA"
                                                                   : "segmentation";
            qCWarning(log(), "The dropped %s file '%s' could not be used: %s", qUtf8Printable(kindText),
                      qUtf8Printable(file_path), qUtf8Printable(why));
            ui->statusbar->showMessage(
                QString("No data was loaded; the %1 file could not be used: %2").arg(kindText, why), 5000);
        }
        return;
    }

    // An OCT or group drop replaces the whole data set, as loadData does. Volumes and records not
    // in the set are gone afterwards.
    if (type == fundavo_drop::kOct || type == "group") {
        _report_loaded(_apply_data_set(set), "Data Loaded");
        return;
    }
    // A file joining the data set asks for no new scan resolution.
    const auto merged =
        type == fundavo_drop::kOcta ? _merge_dropped_octa(set.octa, file_path) : _merge_dropped_record(set.curve, file_path);
    // An empty result means the user kept the current segmentation; nothing is reported then.
    if (merged) _report_loaded(*merged, "Data Loaded", false);
}

QString Fundavo::_nothing_read_reason(DataKind kind, const QString& file_path) const {
    const LoaderChoice* choice = nullptr;
    // Without loader settings, the built-in reader's reason is used.
    if (data_loader_settings)
        choice = kind == DataKind::OCT    ? &data_loader_settings->oct_loader
                 : kind == DataKind::OCTA ? &data_loader_settings->octa_loader
                                          : &data_loader_settings->seg_loader;
    // For example, module "m" and function "f" give "the loader m.f returned no data".
    if (choice && choice->module != "default")
        return QString("the loader %1.%2 returned no data")
            .arg(QString::fromStdString(choice->module), QString::fromStdString(choice->function));
    // The built-in reader's explanation, phrased for the kind and the file.
    return fundavo_data::nothingReadReason(kind == DataKind::OCT    ? "OCT"
                                           : kind == DataKind::OCTA ? "OCTA"
                                                                    : "segmentation",
                                           file_path);
}

std::optional<std::array<std::size_t, 3>> Fundavo::_merge_dropped_octa(const quilmo::ArrayPtr& octa,
                                                                        const QString& file_path) {
    // The caller passes a non-null volume only.
    const auto shape = shapeOf(*octa);
    // Compared with the OCT volume as loaded: the displayed one may be permuted.
    if (oct_data_raw) {
        // A mismatch with the loaded OCT throws before anything has changed.
        if (auto problem = fundavo_data::volumePairProblem(*oct_data_raw, *octa))
            throw std::runtime_error(problem->toStdString());
    }
    // A vector, so it can be compared with the collection's volume_size.
    const std::vector<std::size_t> size(shape.begin(), shape.end());
    // Records can only have been edited on a volume on display.
    if (curve_data_dict && curve_data_dict->volume_size != size && (oct_data_raw || octa_data_raw) &&
        !_confirm_segmentation_replacement("OCTA", QFileInfo(file_path).fileName(), *octa))
        return std::nullopt;
    // A collection of the same size is kept: an OCTA of the same shape joins the existing
    // segmentation. Otherwise a new zero collection is made, which the confirmation above allowed.
    if (!curve_data_dict || curve_data_dict->volume_size != size) {
        curve_data_dict = dp::create_zero_curve_dict(shape[0], shape[1], shape[2]);
        // The same starting record that _apply_data_set picks when no record is loaded.
        gCurve_data = curve_data_dict->records.at("None_012");
    }
    // The displayed volume starts as the loaded one; the transform step in _show_merged_data
    // permutes and flips it.
    octa_data = octa;
    octa_data_raw = octa;
    // The flattened forms belong to the volumes they were made from.
    oct_data_flatten = oct_data_flatten_raw = octa_data_flatten = octa_data_flatten_raw = nullptr;
    // The folder of this OCTA file becomes the last one opened.
    last_opened_dir = fundavo_data::folderPart(file_path);
    {
        // Blocked so that writing the path does not trigger the field's own handling.
        const QSignalBlocker block(ui->lineEdit_OCTAFilename);
        ui->lineEdit_OCTAFilename->setText(file_path);
    }
    // volume_size follows the OCTA shape.
    volume_size = {static_cast<std::int64_t>(shape[0]), static_cast<std::int64_t>(shape[1]),
                   static_cast<std::int64_t>(shape[2])};
    // Updates the counters and limits, resets flattening, and shows the new data.
    _show_merged_data(shape);
    return shape;
}

std::optional<std::array<std::size_t, 3>> Fundavo::_merge_dropped_record(const quilmo::CurveDataPtr& record,
                                                                          const QString& file_path) {
    // The OCT volume, as loaded, takes precedence over the OCTA one as the reference.
    const quilmo::ArrayPtr& volume = oct_data_raw ? oct_data_raw : octa_data_raw;
    fundavo_data::DataSet check;
    check.oct = oct_data_raw;
    check.octa = octa_data_raw;
    check.curve = record;
    // The same set check loadData runs, against both loaded volumes. A failure throws before
    // anything changes.
    if (auto problem = fundavo_data::dataSetProblem(check)) throw std::runtime_error(problem->toStdString());
    // The record's sizes are taken from the loaded volume, or from volume_size when none is
    // loaded.
    std::array<std::size_t, 3> counts = volume ? shapeOf(*volume) : countsOf(volume_size);
    // A record without three sizes takes the counts.
    if (record->volume_size.size() < 3) record->volume_size = {counts[0], counts[1], counts[2]};
    // Without a volume, the record's own size decides the counts shown.
    if (!volume) counts = {record->volume_size[0], record->volume_size[1], record->volume_size[2]};
    // With no volume loaded there is nothing the records could have been
    // edited on; a record of another size starts a set of its own.
    if (!curve_data_dict || curve_data_dict->volume_size != record->volume_size)
        curve_data_dict = dp::create_zero_curve_dict(record->volume_size[0], record->volume_size[1], record->volume_size[2]);
    // Takes the key of its own permutation and flip, replacing what that key held.
    curve_data_dict->records.insert_or_assign(dp::generate_curve_dict_key(record->permute, record->flip), record);
    // The merged record becomes the current one.
    gCurve_data = record;
    // The folder of this file becomes the last one opened.
    last_opened_dir = fundavo_data::folderPart(file_path);
    {
        // Blocked so that writing the path does not start a reload.
        const QSignalBlocker block(ui->lineEdit_SegFilename);
        ui->lineEdit_SegFilename->setText(file_path);
    }
    {
        // The choices follow the record; the transform step below shows it.
        const QSignalBlocker blockPermute(ui->comboBox_permute), blockFlip(ui->comboBox_flip);
        // Set while blocked; the single transform step in _show_merged_data then shows the record.
        ui->comboBox_permute->setCurrentText(QString::fromStdString(record->permute));
        ui->comboBox_flip->setCurrentText(QString::fromStdString(record->flip));
    }
    // The same display update as an OCTA merge.
    _show_merged_data(counts);
    return counts;
}

// For example, a data set of 10 frames with 500 rows sets the frame spin box's maximum to 10, the
// ROI top maximum to 499 and the ROI bottom maximum to 500.
void Fundavo::_show_merged_data(const std::array<std::size_t, 3>& counts) {
    ui->lineEdit_totalFrame->setText(QString::number(counts[0]));
    ui->spinBox_frameIdx->setMaximum(static_cast<int>(counts[0]));
    ui->spinBox_roi_top->setMaximum(static_cast<int>(counts[1]) - 1);
    ui->spinBox_roi_bot->setMaximum(static_cast<int>(counts[1]));
    // The same reset _apply_data_set makes: no offset, and a baseline of -1.
    flatten_offset = 0.0;
    flatten_baseline = -1;
    {
        const QSignalBlocker block(ui->comboBox_flatten);
        // Blocked so the reset does not run the transform step before the call below.
        ui->comboBox_flatten->setCurrentText("None");
    }
    // One transform step shows the merged data with the current permutation, the current flip and
    // no flattening.
    onTransform_changed();
}
