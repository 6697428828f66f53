// Loader settings dialog: import of loader libraries on the user's choice,
// the choice per data kind and the record handed to the main window.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "Nivello.h"
#include "quilmo/ui/Interaction.h"
#include "ui_NivelloDlg.h"

namespace {

// Lists a combo box's entries in display order, for comparison with expected module lists.
QStringList items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

class NivelloTest : public ::testing::Test {
protected:
    quilmo::ui::ScopedScriptedInteraction scripted;

    std::vector<quilmo::ui::ScriptedInteraction::Call> calls(const char* kind) const {
        return scripted.script.callsOf(kind);
    }
    // Queues the answer the file chooser will give, then presses the select-file button, so the
    // dialog imports whatever path was queued. An empty QString stands for a cancelled chooser.
    void browseFile(Nivello& dialog, const QString& answer) {
        scripted.script.fileAnswers.push_back(answer);
        dialog.ui->pushButton_select_file->click();
    }
    // The OCT, OCTA and segmentation module boxes, in that order.
    static std::array<QComboBox*, 3> modules(const Nivello& d) {
        return {d.ui->comboBox_oct_module, d.ui->comboBox_octa_module, d.ui->comboBox_seg_module};
    }
};

}  // namespace

TEST_F(NivelloTest, ANewDialogOffersTheBuiltInReadersOnly) {
    Nivello dialog;
    EXPECT_TRUE(dialog.ui->lineEdit_path->text().isEmpty());
    // Before any import each kind offers only default, and every function box and its label stays
    // hidden.
    for (QComboBox* box : modules(dialog)) {
        EXPECT_EQ(items(box), QStringList{"default"});
        EXPECT_EQ(box->currentIndex(), 0);
    }
    for (QWidget* w : std::initializer_list<QWidget*>{dialog.ui->comboBox_oct_func, dialog.ui->comboBox_octa_func,
                                                      dialog.ui->comboBox_seg_func, dialog.ui->label_5,
                                                      dialog.ui->label_6, dialog.ui->label_7})
        EXPECT_TRUE(w->isHidden()) << w->objectName().toStdString();
    // Equal minimum and maximum sizes keep the dialog from being resized.
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    // Asking for settings with no path gives nullptr and exactly one warning.
    EXPECT_EQ(dialog.get_loader_settings(), nullptr);
    ASSERT_EQ(calls("warning").size(), 1u);
    EXPECT_EQ(calls("warning")[0].caption, "Warning");
    EXPECT_EQ(calls("warning")[0].text, "Please select a file or folder.");
}

TEST_F(NivelloTest, OkWithTheFieldClearedClosesAndGivesTheBuiltInReaders) {
    Nivello dialog;
    browseFile(dialog, TEST_LOADER_MAIN);
    dialog.ui->comboBox_oct_module->setCurrentText("test_loaders");
    dialog.show();
    // Clearing the path after an import makes OK accept without a record, so the built-in readers
    // apply even though a table was imported.
    dialog.ui->lineEdit_path->clear();
    dialog.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.get_loader_settings(), nullptr);
}

TEST_F(NivelloTest, OkImportsATypedPathSoTheRecordNamesWhatItLoads) {
    Nivello dialog;
    scripted.script.fileAnswers.push_back(TEST_LOADERS_DIR "/good");
    dialog.ui->pushButton_select_folder->click();
    dialog.ui->comboBox_oct_module->setCurrentText("beta");
    // The folder's table is kept to show that OK, not the typed text, replaces it.
    const auto folderTable = dialog.loaded_functions;

    // Typed over without Enter: nothing is imported until OK.
    dialog.ui->lineEdit_path->setText(TEST_LOADER_MAIN);
    EXPECT_EQ(dialog.loaded_functions, folderTable);
    dialog.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const auto record = dialog.get_loader_settings();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->path, TEST_LOADER_MAIN);
    // A fresh table for the typed path means the record names the library it will load from.
    ASSERT_NE(record->loaded_functions, folderTable);
    EXPECT_EQ(record->loaded_functions->keys(), std::vector<std::string>{"test_loaders"});
    // The old library's choice went with its table.
    EXPECT_EQ(record->oct_loader.module, "default");
    EXPECT_TRUE(calls("warning").empty());
}

TEST_F(NivelloTest, OkKeepsTheDialogOpenForAPathItCannotImport) {
    const QString paths[] = {TEST_LOADERS_DIR "/missing.so", TEST_LOADER_NO_INTERFACE};
    // For a missing file and for a library without the loader interface, OK must report once, by
    // warning or critical, and stay open. The earlier table and module choice must be kept.
    for (const QString& path : paths) {
        scripted.script.calls.clear();
        Nivello dialog;
        browseFile(dialog, TEST_LOADER_MAIN);
        dialog.ui->comboBox_oct_module->setCurrentText("test_loaders");
        const auto table = dialog.loaded_functions;
        // Shown so that isVisible can tell whether OK closed it.
        dialog.show();
        dialog.ui->lineEdit_path->setText(path);
        dialog.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
        EXPECT_TRUE(dialog.isVisible()) << path.toStdString();
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(calls("warning").size() + calls("critical").size(), 1u);
        EXPECT_EQ(dialog.loaded_functions, table);
        EXPECT_EQ(dialog.ui->comboBox_oct_module->currentText(), "test_loaders");
    }
}

