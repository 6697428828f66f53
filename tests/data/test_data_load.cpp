// The load sequence of the main window: the paths it takes, the data it
// builds, and what stays when a read fails or gives nothing.

#include "data_fixture.h"

namespace dp = quilmo::utils::DataProcessing;

// Drives the main window's loadData through the test fixture: setPaths fills the OCT, OCTA and
// segmentation path fields, loadData reads them, and each test then checks the raw volumes, the
// record dictionary with its current record, the frame controls and the status bar. A load either
// builds new state and reports "Data Loaded", or keeps every earlier pointer and edit and reports
// why nothing was used. Trouble with the segmentation file alone is added after "Data Loaded"
// rather than ending the load. A scripted stub answers the scan resolution dialog, and no progress
// dialog may stay open after any load.
TEST_F(DataWindowTest, LoadRefusesPathsThatNameNoFile) {
    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    // Each path names no regular file: an empty text, a file that does not exist, a folder, and an
    // existing file with a trailing space.
    const QString cases[] = {"", path("missing.foct"), dir.path(), oct + " "};
    for (const QString& text : cases) {
        setPaths(text, "", "");
        w->loadData();
        EXPECT_EQ(status(), "Invalid file path") << text.toStdString();
        // A refused path builds nothing, not even an empty record dictionary.
        EXPECT_FALSE(w->oct_data_raw);
        EXPECT_FALSE(w->curve_data_dict);
        EXPECT_EQ(openProgressDialogs(), 0);
    }
}

TEST_F(DataWindowTest, LoadOctOnlyBuildsTheZeroRecordsAndAsksForTheResolution) {
    setPaths(writeVolume("eye.foct", 2, 3, 4));
    w->loadData();
    ASSERT_TRUE(w->oct_data_raw);
    // The first dimension counts frames, so 2x3x4 gives 2 frames, as the frame field and spin box
    // below show.
    EXPECT_EQ(w->oct_data_raw->shape(), (quilmo::Array::shape_type{2, 3, 4}));
    EXPECT_EQ(*w->oct_data_raw, *rampVolume(2, 3, 4));
    EXPECT_FALSE(w->octa_data_raw);
    EXPECT_EQ(w->volume_size, (std::array<std::int64_t, 3>{2, 3, 4}));
    ASSERT_TRUE(w->curve_data_dict);
    // The empty record's key joins the flip name and the permute digits, so no flip and "0,1,2"
    // give "None_012".
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_012"));
    EXPECT_EQ(w->ui->lineEdit_totalFrame->text(), "2");
    // The spin box maximum equals the frame count, 2.
    EXPECT_EQ(w->ui->spinBox_frameIdx->maximum(), 2);
    EXPECT_EQ(w->status_data_shape->text(), "Data Shape: 2x3x4");
    EXPECT_EQ(w->last_opened_dir, dir.path());
    EXPECT_EQ(status(), "Data Loaded");
    // Only a load with an OCT volume asks for the scan resolution; the OCTA-only load below makes
    // no exec call.
    EXPECT_EQ(dialogs.script.callsOf("exec").size(), 1u);  // the scan resolution calculator
    EXPECT_EQ(openProgressDialogs(), 0);
}

TEST_F(DataWindowTest, LoadOctaOnlyTakesItsSizeAndSkipsTheResolution) {
    setPaths("", writeVolume("eye.ssada", 3, 4, 5));
    w->loadData();
    EXPECT_FALSE(w->oct_data_raw);
    ASSERT_TRUE(w->octa_data_raw);
    EXPECT_EQ(w->volume_size, (std::array<std::int64_t, 3>{3, 4, 5}));
    // With no OCT volume, the OCTA shape sets the dictionary's size.
    EXPECT_EQ(w->curve_data_dict->volume_size, (std::vector<std::size_t>{3, 4, 5}));
    EXPECT_EQ(w->ui->lineEdit_totalFrame->text(), "3");
    EXPECT_EQ(status(), "Data Loaded");
    EXPECT_TRUE(dialogs.script.callsOf("exec").empty());
}

