// Workspace variables dropped on the main window: each kind of value, the
// questions about it, and what stays when it cannot be used.

#include "dnd_fixture.h"

#include <xtensor/xmanipulation.hpp>

#include "ui_Quenfor.h"

namespace dp = quilmo::utils::DataProcessing;

namespace {

// Only the shape of this array matters to the tests that use it: its dimension count, or its mere
// presence as a variable.
quilmo::Value arrayOf(std::vector<std::size_t> shape) { return quilmo::make_array(quilmo::Array::from_shape(shape)); }

// Frames x rows x columns classes whose boundary k lies at row first + k.
quilmo::ArrayPtr labelVolume(std::size_t f, std::size_t r, std::size_t c, std::size_t first) {
    quilmo::Array a = quilmo::Array::from_shape({f, r, c});
    for (std::size_t i = 0; i < f; ++i)
        for (std::size_t j = 0; j < r; ++j)
            for (std::size_t k = 0; k < c; ++k) a(i, j, k) = float(j < first ? 0 : std::min<std::size_t>(14, j - first + 1));
    return quilmo::make_array(std::move(a));
}

}  // namespace

// This fixture adds helpers that fill the workspace, drop a variable by name and put a loaded
// volume on display.
class VariableDropTest : public DropWindowTest {
protected:
    void put(const std::string& name, const quilmo::Value& value) { manager()->set_variable(name, value); }
    // Drops the variable on the window. The drop is accepted as it is
    // delivered, before anything is read: what it leads to shows afterwards.
    void dropVariable(const QString& name) {
        const auto data = variableDrag(name);
        EXPECT_TRUE(dropOnWindow(data.get())) << name.toStdString();
    }
    // The volume is loaded through a file and loadData, so a volume and its record set are on
    // display before the drop.
    void loadOct(std::size_t f, std::size_t r, std::size_t c) {
        setPaths(writeVolume("base.foct", f, r, c));
        w->loadData();
        ASSERT_TRUE(w->oct_data_raw);
    }
};

// For each unusable variable, exactly one warning appears with its own title and text. The drag
// hint is removed from the status, and neither a volume nor a record set appears.
TEST_F(VariableDropTest, UnusableVariablesAreExplainedAndChangeNothing) {
    put("flat", arrayOf({3, 4}));
    put("deep", arrayOf({1, 2, 3, 4}));
    put("label", quilmo::Value("text"));
    put("half", quilmo::Value(quilmo::ValueMap{{"curves", quilmo::Value(5)}}));
    put("wrapped5", quilmo::Value(quilmo::ValueMap{{"curve", quilmo::Value(5)}}));
    struct Case {
        QString name;
        QString title;
        QString text;
    };
    // "5 variables" counts the five variables put above, so missing names are reported against the
    // full workspace.
    const Case cases[] = {
        {"nope", "Variable Not Found",
         "Variable 'nope' not found in workspace.\nthe workspace has no variable named 'nope' (it holds 5 variables)"},
        {"", "Variable Not Found",
         "Variable '' not found in workspace.\nthe workspace has no variable named '' (it holds 5 variables)"},
        {"flat", "Invalid Array Dimensions",
         "Variable 'flat' is not a 3D array.\nExpected: 3D array (frames, rows, cols)\nGot: 2D array with shape (3, 4)"},
        {"deep", "Invalid Array Dimensions",
         "Variable 'deep' is not a 3D array.\nExpected: 3D array (frames, rows, cols)\nGot: 4D array with shape (1, 2, 3, 4)"},
        {"label", "Invalid Data Type",
         "Variable 'label' has unsupported type.\nExpected: a 3D array (frames, rows, cols) or a dict holding "
         "segmentation data\nGot: str"},
        {"half", "Invalid Segmentation Data",
         "Variable 'half' is a dict but not valid segmentation data.\nMissing required fields for segmentation."},
        {"wrapped5", "Invalid Segmentation Data",
         "Variable 'wrapped5' is a dict but not valid segmentation data.\nMissing required fields for segmentation."},
    };
    for (const Case& c : cases) {
        dialogs.script.calls.clear();
        // "hint" stands in for the drag hint that an offered drag leaves in the status bar.
        w->ui->statusbar->showMessage("hint");
        dropVariable(c.name);
        const auto warnings = dialogs.script.callsOf("warning");
        ASSERT_EQ(warnings.size(), 1u) << c.name.toStdString();
        EXPECT_EQ(warnings[0].caption, c.title);
        EXPECT_EQ(warnings[0].text, c.text);
        EXPECT_EQ(status(), "");  // the drag hint is gone
        EXPECT_FALSE(w->curve_data_dict || w->oct_data_raw);
    }
}

