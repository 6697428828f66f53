#pragma once
// The loader settings dialog: for each kind of data the tool loads (OCT volume,
// OCTA volume, layer segmentation) the user keeps the host's built-in reader or
// chooses a function of a user loader library.

#include <QDialog>
#include <array>
#include <memory>
#include <string>

#include "quilmo/utils/FileIO_loaders.h"

class QComboBox;
class QLabel;
class Ui_NivelloDlg;

// One kind's loader: module "default" is the built-in reader (function empty);
// any other module is a module name of the record's function table.
struct LoaderChoice {
    std::string module = "default";
    std::string function;
};

// The loader settings the main window keeps (in memory only).
struct DataLoaderSettings {
    std::string path;  // the loader file or folder as shown in the dialog
    quilmo::utils::FileIO::LoaderFunctionTablePtr loaded_functions;  // shared with the dialog; null: none
    LoaderChoice oct_loader;
    LoaderChoice octa_loader;
    LoaderChoice seg_loader;
};

class Nivello : public QDialog {
    Q_OBJECT
public:
    // Shows `data_loader_settings` when given, else the built-in readers for every kind.
    explicit Nivello(QWidget* parentWindow = nullptr, const DataLoaderSettings* data_loader_settings = nullptr);
    ~Nivello() override;

    // A new record from the fields; null, after a warning, when the path field is empty.
    std::shared_ptr<DataLoaderSettings> get_loader_settings();

    // OK. An empty path field closes with Accepted: the record asked for then
    // is none, which means the built-in readers. A path other than the one the
    // listed functions came from is imported first, as the file and folder
    // buttons import it, so that a record's path and function table always
    // agree; a path that names nothing, or an import that fails, keeps the
    // dialog open with a message.
    void accept() override;

    QWidget* parentWindow;
    std::unique_ptr<Ui_NivelloDlg> ui;
    quilmo::utils::FileIO::LoaderFunctionTablePtr loaded_functions;
    // The path text `loaded_functions` was imported from (or restored with).
    QString loaded_path;

    // Imports the loader file or folder `text` names and lists its modules, each
    // kind back on "default". Runs for a path the user chose: a chooser's answer
    // or Enter in the path field. Typing alone imports nothing, because importing
    // runs the library's code. A text that names nothing is ignored; a failed
    // import is shown and changes nothing.
    void on_text_changed(const QString& text);
    void on_browse_file();
    void on_browse_folder();
    // `index` is the module list's new index; the slots read its current text.
    void on_oct_module_changed(int index);
    void on_octa_module_changed(int index);
    void on_seg_module_changed(int index);

protected:
    void setupUI();
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct KindWidgets {
        QComboBox* module;
        QComboBox* function;
        QLabel* label;
    };
    std::array<KindWidgets, 3> _kinds() const;  // OCT, OCTA, segmentation
    // Imports what `text` names and lists its modules; false, after showing
    // why, when the import failed, and false without a message when `text`
    // names nothing.
    bool _import(const QString& text);
    void _on_module_changed(const KindWidgets& kind);
    // Each module list: "default", then the table's modules; "default" current.
    void _list_modules();
};