TEST_F(NivelloTest, AChosenLibraryIsListedChosenAndHandedOver) {
    Nivello dialog;
    browseFile(dialog, TEST_LOADER_MAIN);
    // The chooser is asked once, and the chosen library is added after default in all three module
    // boxes.
    ASSERT_EQ(calls("open").size(), 1u);
    EXPECT_EQ(calls("open")[0].caption, "Select file");
    EXPECT_EQ(dialog.ui->lineEdit_path->text(), TEST_LOADER_MAIN);
    for (QComboBox* box : modules(dialog)) EXPECT_EQ(items(box), (QStringList{"default", "test_loaders"}));

    dialog.ui->comboBox_oct_module->setCurrentText("test_loaders");
    // Choosing a library's module reveals its function box and label and selects the module's
    // first function.
    EXPECT_FALSE(dialog.ui->comboBox_oct_func->isHidden());
    EXPECT_FALSE(dialog.ui->label_5->isHidden());
    EXPECT_EQ(dialog.ui->comboBox_oct_func->currentText(), "ramp_volume");
    dialog.ui->comboBox_seg_module->setCurrentText("test_loaders");
    dialog.ui->comboBox_seg_func->setCurrentText("boundaries");

    dialog.ui->buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const auto record = dialog.get_loader_settings();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->path, TEST_LOADER_MAIN);
    // The record shares the dialog's table pointer.
    EXPECT_EQ(record->loaded_functions, dialog.loaded_functions);
    EXPECT_EQ(record->oct_loader.module, "test_loaders");
    EXPECT_EQ(record->oct_loader.function, "ramp_volume");
    // A kind left at default gets an empty function name.
    EXPECT_EQ(record->octa_loader.module, "default");
    EXPECT_EQ(record->octa_loader.function, "");
    EXPECT_EQ(record->seg_loader.function, "boundaries");

    // The chosen function is what a load calls.
    const auto& load = record->loaded_functions->at(record->seg_loader.module).at(record->seg_loader.function);
    EXPECT_EQ(std::get<quilmo::CurveDataPtr>(load("/data/scan"))->curves.size(), 14u);
    EXPECT_TRUE(calls("warning").empty());
    EXPECT_TRUE(calls("critical").empty());
}

TEST_F(NivelloTest, ChoosingDefaultAgainEmptiesAndHidesTheFunctionList) {
    Nivello dialog;
    browseFile(dialog, TEST_LOADER_MAIN);
    dialog.ui->comboBox_octa_module->setCurrentText("test_loaders");
    // Switching back to default clears the function list, so the record holds an empty function
    // rather than the last one chosen.
    dialog.ui->comboBox_octa_module->setCurrentText("default");
    EXPECT_TRUE(dialog.ui->comboBox_octa_func->isHidden());
    EXPECT_TRUE(dialog.ui->label_6->isHidden());
    EXPECT_EQ(dialog.ui->comboBox_octa_func->count(), 0);
    EXPECT_EQ(dialog.get_loader_settings()->octa_loader.function, "");
}

TEST_F(NivelloTest, AFolderImportsEveryLibraryInIt) {
    Nivello dialog;
    scripted.script.fileAnswers.push_back(TEST_LOADERS_DIR "/good");
    dialog.ui->pushButton_select_folder->click();
    // A folder goes through the directory chooser. Each library becomes a module named from its
    // file, listed after default.
    ASSERT_EQ(calls("dir").size(), 1u);
    EXPECT_EQ(calls("dir")[0].caption, "Select Folder");
    EXPECT_EQ(items(dialog.ui->comboBox_seg_module), (QStringList{"default", "beta", "test_loaders"}));
}

TEST_F(NivelloTest, TypingImportsNothingUntilEnterAndEnterKeepsTheDialogOpen) {
    Nivello dialog;
    dialog.show();
    dialog.ui->lineEdit_path->setFocus();
    // keyClicks types the path one character at a time. Nothing is imported while typing, so the
    // table stays null.
    QTest::keyClicks(dialog.ui->lineEdit_path, TEST_LOADER_MAIN);
    EXPECT_EQ(dialog.loaded_functions, nullptr);
    EXPECT_EQ(items(dialog.ui->comboBox_oct_module), QStringList{"default"});
    // Return imports the typed path but must not accept the dialog.
    QTest::keyClick(dialog.ui->lineEdit_path, Qt::Key_Return);
    ASSERT_NE(dialog.loaded_functions, nullptr);
    EXPECT_EQ(items(dialog.ui->comboBox_oct_module), (QStringList{"default", "test_loaders"}));
    EXPECT_TRUE(dialog.isVisible());
}