TEST_F(VariableDropTest, WithoutAWorkspaceNothingIsRead) {
    // An empty workspace, a context without a workspace manager (its host
    // window is not asked then), and neither context nor host window.
    std::unique_ptr<quilmo::AppContext> bare(new quilmo::AppContext());
    // host.workspace is the host window's workspace. In all three loop cases it holds "vol", yet
    // nothing is read. An empty manager workspace is reported as "Workspace Not Available", not as
    // a missing variable.
    host.workspace.insert_or_assign("vol", arrayOf({2, 3, 4}));
    using Owners = std::pair<QWidget*, quilmo::AppContext*>;
    for (auto [parent, ctx] : {Owners{&host, context.get()}, Owners{&host, bare.get()}, Owners{nullptr, nullptr}}) {
        makeWindow(parent, ctx);
        dialogs.script.calls.clear();
        dropVariable("vol");
        EXPECT_EQ(titles("warning"), std::vector<QString>{"Workspace Not Available"});
        EXPECT_FALSE(w->oct_data_raw);
    }
    // Without a context the host window's workspace serves.
    makeWindow(&host, nullptr);
    dialogs.script.dialogAnswers.push_back(pressButton("OCT"));
    dropVariable("vol");
    EXPECT_TRUE(w->oct_data_raw);
}

// A segmentation record asks before loading, and No changes nothing. Yes builds a full record set
// whose entry for the record's own transform holds a copy of the dropped curves and is shown. The
// OCT list and fields then name the variable. A dict that wraps a record under "curve" is taken
// the same way.
TEST_F(VariableDropTest, ASegmentationRecordBecomesAFullRecordSetAfterYes) {
    auto record = recordFor(2, 3, 4, "0,2,1", 1.5);
    put("seg", quilmo::Value(record));
    put("wrapped", quilmo::Value(quilmo::ValueMap{{"curve", quilmo::Value(recordFor(2, 3, 4, "0,1,2", 7))}}));
    // The lists are refreshed so that the segmentation list can show "seg" after the drop.
    w->_update_datasource_dropdown();
    loadOct(2, 3, 4);
    const auto before = w->curve_data_dict;

    dialogs.script.questionAnswers = {QMessageBox::No};
    dropVariable("seg");
    EXPECT_EQ(w->curve_data_dict, before);

    dialogs.script.questionAnswers = {QMessageBox::Yes};
    dropVariable("seg");
    const auto questions = dialogs.script.callsOf("question");
    // The call list was not cleared between the two drops, so both questions are counted and the
    // Yes question is the second.
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_NE(w->curve_data_dict, before);
    EXPECT_EQ(questions[1].caption, "Load Segmentation Data");
    EXPECT_EQ(questions[1].text, "Variable 'seg' is segmentation data.\n\nLoad as segmentation?");
    ASSERT_TRUE(w->curve_data_dict);
    // Every transform finds its record; the dropped one sits under its own key.
    EXPECT_EQ(w->curve_data_dict->records.size(), 18u);
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_021"));
    EXPECT_EQ(w->gCurve_data->curves.at("ILM"), record->curves.at("ILM"));
    EXPECT_NE(w->gCurve_data, record);  // edits in the tool stay out of the workspace
    EXPECT_EQ(w->ui->comboBox_permute->currentText(), "0,2,1");
    EXPECT_EQ(w->ui->lineEdit_transfer_seg_name->text(), "seg");
    EXPECT_EQ(w->ui->comboBox_Seg->currentText(), "seg");
    EXPECT_EQ(status(), "Loaded segmentation data from 'seg'");

    // A change of transform afterwards finds its zero record.
    w->ui->comboBox_permute->setCurrentText("1,0,2");
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_102"));

    dialogs.script.questionAnswers = {QMessageBox::Yes};
    dropVariable("wrapped");
    EXPECT_EQ(w->gCurve_data->curves.at("ILM")(0, 0), 7.0);
}

