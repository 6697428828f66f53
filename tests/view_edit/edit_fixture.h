#pragma once
// The view's editing tests: the main window stand-in of the view tests with
// data loaded, its status texts collected and Ctrl under the test's control,
// and a view that records every refresh request (and still carries it out).

#include <QProgressDialog>
#include <QStatusBar>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "LayeredVolume.h"
#include "WaitFor.h"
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

// One call of the view's progress routines: the opening (title and label) or an update (value and label).
struct ProgressCall {
    bool opened = false;
    QString title;
    double value = 0;
    std::optional<QString> text;
    bool operator==(const ProgressCall&) const = default;
};
inline ProgressCall opened(const QString& title, const QString& text) { return {true, title, 0, text}; }
inline ProgressCall advanced(double value, std::optional<QString> text = std::nullopt) {
    return {false, {}, value, std::move(text)};
}
inline std::ostream& operator<<(std::ostream& out, const ProgressCall& c) {
    if (c.opened) return out << "open(\"" << c.title.toStdString() << "\", \"" << c.text->toStdString() << "\")";
    return out << "update(" << c.value << (c.text ? ", \"" + c.text->toStdString() + "\"" : std::string()) << ")";
}

class EditView : public Lamivor {
public:
    using Lamivor::Lamivor;
    void _refreshGUI(const UpdateUIItems& updateItems, bool browse_mode) override {
        refreshes.push_back(updateItems);
        if (beforeRefresh) beforeRefresh(updateItems);
        Lamivor::_refreshGUI(updateItems, browse_mode);
    }
    QProgressDialog* _create_progress_dialog(const QString& title, const QString& text, bool cancelable,
                                             std::function<void()> cancle_callback) override {
        progress.push_back(opened(title, text));
        return Lamivor::_create_progress_dialog(title, text, cancelable, std::move(cancle_callback));
    }
    void _update_progress_dialog(QProgressDialog* msg, double value, const std::optional<QString>& text) override {
        progress.push_back(advanced(value, text));
        if (beforeUpdate) beforeUpdate(value);
        Lamivor::_update_progress_dialog(msg, value, text);
    }
    int count(const UpdateUIItems& items) const {
        return static_cast<int>(std::count(refreshes.begin(), refreshes.end(), items));
    }
    // Lets the event loop run until the AI segmentation in progress has ended.
    bool waitForAISeg(int ms = 60000) {
        return quilmo_test::wait_for([this] { return !isAISegRunning(); }, ms);
    }
    std::vector<UpdateUIItems> refreshes;
    std::vector<ProgressCall> progress;
    // Run before each refresh and each progress update is carried out; may throw.
    std::function<void(const UpdateUIItems& items)> beforeRefresh;
    std::function<void(double value)> beforeUpdate;
};

}  // namespace viewtest
