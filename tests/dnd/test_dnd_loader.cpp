// The loader behind the Load Data button's drop: a new data set for an OCT
// file or a nested file's picks, a merge for an OCTA or segmentation file,
// and the data as it was after every failure.

#include "dnd_fixture.h"

#include "Nivello.h"
#include "ui_Quenfor.h"

namespace FileIO = quilmo::utils::FileIO;

// Each test starts from one edited scan and keeps its pointers. A later drop can then be checked
// by identity for whether it kept the data set on display or replaced it.
class DroppedFileLoaderTest : public DropWindowTest {
protected:
    // These are taken right after the first load. expectScanKept compares the window's members to
    // them by pointer, so a drop that rebuilt equal objects would still fail.
    quilmo::ArrayPtr oct;
    quilmo::CurveDataDictPtr records;
    quilmo::CurveDataPtr edited;
    // This is the text of the OCT filename field after the first load. Later drops of other kinds
    // must leave the field holding it.
    QString octPath;

    // An OCT volume of 2 x 3 x 4 on display with an edited boundary.
    void loadEditedScan() {
        // Two frames of three rows by four columns give the (2, 3, 4) shape that later OCTA and
        // segmentation drops are compared against.
        octPath = writeVolume("eye.foct", 2, 3, 4);
        setPaths(octPath);
        w->loadData();
        oct = w->oct_data_raw;
        records = w->curve_data_dict;
        edited = w->gCurve_data;
        ASSERT_TRUE(oct && records && edited);
        // This value stands for an unsaved edit in the record on display. expectScanKept reads it
        // back, so a drop that reloaded or replaced the record is caught even if the pointer
        // survived.
        edited->curves.at("ILM")(1, 3) = 2.5;
        // Clearing the log here means later checks such as titles("exec") count only the dialogs
        // raised by the test's own drops.
        dialogs.script.calls.clear();
    }
    void expectScanKept() const {
        EXPECT_EQ(w->oct_data_raw, oct);
        EXPECT_EQ(w->curve_data_dict, records);
        EXPECT_EQ(w->gCurve_data, edited);
        EXPECT_EQ(w->gCurve_data->curves.at("ILM")(1, 3), 2.5);
        EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), octPath);
    }
    // The loader's failure text, or "" when it did not fail.
    std::string failureOf(const std::function<void()>& load) {
        try {
            load();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
    // This installs fresh settings whose table holds fn as the one entry "mine"/"read", and points
    // the given kind at it. Status texts such as "the loader mine.read" come from these names.
    // Each call replaces the previous settings, so the previous kind's choice is lost.
    void useLoader(Fundavo::DataKind kind, quilmo::utils::FileIO::LoaderFunction fn) {
        auto table = std::make_shared<FileIO::LoaderFunctionTable>();
        (*table)["mine"]["read"] = std::move(fn);
        auto settings = std::make_shared<DataLoaderSettings>();
        settings->loaded_functions = table;
        // Any kind other than OCT or OCTA, Seg included, selects seg_loader.
        LoaderChoice& choice = kind == Fundavo::DataKind::OCT    ? settings->oct_loader
                               : kind == Fundavo::DataKind::OCTA ? settings->octa_loader
                                                                 : settings->seg_loader;
        choice = {"mine", "read"};
        w->data_loader_settings = settings;
    }
};

// Every case drops onto the edited scan. The same objects and edit must remain, and the reason
// must appear in the status bar.
TEST_F(DroppedFileLoaderTest, ReadsThatFailOrGiveNothingKeepTheDataAndEdits) {
    loadEditedScan();
    writeBytes("blank.img", "x");  // no built-in reader takes .img
    writeBytes("broken.foct", "garbage");
    writeBytes("broken.json", "{");
    writeBytes("notes.txt", "x");
    writeBytes("noext", "x");
    struct Case {
        QString file;
        std::optional<QString> type;
        QString status;        // the status bar afterwards
        // When says is empty, the status must equal status exactly. Otherwise it must start with
        // status, be longer, and contain says, which suits reader messages whose full text is not
        // fixed.
        QString says = {};     // ... which also names this, when given
        bool throws = false;   // the failure reaches the drop handler, which reports it
    };
    // %1 takes the kind's name in each expected text. For example, none.arg("OCTA") begins "No
    // data was loaded; the OCTA file".
    const QString none = "No data was loaded; the %1 file could not be used: ";
    const Case cases[] = {
        {path("eye.foct"), std::nullopt, "Invalid file type"},
        {path("eye.foct"), QString("OCT"), "Invalid file type"},
        {path("blank.img"), QString("oct"),
         none.arg("OCT") + "no OCT reader reads '.img' files (it reads .foct, .oct, .dcm, .ioct, .mat)"},
        {path("blank.img"), QString("octa"),
         none.arg("OCTA") + "no OCTA reader reads '.img' files (it reads .ssada, .dcm, .octa, .mat)"},
        {path("notes.txt"), QString("seg"),
         none.arg("segmentation") + "no segmentation reader reads '.txt' files (it reads .json, .dcm, .mat, .qlm)"},
        {path("noext"), QString("oct"), none.arg("OCT") + "no OCT reader reads files without an extension"},
        {path("missing.ssada"), QString("octa"), none.arg("OCTA") + "the file does not exist"},
        {path(""), QString("seg"), none.arg("segmentation") + "it is not a file"},
        // The reader's own reason, which names the file.
        {path("broken.json"), QString("seg"), none.arg("segmentation"), "broken.json"},
        {path("broken.foct"), QString("oct"), "Loading Data...", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString() + " as " + c.type.value_or("nothing").toStdString());
        // Only the broken.foct case expects an exception. Every other failure is reported in the
        // status bar and returns normally.
        EXPECT_EQ(failureOf([&] { w->load_droped_file(c.file, c.type); }).empty(), !c.throws);
        if (c.says.isEmpty()) {
            EXPECT_EQ(status(), c.status);
        } else {
            EXPECT_TRUE(status().startsWith(c.status) && status().size() > c.status.size()) << status().toStdString();
            EXPECT_TRUE(status().contains(c.says)) << status().toStdString();
        }
        // This is checked after every case, so one case that changed the data would also fail all
        // later ones.
        expectScanKept();
    }
    // The scan's loading dialogs were cleared in loadEditedScan, so this requires that no refused
    // drop raised any dialog.
    EXPECT_TRUE(dialogs.script.calls.empty());

    // A user loader that returns nothing is named.
    useLoader(Fundavo::DataKind::OCTA, [](const std::string&) { return quilmo::utils::FileIO::LoaderResult{}; });
    // The expected text names the loader rather than the '.txt' extension. Once a user loader is
    // chosen for OCTA, the built-in extension check seen above is not what refuses the file.
    w->load_droped_file(path("notes.txt"), "octa");
    EXPECT_EQ(status(), none.arg("OCTA") + "the loader mine.read returned no data");
    expectScanKept();
}

TEST_F(DroppedFileLoaderTest, AnOctFileStartsANewSetAndKeepsTheOtherPathFields) {
    loadEditedScan();
    {
        // The blocker stops the text change from emitting signals, so setting the field triggers
        // nothing. It is released at the closing brace.
        const QSignalBlocker block(w->ui->lineEdit_SegFilename);
        w->ui->lineEdit_SegFilename->setText("/d/old.json");
    }
    // Five frames against the scan's two let shape(0) tell the new set apart.
    const QString other = writeVolume("other.foct", 5, 3, 4);
    w->load_droped_file(other, "oct");
    ASSERT_TRUE(w->oct_data_raw);
    EXPECT_EQ(w->oct_data_raw->shape(0), 5u);
    EXPECT_NE(w->curve_data_dict, records);
    EXPECT_EQ(w->curve_data_dict->volume_size, (std::vector<std::size_t>{5, 3, 4}));
    EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), other);
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), "/d/old.json");
    EXPECT_EQ(status(), "Data Loaded");
    EXPECT_EQ(w->status_data_shape->text(), "Data Shape: 5x3x4");
    // One exec dialog is expected: a new OCT set asks for the scan resolution.
    EXPECT_EQ(titles("exec").size(), 1u);  // the scan resolution
}