// A record made for 5 frames, dropped on a 2-frame volume, is refused after Yes with one warning
// that names both shapes. The edited record stays on display with its 42.
TEST_F(VariableDropTest, ARecordThatDoesNotFitTheVolumeIsRefused) {
    loadOct(2, 3, 4);
    auto edited = w->gCurve_data;
    edited->curves.at("ILM")(0, 0) = 42;
    put("other", quilmo::Value(recordFor(5, 3, 4)));
    dialogs.script.questionAnswers = {QMessageBox::Yes};
    dropVariable("other");
    const auto warnings = dialogs.script.callsOf("warning");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].text.contains("(5, 3, 4)")) << warnings[0].text.toStdString();
    EXPECT_TRUE(warnings[0].text.contains("(2, 3, 4)")) << warnings[0].text.toStdString();
    EXPECT_EQ(w->gCurve_data, edited);
    EXPECT_EQ(w->gCurve_data->curves.at("ILM")(0, 0), 42.0);
}

// A 3D array asks which kind it is, and Cancel loads nothing. OCT loads the array and builds a
// record set for its size. An OCTA of the same shape then joins it. An OCTA of shape (2, 3, 9) is
// refused, and the status names both shapes while the earlier OCTA stays.
TEST_F(VariableDropTest, AnArrayIsLoadedAsTheKindTheUserChooses) {
    put("vol", rampVolume(2, 3, 4));
    put("angio", rampVolume(2, 3, 4, 50));
    put("wide", rampVolume(2, 3, 9));
    w->_update_datasource_dropdown();

    dialogs.script.dialogAnswers.push_back(pressButton("Cancel"));
    dropVariable("vol");
    EXPECT_EQ(titles("exec"), std::vector<QString>{"Select Data Type"});
    EXPECT_FALSE(w->oct_data_raw);

    dialogs.script.dialogAnswers.push_back(pressButton("OCT"));
    dropVariable("vol");
    ASSERT_TRUE(w->oct_data_raw);
    EXPECT_EQ(*w->oct_data_raw, *rampVolume(2, 3, 4));
    // volume_size follows the dropped array: frames, rows, columns.
    EXPECT_EQ(w->volume_size, (std::array<std::int64_t, 3>{2, 3, 4}));
    ASSERT_TRUE(w->curve_data_dict);
    EXPECT_EQ(w->curve_data_dict->records.size(), 18u);
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_012"));
    EXPECT_EQ(w->ui->lineEdit_transfer_oct_name->text(), "vol");
    EXPECT_EQ(w->ui->comboBox_OCT->currentText(), "vol");
    EXPECT_EQ(status(), "Loaded OCT data from 'vol'");

    // An OCTA of the OCT's shape joins it; one of another shape is refused.
    dialogs.script.dialogAnswers.push_back(pressButton("OCTA"));
    dropVariable("angio");
    ASSERT_TRUE(w->octa_data_raw);
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 50.0f);
    EXPECT_EQ(status(), "Loaded OCTA data from 'angio'");

    dialogs.script.dialogAnswers.push_back(pressButton("OCTA"));
    dropVariable("wide");
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 50.0f);
    EXPECT_TRUE(status().contains("(2, 3, 9)") && status().contains("(2, 3, 4)")) << status().toStdString();
}