TEST_F(DataWindowTest, LoadSegmentationOnlyKeepsTheRecordUnderItsKey) {
    auto rec = recordFor(2, 6, 4, "0,2,1");
    // The size is cleared so that neither the record nor any volume gives one.
    rec->volume_size.clear();
    setPaths("", "", writeRecord("eye.json", *rec));
    w->loadData();
    ASSERT_TRUE(w->gCurve_data);
    EXPECT_EQ(w->gCurve_data->permute, "0,2,1");
    // With no size from anywhere, the loaded record falls back to 1x1x1.
    EXPECT_EQ(w->gCurve_data->volume_size, (std::vector<std::size_t>{1, 1, 1}));
    EXPECT_EQ(w->curve_data_dict->records.at("None_021"), w->gCurve_data);
    // The default record is still built; its curves are frames by columns, so a 1x1x1 volume gives
    // {1, 1}.
    EXPECT_EQ(w->curve_data_dict->records.at("None_012")->curves.at("ILM").shape(), (quilmo::Curve::shape_type{1, 1}));
    EXPECT_EQ(w->ui->comboBox_permute->currentText(), "0,2,1");
    EXPECT_EQ(w->ui->lineEdit_totalFrame->text(), "1");
    EXPECT_EQ(w->status_data_shape->text(), "Data Shape: 1x1x1");
}

TEST_F(DataWindowTest, LoadAllThreeShowsTheLoadedRecordOfItsTransform) {
    auto rec = recordFor(2, 3, 4, "0,2,1", 1.5);
    // The fifth argument sets the OCTA's first voxel, checked as 100 below.
    setPaths(writeVolume("eye.foct", 2, 3, 4), writeVolume("eye.ssada", 2, 3, 4, 100), writeRecord("eye.json", *rec));
    w->loadData();
    ASSERT_TRUE(w->oct_data_raw && w->octa_data_raw && w->gCurve_data);
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 100.0f);
    EXPECT_EQ(w->ui->comboBox_permute->currentText(), "0,2,1");
    // The current record is the one read from file, under its own permute's key "None_021", not
    // the default "None_012".
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_021"));
    EXPECT_EQ(w->gCurve_data->curves.at("ILM"), rec->curves.at("ILM"));
    EXPECT_EQ(w->status_data_shape->text(), "Data Shape: 2x3x4");
    EXPECT_EQ(status(), "Data Loaded");
}

TEST_F(DataWindowTest, AFailedOrEmptyReadKeepsThePreviousDataAndEdits) {
    setPaths(writeVolume("eye.foct", 2, 3, 4));
    w->loadData();
    // Pointers are kept so the checks below test identity, not just equal contents.
    const auto oct = w->oct_data_raw;
    const auto record = w->gCurve_data;
    const auto records = w->curve_data_dict;
    record->curves.at("ILM")(0, 0) = 42;  // an edit

    // A truncated OCT header and an OCTA whose 2x3x5 shape differs from the OCT's 2x3x4 fail the
    // load; an ".img" file and broken JSON alone read nothing at all.
    struct Case {
        QString oct, octa, seg;
        const char* status;
    } cases[] = {
        {writeBytes("broken.foct", "QRAW\x01"), "", "", "Failed to load data: "},
        {writeVolume("a.foct", 2, 3, 4), writeVolume("b.ssada", 2, 3, 5), "", "Failed to load data: "},
        {writeBytes("scan.img", "x"), "", "", "No data was loaded"},
        {"", "", writeBytes("bad.json", "{"), "No data was loaded"},
    };
    for (const auto& c : cases) {
        setPaths(c.oct, c.octa, c.seg);
        w->loadData();
        // Failure messages carry the reader's text after this prefix.
        EXPECT_TRUE(status().startsWith(c.status)) << status().toStdString();
        EXPECT_EQ(w->oct_data_raw, oct);
        EXPECT_EQ(w->gCurve_data, record);
        EXPECT_EQ(w->curve_data_dict, records);
        EXPECT_EQ(w->gCurve_data->curves.at("ILM")(0, 0), 42);
        EXPECT_EQ(openProgressDialogs(), 0);
        // The path fields keep what was typed.
        EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), c.oct);
    }
}

TEST_F(DataWindowTest, APairedSegmentationThatDoesNotFitLeavesTheVolumesToLoadAndSaysWhy) {
    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    const QString octa = writeVolume("eye.ssada", 2, 3, 4, 100);
    // The record has three columns, while the volume has four.
    const QString seg = writeRecord("eye.json", *recordFor(2, 3, 3));  // made for three columns
    w->ui->lineEdit_OCTFilename->setText(oct);  // pairs the OCTA and segmentation files
    // The OCT path alone paired both partner files.
    ASSERT_EQ(w->ui->lineEdit_SegFilename->text(), seg);
    w->loadData();
    ASSERT_TRUE(w->oct_data_raw && w->octa_data_raw);
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_012"));
    // The replacement is the empty default for a 2x3x4 volume: 2 frames by 4 columns.
    EXPECT_EQ(w->gCurve_data->curves.at("ILM").shape(), (quilmo::Curve::shape_type{2, 4}));
    EXPECT_TRUE(status().startsWith("Data Loaded; the segmentation file could not be used: it does not fit the volume"))
        << status().toStdString();
    // The unusable segmentation path stays in its field.
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), seg);
    EXPECT_EQ(openProgressDialogs(), 0);
}

