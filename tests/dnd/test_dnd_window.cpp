// Drags over the main window, its path fields and its Load Data button, and
// drops of files and folders on the window.

#include "dnd_fixture.h"

#include <QDir>

#include "Nivello.h"
#include "Sulvoran.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "ui_Quenfor.h"

namespace {

struct Payload {
    const char* name;
    std::function<std::unique_ptr<QMimeData>()> make;
};

}  // namespace

// Each payload is tried on both the window and its central widget. An enter is taken exactly when
// the case has a hint. URL drags are offered whatever their scheme, and they are offered even when
// variable text rides along. Text is offered as a variable only when it begins with the lower-case
// "ws." at its very first character, so "WS.oct", " ws.oct" and a plain path given as text are all
// refused.
TEST_F(DropWindowTest, WindowOffersFileAndVariableDragsWithAHint) {
    const QString files = "Drop files here to load them", variable = "Drop variable here to load it";
    struct Case {
        Payload payload;
        QString hint;  // empty: the drag is refused
    };
    // The second case shows that the URL list wins over the text: its hint is the files one. The
    // fifth shows that "ws." with no name after it is still offered as a variable.
    const Case cases[] = {
        {{"file", [] { return urlDrag({"/d/eye.foct"}); }}, files},
        {{"file and variable text", [] { auto d = urlDrag({"/d/eye.foct"}); d->setText("ws.oct"); return d; }}, files},
        {{"web link", [] { return urlDrag({"https://example.invalid/eye.foct"}); }}, files},
        {{"host variable", [] { return variableDrag("oct"); }}, variable},
        {{"bare prefix", [] { return textDrag("ws."); }}, variable},
        {{"capital prefix", [] { return textDrag("WS.oct"); }}, ""},
        {{"blank before prefix", [] { return textDrag(" ws.oct"); }}, ""},
        {{"other text", [] { return textDrag("/d/eye.foct"); }}, ""},
        {{"nothing", [] { return std::make_unique<QMimeData>(); }}, ""},
    };
    // The cast gives the braced list a single element type, since w.get() and centralwidget have
    // different pointer types.
    for (QWidget* target : {static_cast<QWidget*>(w.get()), w->ui->centralwidget}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.payload.name) + (target == w.get() ? " on the window" : " on the central widget"));
            // The status is set to a known text first, so a refused enter can be shown to leave
            // the status bar untouched.
            w->ui->statusbar->showMessage("before");
            // A fresh QMimeData is built on each pass because every case runs once per target.
            const auto data = c.payload.make();
            const bool offered = !c.hint.isEmpty();
            EXPECT_EQ(sendDragEnter(target, data.get()), offered);
            // The window's drag flag follows the answer to the enter: it is set only when the drag
            // was offered.
            EXPECT_EQ(w->_drag_active, offered);
            EXPECT_EQ(status(), offered ? c.hint : "before");
            // Only offered drags go on to the move and leave checks; a refused one has nothing to
            // undo.
            if (!offered) continue;
            EXPECT_TRUE(sendDragMove(target, data.get()));
            EXPECT_TRUE(sendDragLeave(target));
            EXPECT_FALSE(w->_drag_active);
            // A leave clears the hint to an empty status, not back to the "before" text.
            EXPECT_EQ(status(), "");
            // A leave without an offered drag changes nothing.
            w->ui->statusbar->showMessage("after");
            sendDragLeave(target);
            EXPECT_EQ(status(), "after");
        }
    }
}

// The plot is parented under the view widget, so its viewport lies inside the window. The enter,
// move and drop are sent straight to that viewport, and the hint and the load show that they end
// up being handled as window drops. sendDrop returns with the file already loaded, unlike
// deliverDrop further down.
TEST_F(DropWindowTest, DragsOverAPlotReachTheWindow) {
    // The view fills the window with plots; a drag over one is the window's.
    auto* plot = new plotkit::GraphicsLayoutWidget(w->Lamivor->viewWidget());
    // writeVolume writes a 2x3x4 volume file and returns its path. These numbers reappear as "Data
    // Shape: 2x3x4" in the Load Data button test.
    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    const auto file = urlDrag({oct});
    EXPECT_TRUE(sendDragEnter(plot->viewport(), file.get()));
    EXPECT_EQ(status(), "Drop files here to load them");
    EXPECT_TRUE(sendDragMove(plot->viewport(), file.get()));
    EXPECT_TRUE(sendDrop(plot->viewport(), file.get()));
    EXPECT_TRUE(w->oct_data_raw);
}