// A 5-frame OCT dropped on a 2-frame one triggers the "Replace Segmentation" question. No keeps
// the volume and the record on display. Yes loads the bigger volume with a record set sized for
// it.
TEST_F(VariableDropTest, AVolumeOfAnotherSizeReplacesEditedRecordsOnlyWhenTheUserAgrees) {
    loadOct(2, 3, 4);
    auto edited = w->gCurve_data;
    put("bigger", rampVolume(5, 3, 4));
    dialogs.script.dialogAnswers.push_back(pressButton("OCT"));
    dialogs.script.questionAnswers = {QMessageBox::No};
    dropVariable("bigger");
    EXPECT_EQ(titles("question"), std::vector<QString>{"Replace Segmentation"});
    EXPECT_EQ(w->oct_data_raw->shape(0), 2u);
    EXPECT_EQ(w->gCurve_data, edited);

    dialogs.script.dialogAnswers.push_back(pressButton("OCT"));
    dialogs.script.questionAnswers = {QMessageBox::Yes};
    dropVariable("bigger");
    EXPECT_EQ(w->oct_data_raw->shape(0), 5u);
    EXPECT_EQ(w->curve_data_dict->volume_size, (std::vector<std::size_t>{5, 3, 4}));
}

// Layer labels cannot be converted when no volume is loaded. With a 2x30x3 volume they become the
// record of the shown transform inside a full set. Labels of a shape other than the display are
// refused and keep the record. Under the "0,2,1" transform, the labels must match the permuted
// display.
TEST_F(VariableDropTest, ALayerLabelVolumeBecomesTheRecordOfTheShownTransform) {
    put("labels", labelVolume(2, 30, 3, 4));
    dialogs.script.dialogAnswers.push_back(pressButton("LayerSeg"));
    dropVariable("labels");  // nothing loaded to take the labels for
    EXPECT_EQ(titles("critical"), std::vector<QString>{"Conversion Error"});
    EXPECT_FALSE(w->curve_data_dict);

    // The loaded volume has the labels' shape, 2x30x3.
    loadOct(2, 30, 3);
    dialogs.script.calls.clear();
    dialogs.script.dialogAnswers.push_back(pressButton("LayerSeg"));
    dropVariable("labels");
    ASSERT_TRUE(w->gCurve_data);
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_012"));
    EXPECT_EQ(w->curve_data_dict->records.size(), 18u);
    // With first = 4, boundary 0 (PVD) is at row 4 and boundary 13 (CHOROID) at row 17, read here
    // at frame 1, column 2.
    EXPECT_EQ(w->gCurve_data->curves.at("PVD")(1, 2), 4.0);
    EXPECT_EQ(w->gCurve_data->curves.at("CHOROID")(1, 2), 17.0);
    EXPECT_EQ(w->ui->lineEdit_transfer_seg_name->text(), "labels");
    EXPECT_EQ(status(), "Converted layer segmentation 'labels' to curve data");

    // Labels of another shape than the volume on display are refused.
    auto kept = w->gCurve_data;
    put("wrong", labelVolume(2, 29, 3, 4));
    dialogs.script.dialogAnswers.push_back(pressButton("LayerSeg"));
    dropVariable("wrong");
    const auto boxes = dialogs.script.callsOf("critical");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Conversion Error");
    EXPECT_TRUE(boxes[0].text.startsWith("Failed to convert variable 'wrong' to curve data:\n"));
    // Labels of shape 2x29x3 are reported as (3, 29, 2), and the 2x30x3 display as (3, 30, 2).
    EXPECT_TRUE(boxes[0].text.contains("(3, 29, 2)") && boxes[0].text.contains("(3, 30, 2)")) << boxes[0].text.toStdString();
    EXPECT_EQ(w->gCurve_data, kept);

    // Under a permutation the labels are those of the permuted display.
    w->ui->comboBox_permute->setCurrentText("0,2,1");
    // A 2x3x30 volume matches the 2x30x3 display once rows and columns are swapped by "0,2,1". The
    // new record has 2 frames x 30 columns, while the "None_012" record keeps the earlier one.
    put("turned", labelVolume(2, 3, 30, 1));
    dialogs.script.dialogAnswers.push_back(pressButton("LayerSeg"));
    dropVariable("turned");
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_021"));
    EXPECT_EQ(w->gCurve_data->curves.at("ILM").shape(), (quilmo::Curve::shape_type{2, 30}));
    EXPECT_EQ(w->curve_data_dict->records.at("None_012"), kept);
}

