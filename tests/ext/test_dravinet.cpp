/*
 * Tests for the extension entry point. The first test covers the metadata strings, the
 * per-instance id and the start log line that each construction writes. The second covers
 * create_widget: it builds a Fundavo from the extension's app context, an optional host window and
 * a theme argument, and it throws TypeError for reserved keys or a theme that is not text. The
 * third covers the C entry points: init, the null-terminated export list and creation by class
 * name. A log capture opened before the extensions are built is the only way the tests see their
 * log lines.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "Dravinet.h"
#include "Fundavo.h"
#include "quilmo/AppContext.h"
#include "quilmo/Errors.h"
#include "quilmo/Logging.h"

namespace {
// Logger category that the captures are filtered on, for Info records in one test and Warning
// records in another.
const char* kLogger = "quilmo_ext_retinal_layer_segmentation.Dravinet";

}  // namespace

TEST(FundavoExtension, MetadataAndStartLogLine) {
    quilmo::LogCapture capture;
    FundavoExtension ext;
    FundavoExtension other;
    EXPECT_EQ(ext.get_version(), "1.0.0");
    EXPECT_EQ(ext.get_description(),
              "Comprehensive retinal layer segmentation tool with automated analysis and quantitative features");
    EXPECT_EQ(ext.get_category(), "Medical Imaging");
    EXPECT_EQ(other.get_version(), ext.get_version());
    EXPECT_EQ(ext.extension_name(), "Fundavo");
    EXPECT_EQ(ext.author_name(), "Quilmo Team");
    // Equal versions but distinct ids: each instance gets its own id when it is constructed.
    EXPECT_NE(ext.id(), other.id());
    auto lines = capture.records(kLogger, QtInfoMsg);
    // Two Info records because two extensions were built inside the capture. The first record
    // belongs to ext, the one constructed first.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "[Fundavo] Extension initialized with ID: " + ext.id());
}

TEST(FundavoExtension, CreateWidgetVariants) {
    std::unique_ptr<quilmo::AppContext> ctx(quilmo::AppContext::create_default());
    FundavoExtension ext;
    ext.set_app_context(ctx.get());

    std::unique_ptr<QWidget> plain(ext.create_widget());
    auto* w = qobject_cast<Fundavo*>(plain.get());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWindow, nullptr);
    EXPECT_EQ(w->parent(), nullptr);
    EXPECT_EQ(w->app_context, ctx.get());
    EXPECT_EQ(w->theme, "dark");
    EXPECT_FALSE(w->isVisible());

    QWidget host;
    quilmo_extension_sdk::WidgetArgs args{{"theme", quilmo::Value("light")}, {"unknown", quilmo::Value(3)}};
    std::unique_ptr<QWidget> second(ext.create_widget(&host, args));
    auto* w2 = qobject_cast<Fundavo*>(second.get());
    ASSERT_NE(w2, nullptr);
    EXPECT_NE(w2, w);
    EXPECT_EQ(w2->parentWindow, &host);
    EXPECT_EQ(w2->parent(), nullptr);  // the host's window is not the Qt parent
    EXPECT_EQ(w2->theme, "light");

    // Keys the call fills in itself are rejected when they come in through args, even as an empty
    // Value.
    for (const char* reserved : {"parentWindow", "app_context"}) {
        quilmo_extension_sdk::WidgetArgs dup{{reserved, quilmo::Value()}};
        EXPECT_THROW(ext.create_widget(nullptr, dup), quilmo::TypeError) << reserved;
    }
    quilmo_extension_sdk::WidgetArgs badTheme{{"theme", quilmo::Value(1)}};
    // A theme that holds an int instead of text is rejected in the same way as the reserved keys.
    EXPECT_THROW(ext.create_widget(nullptr, badTheme), quilmo::TypeError);
}

TEST(FundavoExtension, StartUpWithAllModulesPresentLogsNoWarning) {
    quilmo::LogCapture capture;
    char error[256] = {0};
    // Returns 0 on success. Otherwise the message written into the buffer is streamed into the
    // failure output.
    ASSERT_EQ(quilmo_extension_init(QUILMO_TEST_LIB_DIR, error, sizeof(error)), 0) << error;
    EXPECT_TRUE(capture.records(kLogger, QtWarningMsg).empty());
    EXPECT_TRUE(dravinet::model_utils_loaded());
    const char* const* exports = quilmo_extension_exports();
    ASSERT_NE(exports[0], nullptr);
    EXPECT_STREQ(exports[0], "FundavoExtension");
    // The export list ends with a null entry, so it names exactly one class.
    EXPECT_EQ(exports[1], nullptr);
    // A name that is not exported yields nullptr rather than an exception.
    EXPECT_EQ(quilmo_create_extension("Other"), nullptr);
    std::unique_ptr<quilmo_extension_sdk::BaseExtension> e(quilmo_create_extension("FundavoExtension"));
    EXPECT_NE(e, nullptr);
}
