/*
 * A dialog that keeps one function table (loaded_functions) and the path text it came from
 * (loaded_path), and shows that table's modules in three module lists, one each for OCT, OCTA and
 * segmentation. Choosing a path through a chooser, Enter or OK imports it with
 * FileIO::load_functions, and only on success replaces both members and relists every module list
 * back on "default". A module change fills that kind's function list from the table, or hides it
 * for "default". get_loader_settings reads the path, table and current texts into a new record;
 * the constructor puts a record's values back the same way.
 */
#include "Nivello.h"

#include <QFileInfo>
#include <QKeyEvent>

#include "plotkit/Config.h"
#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "quilmo/ui/Interaction.h"
#include "ui_NivelloDlg.h"

namespace FileIO = quilmo::utils::FileIO;

namespace {

// Loading this module sets the plot kit's background for every plot made afterwards.
[[maybe_unused]] const bool kPlotBackgroundSet = [] {
    plotkit::setConfigOption("background", QColor(0x15, 0x15, 0x15, 60));
    return true;
}();

const QLoggingCategory& nivello_log() { return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Nivello"); }

const QString kDefaultModule = QStringLiteral("default");

// The function list of a "default" module has been cleared, so its current text, and the choice's
// function, is empty.
LoaderChoice choice_of(const QComboBox* module, const QComboBox* function) {
    return {module->currentText().toStdString(), function->currentText().toStdString()};
}

}  // namespace

Nivello::Nivello(QWidget* parentWindow_, const DataLoaderSettings* data_loader_settings)
    : QDialog(parentWindow_), parentWindow(parentWindow_) {
    setupUI();
    if (!data_loader_settings) {
        ui->lineEdit_path->setText(QString());
        _list_modules();
        return;
    }
    // The record's own table is shown; nothing is imported again.
    loaded_functions = data_loader_settings->loaded_functions;
    loaded_path = QString::fromStdString(data_loader_settings->path);
    ui->lineEdit_path->setText(loaded_path);
    _list_modules();
    // Same order as _kinds(), so entry i pairs with kind i.
    const std::array<const LoaderChoice*, 3> choices = {&data_loader_settings->oct_loader,
                                                        &data_loader_settings->octa_loader,
                                                        &data_loader_settings->seg_loader};
    const auto kinds = _kinds();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The module is set first: its change fills the function list, which must already hold the
        // saved function for the next line to select it.
        kinds[i].module->setCurrentText(QString::fromStdString(choices[i]->module));
        kinds[i].function->setCurrentText(QString::fromStdString(choices[i]->function));
    }
}

Nivello::~Nivello() = default;

void Nivello::setupUI() {
    ui = std::make_unique<Ui_NivelloDlg>();
    ui->setupUi(this);
    connect(ui->pushButton_select_file, &QPushButton::clicked, this, [this] { on_browse_file(); });
    connect(ui->pushButton_select_folder, &QPushButton::clicked, this, [this] { on_browse_folder(); });
    connect(ui->comboBox_oct_module, &QComboBox::currentIndexChanged, this, &Nivello::on_oct_module_changed);
    connect(ui->comboBox_octa_module, &QComboBox::currentIndexChanged, this, &Nivello::on_octa_module_changed);
    connect(ui->comboBox_seg_module, &QComboBox::currentIndexChanged, this, &Nivello::on_seg_module_changed);
    // Routes the field's key presses through eventFilter, so that Enter imports.
    ui->lineEdit_path->installEventFilter(this);

    for (const auto& kind : _kinds()) kind.function->hide();
    for (const auto& kind : _kinds()) kind.label->hide();
    // The size leaves room for the function lists, which appear later.
    setMinimumSize(size());
    setMaximumSize(size());
}

std::array<Nivello::KindWidgets, 3> Nivello::_kinds() const {
    return {KindWidgets{ui->comboBox_oct_module, ui->comboBox_oct_func, ui->label_5},
            KindWidgets{ui->comboBox_octa_module, ui->comboBox_octa_func, ui->label_6},
            KindWidgets{ui->comboBox_seg_module, ui->comboBox_seg_func, ui->label_7}};
}

