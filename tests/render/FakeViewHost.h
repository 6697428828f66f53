#pragma once
// A main window for the layer segmentation view in tests and benchmarks: the
// data members the view reads, and the form widgets it reads and writes,
// without the main window's own behaviour.

#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QStatusBar>
#include <QWidget>

#include "LamivorHost.h"

class FakeViewHost : public QWidget, public LamivorHost {
public:
    FakeViewHost() {
        flatten.addItems({"None", "Fitting", "RPE-BM"});
        permute.addItem("0,1,2");
        flip.addItem("None");
        octa.setChecked(true);
        frame.setRange(1, 1);
        roiTop.setRange(0, 100000);
        roiBot.setRange(0, 100000);
    }

    // Puts a volume on display: frames 1..F in the frame box.
    void showVolume(quilmo::ArrayPtr oct, quilmo::ArrayPtr octaVolume = nullptr) {
        frame.setRange(1, oct && oct->dimension() == 3 ? std::max<int>(1, int(oct->shape()[0])) : 1);
        oct_data = std::move(oct);
        octa_data = std::move(octaVolume);
    }

    LamivorHostForm hostForm() const override {
        auto* self = const_cast<FakeViewHost*>(this);
        return {&self->frame, &self->roiTop, &self->roiBot, &self->flatten, &self->permute, &self->flip, &self->octa,
                &self->bar};
    }
    QWidget* hostWidget() override { return this; }
    bool _isCtrlBrowseActive() override { return false; }
    void _scheduleBrowseRefresh() override {}
    void on_saveData() override {}

    QSpinBox frame;
    QSpinBox roiTop;
    QSpinBox roiBot;
    QComboBox flatten;
    QComboBox permute;
    QComboBox flip;
    QCheckBox octa;
    QStatusBar bar;
};