// A drop is refused in two cases: when no enter came before it, and when an enter was followed by
// a leave. In both cases sendDrop returns false, nothing is read, the status keeps its text and no
// dialog opens.
TEST_F(DropWindowTest, ADropWithoutAnOfferedDragDoesNothing) {
    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    const auto file = urlDrag({oct});
    w->ui->statusbar->showMessage("before");
    EXPECT_FALSE(sendDrop(w->ui->centralwidget, file.get()));
    sendDragEnter(w->ui->centralwidget, file.get());
    sendDragLeave(w->ui->centralwidget);
    // The leave cleared the status to empty, so "before" is set again. That way the check below
    // sees only what the second drop did.
    w->ui->statusbar->showMessage("before");
    EXPECT_FALSE(sendDrop(w->ui->centralwidget, file.get()));
    EXPECT_FALSE(w->oct_data_raw);
    EXPECT_EQ(status(), "before");
    EXPECT_TRUE(dialogs.script.calls.empty());
}

// Qt delivers a drop inside the drag of the program it comes from: the drop
// is only taken then (accepted or not, the drag feedback reset) and what it
// leads to runs afterwards, so no load, question or dialog runs inside the
// delivery.
TEST_F(DropWindowTest, ADropIsTakenAsDeliveredAndWhatItLeadsToRunsAfterwards) {
    // The workspace variable is put in place so that the variable case finds something to read
    // once its work runs.
    manager()->set_variable("vol", quilmo::Value(rampVolume(2, 3, 4)));
    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    struct Case {
        const char* name;
        std::function<QWidget*()> target;
        std::function<std::unique_ptr<QMimeData>()> make;
        bool accepted;
        std::function<bool()> done;  // what the drop leads to has happened
    };
    // The accepted column differs by target. Drops on the window are accepted. Drops on the OCT
    // field and the Load Data button return false from deliverDrop, yet their work still follows:
    // the field gets the path and the button loads.
    const Case cases[] = {
        {"file on the window", [&] { return w->ui->centralwidget; }, [&] { return urlDrag({oct}); }, true,
         [&] { return w->oct_data_raw && status() == "Loaded OCT file via drag-drop"; }},
        {"variable on the window", [&] { return w->ui->centralwidget; }, [] { return variableDrag("vol"); }, true,
         [&] { return w->oct_data_raw && status() == "Loaded OCT data from 'vol'"; }},
        {"file on the OCT field", [&] { return w->ui->lineEdit_OCTFilename; }, [&] { return urlDrag({oct}); }, false,
         [&] { return w->ui->lineEdit_OCTFilename->text() == oct; }},
        {"file on the Load Data button", [&] { return w->ui->pushButton_loadData; }, [&] { return urlDrag({oct}); },
         false, [&] { return w->oct_data_raw && status() == "Data Loaded"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case keeps data loaded by an earlier case from satisfying the
        // checks made before the work runs.
        makeWindow(&host, context.get());
        dialogs.script.calls.clear();
        // This is the answer to the first dialog the drop's work opens, such as the data type
        // question a variable drop asks.
        dialogs.script.dialogAnswers = {pressButton("OCT")};
        const auto data = c.make();
        QWidget* target = c.target();
        ASSERT_TRUE(sendDragEnter(target, data.get()));
        EXPECT_EQ(deliverDrop(target, data.get()), c.accepted);
        // Right after delivery, all drag feedback is already reset: the drag flag, the button
        // caption and the field highlight. Nothing has loaded, no progress dialog is open and no
        // dialog has been called.
        EXPECT_FALSE(w->_drag_active);
        EXPECT_EQ(w->ui->pushButton_loadData->text(), "Load Data");
        EXPECT_EQ(w->ui->lineEdit_OCTFilename->styleSheet(), "");
        EXPECT_FALSE(w->oct_data_raw);
        EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), "");
        EXPECT_EQ(openProgressDialogs(), 0);
        EXPECT_TRUE(dialogs.script.calls.empty());
        EXPECT_FALSE(c.done());
        // Only once the queued work has run does the drop's effect appear. The status is printed
        // if it did not.
        runQueuedDropWork(target);
        EXPECT_TRUE(c.done()) << status().toStdString();
    }
}

