#pragma once
// The group-data picker: shows the whole content of a nested data file (.mat or
// .qlm) as a drawn tree of text lines and lets the user pick the items that hold
// the OCT volume, the OCTA volume and the segmentation, each in a list of its own.

#include <QDialog>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

#include "quilmo/Value.h"

class QLineEdit;
class QListView;
class QModelIndex;
class Ui_Brovild;

// One drawn line of a nested file's content and the keys that lead to its entry.
struct GroupTreeLine {
    QString text;
    QStringList key_path;  // top-level key first
};

class LoadGroupDataClass : public QDialog {
    Q_OBJECT
public:
    // Each row of the list models keeps its key path under this role, so a pick
    // never depends on how the key is drawn (keys may hold spaces or dots).
    static constexpr int KeyPathRole = Qt::UserRole;

    // A non-empty `filePath` is read and listed at once.
    explicit LoadGroupDataClass(QWidget* parentWindow = nullptr, const QString& filePath = QString());
    ~LoadGroupDataClass() override;

    QWidget* parentWindow;
    std::optional<quilmo::ValueMap> dataset;  // content of the file last read
    // The value of the item last clicked in each list; none until a click.
    std::optional<quilmo::Value> selected_oct_data;
    std::optional<quilmo::Value> selected_octa_data;
    std::optional<quilmo::Value> selected_seg_data;
    QString filePath;
    std::unique_ptr<Ui_Brovild> ui;

    void accept() override;
    // Cancel leaves nothing picked, so a caller that reads the picks loads nothing.
    void reject() override;

    void on_browse();
    // Reads the nested file the text names and lists its content.
    void on_textChanged(const QString& text);
    void on_listView_source_oct_clicked(const QModelIndex& index);
    void on_listView_source_octa_clicked(const QModelIndex& index);
    void on_listView_source_seg_clicked(const QModelIndex& index);

    // Appends the drawn lines of `data` at `depth`, depth first: a group's line is
    // followed by the lines of its entries. `parent_prefixes` are the columns the
    // entries inherit, `parent_keys` the keys above them.
    static void _extract_keys_recursive(const quilmo::ValueMap& data, std::vector<GroupTreeLine>& keys,
                                        int depth = 0, const QStringList& parent_prefixes = {},
                                        const QStringList& parent_keys = {});
    // The value under `key_path`, or none when a key is missing or a step is no group.
    static std::optional<quilmo::Value> _get_nested_value(const quilmo::ValueMap& data, const QStringList& key_path);

    // Makes `data` the dataset and shows its lines in all three lists.
    void _show_dataset(quilmo::ValueMap data);

protected:
    void setupUI();

private:
    void _pick(QListView* view, QLineEdit* field, std::optional<quilmo::Value>& member, const QModelIndex& index);
    void _set_models(const std::vector<GroupTreeLine>* lines);
};
