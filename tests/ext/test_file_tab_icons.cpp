// The File tab on a real (virtual) display: its open-file buttons carry no
// text, only the icon their form names, so an icon that is not found leaves
// a blank button. The package ships those icons; a screenshot shows them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <QDeadlineTimer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTest>

#include "Fundavo.h"
#include "ui_Quenfor.h"

namespace {

// Pixels inside `rect` that differ clearly from the colour most of them have.
int pixelsOffBackground(const QImage& image, const QRect& rect) {
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[image.pixel(x, y)];
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    int off = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            const int d = std::abs(qRed(c) - qRed(background)) + std::abs(qGreen(c) - qGreen(background)) +
                          std::abs(qBlue(c) - qBlue(background));
            if (d > 60) ++off;
        }
    return off;
}

}  // namespace

TEST(FileTab, TheOpenFileButtonsShowTheirIconsOnScreen) {
    Fundavo w;
    w.resize(1000, 700);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.ui->tabWidget_dataSource->setCurrentWidget(w.ui->tab_2);

    const std::array<QPushButton*, 3> buttons = {w.ui->pushButton_openOCT, w.ui->pushButton_openOCTA,
                                                 w.ui->pushButton_openSeg};
    QImage shot;
    std::array<int, 3> drawn{};
    // The display shows the window once it has been painted and flushed,
    // which a busy machine may take a while to do.
    QDeadlineTimer deadline(10000);
    do {
        QTest::qWait(100);
        shot = w.screen()->grabWindow(w.winId()).toImage();
        ASSERT_FALSE(shot.isNull());
        const double ratio = shot.width() / double(w.width());
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            ASSERT_TRUE(buttons[i]->isVisible()) << buttons[i]->objectName().toStdString();
            const QPoint at = buttons[i]->mapTo(&w, QPoint(0, 0));
            const QRect rect(QPointF(at * ratio).toPoint(), (QSizeF(buttons[i]->size()) * ratio).toSize());
            ASSERT_TRUE(shot.rect().contains(rect)) << buttons[i]->objectName().toStdString();
            drawn[i] = pixelsOffBackground(shot, rect);
        }
    } while (*std::min_element(drawn.begin(), drawn.end()) <= 10 && !deadline.hasExpired());
    for (std::size_t i = 0; i < buttons.size(); ++i)
        EXPECT_GT(drawn[i], 10) << buttons[i]->objectName().toStdString() << " is blank";
    if (const QByteArray keep = qgetenv("QUILMO_KEEP_SCREENSHOT"); !keep.isEmpty()) shot.save(QString::fromLocal8Bit(keep));
}
