/*
 * Covers the state of a newly built Fundavo window. All data volume and curve pointers start null,
 * resolutions are 1.0, permute is the identity, flatten is "None", and the file filters and
 * extension lists come from the settings. A separate test builds the window with a host and a
 * theme and checks the form, the status bar and a single-shot browse timer, with the host kept off
 * the Qt parent chain. Every test constructs its own window.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QStatusBar>
#include <QTimer>

#include "Fundavo.h"
#include "plotkit/Config.h"
#include "ui_Quenfor.h"

TEST(FundavoState, DefaultsAfterConstruction) {
    Fundavo w;
    EXPECT_EQ(w.app_context, nullptr);
    EXPECT_EQ(w.parentWindow, nullptr);
    EXPECT_EQ(w.theme, "dark");
    // Covers all eight volume pointers, both plain and flattened, in their processed and raw
    // forms.
    for (const auto* v : {&w.oct_data, &w.octa_data, &w.oct_data_raw, &w.octa_data_raw, &w.oct_data_flatten,
                          &w.octa_data_flatten, &w.oct_data_flatten_raw, &w.octa_data_flatten_raw})
        EXPECT_EQ(*v, nullptr);
    EXPECT_EQ(w.volume_size, (std::array<std::int64_t, 3>{1, 1, 1}));
    // flatten_offset is a variant. std::get throws if it starts out holding any alternative other
    // than double.
    EXPECT_EQ(std::get<double>(w.flatten_offset), 0.0);
    EXPECT_EQ(w.flatten_baseline, -1);
    EXPECT_EQ(w.flatten_permute, (std::array<int, 3>{0, 1, 2}));
    EXPECT_EQ(w.current_flatten_method, "None");
    EXPECT_EQ(w.curve_data_dict, nullptr);
    EXPECT_EQ(w.gCurve_data, nullptr);
    for (double r : {w.resolution_width, w.scan_width_mm, w.resolution_height, w.scan_height_mm, w.resolution_depth})
        EXPECT_EQ(r, 1.0);
    EXPECT_EQ(w.current_tab_index, 0);
    EXPECT_EQ(w.last_opened_dir, "");
    // The filters and pairs are derived from the shipped settings.ini.
    EXPECT_EQ(w.oct_file_filters, "OCT Files (*.foct *.oct *.dcm *.img *.mat *.ioct);;All Files (*)");
    EXPECT_EQ(w.octa_file_filters, "OCTA Files (*.ssada *.octa *.dcm *.img *.mat);;All Files (*)");
    EXPECT_EQ(w.seg_file_filters, "Segmentation Files (*.json *_seg.qlm);;All Files (*)");
    // Five extension pairs are loaded, and only two of them are checked by key. at() throws if a
    // key is missing.
    EXPECT_EQ(w.data_extension_pairs.size(), 5u);
    EXPECT_EQ(w.data_extension_pairs.at(".foct"), ".ssada");
    EXPECT_EQ(w.data_extension_pairs.at(".oct"), ".octa");
    EXPECT_EQ(w.oct_file_extensions, (QStringList{".foct", ".oct", ".dcm", ".img", ".mat", ".ioct"}));
    EXPECT_EQ(w.octa_file_extensions, (QStringList{".ssada", ".octa", ".dcm", ".img", ".mat"}));
    EXPECT_EQ(w.seg_file_extensions, (QStringList{".json", "_seg.qlm"}));
    EXPECT_EQ(w.data_loader_settings, nullptr);
    EXPECT_FALSE(w._drag_active);
    EXPECT_FALSE(w._frame_browse_pending);
    EXPECT_FALSE(w._frame_browse_ctrl_active);
}

TEST(FundavoState, BuildsItsFormStatusBarAndBrowseTimer) {
    QWidget host;
    // The arguments are the host window, the app context and the theme. The host is recorded as
    // parentWindow, not set as the Qt parent.
    Fundavo w(&host, nullptr, "light");
    EXPECT_EQ(w.theme, "light");
    EXPECT_EQ(w.parent(), nullptr);
    ASSERT_NE(w.ui, nullptr);
    EXPECT_EQ(w.windowTitle(), "Lumvera");
    // The form's status bar must be the one QMainWindow reports, so setupUi installed it on this
    // window.
    EXPECT_EQ(w.ui->statusbar, w.statusBar());
    ASSERT_NE(w.status_data_shape, nullptr);
    ASSERT_NE(w._frame_browse_timer, nullptr);
    EXPECT_TRUE(w._frame_browse_timer->isSingleShot());
    // The browse timer is single-shot with a 16 ms interval.
    EXPECT_EQ(w._frame_browse_timer->interval(), 16);
}

// Only the final colour is checked, because an earlier window in this process may already have set
// it.
TEST(FundavoState, SetsThePlotBackgroundOnce) {
    Fundavo w;
    EXPECT_EQ(plotkit::getConfigColor("background"), QColor(0x15, 0x15, 0x15, 60));
}
