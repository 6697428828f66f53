// Group-data picker: the drawn tree of a nested file, picks by click and the
// handling of paths that cannot be read.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <matio.h>

#include "Sulvoran.h"
#include "plotkit/Config.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Brovild.h"

#include "quilmo/utils/FileIO_qlm.h"

using quilmo::Value;
using quilmo::ValueMap;

namespace {

// Wraps an array of the given shape as a Value; the drawn tree shows such arrays as "array
// float32" with the shape as a tuple, so {10, 30} appears as "(10, 30)".
Value array_of(std::vector<std::size_t> shape) { return quilmo::make_array(quilmo::Array::from_shape(shape)); }

// insert_or_assign means a repeated key keeps the last value given; the expected trees list keys
// in the order written here, so entry order is part of what the tests check.
ValueMap map_of(std::initializer_list<std::pair<std::string, Value>> entries) {
    ValueMap m;
    for (const auto& [k, v] : entries) m.insert_or_assign(k, v);
    return m;
}

// The file of the documented example: a group "scan" with an array and a group, then an array.
ValueMap example() {
    // As the expected lines show, the 🗄️ mark goes on top-level groups and the 🔢 mark on non-group
    // entries inside a group, while nested groups and top-level values carry no mark.
    return map_of({{"scan", map_of({{"oct", array_of({10, 20, 30})}, {"meta", map_of({{"id", 7}})}})},
                   {"seg", array_of({10, 30})}});
}

// _extract_keys_recursive is static, so the tree is drawn without a dialog; it fills one
// GroupTreeLine per entry at every depth, and only each line's text is kept.
QStringList lines_of(const ValueMap& data) {
    std::vector<GroupTreeLine> lines;
    LoadGroupDataClass::_extract_keys_recursive(data, lines);
    QStringList out;
    for (const auto& line : lines) out << line.text;
    return out;
}

// Reads the display text of column 0 row by row; a view with no model yet yields an empty list
// rather than a null dereference.
QStringList rows_of(const QListView* view) {
    QStringList out;
    if (!view->model()) return out;
    for (int r = 0; r < view->model()->rowCount(); ++r) out << view->model()->index(r, 0).data().toString();
    return out;
}

// indexOf gives -1 when no row has exactly this text, which the ASSERT in click then turns into a
// failure instead of a click on an invalid index.
int row_of(const QListView* view, const QString& text) { return static_cast<int>(rows_of(view).indexOf(text)); }

class PickerTest : public ::testing::Test {
protected:
    // Records each message box and file dialog the picker asks for under its kind, such as
    // "critical" or "open", and answers file dialogs from fileAnswers in the order they were
    // pushed.
    quilmo::ui::ScopedScriptedInteraction scripted;
    // A fresh scratch folder per test; touch writes into it and it is removed with the fixture.
    QTemporaryDir dir;

    // Counts are per case only because the tests clear script.calls before each step they check.
    std::vector<quilmo::ui::ScriptedInteraction::Call> criticals() const { return scripted.script.callsOf("critical"); }
    // Writes plain text, so the file exists but holds no data; only the name and its extension
    // decide which error the picker reports.
    QString touch(const QString& name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a data file");
        return f.fileName();
    }
    // Clicks a row the way a user does.
    static void click(QListView* view, int row) {
        // An ASSERT in a helper ends only this helper, so the calling test goes on and its later
        // checks fail as well.
        ASSERT_GE(row, 0);
        const QModelIndex index = view->model()->index(row, 0);
        // A row outside the visible area has a visualRect off the viewport, so scrolling first
        // keeps the click on the row.
        view->scrollTo(index);
        // The click goes through the view's own mouse handling, which needs the picker shown;
        // tests that use click call picker.show() first.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
    }
};

}  // namespace

// Checks the generated form alone, with no picker logic attached.
TEST(Brovild, FormDefaults) {
    QDialog dialog;
    Ui_Brovild form;
    form.setupUi(&dialog);
    EXPECT_EQ(dialog.objectName(), "Brovild");
    EXPECT_EQ(dialog.size(), QSize(496, 343));
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.windowTitle(), "Dialog");
    EXPECT_EQ(form.label->text(), "File:");
    EXPECT_EQ(form.pushButton_browser->text(), "...");
    EXPECT_EQ(form.label_2->text(), "OCT:");
    EXPECT_EQ(form.label_3->text(), "OCTA");
    EXPECT_EQ(form.label_4->text(), "Seg:");
    // Only the file name is editable; the three picked-field boxes are filled by clicks.
    for (QLineEdit* field : {form.lineEdit_oct_field, form.lineEdit_octa_field, form.lineEdit_seg_field})
        EXPECT_TRUE(field->isReadOnly());
    EXPECT_FALSE(form.lineEdit_filename->isReadOnly());
    EXPECT_EQ(form.listView_source_oct->model(), nullptr);
    // retranslateUi rewrites the translatable texts, and this checks that it leaves a filled-in
    // field alone.
    form.lineEdit_oct_field->setText("scan.oct");
    form.retranslateUi(&dialog);
    EXPECT_EQ(form.lineEdit_oct_field->text(), "scan.oct");
}

