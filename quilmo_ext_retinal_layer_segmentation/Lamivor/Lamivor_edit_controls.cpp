// The view's display controls: B-frame type and corrector, panel collapse and
// layout, en-face transposition and frame choice by the indicator, colour
// windows and colour maps, boundary visibility and style.

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include "Lamivor.h"
#include "ViewEditing.h"
#include "plotkit/ColorBarItem.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "ui_Hestrel.h"
#include "ui_Tovaril.h"

namespace {

// Shows a hidden widget and hides a shown one.
void toggle_hidden(QWidget* widget) { widget->setHidden(!widget->isHidden()); }

}  // namespace

// ---- B-frame type and corrector

void Lamivor::onChangeBframeType() {
    QComboBox* corrector = controlPanel->comboBox_corrector;
    if (bframe_b_type == "Fast") {
        bframe_b_type = "Slow";
        ui->pushButton_bframe_type->setIcon(getIcon("slow"));
        ui->pushButton_bframe_type->setToolTip("Change to Fast Scan View");
        bframe_plot_b->setEnableEditorMenu(false);
        corrector->setCurrentText("None");
        corrector->setEnabled(false);
    } else {
        bframe_b_type = "Fast";
        ui->pushButton_bframe_type->setIcon(getIcon("fast"));
        ui->pushButton_bframe_type->setToolTip("Change to Slow Scan View");
        bframe_plot_b->setEnableEditorMenu(true);
        corrector->setEnabled(true);
    }
    _refreshGUI(UpdateUIItems{.bframeB_oct = true, .bframeA_octa = true, .bframeB_curve = true});
}

void Lamivor::onCorrector_changed(const QString& text) { bframe_plot_b->setEditorType(text); }

void Lamivor::_on_CurveEditorType_Changed(const QString& editor_type) {
    QComboBox* corrector = controlPanel->comboBox_corrector;
    const QSignalBlocker blocker(corrector);
    const int index = corrector->findText(QString::fromStdString(lamivor::capitalize(editor_type.toStdString())));
    if (index >= 0) corrector->setCurrentIndex(index);
}

// ---- Panel collapse and layout

namespace {

// Collapses a shown panel or shows a collapsed one: its header widgets in
// order, its colour bar, then its plot. The button that collapses it tells
// the new state by its icon, read from the first header widget (the other
// panel's collapse button, which goes with it).
void toggle_panel(const std::vector<QWidget*>& header, QGraphicsItem* color_bar, QWidget* plot, QPushButton* button) {
    for (QWidget* w : header) toggle_hidden(w);
    color_bar->setVisible(!color_bar->isVisible());
    toggle_hidden(plot);
    button->setIcon(Lamivor::getIcon(header.front()->isHidden() ? "collapse" : "expand"));
}

}  // namespace

void Lamivor::onHideLeft() {
    toggle_panel({ui->pushButton_hide_right, ui->pushButton_layoutdirection, ui->doubleSpinBox_bframeA_cmbar_low,
                  ui->doubleSpinBox_bframeA_cmbar_high, gr_wid_bf_a},
                 bframeA_cmpbar, imgView_bframe_a, ui->pushButton_hide_left);
}

void Lamivor::onHideRight() {
    toggle_panel({ui->pushButton_hide_left, ui->pushButton_bframe_type, ui->doubleSpinBox_bframeB_cmbar_low,
                  ui->doubleSpinBox_bframeB_cmbar_high, gr_wid_bf_b},
                 bframeB_cmpbar, imgView_bframe_b, ui->pushButton_hide_right);
}

void Lamivor::onChangeBframeLayout() {
    QBoxLayout* layout = ui->horizontalLayout_3;
    if (layout->direction() == QBoxLayout::LeftToRight) {
        layout->setDirection(QBoxLayout::TopToBottom);
        ui->pushButton_layoutdirection->setIcon(getIcon("vlayout"));
        ui->pushButton_layoutdirection->setToolTip("Change to Horizontal Layout");
    } else {
        layout->setDirection(QBoxLayout::LeftToRight);
        ui->pushButton_layoutdirection->setIcon(getIcon("hlayout"));
        ui->pushButton_layoutdirection->setToolTip("Change to Vertical Layout");
    }
}

// ---- En-face transposition and the frame indicator

void Lamivor::onTranspose() {
    isTranspose = !isTranspose;
    indicatorDirection = isTranspose ? 0 : 1;
    ui->pushButton_transp->setIcon(getIcon(isTranspose ? "transpose-on" : "transpose-off"));
    ui->pushButton_transp->setToolTip(isTranspose ? "Transpose ON" : "Transpose OFF");
    onResetCamera();
    _refreshGUI(UpdateUIItems{
        .enfaceA_img = true, .enfaceA_indicators = true, .enfaceA_interp = true, .enfaceB_img = true});
    enface_plot->autoRange();
}

namespace {

std::array<double, 2> position_of(const QList<double>& indx) {
    if (indx.size() < 2) throw std::invalid_argument("An indicator position needs two coordinates");
    return {indx[0], indx[1]};
}

}  // namespace

void Lamivor::onIndicatorChanged(const QList<double>& indx) {
    if (indicatorDirection != 0 && indicatorDirection != 1)
        throw std::out_of_range("indicator direction must be 0 or 1");
    // The frame whose display rows the indicator lies on, where the indicator
    // refresh puts a frame; a position that is no number selects nothing.
    const double v = position_of(indx)[std::size_t(indicatorDirection)];
    if (const auto frame = lamivor::enfaceFrameAt(std::size_t(_enface_frame_count), std::size_t(_enface_display_side), v))
        _setFrameIdxFromIndicator(int(*frame) + 1);
}