bool Nivello::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui->lineEdit_path && event->type() == QEvent::KeyPress) {
        // The cast holds because the event type was checked as KeyPress.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter confirms the typed path; it does not close the dialog.
            on_text_changed(ui->lineEdit_path->text());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Nivello::_list_modules() {
    const auto kinds = _kinds();
    for (const auto& kind : kinds) kind.module->clear();
    for (const auto& kind : kinds) kind.module->addItem(kDefaultModule);
    // Each module name of the table is added to all three lists, so the lists always hold the same
    // entries in the same order.
    if (loaded_functions) {
        for (const auto& [module, functions] : *loaded_functions) {
            (void)functions;
            for (const auto& kind : kinds) kind.module->addItem(QString::fromStdString(module));
        }
    }
    // Each list starts on "default"; the clearing and refilling above also emit index changes,
    // which reach _on_module_changed.
    for (const auto& kind : kinds) kind.module->setCurrentIndex(0);
}

void Nivello::on_text_changed(const QString& text) { _import(text); }

bool Nivello::_import(const QString& text) {
    bool imported = false;
    // guarded catches what the work throws and hands its message to the second function, so a
    // failed import shows an error and leaves imported false.
    quilmo::guarded(
        nivello_log(), "on_text_changed",
        [&] {
            const QFileInfo info(text);
            // An empty text or one naming no file or folder returns without a message and keeps
            // the current table.
            if (text.isEmpty() || !info.exists()) return;
            // The table is replaced only once the import has succeeded.
            loaded_functions = FileIO::load_functions(info.absoluteFilePath().toStdString());
            loaded_path = text;
            _list_modules();
            imported = true;
        },
        [this](const std::string& message) {
            quilmo::ui::interaction().critical(this, "Error", QString::fromStdString(message));
        });
    return imported;
}

void Nivello::on_browse_file() {
    quilmo::guarded(nivello_log(), "on_browse_file", [this] {
        const QString file = quilmo::ui::interaction().getOpenFileName(
            this, "Select file", QString(), "Loader libraries (*.so);;All Files (*)");
        if (file.isEmpty()) return;
        ui->lineEdit_path->setText(file);
        on_text_changed(file);
    });
}

void Nivello::on_browse_folder() {
    quilmo::guarded(nivello_log(), "on_browse_folder", [this] {
        const QString folder = quilmo::ui::interaction().getExistingDirectory(this, "Select Folder", QString());
        if (folder.isEmpty()) return;
        ui->lineEdit_path->setText(folder);
        on_text_changed(folder);
    });
}

void Nivello::on_oct_module_changed(int) { _on_module_changed(_kinds()[0]); }
void Nivello::on_octa_module_changed(int) { _on_module_changed(_kinds()[1]); }
void Nivello::on_seg_module_changed(int) { _on_module_changed(_kinds()[2]); }

void Nivello::_on_module_changed(const KindWidgets& kind) {
    quilmo::guarded(nivello_log(), "on_module_changed", [&] {
        const QString module = kind.module->currentText();
        // An empty text occurs while a module list is being cleared.
        if (module.isEmpty() || module == kDefaultModule) {
            kind.function->clear();
            kind.function->hide();
            kind.label->hide();
            return;
        }
        kind.function->show();
        kind.label->show();
        // Without a table, or for a module the table lacks, the list is shown unchanged.
        if (!loaded_functions) return;
        const auto it = loaded_functions->find(module.toStdString());
        if (it == loaded_functions->end()) return;
        // Cleared only once the module is known to be in the table, then filled with its function
        // names, the first one current.
        kind.function->clear();
        for (const auto& [name, function] : it->second) {
            (void)function;
            kind.function->addItem(QString::fromStdString(name));
        }
        kind.function->setCurrentIndex(0);
    });
}

void Nivello::accept() {
    quilmo::guarded(nivello_log(), "accept", [this] {
        const QString path = ui->lineEdit_path->text();
        // For example, a record restored with path P and its table shows P: OK with P unchanged
        // imports nothing, while any other text is imported first.
        if (!path.isEmpty() && (!loaded_functions || path != loaded_path)) {
            if (!QFileInfo::exists(path)) {
                quilmo::ui::interaction().warning(this, "Warning",
                                                  "No file or folder is found at \"" + path + "\".");
                return;
            }
            // A text that names nothing was caught just above, so a false result here comes from a
            // failed import.
            if (!_import(path)) return;  // the failure has been shown
        }
        // Reached only when nothing needed importing or the import succeeded.
        QDialog::accept();
    });
}

std::shared_ptr<DataLoaderSettings> Nivello::get_loader_settings() {
    if (ui->lineEdit_path->text().isEmpty()) {
        quilmo::ui::interaction().warning(this, "Warning", "Please select a file or folder.");
        return nullptr;
    }
    auto record = std::make_shared<DataLoaderSettings>();
    record->path = ui->lineEdit_path->text().toStdString();
    // The record gets the dialog's table pointer, so the two share one table.
    record->loaded_functions = loaded_functions;
    record->oct_loader = choice_of(ui->comboBox_oct_module, ui->comboBox_oct_func);
    record->octa_loader = choice_of(ui->comboBox_octa_module, ui->comboBox_octa_func);
    record->seg_loader = choice_of(ui->comboBox_seg_module, ui->comboBox_seg_func);
    return record;
}