// A 5x6x7 volume is dropped, as OCT and then as OCTA, onto a 2x3x4 pair. The "Start New Data Set"
// question names both shapes. No keeps everything and the status says why. Yes keeps only the
// dropped kind, with an empty record set of its shape and the other kind cleared.
TEST_F(VariableDropTest, AVolumeOfAnotherShapeThanThePairStartsANewDataSetWhenTheUserAgrees) {
    put("big", rampVolume(5, 6, 7, 3));
    struct Case {
        const char* choice;
        const char* other;  // the kind the dropped volume does not match
    };
    for (const Case c : {Case{"OCT", "OCTA"}, Case{"OCTA", "OCT"}}) {
        SCOPED_TRACE(c.choice);
        setPaths(writeVolume("pair.foct", 2, 3, 4), writeVolume("pair.ssada", 2, 3, 4, 50));
        w->loadData();
        ASSERT_TRUE(w->oct_data_raw && w->octa_data_raw);
        // Pointer copies are taken so that the No branch can show that each object itself stayed,
        // not just its values.
        const auto oct = w->oct_data_raw, octa = w->octa_data_raw;
        const auto records = w->curve_data_dict;
        const auto edited = w->gCurve_data;
        // The edit is made through the shared record, so the 2.5 check after No shows that the
        // edited record survived.
        edited->curves.at("ILM")(1, 2) = 2.5;
        w->_update_datasource_dropdown();
        dialogs.script.calls.clear();
        const bool asOct = QString(c.choice) == "OCT";
        const QString expectedQuestion =
            QString("The %1 volume 'big' (5, 6, 7) differs in shape from the %2 volume (2, 3, 4) on display.\n\n"
                    "Start a new data set with it? The %2 volume and the segmentation are dropped.")
                .arg(c.choice, c.other);

        // No keeps everything as it was and says why the volume was not used.
        dialogs.script.dialogAnswers.push_back(pressButton(c.choice));
        dialogs.script.questionAnswers = {QMessageBox::No};
        dropVariable("big");
        auto questions = dialogs.script.callsOf("question");
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].caption, "Start New Data Set");
        EXPECT_EQ(questions[0].text, expectedQuestion);
        EXPECT_EQ(w->oct_data_raw, oct);
        EXPECT_EQ(w->octa_data_raw, octa);
        EXPECT_EQ(w->curve_data_dict, records);
        EXPECT_EQ(w->gCurve_data, edited);
        EXPECT_EQ(w->gCurve_data->curves.at("ILM")(1, 2), 2.5);
        EXPECT_EQ(status(), QString("%1 'big' (5, 6, 7) not used: the %2 volume (2, 3, 4) differs in shape")
                                .arg(c.choice, c.other));

        // Yes: the dropped volume alone, with an empty segmentation of its shape.
        dialogs.script.dialogAnswers.push_back(pressButton(c.choice));
        dialogs.script.questionAnswers = {QMessageBox::Yes};
        dropVariable("big");
        // These references follow the window's members, so after the drop they read whatever the
        // drop left there.
        const quilmo::ArrayPtr& taken = asOct ? w->oct_data_raw : w->octa_data_raw;
        const quilmo::ArrayPtr& dropped = asOct ? w->octa_data_raw : w->oct_data_raw;
        ASSERT_TRUE(taken);
        EXPECT_EQ(*taken, *rampVolume(5, 6, 7, 3));
        EXPECT_FALSE(dropped);
        // The processed volume of the dropped kind is cleared too, not only its raw volume.
        EXPECT_FALSE(asOct ? w->octa_data : w->oct_data);
        ASSERT_TRUE(asOct ? w->oct_data : w->octa_data);
        EXPECT_EQ((asOct ? w->oct_data : w->octa_data)->shape(), (quilmo::Array::shape_type{5, 6, 7}));
        EXPECT_EQ(w->volume_size, (std::array<std::int64_t, 3>{5, 6, 7}));
        ASSERT_TRUE(w->curve_data_dict);
        EXPECT_EQ(w->curve_data_dict->volume_size, (std::vector<std::size_t>{5, 6, 7}));
        EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_012"));
        // A 5x6x7 volume gives curves of 5 frames x 7 columns.
        EXPECT_EQ(w->gCurve_data->curves.at("ILM").shape(), (quilmo::Curve::shape_type{5, 7}));
        EXPECT_EQ(w->ui->lineEdit_totalFrame->text(), "5");
        EXPECT_EQ(w->status_data_shape->text(), "Data Shape: 5x6x7");
        EXPECT_EQ((asOct ? w->ui->comboBox_OCT : w->ui->comboBox_OCTA)->currentText(), "big");
        // The list of the other kind goes back to index 0, so it names none of the dropped set's
        // variables.
        EXPECT_EQ((asOct ? w->ui->comboBox_OCTA : w->ui->comboBox_OCT)->currentIndex(), 0);
        EXPECT_EQ(status(), QString("Loaded %1 data from 'big'").arg(c.choice));
        // One question only: the segmentation goes with the data set it was made for.
        EXPECT_EQ(dialogs.script.callsOf("question").size(), 2u);
    }
}