TEST(Brovild, LoadingThePickerSetsThePlotBackground) {
    // No picker is built in this test, so the option must already hold this value once the test
    // program is loaded.
    EXPECT_EQ(plotkit::getConfigOption("background"), "#1515153c");
}

TEST(GroupTree, DrawsTheDocumentedExample) {
    EXPECT_EQ(lines_of(example()), (QStringList{
                                       "🗄️ scan [dict, 2 items]",
                                       "├── 🔢 oct [array float32, (10, 20, 30)]",
                                       "└── meta [dict, 1 items]",
                                       "    └── 🔢 id [int, 7]",
                                       "seg [array float32, (10, 30)]",
                                   }));
}

// Shows each kind's drawing: bool as True, null as None, strings inside a list in quotes, a
// one-axis shape as "(5,)", an empty shape as "()", and a dict count of direct entries only, with
// "items" even for one.
TEST(GroupTree, DrawsColumnsShapesAndValuesOfEveryKind) {
    // One curve under "ILM"; the curve line reports only how many curves the record holds ("1
    // boundaries"), not their shapes.
    auto record = std::make_shared<quilmo::CurveData>();
    record->curves.insert_or_assign("ILM", quilmo::Curve::from_shape({2, 3}));
    const ValueMap data = map_of({
        {"scan", map_of({{"a", map_of({{"g", map_of({{"y", true}})}})}, {"b", 2.5}})},
        {"empty", ValueMap{}},
        {"name", "abc"},
        {"list", quilmo::ValueList{1, "a", 2.5, nullptr}},
        {"nothing", nullptr},
        {"line", array_of({5})},
        {"point", array_of({})},
        {"curve", record},
    });
    // A child that is not last gets "├── " and its descendants "│   "; the last child gets "└── "
    // and its descendants four spaces. So y, under g under a (not last in scan), is drawn as "│
    // └── ".
    EXPECT_EQ(lines_of(data), (QStringList{
                                  "🗄️ scan [dict, 2 items]",
                                  "├── a [dict, 1 items]",
                                  "│   └── g [dict, 1 items]",
                                  "│       └── 🔢 y [bool, True]",
                                  "└── 🔢 b [float, 2.5]",
                                  "🗄️ empty [dict, 0 items]",
                                  "name [str, abc]",
                                  "list [list, [1, 'a', 2.5, None]]",
                                  "nothing [null, None]",
                                  "line [array float32, (5,)]",
                                  "point [array float32, ()]",
                                  "curve [CurveData, 1 boundaries]",
                              }));
}

// The keys hold a space, a dot, and names repeated at several depths, so a pick must come from the
// clicked row itself.
TEST_F(PickerTest, ClicksPickTheRowsOwnEntry) {
    const ValueMap data = map_of({
        {"my scan", map_of({{"oct.v2", array_of({2, 3, 4})}, {"my", 1}, {"meta", map_of({{"id", 7}})}})},
        {"other", map_of({{"id", 8}})},
        {"my", 2},
    });
    LoadGroupDataClass picker;
    picker._show_dataset(data);
    picker.show();
    // All three lists share one model, so a row number means the same entry in each list.
    EXPECT_EQ(picker.ui->listView_source_oct->model(), picker.ui->listView_source_seg->model());

    // The field joins the keys with dots ("my scan" + "oct.v2"), and the check on the value shows
    // the dot inside "oct.v2" does not break the lookup.
    click(picker.ui->listView_source_oct, row_of(picker.ui->listView_source_oct, "├── 🔢 oct.v2 [array float32, (2, 3, 4)]"));
    ASSERT_TRUE(picker.selected_oct_data);
    EXPECT_EQ(picker.selected_oct_data->as_array(), data.at("my scan").as_map().at("oct.v2").as_array());
    EXPECT_EQ(picker.ui->lineEdit_oct_field->text(), "my scan.oct.v2");

    // Two "id" entries: each row gives its own.
    click(picker.ui->listView_source_octa, row_of(picker.ui->listView_source_octa, "    └── 🔢 id [int, 7]"));
    EXPECT_EQ(picker.selected_octa_data->as_int(), 7);
    EXPECT_EQ(picker.ui->lineEdit_octa_field->text(), "my scan.meta.id");
    click(picker.ui->listView_source_octa, row_of(picker.ui->listView_source_octa, "└── 🔢 id [int, 8]"));
    EXPECT_EQ(picker.selected_octa_data->as_int(), 8);
    EXPECT_EQ(picker.ui->lineEdit_octa_field->text(), "other.id");

    // A group line picks the whole group; a top-level key is its own path.
    click(picker.ui->listView_source_seg, 0);
    EXPECT_EQ(picker.selected_seg_data->as_map().size(), 3u);
    EXPECT_EQ(picker.ui->lineEdit_seg_field->text(), "my scan");
    // Only the top-level "my" line has no tree prefix, so this finds it and not the nested "my
    // [int, 1]".
    click(picker.ui->listView_source_seg, row_of(picker.ui->listView_source_seg, "my [int, 2]"));
    EXPECT_EQ(picker.selected_seg_data->as_int(), 2);
    EXPECT_EQ(picker.ui->lineEdit_seg_field->text(), "my");
    // Picking in the seg list leaves the earlier OCT pick as it was; each list keeps its own.
    EXPECT_EQ(picker.selected_oct_data->as_array()->shape(), (std::vector<std::size_t>{2, 3, 4}));
}

