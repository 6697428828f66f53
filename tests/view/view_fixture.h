#pragma once
// Shared pieces of the view tests: a main window stand-in with the form
// widgets the view reaches, a device list the tests choose, and log capture.

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QSpinBox>
#include <QStatusBar>
#include <QWidget>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Lamivor.h"
#include "quilmo/Logging.h"

inline constexpr const char* kViewLog = "quilmo_ext_retinal_layer_segmentation.Lamivor.Lamivor";

// The main window as far as the view goes: its frame spin box, its transform
// choices and status bar, and a save handler that counts its calls.
class FakeHost : public LamivorHost {
public:
    FakeHost() {
        // Decided (and its warnings logged) before a test captures the log.
        VTK_AVAILABLE();
        frame->setRange(1, 20);
        frame->setValue(5);
        flatten->addItems({"None", "Fitting"});
        permute->addItems({"0,1,2"});
        flip->addItems({"None"});
        octa->setChecked(true);
    }
    LamivorHostForm hostForm() const override {
        return {frame.get(), roiTop.get(), roiBot.get(), flatten.get(), permute.get(), flip.get(), octa.get(),
                status.get()};
    }
    QWidget* hostWidget() override { return window.get(); }
    bool _isCtrlBrowseActive() override { return false; }
    void _scheduleBrowseRefresh() override { ++browseRequests; }
    void on_saveData() override { ++saves; }

    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    std::unique_ptr<QSpinBox> frame = std::make_unique<QSpinBox>();
    std::unique_ptr<QSpinBox> roiTop = std::make_unique<QSpinBox>();
    std::unique_ptr<QSpinBox> roiBot = std::make_unique<QSpinBox>();
    std::unique_ptr<QComboBox> flatten = std::make_unique<QComboBox>();
    std::unique_ptr<QComboBox> permute = std::make_unique<QComboBox>();
    std::unique_ptr<QComboBox> flip = std::make_unique<QComboBox>();
    std::unique_ptr<QCheckBox> octa = std::make_unique<QCheckBox>();
    std::unique_ptr<QStatusBar> status = std::make_unique<QStatusBar>();
    int saves = 0;
    int browseRequests = 0;
};

// A device record as the host lists it.
inline quilmo::Value device(const std::string& provider, int id, const std::string& name) {
    return quilmo::ValueMap{{"provider", provider}, {"device_id", id}, {"name", name}};
}

// Puts a device list in place of the host's for the life of the object.
class ScopedDevices {
public:
    explicit ScopedDevices(std::function<quilmo::ValueList()> query) : saved_(Lamivor::deviceQuery()) {
        Lamivor::deviceQuery() = std::move(query);
    }
    explicit ScopedDevices(quilmo::ValueList list = {})
        : ScopedDevices([list] { return list; }) {}
    ~ScopedDevices() { Lamivor::deviceQuery() = saved_; }

private:
    std::function<quilmo::ValueList()> saved_;
};

// Lines of the view's logger of one type.
inline std::vector<std::string> viewLines(const quilmo::LogCapture& log, QtMsgType type) {
    std::vector<std::string> out;
    for (const auto& r : log.records(kViewLog, type)) out.push_back(r.message);
    return out;
}

inline void deleteDeferred() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