// A window deleted before the drop's work ran takes the work along.
TEST_F(DropWindowTest, TheWorkOfADropGoesWithItsWindow) {
    // One drag is shared by all three targets, and a fresh window is made on each pass.
    const auto file = urlDrag({writeVolume("eye.foct", 2, 3, 4)});
    const std::function<QWidget*()> targets[] = {[&] { return w->ui->centralwidget; },
                                                 [&] { return w->ui->pushButton_loadData; },
                                                 [&] { return w->ui->lineEdit_OCTFilename; }};
    for (const auto& target : targets) {
        makeWindow(&host, context.get());
        SCOPED_TRACE(target()->objectName().toStdString());
        sendDragEnter(target(), file.get());
        deliverDrop(target(), file.get());
        // The window is deleted while its drop work is still queued. Turning the event loop
        // afterwards would run that work, so an empty call list shows the work went with the
        // window.
        w.reset();
        turnEventLoop();
        EXPECT_TRUE(dialogs.script.calls.empty());
    }
}

// The folder holds two OCT files, one OCTA file, two segmentation files (one in a subfolder with
// an upper-case ending) and a text file. One file of each kind is loaded together. The extras of a
// kind are only counted in the status, and the text file is not counted at all.
TEST_F(DropWindowTest, AFolderOfMixedFilesLoadsOneOfEachKindInOneLoad) {
    const QString folder = path("visit");
    QDir().mkpath(folder + "/sub");
    writeRawVolume(folder + "/eye.foct", 2, 3, 4);
    writeRawVolume(folder + "/second.foct", 2, 3, 4);
    // The last argument is the value read back at (0, 0, 0) below, which tells this OCTA apart.
    writeRawVolume(folder + "/eye.ssada", 2, 3, 4, 100);
    // This record carries the transform "0,1,2" and the value 2, which the ILM check reads back.
    // The record in the subfolder keeps the default value of 0.
    quilmo::utils::FileIO::write_curve_json_file((folder + "/eye.json").toStdString(), *recordFor(2, 3, 4, "0,1,2", 2));
    // An upper-case ending still marks a segmentation.
    quilmo::utils::FileIO::write_curve_json_file((folder + "/sub/OTHER.JSON").toStdString(), *recordFor(2, 3, 4));
    writeBytes("visit/notes.txt", "not data");

    const auto folderDrag = urlDrag({folder});
    EXPECT_TRUE(dropOnWindow(folderDrag.get()));
    ASSERT_TRUE(w->oct_data_raw && w->octa_data_raw && w->gCurve_data);
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 100.0f);
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), folder + "/eye.json");  // a folder's own files come first
    EXPECT_EQ(w->gCurve_data->curves.at("ILM")(0, 0), 2.0);
    // The parts of the status are joined with "; " in the order OCT, OCTA, segmentation. Both OCT
    // and segmentation report 1 of 2 because each kind had a second file.
    EXPECT_EQ(status(),
              "Loaded 1 of 2 OCT file(s). Additional files ignored; Loaded OCTA file via drag-drop; "
              "Loaded 1 of 2 segmentation file(s). Additional files ignored.");
    EXPECT_EQ(dialogs.script.callsOf("exec").size(), 1u);  // one scan resolution question, not one per kind
    EXPECT_FALSE(w->_drag_active);
}