TEST_F(DataWindowTest, ASegmentationFileThatCannotBeReadIsExplainedWithOrWithoutAVolume) {
    const QString seg = writeBytes("eye.json", "{");
    for (const QString& oct : {QString(), writeVolume("eye.foct", 2, 3, 4)}) {
        setPaths(oct, "", seg);
        w->loadData();
        // The segmentation reason follows whichever outcome the volumes give.
        const QString prefix = oct.isEmpty() ? "No data was loaded" : "Data Loaded";
        EXPECT_TRUE(status().startsWith(prefix + "; the segmentation file could not be used: Cannot read '" + seg))
            << status().toStdString();
    }
}

TEST_F(DataWindowTest, AnUnusableSegmentationFileBesideAVolumeStartsEmptyAndSaysSo) {
    const QString seg = writeBytes("eye.json", "not json");
    setPaths(writeVolume("eye.foct", 2, 3, 4), "", seg);
    w->loadData();
    ASSERT_TRUE(w->oct_data_raw);
    // Text that is not JSON beside a volume leaves the empty default record current.
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_012"));
    EXPECT_TRUE(status().contains("could not be used")) << status().toStdString();
}

// The load's scan resolution dialog may stay open longer than the load's
// message lasts: a warning of the load is on screen again once the dialog
// has closed.
TEST_F(DataWindowTest, AWarningOfTheLoadIsShownAgainAfterTheResolutionDialog) {
    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    // One case is a file that is not JSON; the other is a record made for 5 columns, against the
    // volume's 4.
    for (const QString& seg : {writeBytes("broken.json", "not json"), writeRecord("other.json", *recordFor(2, 3, 5))}) {
        setPaths(oct, "", seg);
        QString withTheDialog;
        // The scripted answer records the message shown while the dialog is open, then clears it
        // and rejects the dialog.
        dialogs.script.dialogAnswers.push_back([&](QDialog*) {
            withTheDialog = status();
            // The message's time runs out while the dialog is open.
            w->ui->statusbar->clearMessage();
            return int(QDialog::Rejected);
        });
        w->loadData();
        EXPECT_TRUE(withTheDialog.startsWith("Data Loaded; the segmentation file could not be used: "))
            << withTheDialog.toStdString();
        // After the dialog closes, the same warning is on screen again.
        EXPECT_EQ(status(), withTheDialog) << seg.toStdString();
    }
}

// Uses a real window with its view instead of the fixture's window.
TEST(DataWindowWithView, LoadingFilesDrawsThemInTheRealView) {
    quilmo::ui::ScopedScriptedInteraction dialogs;
    QTemporaryDir dir;
    // A 4x32x24 volume and a record that fits it.
    const auto rec = recordFor(4, 32, 24, "0,1,2", 10.0);
    quilmo::utils::FileIO::write_curve_json_file(dir.filePath("eye.json").toStdString(), *rec);
    writeRawVolume(dir.filePath("eye.foct"), 4, 32, 24);
    {
        // The window lives in this block, so it is destroyed before deleteDeferred runs.
        Fundavo w;
        // The event loop is turned so the view exists before the load.
        turnEventLoop();
        ASSERT_TRUE(w.Lamivor);
        w.ui->lineEdit_OCTFilename->setText(dir.filePath("eye.foct"));
        // Setting the OCT path filled the segmentation field by pairing.
        EXPECT_EQ(w.ui->lineEdit_SegFilename->text(), dir.filePath("eye.json"));
        w.loadData();
        // Lets the view draw the loaded data.
        turnEventLoop();
        // The display volume oct_data is filled, not only the raw one.
        ASSERT_TRUE(w.oct_data && w.gCurve_data);
        EXPECT_EQ(w.gCurve_data->curves.at("ILM"), rec->curves.at("ILM"));
        EXPECT_EQ(w.ui->statusbar->currentMessage(), "Data Loaded");
    }
    deleteDeferred();
}
