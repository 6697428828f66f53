// The workspace source lists, the choice of a workspace variable and the
// transfer back to the workspace.

#include <QPushButton>

#include "quilmo/Logging.h"

#include "data_fixture.h"

namespace {

// Collects a combo box's item texts in order, placeholder included.
QStringList items(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

}  // namespace

// Volumes, a 2D image, plain and wrapped records, a map whose "curve" is not a record, a record
// with no boundaries, and a number.
TEST_F(DataWindowTest, ListingSortsVariablesByKind) {
    auto rec = recordFor(2, 3, 4);
    auto bad = std::make_shared<quilmo::CurveData>();  // no boundaries: not usable
    manager()->set_variable("vol", rampVolume(2, 3, 4));
    manager()->set_variable("image", quilmo::make_array(quilmo::Array::from_shape({3, 4})));
    manager()->set_variable("rec", rec);
    manager()->set_variable("wrapped", quilmo::ValueMap{{"curve", rec}, {"note", "x"}});
    manager()->set_variable("notrecord", quilmo::ValueMap{{"curve", 3}});
    manager()->set_variable("bad", bad);
    manager()->set_variable("number", 7);
    w->_update_datasource_dropdown();
    // Only the 3D array is offered as OCT or OCTA; the 2D image is not.
    EXPECT_EQ(items(w->ui->comboBox_OCT), (QStringList{"Select OCT Data", "vol"}));
    EXPECT_EQ(items(w->ui->comboBox_OCTA), (QStringList{"Select OCTA Data", "vol"}));
    // A record, or a map whose "curve" holds one, is listed; the bad record and the non-record
    // wrapper are not.
    EXPECT_EQ(items(w->ui->comboBox_Seg), (QStringList{"Select Segmentation Data", "rec", "wrapped"}));
}

TEST_F(DataWindowTest, ListingReadsTheContextsWorkspaceOrElseTheHostWindows) {
    host.workspace.insert_or_assign("hostvol", rampVolume(1, 2, 3));
    manager()->set_variable("ctxvol", rampVolume(1, 2, 3));
    w->_update_datasource_dropdown();
    // The context's workspace wins over the host window's.
    EXPECT_EQ(items(w->ui->comboBox_OCT), (QStringList{"Select OCT Data", "ctxvol"}));

    // With no context, the list comes from the host window's workspace.
    makeWindow(&host, nullptr);
    EXPECT_EQ(items(w->ui->comboBox_OCT), (QStringList{"Select OCT Data", "hostvol"}));

    // A context without a workspace manager: nothing, and the host window is not asked.
    quilmo::AppContext bare;
    makeWindow(&host, &bare);
    EXPECT_EQ(items(w->ui->comboBox_OCT), QStringList{"Select OCT Data"});
    // The window is destroyed here, while bare, which it was given, still exists.
    w.reset();
}

TEST_F(DataWindowTest, ChoosingVolumesSharesTheWorkspaceArrayAndRefusesAShapeMismatch) {
    auto vol = rampVolume(2, 3, 4);
    manager()->set_variable("vol", vol);
    manager()->set_variable("other", rampVolume(2, 3, 5));
    w->_update_datasource_dropdown();
    w->ui->comboBox_OCT->setCurrentText("vol");
    // The window holds the workspace's own array, not a copy.
    EXPECT_EQ(w->oct_data_raw, vol);
    EXPECT_EQ(w->volume_size, (std::array<std::int64_t, 3>{2, 3, 4}));
    ASSERT_TRUE(w->curve_data_dict);
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_012"));
    EXPECT_EQ(w->ui->lineEdit_totalFrame->text(), "2");

    const auto records = w->curve_data_dict;
    // A 2x3x5 OCTA against the 2x3x4 OCT is refused, and the records are left alone.
    w->ui->comboBox_OCTA->setCurrentText("other");
    EXPECT_FALSE(w->octa_data_raw);
    EXPECT_EQ(w->curve_data_dict, records);
    EXPECT_TRUE(status().contains("differs in shape")) << status().toStdString();

    // Another OCT size does not fit the records: only with the user's consent
    // are they replaced by an empty set.
    w->ui->comboBox_OCT->setCurrentText("other");
    EXPECT_EQ(w->oct_data_raw, vol);
    EXPECT_EQ(w->curve_data_dict, records);
    // Queues the user's consent for the next question.
    dialogs.script.questionAnswers.push_back(QMessageBox::Yes);
    // Resetting to the placeholder makes the next choice of "other" a change again.
    w->ui->comboBox_OCT->setCurrentIndex(0);
    w->ui->comboBox_OCT->setCurrentText("other");
    EXPECT_EQ(w->oct_data_raw->shape(), (quilmo::Array::shape_type{2, 3, 5}));
    // With consent, the records are rebuilt for the 2x3x5 size.
    EXPECT_EQ(w->curve_data_dict->volume_size, (std::vector<std::size_t>{2, 3, 5}));
}

TEST_F(DataWindowTest, AChosenVolumeIsFlattenedAfresh) {
    // The stub hands back its inputs unchanged with a baseline of 3.
    std::vector<float> flattened;  // first value of each OCT volume handed to the flatten routine
    w->flattenRoutine = [&flattened](const quilmo::ArrayPtr& oct, const quilmo::ArrayPtr& octa, const std::string&,
                                     const std::string&, const quilmo::Curve&) {
        flattened.push_back(*oct->begin());
        quilmo::utils::DataProcessing::FlattenResult r;
        r.oct = oct;
        r.octa = octa;
        r.offset = 0.0;
        r.baseline = 3;
        return r;
    };
    manager()->set_variable("a", rampVolume(2, 3, 4));
    manager()->set_variable("b", rampVolume(2, 3, 4, 50));
    w->_update_datasource_dropdown();
    w->ui->comboBox_OCT->setCurrentText("a");
    // Picking a flatten layer flattens "a", whose first value is 0.
    w->ui->comboBox_flatten->setCurrentText("RPE-BM");
    // Choosing "b" runs the flatten again on it, adding 50 to the list.
    w->ui->comboBox_OCT->setCurrentText("b");
    EXPECT_EQ(flattened, (std::vector<float>{0, 50}));
    EXPECT_EQ((*w->oct_data_flatten)(0, 0, 0), 50);
}

TEST_F(DataWindowTest, AChosenSegmentationIsKeptWhateverItsTransform) {
    auto rec = recordFor(2, 3, 4, "0,2,1", 2.5);
    manager()->set_variable("vol", rampVolume(2, 3, 4));
    manager()->set_variable("wrapped", quilmo::ValueMap{{"curve", rec}});
    // A record made for 3 columns, against the volume's 4.
    manager()->set_variable("small", recordFor(2, 3, 3));
    w->_update_datasource_dropdown();
    w->ui->comboBox_OCT->setCurrentText("vol");

    // Captures logs to see the debug line about unwrapping the map.
    quilmo::LogCapture logs;
    w->ui->comboBox_Seg->setCurrentText("wrapped");
    EXPECT_EQ(w->gCurve_data, rec);
    EXPECT_EQ(w->curve_data_dict->records.at("None_021"), rec);
    // The permute box follows the chosen record's transform, while the flip stays "None".
    EXPECT_EQ(w->ui->comboBox_permute->currentText(), "0,2,1");
    EXPECT_EQ(w->ui->comboBox_flip->currentText(), "None");
    bool unwrapped = false;
    for (const auto& r : logs.records("quilmo_ext_retinal_layer_segmentation.Fundavo", QtDebugMsg))
        unwrapped |= r.message == "Extracted curve data from 'curve' wrapper in _on_SegData_changed";
    EXPECT_TRUE(unwrapped);

    // A record of another volume's size is refused and changes nothing.
    w->ui->comboBox_Seg->setCurrentText("small");
    EXPECT_EQ(w->gCurve_data, rec);
    EXPECT_TRUE(status().startsWith("Segmentation 'small' not used")) << status().toStdString();
}

TEST_F(DataWindowTest, NameFieldsHoldValidVariableNames) {
    // The space is replaced by an underscore.
    w->ui->lineEdit_transfer_oct_name->setText("my oct");
    EXPECT_EQ(w->ui->lineEdit_transfer_oct_name->text(), "my_oct");
    // An emptied field falls back to "seg_data".
    w->ui->lineEdit_transfer_seg_name->setText("");
    EXPECT_EQ(w->ui->lineEdit_transfer_seg_name->text(), "seg_data");
    // A valid name is left as typed, with the cursor where the user put it.
    w->ui->lineEdit_transfer_octa_name->setText("octa_1");
    // Inserting "x" at position 2 gives "ocxta_1", leaving the cursor at 3.
    w->ui->lineEdit_transfer_octa_name->setCursorPosition(2);
    w->ui->lineEdit_transfer_octa_name->insert("x");
    EXPECT_EQ(w->ui->lineEdit_transfer_octa_name->text(), "ocxta_1");
    EXPECT_EQ(w->ui->lineEdit_transfer_octa_name->cursorPosition(), 3);
}

TEST_F(DataWindowTest, TransferSendsCopiesAndRelists) {
    for (const char* kind : {"OCT", "OCTA", "Seg"}) {
        // With nothing loaded, each kind reports "No ..." and writes nothing.
        w->on_transferData(kind);
        EXPECT_TRUE(status().startsWith("No ")) << kind;
    }
    EXPECT_TRUE(manager()->get_workspace_data().empty());

    auto vol = rampVolume(2, 3, 4);
    manager()->set_variable("vol", vol);
    w->_update_datasource_dropdown();
    w->ui->comboBox_OCT->setCurrentText("vol");
    w->ui->lineEdit_transfer_oct_name->setText("sent oct");
    w->on_transferData("OCT");
    // The segmentation sent is the empty default record built when "vol" was chosen.
    w->on_transferData("Seg");
    const quilmo::Workspace ws = manager()->get_workspace_data();
    ASSERT_TRUE(ws.contains("sent_oct") && ws.contains("seg_data"));
    // A different pointer with equal contents: the workspace gets a copy.
    EXPECT_NE(ws.at("sent_oct").as_array(), vol);
    EXPECT_EQ(*ws.at("sent_oct").as_array(), *vol);
    const auto sent = ws.at("seg_data").as_curve();
    EXPECT_NE(sent, w->gCurve_data);
    w->gCurve_data->curves.at("ILM")(0, 0) = 9;  // an edit after the transfer
    // Editing the window's record after the transfer leaves the sent copy at 0.
    EXPECT_EQ(sent->curves.at("ILM")(0, 0), 0);
    // The lists are rebuilt and the Seg box goes back to its placeholder.
    EXPECT_EQ(w->ui->comboBox_Seg->currentIndex(), 0);
    EXPECT_EQ(items(w->ui->comboBox_Seg), (QStringList{"Select Segmentation Data", "seg_data"}));
    EXPECT_EQ(items(w->ui->comboBox_OCT), (QStringList{"Select OCT Data", "vol", "sent_oct"}));
}

TEST_F(DataWindowTest, TransferWithoutAWorkspaceSaysSo) {
    // Neither a host window nor a context is given.
    makeWindow(nullptr, nullptr);
    w->oct_data_raw = rampVolume(1, 2, 3);
    w->on_transferData("OCT");
    EXPECT_EQ(status(), "No workspace to transfer to");

    makeWindow(&host, nullptr);
    w->oct_data_raw = rampVolume(1, 2, 3);
    w->on_transferData("OCT");
    // With only a host, one write goes through the host under the source name "Lamivor" and the
    // default name "oct_data".
    EXPECT_EQ(host.writes, 1);
    EXPECT_EQ(host.lastSource, "Lamivor");
    EXPECT_TRUE(host.workspace.contains("oct_data"));
}