TEST_F(DroppedFileLoaderTest, AnOctaFileJoinsAnOctOfItsShapeAndKeepsTheEdits) {
    loadEditedScan();
    // The displayed OCT is permuted; shapes compare as loaded.
    w->ui->comboBox_permute->setCurrentText("1,2,0");
    ASSERT_EQ(w->oct_data->shape(), (quilmo::Array::shape_type{3, 4, 2}));
    const QString octa = writeVolume("angio.ssada", 2, 3, 4, 100);
    w->load_droped_file(octa, "octa");
    ASSERT_TRUE(w->octa_data_raw);
    // The voxel value of 100 at (0, 0, 0) matches the last argument given to writeVolume, which
    // identifies this OCTA.
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 100.0f);
    EXPECT_EQ(w->oct_data_raw, oct);
    EXPECT_EQ(w->curve_data_dict, records);
    EXPECT_EQ(w->curve_data_dict->records.at("None_012")->curves.at("ILM")(1, 3), 2.5);
    EXPECT_EQ(w->ui->lineEdit_OCTAFilename->text(), octa);
    EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), octPath);
    EXPECT_EQ(status(), "Data Loaded");
    EXPECT_TRUE(titles("exec").empty());  // joining asks no scan resolution

    // One of another shape is refused with both shapes named.
    const QString wide = writeVolume("wide.ssada", 2, 3, 9);
    const std::string failure = failureOf([&] { w->load_droped_file(wide, "octa"); });
    EXPECT_NE(failure.find("(2, 3, 4)"), std::string::npos) << failure;
    EXPECT_NE(failure.find("(2, 3, 9)"), std::string::npos) << failure;
    EXPECT_EQ(w->ui->lineEdit_OCTAFilename->text(), octa);
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 100.0f);
    EXPECT_EQ(w->curve_data_dict, records);
}