// A drop of the OCT file alone reports only OCT in its status. Even so, eye.ssada is loaded as its
// partner because the two share a base name. When an OCTA file is dropped alongside, that file is
// used instead: 7 rather than 100.
TEST_F(DropWindowTest, ASingleFileDropSaysSoAndDroppedPartnersWin) {
    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    writeVolume("eye.ssada", 2, 3, 4, 100);                      // the automatic partner
    const QString octa = writeVolume("other.ssada", 2, 3, 4, 7);  // the dropped partner
    const auto one = urlDrag({oct});
    EXPECT_TRUE(dropOnWindow(one.get()));
    EXPECT_EQ(status(), "Loaded OCT file via drag-drop");
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 100.0f);  // paired by its name

    // The OCTA file is listed first here, yet the status still names OCT first. The status follows
    // the kind order, not the drop order.
    const auto both = urlDrag({octa, oct});
    EXPECT_TRUE(dropOnWindow(both.get()));
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 7.0f);
    EXPECT_EQ(status(), "Loaded OCT file via drag-drop; Loaded OCTA file via drag-drop");
}

TEST_F(DropWindowTest, ASegmentationFileTheLoadCouldNotUseIsNeverAnnouncedAsLoaded) {
    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    const QString misfit = writeRecord("other.json", *recordFor(5, 3, 4));
    const QString fit = writeRecord("fit.json", *recordFor(2, 3, 4));
    const QString unreadable = writeBytes("broken.json", "{");
    const QString scan = writeVolume("scan.foct", 2, 3, 4);
    // This file pairs with scan.foct by base name even though it is never dropped; it is
    // unreadable.
    writeBytes("scan.json", "{");  // paired with scan.foct by its name
    struct Case {
        const char* name;
        QStringList dropped;
        QString octField;    // the OCT path field before the drop
        QString startsWith;  // the status afterwards
        QString says;        // ... and the reason it keeps
    };
    // There are four outcomes. A record made for 5 frames names its own shape. A JSON dropped
    // alone, with an OCT path already in the field, goes through the plain load and so begins
    // "Data Loaded". A name-paired file that cannot be read names its file. Only the fitting
    // record is announced as loaded.
    const Case cases[] = {
        {"dropped with its volume, made for another size", {oct, misfit}, "",
         "Loaded OCT file via drag-drop; the segmentation file could not be used: it does not fit the volume: ",
         "(5, 3, 4)"},
        {"dropped alone onto the volume in the field", {unreadable}, oct,
         "Data Loaded; the segmentation file could not be used: ", "broken.json"},
        {"paired with the dropped volume, unreadable", {scan}, "",
         "Loaded OCT file via drag-drop; the segmentation file could not be used: ", "scan.json"},
        {"dropped with its volume, fitting", {oct, fit}, "",
         "Loaded OCT file via drag-drop; Loaded segmentation file via drag-drop", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the OCT field is set, to empty or to the volume, before each drop.
        setPaths(c.octField);
        const auto drag = urlDrag(c.dropped);
        EXPECT_TRUE(dropOnWindow(drag.get()));
        ASSERT_TRUE(w->oct_data_raw);
        EXPECT_TRUE(status().startsWith(c.startsWith)) << status().toStdString();
        EXPECT_TRUE(status().contains(c.says)) << status().toStdString();
        // Only failed segmentations are checked here: the ILM value 0 shows an empty record made
        // for the volume, not the dropped one.
        if (!c.says.isEmpty()) {
            EXPECT_FALSE(status().contains("Loaded segmentation file")) << status().toStdString();
            // The segmentation on display is the empty one made for the volume.
            EXPECT_EQ(w->gCurve_data->curves.at("ILM")(0, 0), 0.0);
        }
    }
}

// Files whose ending is in no list are still sorted by their ending. ".ioct" and ".oct" go to the
// OCT field, and ".octa" goes to the OCTA field even though it also contains "oct".
TEST_F(DropWindowTest, FilesNoPatternCoversGoToTheFieldOfTheirExtensionsKind) {
    // The lists the window starts with when settings.ini names no endings.
    w->oct_file_extensions = {".foct", ".dcm", ".img", ".mat"};
    w->octa_file_extensions = {".ssada", ".dcm", ".img", ".mat"};
    w->seg_file_extensions = {".json"};
    struct Case {
        const char* name;
        bool oct;  // else OCTA
    };
    for (const Case c : {Case{"scan.ioct", true}, Case{"scan.oct", true}, Case{"scan.octa", false}}) {
        SCOPED_TRACE(c.name);
        // All three fields are cleared on each pass, so the check on the other field sees only
        // this drop.
        setPaths("", "", "");
        const QString file = writeVolume(c.name, 2, 3, 4);
        const auto drag = urlDrag({file});
        EXPECT_TRUE(dropOnWindow(drag.get()));
        EXPECT_EQ((c.oct ? w->ui->lineEdit_OCTFilename : w->ui->lineEdit_OCTAFilename)->text(), file);
        EXPECT_EQ((c.oct ? w->ui->lineEdit_OCTAFilename : w->ui->lineEdit_OCTFilename)->text(), "");
        EXPECT_EQ(status(), QString("Loaded %1 file via drag-drop").arg(c.oct ? "OCT" : "OCTA"));
    }
}

// The batch holds three OCT files: a good one first, a broken one second and a 5-frame one third.
// Only the first is read, so shape(0) is 2 and no error box appears for the broken file, yet the
// status counts all 3.
TEST_F(DropWindowTest, OnlyTheFirstFileOfAKindIsReadSoAnUnreadableLaterOneIsLeftOut) {
    const QString good = writeVolume("a.foct", 2, 3, 4);
    const QString broken = writeBytes("b.foct", "not a volume");
    const QString other = writeVolume("c.foct", 5, 3, 4);
    const auto batch = urlDrag({good, broken, other});
    EXPECT_TRUE(dropOnWindow(batch.get()));
    ASSERT_TRUE(w->oct_data_raw);
    EXPECT_EQ(w->oct_data_raw->shape(0), 2u);
    EXPECT_EQ(status(), "Loaded 1 of 3 OCT file(s). Additional files ignored.");
    EXPECT_TRUE(dialogs.script.callsOf("critical").empty());
}

// A batch with a 4-frame OCT, an unreadable OCTA and a 4-frame record fails as a whole. The old
// volume and the edited record stay, and a single error box names the OCTA file that could not be
// read.
TEST_F(DropWindowTest, AnUnreadableFileInABatchKeepsTheDataAndSaysWhy) {
    setPaths(writeVolume("before.foct", 2, 3, 4));
    w->loadData();
    const auto before = w->oct_data_raw;
    // edited shares the window's record, so the edit lands in the record on display. The pointer
    // and value checks below then show that this record was neither replaced nor reread.
    auto edited = w->gCurve_data;
    edited->curves.at("ILM")(0, 0) = 42;

    const auto batch = urlDrag({writeVolume("eye.foct", 4, 3, 4), writeBytes("eye.ssada", "garbage"),
                                writeRecord("eye.json", *recordFor(4, 3, 4))});
    dropOnWindow(batch.get());
    EXPECT_EQ(w->oct_data_raw, before);
    EXPECT_EQ(w->gCurve_data, edited);
    EXPECT_EQ(w->gCurve_data->curves.at("ILM")(0, 0), 42.0);
    EXPECT_TRUE(status().startsWith("Failed to load data: ")) << status().toStdString();
    const auto boxes = dialogs.script.callsOf("critical");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_TRUE(boxes[0].text.startsWith("Failed to load OCT, OCTA and segmentation files:\n")) << boxes[0].text.toStdString();
    EXPECT_TRUE(boxes[0].text.contains("eye.ssada")) << boxes[0].text.toStdString();
}

// These drops fail at different stages, each with its own status start: a missing file, an empty
// file, files of no supported kind, an empty folder, and a web link that is no local file.
TEST_F(DropWindowTest, DropsThatLoadNothingAreNotAnnouncedAsLoaded) {
    QDir().mkpath(path("empty"));
    writeBytes("notes.txt", "x");
    struct Case {
        std::unique_ptr<QMimeData> data;
        const char* status;
    };
    Case cases[] = {
        {urlDrag({path("missing.foct")}), "Invalid file path"},
        {urlDrag({writeBytes("hollow.foct", "")}), "Failed to load data: "},
        {urlDrag({path("notes.txt"), path("seg.qlm")}), "No supported files found in dropped items"},
        {urlDrag({path("empty")}), "No supported files found in dropped items"},
        {urlDrag({"https://example.invalid/eye.foct"}), "No supported files found in dropped items"},
    };
    for (Case& c : cases) {
        dropOnWindow(c.data.get());
        EXPECT_TRUE(status().startsWith(c.status)) << status().toStdString();
        // The word "drag-drop" appears only in success messages, so its absence shows nothing was
        // announced as loaded.
        EXPECT_FALSE(status().contains("drag-drop")) << status().toStdString();
        EXPECT_FALSE(w->oct_data_raw);
    }
}

// Each field refuses empty data and highlights with this style on a URL enter; a leave or a drop
// removes the highlight. A drop returns false but puts the first file's path in the field. Only
// the OCT field also fills the OCTA field, here with eye.ssada. A drop on the OCTA field holds the
// OCT file itself, and a drop on the segmentation field leaves the OCTA field empty.
TEST_F(DropWindowTest, PathFieldsTakeADroppedPathAndOnlyTheOctFieldPairs) {
    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    const QString octa = writeVolume("eye.ssada", 2, 3, 4);
    const QString highlight = "background-color: rgba(150,200,150,200);";
    for (QLineEdit* field : {w->ui->lineEdit_OCTFilename, w->ui->lineEdit_OCTAFilename, w->ui->lineEdit_SegFilename}) {
        SCOPED_TRACE(field->objectName().toStdString());
        // Clearing all three fields keeps paths from an earlier pass out of this pass's OCTA
        // check.
        setPaths("", "", "");
        const auto none = std::make_unique<QMimeData>();
        EXPECT_FALSE(sendDragEnter(field, none.get()));
        EXPECT_EQ(field->styleSheet(), "");

        const auto drag = urlDrag({oct, octa});
        EXPECT_TRUE(sendDragEnter(field, drag.get()));
        EXPECT_EQ(field->styleSheet(), highlight);
        sendDragLeave(field);
        EXPECT_EQ(field->styleSheet(), "");

        sendDragEnter(field, drag.get());
        EXPECT_FALSE(sendDrop(field, drag.get()));
        EXPECT_EQ(field->styleSheet(), "");
        EXPECT_EQ(field->text(), oct);  // the whole text, the first file
        const bool octField = field == w->ui->lineEdit_OCTFilename;
        EXPECT_EQ(w->ui->lineEdit_OCTAFilename->text(), octField ? octa : field == w->ui->lineEdit_OCTAFilename ? oct : QString());

        // A text without a path leaves the field alone; a variable drag is only text here.
        const auto blank = textDrag("  \n");
        sendDragEnter(field, blank.get());
        sendDrop(field, blank.get());
        EXPECT_EQ(field->text(), oct);
        const auto variable = variableDrag("oct");
        sendDragEnter(field, variable.get());
        sendDrop(field, variable.get());
        // variableDrag("oct") carries the text "ws.oct", and the field takes it word for word.
        EXPECT_EQ(field->text(), "ws.oct");
    }
    EXPECT_FALSE(w->oct_data_raw);  // a field drop reads nothing
    EXPECT_FALSE(w->_drag_active);
}

// The Load Data button refuses empty data. On a URL enter its caption changes, and a leave or drop
// restores it. A blank text drop only sets a status. An unreadable file sets a status that names
// it. A readable file is loaded at once through the OCT field.
TEST_F(DropWindowTest, LoadButtonShowsTheDragAndLoadsADroppedScanAtOnce) {
    QPushButton* button = w->ui->pushButton_loadData;
    const auto none = std::make_unique<QMimeData>();
    EXPECT_FALSE(sendDragEnter(button, none.get()));
    EXPECT_EQ(button->text(), "Load Data");

    const QString oct = writeVolume("eye.foct", 2, 3, 4);
    const auto drag = urlDrag({oct});
    EXPECT_TRUE(sendDragEnter(button, drag.get()));
    EXPECT_EQ(button->text(), "Drop Here to Load Data");
    sendDragLeave(button);
    EXPECT_EQ(button->text(), "Load Data");

    const auto blank = textDrag(" ");
    sendDragEnter(button, blank.get());
    sendDrop(button, blank.get());
    EXPECT_EQ(button->text(), "Load Data");
    EXPECT_EQ(status(), "No valid file path found in dropped data");

    // A file that cannot be read: the handler says why, and nothing escapes it.
    const auto broken = urlDrag({writeBytes("broken.foct", "garbage")});
    sendDragEnter(button, broken.get());
    sendDrop(button, broken.get());
    EXPECT_TRUE(status().startsWith("Failed to load data: ")) << status().toStdString();
    EXPECT_TRUE(status().contains("broken.foct")) << status().toStdString();
    EXPECT_FALSE(w->oct_data_raw);

    sendDragEnter(button, drag.get());
    sendDrop(button, drag.get());
    EXPECT_EQ(button->text(), "Load Data");
    ASSERT_TRUE(w->oct_data_raw);
    EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), oct);
    EXPECT_EQ(status(), "Data Loaded");
    // The shape label reads frames x rows x columns, straight from writeVolume(…, 2, 3, 4).
    EXPECT_EQ(w->status_data_shape->text(), "Data Shape: 2x3x4");
    EXPECT_FALSE(w->_drag_active);
}

