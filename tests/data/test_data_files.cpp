// Path fields with their open dialogs and automatic pairing, and saving the
// segmentation.

#include <QDateTime>
#include <QDir>

#include "data_fixture.h"

namespace FileIO = quilmo::utils::FileIO;

// Pairing looks beside the OCT file for files with the same base name: eye1.ssada for OCTA and
// eye1.json for segmentation.
TEST_F(DataWindowTest, WritingTheOctFieldPairsItsFiles) {
    const QString oct = writeVolume("eye1.foct", 1, 1, 1);
    const QString octa = writeVolume("eye1.ssada", 1, 1, 1);
    writeRecord("eye1.json", *recordFor(1, 1, 1));
    // The surrounding quotes are stripped before the path is used, so a quoted path pastes in as a
    // plain one.
    w->ui->lineEdit_OCTFilename->setText("\"" + oct + "\"");
    EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), oct);
    EXPECT_EQ(w->ui->lineEdit_OCTAFilename->text(), octa);
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), path("eye1.json"));

    // A missing file: "File not found", the other fields stay.
    w->ui->lineEdit_OCTFilename->setText(path("eye2.foct"));
    EXPECT_EQ(status(), "File not found");
    EXPECT_EQ(w->ui->lineEdit_OCTAFilename->text(), octa);

    // No segmentation file beside it: the segmentation field is emptied, the OCTA field kept.
    const QString other = writeVolume("scan.foct", 1, 1, 1);
    w->ui->lineEdit_OCTFilename->setText(other);
    EXPECT_EQ(w->ui->lineEdit_OCTAFilename->text(), octa);
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), "");
}

TEST_F(DataWindowTest, TheShippedSettingsOfferAndPairEveryKindTheReadersTake) {
    // The trailing space keeps "*.oct" from matching inside "*.octa"; the check needs the OCT
    // entry itself.
    EXPECT_TRUE(w->oct_file_filters.contains("*.oct ")) << w->oct_file_filters.toStdString();
    EXPECT_TRUE(w->octa_file_filters.contains("*.octa ")) << w->octa_file_filters.toStdString();
    EXPECT_TRUE(w->seg_file_filters.contains("*_seg.qlm")) << w->seg_file_filters.toStdString();

    // What the tool saves beside an .oct file is found again with its .octa partner.
    const QString oct = writeVolume("eye1.oct", 1, 2, 3);
    const QString octa = writeVolume("eye1.octa", 1, 2, 3);
    // The save dialog starts in last_opened_dir, and gCurve_data is what gets written.
    w->last_opened_dir = dir.path();
    w->gCurve_data = recordFor(1, 2, 3);
    setPaths(oct);
    // The typed name has no extension; with the QLM filter chosen, the save appends ".qlm", as the
    // next lines check.
    dialogs.script.fileAnswers = {path("eye1_seg")};
    dialogs.script.filterAnswers = {"QLM Files (*.qlm)"};
    w->on_saveData();
    ASSERT_EQ(dialogs.script.callsOf("save").size(), 1u);
    // Dialog call text is "suggested path|filter", so this checks that eye1_seg in the folder was
    // offered.
    EXPECT_TRUE(dialogs.script.callsOf("save")[0].text.startsWith(path("eye1_seg") + "|"));
    ASSERT_TRUE(QFile::exists(path("eye1_seg.qlm")));

    // Emptying the fields without pairing, then setting the OCT field unblocked, makes pairing
    // find eye1.octa and the saved eye1_seg.qlm.
    setPaths("");
    w->ui->lineEdit_OCTFilename->setText(oct);
    EXPECT_EQ(w->ui->lineEdit_OCTAFilename->text(), octa);
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), path("eye1_seg.qlm"));
}

TEST_F(DataWindowTest, PairingTakesTheNewestSegmentationByModificationTime) {
    // Both kinds are candidates, so the choice between them rests only on modification time.
    w->seg_file_extensions = {".json", "_seg.qlm"};
    const QString oct = writeVolume("eye1.foct", 1, 1, 1);
    const QString json = writeRecord("eye1.json", *recordFor(1, 1, 1));
    const QString qlm = path("eye1_seg.qlm");
    FileIO::write_curve_qlm_file(qlm.toStdString(), *recordFor(1, 1, 1));
    const QDateTime now = QDateTime::currentDateTime();
    // Sets a file's modification time to `seconds` before now; the file is opened first so its
    // time can be set.
    auto age = [&](const QString& p, int seconds) {
        QFile f(p);
        f.open(QIODevice::ReadWrite);
        f.setFileTime(now.addSecs(-seconds), QFileDevice::FileModificationTime);
    };
    // JSON is 100 s old and QLM 10 s old, so the QLM file is newer and is taken.
    age(json, 100);
    age(qlm, 10);
    w->ui->lineEdit_OCTFilename->setText(oct);
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), qlm);
    // The JSON file is now 1 s old and newest; the field is emptied first so that setting the same
    // path again is a change and pairing runs again.
    age(json, 1);
    w->ui->lineEdit_OCTFilename->setText("");
    w->ui->lineEdit_OCTFilename->setText(oct);
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), json);
}