TEST_F(NivelloTest, ABadLibraryIsReportedAndChangesNothing) {
    Nivello dialog;
    browseFile(dialog, TEST_LOADER_MAIN);
    dialog.ui->comboBox_oct_module->setCurrentText("test_loaders");
    const auto table = dialog.loaded_functions;
    // Each bad library must raise one critical Error naming its path, while the earlier table,
    // module and function choice stay as they were.
    for (const char* bad : {TEST_LOADER_NO_INTERFACE, TEST_LOADER_OLD_VERSION, TEST_LOADER_DEFAULT}) {
        scripted.script.calls.clear();
        browseFile(dialog, bad);
        ASSERT_EQ(calls("critical").size(), 1u) << bad;
        EXPECT_EQ(calls("critical")[0].caption, "Error");
        EXPECT_TRUE(calls("critical")[0].text.contains(bad)) << calls("critical")[0].text.toStdString();
        EXPECT_EQ(dialog.loaded_functions, table);
        EXPECT_EQ(dialog.ui->comboBox_oct_module->currentText(), "test_loaders");
        EXPECT_EQ(dialog.ui->comboBox_oct_func->currentText(), "ramp_volume");
    }
}

TEST_F(NivelloTest, CancellingTheChooserChangesNothing) {
    Nivello dialog;
    browseFile(dialog, TEST_LOADER_MAIN);
    const auto table = dialog.loaded_functions;
    // An empty answer from the chooser leaves both the path field and the table untouched.
    browseFile(dialog, QString());
    EXPECT_EQ(dialog.ui->lineEdit_path->text(), TEST_LOADER_MAIN);
    EXPECT_EQ(dialog.loaded_functions, table);
}

TEST_F(NivelloTest, ARecordIsShownAgainWithoutANewImport) {
    DataLoaderSettings record;
    {
        Nivello first;
        browseFile(first, TEST_LOADER_MAIN);
        first.ui->comboBox_oct_module->setCurrentText("test_loaders");
        first.ui->comboBox_oct_func->setCurrentText("uint16_volume");
        // The record is copied out before the first dialog is destroyed, so it is reused by a
        // dialog that never imported anything.
        record = *first.get_loader_settings();
    }
    // Points the OCTA choice at a function the module does not offer, to test the fallback.
    record.octa_loader = {"test_loaders", "no_longer_offered"};
    Nivello dialog(nullptr, &record);
    // Reopening with a record reuses its table pointer instead of importing again.
    EXPECT_EQ(dialog.loaded_functions, record.loaded_functions);
    EXPECT_EQ(dialog.ui->lineEdit_path->text(), TEST_LOADER_MAIN);
    EXPECT_EQ(dialog.ui->comboBox_oct_module->currentText(), "test_loaders");
    EXPECT_EQ(dialog.ui->comboBox_oct_func->currentText(), "uint16_volume");
    EXPECT_FALSE(dialog.ui->comboBox_oct_func->isHidden());
    EXPECT_EQ(dialog.ui->comboBox_octa_func->currentText(), "ramp_volume");  // the module's first function
    EXPECT_EQ(dialog.ui->comboBox_seg_module->currentText(), "default");
    EXPECT_TRUE(dialog.ui->comboBox_seg_func->isHidden());
}

TEST_F(NivelloTest, ARecordWithoutATableShowsItsPathAndTheBuiltInReaders) {
    DataLoaderSettings record;
    record.path = TEST_LOADERS_DIR;
    // With no table the path is still shown, but only default is offered. A stored choice of a
    // module that is not offered falls back to default.
    record.oct_loader = {"gone", "f"};
    Nivello dialog(nullptr, &record);
    EXPECT_EQ(dialog.ui->lineEdit_path->text(), TEST_LOADERS_DIR);
    for (QComboBox* box : modules(dialog)) EXPECT_EQ(items(box), QStringList{"default"});
    EXPECT_EQ(dialog.get_loader_settings()->oct_loader.module, "default");
}

TEST_F(NivelloTest, CancelRejects) {
    Nivello dialog;
    browseFile(dialog, TEST_LOADER_MAIN);
    // The queued answer stands in for the modal run. It presses Cancel and returns the dialog's
    // result, which execDialog must pass back.
    scripted.script.dialogAnswers.push_back([](QDialog* d) {
        static_cast<Nivello*>(d)->ui->buttonBox->button(QDialogButtonBox::Cancel)->click();
        return d->result();
    });
    EXPECT_EQ(quilmo::ui::interaction().execDialog(&dialog), QDialog::Rejected);
}