TEST_F(DroppedFileLoaderTest, AnOctaFileAloneStartsFromItsShape) {
    // With no OCT loaded, the OCTA's shape alone sets volume_size, the record size and the shape
    // label.
    w->load_droped_file(writeVolume("angio.ssada", 3, 4, 5), "octa");
    ASSERT_TRUE(w->octa_data_raw);
    EXPECT_FALSE(w->oct_data_raw);
    EXPECT_EQ(w->volume_size, (std::array<std::int64_t, 3>{3, 4, 5}));
    EXPECT_EQ(w->curve_data_dict->volume_size, (std::vector<std::size_t>{3, 4, 5}));
    EXPECT_EQ(w->status_data_shape->text(), "Data Shape: 3x4x5");

    // Another size replaces the records of the OCTA on display only when the user agrees.
    const auto before = w->curve_data_dict;
    // The scripted No keeps both the dictionary and the three-frame OCTA. The next drop reuses the
    // file already written and answers Yes.
    dialogs.script.questionAnswers = {QMessageBox::No};
    w->load_droped_file(writeVolume("other.ssada", 6, 4, 5), "octa");
    EXPECT_EQ(w->curve_data_dict, before);
    EXPECT_EQ(w->octa_data_raw->shape(0), 3u);
    dialogs.script.questionAnswers = {QMessageBox::Yes};
    w->load_droped_file(path("other.ssada"), "octa");
    EXPECT_EQ(w->octa_data_raw->shape(0), 6u);
    EXPECT_EQ(w->curve_data_dict->volume_size, (std::vector<std::size_t>{6, 4, 5}));
}

TEST_F(DroppedFileLoaderTest, ASegmentationFileJoinsUnderItsTransformOrIsRefused) {
    loadEditedScan();
    // The record carries the transform "0,2,1" and fills ILM with 1.25. The loader applies that
    // transform to the permute box and stores the record under "None_021".
    auto rec = recordFor(2, 3, 4, "0,2,1", 1.25);
    // An empty volume_size is accepted and, as checked below, becomes the (2, 3, 4) shape on
    // display.
    rec->volume_size.clear();  // filled from the data on display
    const QString seg = writeRecord("eye.json", *rec);
    w->load_droped_file(seg, "seg");
    EXPECT_EQ(w->curve_data_dict, records);
    EXPECT_EQ(w->gCurve_data, records->records.at("None_021"));
    EXPECT_EQ(w->gCurve_data->curves.at("ILM")(0, 0), 1.25);
    EXPECT_EQ(w->gCurve_data->volume_size, (std::vector<std::size_t>{2, 3, 4}));
    // The edited record is still the same object under "None_012"; only the transform named by the
    // file was replaced.
    EXPECT_EQ(records->records.at("None_012"), edited);  // the other transforms keep their edits
    EXPECT_EQ(w->ui->comboBox_permute->currentText(), "0,2,1");
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), seg);
    EXPECT_EQ(status(), "Data Loaded");
    EXPECT_TRUE(titles("exec").empty());

    const auto current = w->gCurve_data;
    // Five frames against two on display are refused, and the failure names (5, 3, 4).
    const QString other = writeRecord("other.json", *recordFor(5, 3, 4));
    const std::string failure = failureOf([&] { w->load_droped_file(other, "seg"); });
    EXPECT_NE(failure.find("(5, 3, 4)"), std::string::npos) << failure;
    EXPECT_EQ(w->gCurve_data, current);
    EXPECT_EQ(w->curve_data_dict, records);
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), seg);
}