TEST_F(PickerTest, PathsThatCannotBeReadAreReportedOnceAndKeepTheLists) {
    LoadGroupDataClass picker;
    picker._show_dataset(example());
    // Row 1 of the example is the "oct" line, so the field reads "scan.oct"; later steps check
    // that it survives the failed loads.
    picker.on_listView_source_oct_clicked(picker.ui->listView_source_oct->model()->index(1, 0));
    const QString dirName = dir.filePath("folder.d");
    // A folder whose name has a suffix, so it is refused by format even though the path exists.
    QDir().mkpath(dirName);
    const std::vector<std::pair<QString, QString>> cases = {
        {"\"" + dir.filePath("missing.mat").replace('/', '\\') + "\" ", "Invalid file"},
        {touch("notes.txt"), "Unsupported file format. Please select a .qlm or .mat file."},
        {dirName, "Unsupported file format. Please select a .qlm or .mat file."},
        {touch(".mat"), "Unsupported file format. Please select a .qlm or .mat file."},
    };
    for (const auto& [path, message] : cases) {
        scripted.script.calls.clear();
        // Setting the text alone starts the load, with no button press.
        picker.ui->lineEdit_filename->setText(path);
        // Exactly one message per path, even though the picker writes the cleaned path back into
        // the same field.
        ASSERT_EQ(criticals().size(), 1u) << path.toStdString();
        EXPECT_EQ(criticals()[0].caption, "Error");
        EXPECT_EQ(criticals()[0].text, message);
        EXPECT_FALSE(picker.dataset);
        // The five example rows stay listed even though the dataset is gone.
        EXPECT_EQ(rows_of(picker.ui->listView_source_oct).size(), 5);
        // A click on the old lines changes nothing while no file is read.
        picker.on_listView_source_oct_clicked(picker.ui->listView_source_oct->model()->index(4, 0));
        EXPECT_EQ(picker.ui->lineEdit_oct_field->text(), "scan.oct");
    }
    // The cleaned path is shown: no quotes, forward slashes, no trailing blank.
    picker.ui->lineEdit_filename->setText("\"" + dir.filePath("missing.mat").replace('/', '\\') + "\" ");
    EXPECT_EQ(picker.ui->lineEdit_filename->text(), dir.filePath("missing.mat"));
}

TEST_F(PickerTest, AFileTheReaderRefusesIsReportedAndKeepsTheDataset) {
    LoadGroupDataClass picker;
    picker._show_dataset(example());
    // The upper-case ".MAT" still reaches the reader, so both names give a reader error that
    // mentions the file and not a format error.
    for (const char* name : {"broken.MAT", "broken.qlm"}) {
        scripted.script.calls.clear();
        picker.ui->lineEdit_filename->setText(touch(name));
        ASSERT_EQ(criticals().size(), 1u) << name;
        EXPECT_EQ(criticals()[0].caption, "Error");
        EXPECT_TRUE(criticals()[0].text.contains("broken")) << criticals()[0].text.toStdString();
        // A refused file keeps the earlier dataset, while an unreadable path empties it.
        ASSERT_TRUE(picker.dataset);
        EXPECT_TRUE(picker.dataset->contains("scan"));
        EXPECT_EQ(rows_of(picker.ui->listView_source_seg).size(), 5);
    }
}