// A file with the unknown ending ".vendor" makes the button ask which kind of data it is. On
// Cancel the user's loader is never called and the old volume stays. On OCT the loader is called
// once with the dropped path and its result is loaded.
TEST_F(DropWindowTest, LoadButtonAsksTheKindOfAnUnknownFileAndCancelKeepsTheData) {
    setPaths(writeVolume("before.foct", 2, 3, 4));
    w->loadData();
    const auto before = w->oct_data_raw;
    // The call list is cleared so that titles("exec") counts only the dialogs of this drop.
    dialogs.script.calls.clear();
    // A loader of the user's that reads any file as an OCT volume of 3 frames.
    std::vector<std::string> asked;
    auto table = std::make_shared<quilmo::utils::FileIO::LoaderFunctionTable>();
    (*table)["mine"]["read"] = [&asked](const std::string& p) -> quilmo::utils::FileIO::LoaderResult {
        asked.push_back(p);
        return rampVolume(3, 3, 4);
    };
    auto settings = std::make_shared<DataLoaderSettings>();
    settings->loaded_functions = table;
    settings->oct_loader = {"mine", "read"};
    w->data_loader_settings = settings;
    const QString scan = writeBytes("scan.vendor", "anything");
    const auto drag = urlDrag({scan});

    // The answers are used in order, one for each drop that asks.
    dialogs.script.dialogAnswers.push_back(pressButton("Cancel"));
    sendDragEnter(w->ui->pushButton_loadData, drag.get());
    sendDrop(w->ui->pushButton_loadData, drag.get());
    EXPECT_EQ(titles("exec"), std::vector<QString>{"Select Data Type"});
    EXPECT_EQ(w->oct_data_raw, before);
    EXPECT_TRUE(asked.empty());

    dialogs.script.dialogAnswers.push_back(pressButton("OCT"));
    sendDragEnter(w->ui->pushButton_loadData, drag.get());
    sendDrop(w->ui->pushButton_loadData, drag.get());
    EXPECT_EQ(asked, std::vector<std::string>{scan.toStdString()});
    ASSERT_TRUE(w->oct_data_raw);
    EXPECT_EQ(w->oct_data_raw->shape(0), 3u);
    EXPECT_EQ(status(), "Data Loaded");
}