TEST_F(DroppedFileLoaderTest, UserLoaderResultsAreCheckedBeforeAnythingChanges) {
    loadEditedScan();
    // This collects every path handed to a user loader. The final check shows that each case
    // called the loader once with the dropped file, and that its result was refused only
    // afterwards.
    std::vector<std::string> asked;
    struct Case {
        Fundavo::DataKind kind;
        const char* type;
        quilmo::utils::FileIO::LoaderResult result;
        const char* says;
    };
    auto badRecord = recordFor(2, 3, 4);
    // A 1 x 1 ILM curve does not fit a 2 x 3 x 4 record. The loader must reject it as no usable
    // segmentation record.
    badRecord->curves.at("ILM") = quilmo::Curve::from_shape({1, 1});
    const Case cases[] = {
        {Fundavo::DataKind::OCT, "oct", quilmo::make_array(quilmo::Array::from_shape({3, 4})), "not frames x rows x columns"},
        {Fundavo::DataKind::OCT, "oct", recordFor(2, 3, 4), "returned a segmentation"},
        {Fundavo::DataKind::OCTA, "octa", recordFor(2, 3, 4), "returned a segmentation"},
        {Fundavo::DataKind::Seg, "seg", rampVolume(2, 3, 4), "returned a volume"},
        {Fundavo::DataKind::Seg, "seg", badRecord, "usable segmentation record"},
    };
    // The '.vendor' extension has no built-in reader, so only the installed user loader decides.
    const QString file = writeBytes("scan.vendor", "x");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        // The result is copied into the lambda because c goes out of scope each iteration. asked
        // is captured by reference and outlives every call.
        useLoader(c.kind, [&asked, r = c.result](const std::string& p) {
            asked.push_back(p);
            return r;
        });
        const std::string failure = failureOf([&] { w->load_droped_file(file, c.type); });
        EXPECT_NE(failure.find(c.says), std::string::npos) << failure;
        expectScanKept();
    }
    EXPECT_EQ(asked, std::vector<std::string>(std::size(cases), file.toStdString()));

    // A working loader is given the dropped file.
    useLoader(Fundavo::DataKind::OCTA, [](const std::string&) { return rampVolume(2, 3, 4, 5); });
    w->load_droped_file(file, "octa");
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 5.0f);
}

TEST_F(DroppedFileLoaderTest, PickedItemsStartANewSetOnlyWhenTheyFitTogether) {
    loadEditedScan();
    // The file is never written. The picks are passed directly, and the path only fills the
    // filename fields of the picked kinds.
    const QString nested = path("visit.qlm");
    // Nothing picked, or picks that do not fit: the set on display stays.
    w->load_droped_file(nested, "group", groupPicks({}, {}, {}));
    EXPECT_EQ(status(), "No data was loaded");
    expectScanKept();
    // These are OCT and OCTA shapes that differ, an empty map picked as OCTA, and a three-frame
    // record beside a two-frame OCT. Each must throw and keep the scan.
    for (const auto& bad : {groupPicks(rampVolume(2, 3, 4), rampVolume(2, 4, 4), {}),
                            groupPicks({}, quilmo::Value(quilmo::ValueMap{}), {}),
                            groupPicks(rampVolume(2, 3, 4), {}, recordFor(3, 3, 4))}) {
        EXPECT_FALSE(failureOf([&] { w->load_droped_file(nested, "group", bad); }).empty());
        expectScanKept();
    }

    // Only a record: the counts come from its size; no scan resolution is asked.
    w->load_droped_file(nested, "group", groupPicks({}, {}, recordFor(4, 6, 5, "0,1,2", 3)));
    EXPECT_FALSE(w->oct_data_raw);
    EXPECT_EQ(w->status_data_shape->text(), "Data Shape: 4x6x5");
    EXPECT_EQ(w->ui->lineEdit_totalFrame->text(), "4");
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), nested);
    EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), octPath);  // fields of kinds not picked keep their text
    EXPECT_EQ(w->gCurve_data->curves.at("ILM")(0, 0), 3.0);
    EXPECT_EQ(w->curve_data_dict->records.size(), 18u);
    EXPECT_TRUE(titles("exec").empty());

    // OCT and OCTA together.
    w->load_droped_file(nested, "group", groupPicks(rampVolume(2, 3, 4), rampVolume(2, 3, 4, 9), {}));
    ASSERT_TRUE(w->oct_data_raw && w->octa_data_raw);
    EXPECT_EQ(w->ui->lineEdit_OCTAFilename->text(), nested);
    EXPECT_EQ(titles("exec").size(), 1u);
    EXPECT_EQ(status(), "Data Loaded");
}