TEST_F(PickerTest, AnEmptyPathEmptiesTheLists) {
    LoadGroupDataClass picker;
    picker._show_dataset(example());
    picker.ui->lineEdit_filename->setText("x");
    // Blank text is trimmed to empty, and an empty path clears the dataset and all three lists.
    picker.ui->lineEdit_filename->setText("  ");
    EXPECT_TRUE(picker.ui->lineEdit_filename->text().isEmpty());
    EXPECT_FALSE(picker.dataset);
    for (QListView* view : {picker.ui->listView_source_oct, picker.ui->listView_source_octa, picker.ui->listView_source_seg})
        EXPECT_TRUE(rows_of(view).isEmpty());
}

TEST_F(PickerTest, OkKeepsThePicksAndCancelDropsThem) {
    // A new picker each round, so picks from one button do not carry into the other.
    for (const auto button : {QDialogButtonBox::Ok, QDialogButtonBox::Cancel}) {
        LoadGroupDataClass picker;
        picker._show_dataset(example());
        picker.on_listView_source_oct_clicked(picker.ui->listView_source_oct->model()->index(1, 0));
        // Row 4 is the top-level "seg" line; OCTA is never picked, so it stays empty after either
        // button.
        picker.on_listView_source_seg_clicked(picker.ui->listView_source_seg->model()->index(4, 0));
        picker.ui->buttonBox->button(button)->click();
        const bool ok = button == QDialogButtonBox::Ok;
        EXPECT_EQ(picker.result(), ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(picker.selected_oct_data.has_value(), ok);
        EXPECT_EQ(picker.selected_seg_data.has_value(), ok);
        EXPECT_FALSE(picker.selected_octa_data);
    }
}

TEST_F(PickerTest, BrowseWritesTheChosenPathAndCancelChangesNothing) {
    LoadGroupDataClass picker;
    picker._show_dataset(example());
    // An empty answer stands for a cancelled file dialog; the field and the loaded dataset stay as
    // they were.
    scripted.script.fileAnswers.push_back(QString());
    picker.ui->pushButton_browser->click();
    ASSERT_EQ(scripted.script.callsOf("open").size(), 1u);
    EXPECT_EQ(scripted.script.callsOf("open")[0].caption, "Select file");
    EXPECT_EQ(scripted.script.callsOf("open")[0].text, "|Mat file (*.mat);;Qlm file (*.qlm);;All Files (*)");
    EXPECT_TRUE(picker.ui->lineEdit_filename->text().isEmpty());
    EXPECT_TRUE(picker.dataset);

    // A chosen path is written into the field, which loads it; the missing file gives one
    // critical.
    scripted.script.fileAnswers.push_back(dir.filePath("missing.qlm"));
    picker.ui->pushButton_browser->click();
    EXPECT_EQ(picker.ui->lineEdit_filename->text(), dir.filePath("missing.qlm"));
    EXPECT_EQ(criticals().size(), 1u);
}

TEST_F(PickerTest, ListsANativeFileAndPicksKeysWithSpacesAndDots) {
    const QString path = dir.filePath("group.qlm");
    const ValueMap data = map_of({{"eye OD", map_of({{"oct.raw", array_of({2, 3, 4})}, {"eye", 1}})}, {"eye", 2}});
    quilmo::utils::FileIO::write_qlm_file(path.toStdString(), data);
    // A path given to the constructor is loaded at once, with no typing.
    LoadGroupDataClass picker(nullptr, path);
    EXPECT_TRUE(criticals().empty());
    EXPECT_EQ(rows_of(picker.ui->listView_source_oct), (QStringList{"🗄️ eye OD [dict, 2 items]",
                                                                    "├── 🔢 oct.raw [array float32, (2, 3, 4)]",
                                                                    "└── 🔢 eye [int, 1]", "eye [int, 2]"}));
    picker.on_listView_source_oct_clicked(picker.ui->listView_source_oct->model()->index(1, 0));
    EXPECT_EQ(picker.selected_oct_data->as_array()->shape(), (std::vector<std::size_t>{2, 3, 4}));
    EXPECT_EQ(picker.ui->lineEdit_oct_field->text(), "eye OD.oct.raw");
    // Row 2 is the nested "eye" (1), not the top-level one (2).
    picker.on_listView_source_oct_clicked(picker.ui->listView_source_oct->model()->index(2, 0));
    EXPECT_EQ(picker.selected_oct_data->as_int(), 1);
}

namespace {

// Writes a MATLAB file: a struct "scan" holding a single-precision volume and a
// struct with a number, then a uint8 matrix, a text and a row vector.
void write_mat(const std::string& path) {
    // MAT5 format, holding the same layout as the example tree plus a text and a row vector.
    mat_t* mat = Mat_CreateVer(path.c_str(), nullptr, MAT_FT_MAT5);
    ASSERT_NE(mat, nullptr);
    std::vector<float> volume(2 * 3 * 4, 1.5f);
    size_t vdims[3] = {2, 3, 4};
    double id = 7;
    size_t one[2] = {1, 1};
    const char* meta_fields[] = {"id"};
    // A nameless 1×1 struct with one field, since it is stored only as a field of "scan".
    matvar_t* meta = Mat_VarCreateStruct(nullptr, 2, one, meta_fields, 1);
    Mat_VarSetStructFieldByName(meta, "id", 0,
                                Mat_VarCreate(nullptr, MAT_C_DOUBLE, MAT_T_DOUBLE, 2, one, &id, 0));
    const char* scan_fields[] = {"oct", "meta"};
    matvar_t* scan = Mat_VarCreateStruct("scan", 2, one, scan_fields, 2);
    Mat_VarSetStructFieldByName(scan, "oct", 0,
                                Mat_VarCreate(nullptr, MAT_C_SINGLE, MAT_T_SINGLE, 3, vdims, volume.data(), 0));
    Mat_VarSetStructFieldByName(scan, "meta", 0, meta);
    Mat_VarWrite(mat, scan, MAT_COMPRESSION_NONE);
    Mat_VarFree(scan);

    // 10×30 bytes all equal to 3; the last element, (9, 29), is read back as 3.0f.
    std::vector<std::uint8_t> labels(10 * 30, 3);
    size_t ldims[2] = {10, 30};
    matvar_t* seg = Mat_VarCreate("seg", MAT_C_UINT8, MAT_T_UINT8, 2, ldims, labels.data(), 0);
    Mat_VarWrite(mat, seg, MAT_COMPRESSION_NONE);
    Mat_VarFree(seg);

    char text[] = "OD";
    size_t tdims[2] = {1, 2};
    // A 1×2 char matrix from the two letters, without the terminator; it lists as "[str, OD]".
    matvar_t* eye = Mat_VarCreate("eye", MAT_C_CHAR, MAT_T_UINT8, 2, tdims, text, 0);
    Mat_VarWrite(mat, eye, MAT_COMPRESSION_NONE);
    Mat_VarFree(eye);

    double row[5] = {1, 2, 3, 4, 5};
    size_t rdims[2] = {1, 5};
    matvar_t* vec = Mat_VarCreate("vec", MAT_C_DOUBLE, MAT_T_DOUBLE, 2, rdims, row, 0);
    Mat_VarWrite(mat, vec, MAT_COMPRESSION_NONE);
    Mat_VarFree(vec);
    Mat_Close(mat);
}

}  // namespace

TEST_F(PickerTest, ListsAMatlabFileAndPicksFromIt) {
    const QString path = dir.filePath("group.mat");
    write_mat(path.toStdString());
    LoadGroupDataClass picker(nullptr, path);
    // Prints the first message when one appears, so a failed read shows its reason.
    EXPECT_TRUE(criticals().empty()) << (criticals().empty() ? "" : criticals()[0].text.toStdString());
    // The MATLAB double id reads as a float (7.0), while the uint8 matrix and the 1×5 row vector
    // are drawn as float32 arrays.
    EXPECT_EQ(rows_of(picker.ui->listView_source_oct), (QStringList{
                                                           "🗄️ scan [dict, 2 items]",
                                                           "├── 🔢 oct [array float32, (2, 3, 4)]",
                                                           "└── meta [dict, 1 items]",
                                                           "    └── 🔢 id [float, 7.0]",
                                                           "seg [array float32, (10, 30)]",
                                                           "eye [str, OD]",
                                                           "vec [array float32, (1, 5)]",
                                                       }));
    picker.show();
    click(picker.ui->listView_source_oct, 1);
    ASSERT_TRUE(picker.selected_oct_data);
    EXPECT_EQ(picker.selected_oct_data->as_array()->shape(), (std::vector<std::size_t>{2, 3, 4}));
    EXPECT_EQ(picker.ui->lineEdit_oct_field->text(), "scan.oct");
    // Row 4 is "seg"; the picked array keeps its 10×30 layout, so element (9, 29) exists.
    click(picker.ui->listView_source_seg, 4);
    EXPECT_EQ((*picker.selected_seg_data->as_array())(9, 29), 3.0f);
}