// The same from a data set picked in the workspace lists: after Yes no list
// names a variable of the data set that was dropped, and the list of the kind
// chosen names the dropped variable.
TEST_F(VariableDropTest, ANewDataSetLeavesNoListAtTheDataSetItReplaced) {
    put("big", rampVolume(5, 6, 7, 3));
    put("oct_a", rampVolume(2, 3, 4));
    put("octa_a", rampVolume(2, 3, 4, 50));
    put("seg_a", quilmo::Value(recordFor(2, 3, 4)));
    for (const char* choice : {"OCT", "OCTA"}) {
        SCOPED_TRACE(choice);
        makeWindow(&host, context.get());
        w->_update_datasource_dropdown();
        w->ui->comboBox_OCT->setCurrentText("oct_a");
        w->ui->comboBox_OCTA->setCurrentText("octa_a");
        w->ui->comboBox_Seg->setCurrentText("seg_a");
        ASSERT_TRUE(w->oct_data_raw && w->octa_data_raw);
        // Picked from the list, the record on display is the workspace's own object. This differs
        // from a variable drop, which shows a copy.
        ASSERT_EQ(w->gCurve_data, manager()->get_workspace_data().at("seg_a").as_curve());

        dialogs.script.dialogAnswers.push_back(pressButton(choice));
        dialogs.script.questionAnswers = {QMessageBox::Yes};
        dropVariable("big");
        // Only the new-data-set question is asked; the segmentation is dropped along with the data
        // set, without a question of its own.
        ASSERT_EQ(dialogs.script.callsOf("question").size(), 1u);
        dialogs.script.calls.clear();
        const bool asOct = QString(choice) == "OCT";
        EXPECT_EQ((asOct ? w->oct_data_raw : w->octa_data_raw)->shape(), (quilmo::Array::shape_type{5, 6, 7}));
        EXPECT_FALSE(asOct ? w->octa_data_raw : w->oct_data_raw);
        EXPECT_EQ((asOct ? w->ui->comboBox_OCT : w->ui->comboBox_OCTA)->currentText(), "big");
        EXPECT_EQ((asOct ? w->ui->comboBox_OCTA : w->ui->comboBox_OCT)->currentIndex(), 0);
        // The segmentation list also returns to index 0, leaving "seg_a" unnamed.
        EXPECT_EQ(w->ui->comboBox_Seg->currentIndex(), 0);
        EXPECT_EQ(w->gCurve_data->curves.at("ILM").shape(), (quilmo::Curve::shape_type{5, 7}));
    }
}
