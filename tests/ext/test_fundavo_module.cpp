// The main window module's own set-up, seen from a process in which no window
// existed yet. Other modules of the package set the same plot background when
// they load, so this executable holds this one test only: it resets the value
// first and builds the process's first window.

#include <gtest/gtest.h>

#include <QColor>

#include "Fundavo.h"
#include "plotkit/Config.h"

TEST(FundavoModule, SetsThePlotBackgroundBeforeItsFirstWindow) {
    plotkit::setConfigOption("background", QColor(1, 2, 3));
    Fundavo w;
    EXPECT_EQ(plotkit::getConfigColor("background"), QColor(0x15, 0x15, 0x15, 60));
}