TEST_F(DataWindowTest, OpenDialogsFillTheirFieldOnly) {
    const QString oct = writeVolume("eye1.foct", 1, 1, 1);
    w->last_opened_dir = dir.path();
    // Answers are used in order: OCTA takes x.ssada even though no such file exists, Seg takes ""
    // (cancel), and since "oct" opens no dialog, oct is left for the "OCT" call below.
    dialogs.script.fileAnswers = {path("x.ssada"), "", oct};
    w->on_openFileDialog("OCTA");
    w->on_openFileDialog("Seg");  // cancelled
    w->on_openFileDialog("oct");  // not a kind: no dialog
    EXPECT_EQ(w->ui->lineEdit_OCTAFilename->text(), path("x.ssada"));
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), "");
    const auto calls = dialogs.script.callsOf("open");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].caption, "Open OCTA File");
    EXPECT_EQ(calls[0].text, dir.path() + "|" + w->octa_file_filters);
    EXPECT_EQ(calls[1].caption, "Open Segmentation File");
    // Consumes the third scripted answer, which the unknown kind above left unused.
    w->on_openFileDialog("OCT");
    EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), oct);
}

TEST_F(DataWindowTest, SavingWritesTheCurrentRecordAndReportsTheOutcome) {
    // With no volume nothing is asked; with a volume but no record, also nothing, as the empty
    // save list shows.
    w->on_saveData();
    EXPECT_EQ(status(), "No data to save");
    w->oct_data = rampVolume(1, 2, 3);
    w->on_saveData();
    EXPECT_EQ(status(), "No segmentation data to save");
    EXPECT_TRUE(dialogs.script.callsOf("save").empty());

    w->gCurve_data = recordFor(1, 2, 3, "0,2,1", 4.0);
    w->last_opened_dir = dir.path();
    // Only the last extension is dropped: "scan.day2.foct" suggests scan.day2_seg, placed in
    // last_opened_dir rather than the file's folder.
    setPaths("/d/scan.day2.foct");
    const QString qlm = "QLM Files (*.qlm)";
    dialogs.script.fileAnswers = {path("result")};
    dialogs.script.filterAnswers = {qlm};
    w->on_saveData();
    const auto calls = dialogs.script.callsOf("save");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, "Save Data");
    EXPECT_EQ(calls[0].text, dir.path() + "/scan.day2_seg|" + qlm);
    // Reading back shows the permute and the ILM curve were stored unchanged.
    auto back = FileIO::read_curve_qlm_file(path("result.qlm").toStdString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->permute, "0,2,1");
    EXPECT_EQ(back->curves.at("ILM"), w->gCurve_data->curves.at("ILM"));
    EXPECT_EQ(status(), "Segmentation saved to " + path("result.qlm"));

    // result.qlm exists now: the appended name is asked about, and No keeps the file.
    w->gCurve_data = recordFor(1, 2, 3, "0,1,2", 9.0);
    dialogs.script.fileAnswers = {path("result")};
    dialogs.script.filterAnswers = {qlm};
    dialogs.script.questionAnswers = {QMessageBox::No};
    w->on_saveData();
    EXPECT_EQ(dialogs.script.callsOf("question").size(), 1u);
    EXPECT_EQ(FileIO::read_curve_qlm_file(path("result.qlm").toStdString())->permute, "0,2,1");
    // Yes overwrites, so the new record's permute replaces the old one.
    dialogs.script.fileAnswers = {path("result")};
    dialogs.script.filterAnswers = {qlm};
    dialogs.script.questionAnswers = {QMessageBox::Yes};
    w->on_saveData();
    EXPECT_EQ(FileIO::read_curve_qlm_file(path("result.qlm").toStdString())->permute, "0,1,2");

    struct Case {
        QString answer, filter;
        const char* status;
    } cases[] = {
        {path("typed.txt"), "All Files (*)", "Invalid file type"},
        {path("gone/result.qlm"), qlm, "Invalid file path"},
        {"", qlm, nullptr},  // cancelled
    };
    for (const auto& c : cases) {
        // Cleared so a message left over from an earlier case cannot satisfy the check; a cancel
        // must leave the status empty.
        w->ui->statusbar->clearMessage();
        dialogs.script.fileAnswers = {c.answer};
        dialogs.script.filterAnswers = {c.filter};
        w->on_saveData();
        EXPECT_EQ(status(), c.status ? QString(c.status) : QString()) << c.answer.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path("typed.txt")));

    // A write that fails is reported.
    QDir(dir.path()).mkdir("taken.qlm");
    dialogs.script.fileAnswers = {path("taken.qlm")};
    dialogs.script.filterAnswers = {qlm};
    w->on_saveData();
    EXPECT_TRUE(status().startsWith("Failed to save segmentation: ")) << status().toStdString();
}
