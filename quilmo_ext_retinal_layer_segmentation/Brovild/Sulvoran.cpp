/*
 * Runs a dialog that loads a .mat or .qlm file into a ValueMap and lets the user pick one value
 * from it for each of the oct, octa and seg sources. A typed or browsed path goes through
 * on_textChanged, which cleans and checks it, reads the file and hands the result to
 * _show_dataset. _extract_keys_recursive flattens the nested keys into tree lines, and _set_models
 * shows them in one model shared by the three lists. A click goes through _pick, which copies the
 * value at the item's key path into the matching selected member.
 */
#include "Sulvoran.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <set>

#include "plotkit/Config.h"
#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "quilmo/NumberText.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/FileIO.h"
#include "ui_Brovild.h"

using quilmo::Value;
using quilmo::ValueMap;

namespace {

// Loading this module sets the plot kit's background for every plot made afterwards.
[[maybe_unused]] const bool kPlotBackgroundSet = [] {
    plotkit::setConfigOption("background", QColor(0x15, 0x15, 0x15, 60));
    return true;
}();

const QLoggingCategory& sulvoran_log() { return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Sulvoran"); }

// _extract_keys_recursive builds the tree lines from these strings. The column strings are stacked
// as indentation for each nested level, and a branch or last symbol goes before each entry. The
// icons mark top-level groups and nested non-map values.
const QString kPipeColumn = QStringLiteral("\u2502   ");
const QString kBlankColumn = QStringLiteral("    ");
const QString kBranchSymbol = QStringLiteral("\u251C\u2500\u2500 ");
const QString kLastSymbol = QStringLiteral("\u2514\u2500\u2500 ");
const QString kGroupIcon = QString::fromUtf8("\U0001F5C4\uFE0F ");
const QString kItemIcon = QString::fromUtf8("\U0001F522 ");

// "(10, 20, 30)", "(5,)", "()"
QString shape_text(const quilmo::Array& array) {
    QStringList sizes;
    for (std::size_t n : array.shape()) sizes << QString::number(n);
    if (sizes.size() == 1) return "(" + sizes.front() + ",)";
    return "(" + sizes.join(", ") + ")";
}

// Declared ahead because value_text, which is defined first, calls it.
QString value_repr(const Value& v);

// A value as text: numbers as typed, texts as they are, lists and groups as literals.
QString value_text(const Value& v) {
    if (v.is_string()) return QString::fromStdString(v.as_string());
    return value_repr(v);
}

// The checks run in this order, and any value that is none of the listed kinds is treated as a
// map. Texts are quoted here but not by value_text, so ab becomes 'ab'.
QString value_repr(const Value& v) {
    if (v.is_null()) return "None";
    if (v.is_bool()) return v.as_bool() ? "True" : "False";
    if (v.is_int()) return QString::fromStdString(quilmo::number_text(v.as_int()));
    if (v.is_double()) return QString::fromStdString(quilmo::number_text(v.as_double()));
    if (v.is_string()) return "'" + QString::fromStdString(v.as_string()) + "'";
    if (v.is_array()) return "array(float32, " + shape_text(*v.as_array()) + ")";
    if (v.is_curve()) return QString::number(v.as_curve()->curves.size()) + " boundaries";
    QStringList items;
    if (v.is_list()) {
        for (const Value& item : v.as_list()) items << value_repr(item);
        return "[" + items.join(", ") + "]";
    }
    for (const auto& [key, item] : v.as_map()) items << "'" + QString::fromStdString(key) + "': " + value_repr(item);
    return "{" + items.join(", ") + "}";
}

// Arrays and maps show their shape or item count instead of their contents; a map with three keys
// gives " [dict, 3 items]".
QString kind_suffix(const Value& v) {
    if (v.is_array()) return " [array float32, " + shape_text(*v.as_array()) + "]";
    if (v.is_map()) return " [dict, " + QString::number(v.as_map().size()) + " items]";
    return " [" + QString::fromUtf8(v.kind_name()) + ", " + value_text(v) + "]";
}

// The extension of the path's last component from its last dot, in lower case;
// a name that only begins with dots has none.
QString extension_of(const QString& path) {
    // Leading dots are stripped first, so ".qlm" has no extension, while "Scan.Data.MAT" gives
    // ".mat".
    QString name = QFileInfo(path).fileName();
    while (name.startsWith('.')) name.remove(0, 1);
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

}  // namespace

LoadGroupDataClass::LoadGroupDataClass(QWidget* parentWindow_, const QString& filePath_)
    : QDialog(parentWindow_), parentWindow(parentWindow_), filePath(filePath_) {
    setupUI();
}

LoadGroupDataClass::~LoadGroupDataClass() = default;

void LoadGroupDataClass::setupUI() {
    ui = std::make_unique<Ui_Brovild>();
    ui->setupUi(this);
    // The form already connects the button box to accept and reject.
    connect(ui->lineEdit_filename, &QLineEdit::textChanged, this, &LoadGroupDataClass::on_textChanged);
    connect(ui->pushButton_browser, &QPushButton::clicked, this, [this] { on_browse(); });
    connect(ui->listView_source_oct, &QListView::clicked, this, &LoadGroupDataClass::on_listView_source_oct_clicked);
    connect(ui->listView_source_octa, &QListView::clicked, this, &LoadGroupDataClass::on_listView_source_octa_clicked);
    connect(ui->listView_source_seg, &QListView::clicked, this, &LoadGroupDataClass::on_listView_source_seg_clicked);
    // The connections are made first, so setting a starting path here already runs on_textChanged
    // and loads the file while the dialog is built.
    if (!filePath.isEmpty()) ui->lineEdit_filename->setText(filePath);
}

void LoadGroupDataClass::accept() { QDialog::accept(); }

// Cancelling clears all three selections so the caller sees none; the loaded dataset itself stays.
void LoadGroupDataClass::reject() {
    selected_oct_data.reset();
    selected_octa_data.reset();
    selected_seg_data.reset();
    QDialog::reject();
}

void LoadGroupDataClass::on_browse() {
    quilmo::guarded(sulvoran_log(), "on_browse", [this] {
        const QString path = quilmo::ui::interaction().getOpenFileName(
            this, "Select file", QString(), "Mat file (*.mat);;Qlm file (*.qlm);;All Files (*)");
        // An empty path, as from a cancelled file dialog, leaves the field unchanged.
        if (!path.isEmpty()) ui->lineEdit_filename->setText(path);
    });
}

void LoadGroupDataClass::on_textChanged(const QString& text) {
    quilmo::guarded(
        sulvoran_log(), "on_textChanged",
        [&] {
            // For example, a pasted "C:\scans\a.mat" with surrounding spaces becomes
            // C:/scans/a.mat.
            QString cleaned = text.trimmed();
            cleaned.replace('\\', '/');
            cleaned.remove('"');
            if (cleaned != ui->lineEdit_filename->text()) {
                // The cleaned path is shown without being read a second time.
                const QSignalBlocker blocker(ui->lineEdit_filename);
                ui->lineEdit_filename->setText(cleaned);
            }
            if (cleaned.isEmpty()) {
                // Only an empty field empties the lists. The error cases below drop just the
                // dataset, so their old lines stay visible, but _pick ignores clicks on them.
                dataset.reset();
                _set_models(nullptr);
                return;
            }
            if (!QFileInfo::exists(cleaned)) {
                dataset.reset();
                quilmo::ui::interaction().critical(this, "Error", "Invalid file");
                return;
            }
            const QString extension = extension_of(cleaned);
            if (extension != ".qlm" && extension != ".mat") {
                dataset.reset();
                quilmo::ui::interaction().critical(this, "Error",
                                                   "Unsupported file format. Please select a .qlm or .mat file.");
                return;
            }
            const std::string path = cleaned.toStdString();
            namespace FileIO = quilmo::utils::FileIO;
            // A read that throws never reaches _show_dataset, so dataset keeps whatever it held
            // before.
            _show_dataset(extension == ".mat" ? FileIO::read_mat_file(path) : FileIO::read_qlm_file(path));
        },
        [this](const std::string& message) {
            quilmo::ui::interaction().critical(this, "Error", QString::fromStdString(message));
        });
}

void LoadGroupDataClass::_show_dataset(ValueMap data) {
    std::vector<GroupTreeLine> lines;
    // The lines are built before the map is moved into dataset, while data is still valid.
    _extract_keys_recursive(data, lines);
    dataset = std::move(data);
    _set_models(&lines);
}

void LoadGroupDataClass::_set_models(const std::vector<GroupTreeLine>* lines) {
    const std::array<QListView*, 3> views = {ui->listView_source_oct, ui->listView_source_octa,
                                             ui->listView_source_seg};
    // The old models are gathered before the views get new ones. The set holds the shared model
    // once, so it is scheduled for deletion only once.
    std::set<QAbstractItemModel*> previous;
    for (QListView* view : views)
        if (view->model()) previous.insert(view->model());

    if (lines) {
        // One model shared by the three lists.
        auto* model = new QStandardItemModel(this);
        for (const GroupTreeLine& line : *lines) {
            auto* item = new QStandardItem(line.text);
            item->setData(line.key_path, KeyPathRole);
            item->setEditable(false);
            model->appendRow(item);
        }
        for (QListView* view : views) view->setModel(model);
    } else {
        for (QListView* view : views) view->setModel(new QStandardItemModel(this));
    }
    for (QAbstractItemModel* model : previous) model->deleteLater();
}

void LoadGroupDataClass::_extract_keys_recursive(const ValueMap& data, std::vector<GroupTreeLine>& keys, int depth,
                                                 const QStringList& parent_prefixes, const QStringList& parent_keys) {
    const std::size_t n = data.size();
    for (std::size_t i = 0; i < n; ++i) {
        const auto& [key_text, value] = data.item(i);
        const bool last = i == n - 1;
        const QString key = QString::fromStdString(key_text);
        const QString tree_prefix = parent_prefixes.join(QString());
        // Top-level entries get no prefix or symbol. Only top-level maps get the group icon, only
        // nested non-map values get the item icon, and nested maps get no icon.
        const QString tree_symbol = depth == 0 ? QString() : (last ? kLastSymbol : kBranchSymbol);
        const QString data_icon = depth == 0 ? kGroupIcon : QString();
        const QString stacked_data_icon = depth > 0 ? kItemIcon : QString();
        QStringList key_path = parent_keys;
        key_path << key;

        if (value.is_map()) {
            keys.push_back({tree_prefix + tree_symbol + data_icon + key + kind_suffix(value), key_path});
            QStringList prefixes = parent_prefixes;
            // Children of a top-level map get no indentation column, so their symbols start at the
            // left edge.
            if (depth > 0) prefixes << (last ? kBlankColumn : kPipeColumn);
            // For example, a top-level map a holding map b (not last), which holds c, gives c one
            // pipe column and then its symbol, with key path a, b, c.
            _extract_keys_recursive(value.as_map(), keys, depth + 1, prefixes, key_path);
        } else {
            keys.push_back({tree_prefix + tree_symbol + stacked_data_icon + key + kind_suffix(value), key_path});
        }
    }
}

// Walks the key path map by map and returns a copy of the last value found. An empty path, a
// missing key, or a key after a non-map value gives nullopt; a.b where a is an array is one such
// case.
std::optional<Value> LoadGroupDataClass::_get_nested_value(const ValueMap& data, const QStringList& key_path) {
    if (key_path.isEmpty()) return std::nullopt;
    const ValueMap* current = &data;
    const Value* found = nullptr;
    for (const QString& key : key_path) {
        if (!current) return std::nullopt;
        const auto it = current->find(key.toStdString());
        if (it == current->end()) return std::nullopt;
        found = &it->second;
        current = found->is_map() ? &found->as_map() : nullptr;
    }
    return *found;
}

void LoadGroupDataClass::_pick(QListView* view, QLineEdit* field, std::optional<Value>& member,
                               const QModelIndex& index) {
    quilmo::guarded(sulvoran_log(), "on_listView_source_clicked", [&] {
        // The index has to come from the view's current model; a click on a replaced model, or
        // with no dataset loaded, changes nothing.
        if (!dataset || !index.isValid() || index.model() != view->model()) return;
        // _set_models stored each line's key path under KeyPathRole; the field shows it joined by
        // dots, such as group.oct.
        const QStringList key_path = index.data(KeyPathRole).toStringList();
        member = _get_nested_value(*dataset, key_path);
        field->setText(key_path.join('.'));
    });
}

void LoadGroupDataClass::on_listView_source_oct_clicked(const QModelIndex& index) {
    _pick(ui->listView_source_oct, ui->lineEdit_oct_field, selected_oct_data, index);
}

void LoadGroupDataClass::on_listView_source_octa_clicked(const QModelIndex& index) {
    _pick(ui->listView_source_octa, ui->lineEdit_octa_field, selected_octa_data, index);
}

void LoadGroupDataClass::on_listView_source_seg_clicked(const QModelIndex& index) {
    _pick(ui->listView_source_seg, ui->lineEdit_seg_field, selected_seg_data, index);
}
