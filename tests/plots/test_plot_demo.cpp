// The demo program runs on the offscreen platform, exits cleanly and draws a picture.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

// The offscreen platform lets the demo run without a display, and --quit-after-ms makes it exit by
// itself. Sampling every third pixel both ways and counting distinct colours tells a drawn picture
// from a blank one.
TEST(PlotDemo, RunsQuitsAndLeavesANonBlankScreenshot) {
    QTemporaryDir dir;
    const QString shot = dir.filePath("demo.png");
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(env);
    demo.start(QUILMO_TEST_BIN_DIR "/plot_demo", {"--quit-after-ms", "300", "--screenshot", shot});
    // waitForFinished returns false if the demo is still running after 60 seconds.
    ASSERT_TRUE(demo.waitForFinished(60000)) << "demo did not quit";
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    // The demo's standard error is printed on failure.
    EXPECT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();

    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 400);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    // Speckled grey B-frame, coloured boundaries and a rainbow height map.
    EXPECT_GT(colours.size(), 200);
}

// A non-numeric delay must end the demo with a non-zero exit code.
TEST(PlotDemo, RejectsABadOption) {
    QProcess demo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    demo.setProcessEnvironment(env);
    demo.start(QUILMO_TEST_BIN_DIR "/plot_demo", {"--quit-after-ms", "soon"});
    ASSERT_TRUE(demo.waitForFinished(60000));
    EXPECT_NE(demo.exitCode(), 0);
}
