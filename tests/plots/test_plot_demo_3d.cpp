// The demo program on a display with OpenGL: the 3-D surface is drawn beside the plots.

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

TEST(PlotDemo3D, DrawsTheSurfaceUnderTheEnfaceMap) {
    QTemporaryDir dir;
    const QString shot = dir.filePath("demo.png");
    QProcess demo;
    demo.start(QUILMO_TEST_BIN_DIR "/plot_demo", {"--quit-after-ms", "1500", "--screenshot", shot});
    ASSERT_TRUE(demo.waitForFinished(60000)) << "demo did not quit";
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(demo.exitCode(), 0) << demo.readAllStandardError().toStdString();

    const QImage image(shot);
    ASSERT_FALSE(image.isNull());
    // The lower right quarter holds the render view: its dark grey background
    // (0.17 of full scale) around a surface in the colours of the height map.
    int background = 0;
    QSet<QRgb> colours;
    for (int y = image.height() * 3 / 4; y < image.height(); y += 2)
        for (int x = image.width() * 3 / 4; x < image.width(); x += 2) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - 43) <= 2 && c.red() == c.green() && c.green() == c.blue()) ++background;
            colours.insert(image.pixel(x, y));
        }
    EXPECT_GT(background, 20);
    EXPECT_GT(colours.size(), 30);
}