void Lamivor::onIndicatorEnfaceAChanged(const QList<double>& indx) {
    if (const auto frame = lamivor::frame_from_indicator(position_of(indx), indicatorDirection_enfaceA, 1.0))
        _setFrameIdxFromIndicator(*frame);
}

void Lamivor::onIndicatorEnfaceBChanged(const QList<double>& indx) {
    if (const auto frame = lamivor::frame_from_indicator(position_of(indx), indicatorDirection_enfaceB, 1.0))
        _setFrameIdxFromIndicator(*frame);
}

void Lamivor::_setFrameIdxFromIndicator(int frame_idx) {
    if (!parentWindow) return;
    QSpinBox* spin = parentWindow->hostForm().spinBox_frameIdx;
    if (spin->value() == frame_idx) return;
    if (parentWindow->_isCtrlBrowseActive()) {
        // While Ctrl or Meta is held the main window's browse timer throttles the redraws.
        {
            const QSignalBlocker blocker(spin);
            spin->setValue(frame_idx);
        }
        parentWindow->_scheduleBrowseRefresh();
    } else {
        spin->setValue(frame_idx);
    }
}

// ---- Colour windows and colour maps

void Lamivor::_keep_color_limits(QDoubleSpinBox* own, QDoubleSpinBox* partner, bool own_is_low,
                                 const UpdateUIItems& redraw) {
    const std::optional<double> corrected = own_is_low ? lamivor::corrected_low(own->value(), partner->value())
                                                       : lamivor::corrected_high(own->value(), partner->value());
    // Written with the box's signals live: the nested run finds the pair in order and redraws.
    if (corrected) own->setValue(*corrected);
    _refreshGUI(redraw);
}

void Lamivor::onDoubleSpinBox_bframeB_cmbar_low_changed() {
    _keep_color_limits(ui->doubleSpinBox_bframeB_cmbar_low, ui->doubleSpinBox_bframeB_cmbar_high, true,
                       UpdateUIItems{.bframeA_oct = true, .bframeB_oct = true});
}

void Lamivor::onDoubleSpinBox_bframeB_cmbar_heigh_changed() {
    _keep_color_limits(ui->doubleSpinBox_bframeB_cmbar_high, ui->doubleSpinBox_bframeB_cmbar_low, false,
                       UpdateUIItems{.bframeA_oct = true, .bframeB_oct = true});
}

void Lamivor::onDoubleSpinBox_bframeA_cmbar_low_changed() {
    _keep_color_limits(ui->doubleSpinBox_bframeA_cmbar_low, ui->doubleSpinBox_bframeA_cmbar_high, true,
                       UpdateUIItems{.bframeA_octa = true});
}

void Lamivor::onDoubleSpinBox_bframeA_cmbar_heigh_changed() {
    _keep_color_limits(ui->doubleSpinBox_bframeA_cmbar_high, ui->doubleSpinBox_bframeA_cmbar_low, false,
                       UpdateUIItems{.bframeA_octa = true});
}

void Lamivor::onDoubleSpinBox_enfaceA_cmbar_low_changed() {
    _keep_color_limits(ui->doubleSpinBox_enfaceA_cmbar_low, ui->doubleSpinBox_enfaceA_cmbar_high, true,
                       UpdateUIItems{.enfaceA_img = true, .enfaceB_img = true});
}

void Lamivor::onDoubleSpinBox_enfaceA_cmbar_heigh_changed() {
    _keep_color_limits(ui->doubleSpinBox_enfaceA_cmbar_high, ui->doubleSpinBox_enfaceA_cmbar_low, false,
                       UpdateUIItems{.enfaceA_img = true, .enfaceB_img = true});
}

void Lamivor::onColormap_changed(plotkit::ColorBarItem* cmpbar) {
    if (cmpbar == enfaceA_cmpbar) {
        // The bar has recoloured the en-face image; the 3-D colour table follows its map.
        _refreshGUI(UpdateUIItems{.enfaceB_img = true});
    } else if (cmpbar == bframeA_cmpbar) {
        _refreshGUI(UpdateUIItems{.bframeA_octa = true});
    } else if (cmpbar == bframeB_cmpbar) {
        const plotkit::ColorMapPtr map = cmpbar->colorMap();
        qCInfo(logger(), "BFrame A: %s", map ? qUtf8Printable(map->toString()) : "None");
    }
}

// ---- Boundary visibility, style and the en-face slab

void Lamivor::on_changedAllLayerVisibility(int state) {
    if (state != Qt::Checked && state != Qt::Unchecked) return;
    // Each box that really changes redraws through its own signal.
    for (auto& [key, controls] : curve_ui_mapping) controls.visible->setChecked(state == Qt::Checked);
}

void Lamivor::on_changedLayerVisibility(int) { _refreshGUI(UpdateUIItems{.bframeA_curve = true, .bframeB_curve = true}); }

void Lamivor::on_changedLayerBoundryStyle(QObject*) {
    _refreshGUI(UpdateUIItems{.bframeA_curve = true, .bframeB_curve = true});
}

void Lamivor::onEnfaceA_Slab_changed() {
    _refreshGUI(UpdateUIItems{.enfaceA_img = true, .enfaceA_interp = true, .enfaceB_img = true});
}

void Lamivor::onPermute_changed(const QString&) { _refreshGUI(UpdateUIItems()); }

void Lamivor::onFlip_changed(const QString&) { _refreshGUI(UpdateUIItems()); }