// The prior volume is kept in every case. An unreadable JSON is not asked about, since its ending
// already marks it as a segmentation. A ".txt" file is asked about, and once it is given a kind,
// the status says that no reader of that kind reads '.txt'.
TEST_F(DropWindowTest, LoadButtonSaysWhyADroppedFileGaveNoData) {
    setPaths(writeVolume("before.foct", 2, 3, 4));
    w->loadData();
    const auto before = w->oct_data_raw;
    struct Case {
        const char* name;
        QString file;
        const char* answer;  // the kind question's answer, when it is asked
        QString startsWith;
        QString says;
    };
    const Case cases[] = {
        {"unreadable segmentation", writeBytes("broken.json", "{"), nullptr,
         "No data was loaded; the segmentation file could not be used: ", "broken.json"},
        {"text file as OCT", writeBytes("notes.txt", "x"), "OCT", "No data was loaded; the OCT file could not be used: ",
         "no OCT reader reads '.txt' files"},
        {"text file as segmentation", path("notes.txt"), "Segmentation",
         "No data was loaded; the segmentation file could not be used: ", "no segmentation reader reads '.txt' files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.script.calls.clear();
        // An answer is queued only where the question is asked, so the answers stay in step with
        // the cases.
        if (c.answer) dialogs.script.dialogAnswers.push_back(pressButton(c.answer));
        const auto drag = urlDrag({c.file});
        sendDragEnter(w->ui->pushButton_loadData, drag.get());
        sendDrop(w->ui->pushButton_loadData, drag.get());
        // One exec dialog is expected exactly when the case supplies an answer; otherwise none.
        EXPECT_EQ(titles("exec").size(), c.answer ? 1u : 0u);
        EXPECT_TRUE(status().startsWith(c.startsWith)) << status().toStdString();
        EXPECT_TRUE(status().contains(c.says)) << status().toStdString();
        EXPECT_EQ(w->oct_data_raw, before);
    }
}

// The file holds an "oct" volume and a "curve" record, and its ending is upper-case. A rejected
// picker loads nothing. An accepted picker with both items chosen fills the OCT and segmentation
// fields with the file's path. The transform is taken from the record, and a full 18-record set is
// built around the chosen record.
TEST_F(DropWindowTest, LoadButtonOpensThePickerForANestedFileAndCancelLoadsNothing) {
    // ".mat" is an OCT pattern by default; without it a .mat or .qlm goes to the picker.
    w->oct_file_extensions = {".foct"};
    w->octa_file_extensions = {".ssada"};
    quilmo::ValueMap content;
    content.insert_or_assign("oct", quilmo::Value(rampVolume(2, 3, 4)));
    content.insert_or_assign("curve", quilmo::Value(recordFor(2, 3, 4, "0,2,1", 1)));
    const QString nested = path("visit.QLM");
    quilmo::utils::FileIO::write_qlm_file(nested.toStdString(), content);
    const auto drag = urlDrag({nested});

    // This answer closes the picker without a choice.
    dialogs.script.dialogAnswers.push_back([](QDialog*) { return int(QDialog::Rejected); });
    sendDragEnter(w->ui->pushButton_loadData, drag.get());
    sendDrop(w->ui->pushButton_loadData, drag.get());
    EXPECT_FALSE(w->oct_data_raw);
    EXPECT_FALSE(w->curve_data_dict);

    dialogs.script.dialogAnswers.push_back([](QDialog* d) {
        // The answer treats the shown dialog as the picker and fills its selections from its own
        // dataset by key before accepting.
        auto* picker = static_cast<LoadGroupDataClass*>(d);
        picker->selected_oct_data = picker->dataset->at("oct");
        picker->selected_seg_data = picker->dataset->at("curve");
        return int(QDialog::Accepted);
    });
    sendDragEnter(w->ui->pushButton_loadData, drag.get());
    sendDrop(w->ui->pushButton_loadData, drag.get());
    ASSERT_TRUE(w->oct_data_raw);
    EXPECT_EQ(w->ui->lineEdit_OCTFilename->text(), nested);
    EXPECT_EQ(w->ui->lineEdit_SegFilename->text(), nested);
    EXPECT_EQ(w->ui->comboBox_permute->currentText(), "0,2,1");
    // The record carries "0,2,1", so it is stored under "None_021", and the record on display is
    // that one.
    EXPECT_EQ(w->gCurve_data, w->curve_data_dict->records.at("None_021"));
    EXPECT_EQ(w->curve_data_dict->records.size(), 18u);
    EXPECT_EQ(status(), "Data Loaded");
}
