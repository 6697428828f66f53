// User loader functions in the load sequence and the loader settings hand-over.

#include <QDialogButtonBox>
#include <QPushButton>

#include "Nivello.h"
#include "data_fixture.h"
#include "ui_NivelloDlg.h"

// The OCTA loader is called even though the OCTA field is empty; calls keeps the path each call
// receives.
TEST_F(DataWindowTest, AUserLoaderReadsItsKindEvenForAnEmptyField) {
    std::vector<std::string> calls;
    auto table = std::make_shared<quilmo::utils::FileIO::LoaderFunctionTable>();
    (*table)["mine"]["octa"] = [&calls](const std::string& p) -> quilmo::utils::FileIO::LoaderResult {
        calls.push_back(p);
        // The ramp starts at 7, so the first voxel shows which reader ran.
        return rampVolume(2, 3, 4, 7);
    };
    (*table)["mine"]["broken"] = [](const std::string&) -> quilmo::utils::FileIO::LoaderResult {
        throw std::runtime_error("loader broke");
    };
    auto settings = std::make_shared<DataLoaderSettings>();
    settings->loaded_functions = table;
    settings->octa_loader = {"mine", "octa"};
    w->data_loader_settings = settings;

    setPaths(writeVolume("eye.foct", 2, 3, 4));
    w->loadData();
    // The loader was called exactly once, with the empty OCTA field's text.
    EXPECT_EQ(calls, std::vector<std::string>{""});
    ASSERT_TRUE(w->octa_data_raw);
    EXPECT_EQ((*w->octa_data_raw)(0, 0, 0), 7.0f);
    // The OCT volume still came from the file, whose ramp starts at 0, since no OCT loader was
    // chosen.
    EXPECT_EQ((*w->oct_data_raw)(0, 0, 0), 0.0f);

    // A failing loader, or one that is not in the table, ends the load with the data kept.
    const auto before = w->octa_data_raw;
    // The cases are a loader that throws, a function missing from a known module, and a module
    // missing from the table.
    for (auto choice : {LoaderChoice{"mine", "broken"}, LoaderChoice{"mine", "missing"}, LoaderChoice{"other", "f"}}) {
        settings->octa_loader = choice;
        w->loadData();
        EXPECT_TRUE(status().startsWith("Failed to load data: ")) << status().toStdString();
        // Same pointer: the earlier OCTA volume is kept, not reloaded.
        EXPECT_EQ(w->octa_data_raw, before);
        EXPECT_EQ(openProgressDialogs(), 0);
    }
}

TEST_F(DataWindowTest, LoaderSettingsAreReplacedOnlyWhenTheDialogIsAccepted) {
    auto table = std::make_shared<quilmo::utils::FileIO::LoaderFunctionTable>();
    (*table)["mine"]["octa"] = [](const std::string&) -> quilmo::utils::FileIO::LoaderResult { return {}; };
    auto settings = std::make_shared<DataLoaderSettings>();
    settings->path = "/loaders";
    settings->loaded_functions = table;
    settings->octa_loader = {"mine", "octa"};
    w->data_loader_settings = settings;

    // A rejected dialog leaves the very same settings object in place.
    dialogs.script.dialogAnswers.push_back([](QDialog*) { return int(QDialog::Rejected); });
    w->_on_Load_Settings();
    EXPECT_EQ(w->data_loader_settings, settings);

    // Accepted: a new record from the dialog, which showed the settings it was given.
    dialogs.script.dialogAnswers.push_back([](QDialog*) { return int(QDialog::Accepted); });
    w->_on_Load_Settings();
    ASSERT_TRUE(w->data_loader_settings);
    EXPECT_NE(w->data_loader_settings, settings);
    EXPECT_EQ(w->data_loader_settings->path, "/loaders");
    // The function table is shared, not rebuilt.
    EXPECT_EQ(w->data_loader_settings->loaded_functions, settings->loaded_functions);
    EXPECT_EQ(w->data_loader_settings->octa_loader.module, "mine");
    EXPECT_EQ(w->data_loader_settings->octa_loader.function, "octa");
    // The OCT loader, never set, comes back under the module "default".
    EXPECT_EQ(w->data_loader_settings->oct_loader.module, "default");
    // One exec call for each of the two dialog runs.
    EXPECT_EQ(dialogs.script.callsOf("exec").size(), 2u);
}

TEST_F(DataWindowTest, AcceptingTheLoaderSettingsWithTheFieldClearedReturnsToTheBuiltInReaders) {
    auto settings = std::make_shared<DataLoaderSettings>();
    settings->path = "/loaders";
    settings->loaded_functions = std::make_shared<quilmo::utils::FileIO::LoaderFunctionTable>();
    w->data_loader_settings = settings;
    // The answer clears the path field, clicks OK and returns the result the dialog then holds.
    dialogs.script.dialogAnswers.push_back([](QDialog* d) {
        auto* dialog = static_cast<Nivello*>(d);
        dialog->ui->lineEdit_path->clear();
        dialog->ui->buttonBox->button(QDialogButtonBox::Ok)->click();
        return d->result();
    });
    w->_on_Load_Settings();
    // Null settings mean no user loader, so loads use the built-in readers.
    EXPECT_EQ(w->data_loader_settings, nullptr);
}
