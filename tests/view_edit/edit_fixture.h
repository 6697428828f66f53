#pragma once
// The view's editing tests: the main window stand-in of the view tests with
// data loaded, its status texts collected and Ctrl under the test's control,
// and a view that records every refresh request (and still carries it out).

#include <QStatusBar>
#include <string>
#include <vector>

#include "LayeredVolume.h"
#include "quilmo/utils/DataProcessing.h"
#include "view_fixture.h"

namespace viewtest {

class EditHost : public FakeHost {
public:
    EditHost() {
        QObject::connect(status.get(), &QStatusBar::messageChanged, [this](const QString& m) {
            if (!m.isEmpty()) messages.push_back(m.toStdString());
        });
        roiTop->setRange(0, 100000);
        roiBot->setRange(0, 100000);
        roiBot->setValue(0);
    }

    // Shows `oct` (frames x depth x columns) untransformed, with all-zero records, at frame 1.
    void load(quilmo::ArrayPtr oct) {
        const std::size_t F = oct->shape()[0], D = oct->shape()[1], C = oct->shape()[2];
        oct_data = std::move(oct);
        curve_data_dict = quilmo::utils::DataProcessing::create_zero_curve_dict(F, D, C);
        gCurve_data = curve_data_dict->records.at("None_012");
        frame->setRange(1, static_cast<int>(F));
        frame->setValue(1);
    }

    bool _isCtrlBrowseActive() override { return ctrlHeld; }

    std::vector<std::string> messages;  // status texts in the order shown
    bool ctrlHeld = false;
};

class EditView : public Lamivor {
public:
    using Lamivor::Lamivor;
    void _refreshGUI(const UpdateUIItems& updateItems, bool browse_mode) override {
        refreshes.push_back(updateItems);
        Lamivor::_refreshGUI(updateItems, browse_mode);
    }
    int count(const UpdateUIItems& items) const {
        return static_cast<int>(std::count(refreshes.begin(), refreshes.end(), items));
    }
    std::vector<UpdateUIItems> refreshes;
};

}  // namespace viewtest
