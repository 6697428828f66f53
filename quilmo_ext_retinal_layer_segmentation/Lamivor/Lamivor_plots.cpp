// The view's three image panes with their plots and image items, and the
// three colour bars with their colour-map menus.

#include "Lamivor.h"

#include <QAction>
#include <QGraphicsLayout>
#include <QHBoxLayout>
#include <QSizePolicy>
#include <QVBoxLayout>

#include "plotkit/ColorBarItem.h"
#include "plotkit/ColorMapMenu.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "ui_Tovaril.h"

namespace {

// A thin graphics layout widget holding one horizontal colour bar that the
// user cannot drag, with a colour-map menu.
plotkit::ColorBarItem* makeColorBar(plotkit::GraphicsLayoutWidget* holder, const QString& map,
                                    plotkit::ColorMapSource source) {
    holder->ci()->layout()->setContentsMargins(0, 0, 0, 0);
    holder->setMaximumHeight(22);
    plotkit::ColorBarOptions options;
    options.values = {0, 255};
    options.limits = plotkit::Levels{0, 255};
    options.rounding = 1;
    options.orientation = Qt::Horizontal;
    options.interactive = false;
    options.colorMap = plotkit::colormap::get(map, source);
    options.menu = new plotkit::ColorMapMenu(true);
    return new plotkit::ColorBarItem(options);
}

// A pane: its scene's own menu loses its first entry; no margins.
plotkit::GraphicsLayoutWidget* makePane() {
    auto* pane = new plotkit::GraphicsLayoutWidget;
    const auto actions = pane->graphicsScene()->contextMenuActions();
    if (!actions.isEmpty()) actions.first()->setVisible(false);
    pane->ci()->layout()->setContentsMargins(0, 0, 0, 0);
    return pane;
}

// Square data units, row 0 at the top, no axes.
void setImageDisplay(plotkit::PlotItem* plot) {
    plot->setAspectLocked(true);
    plot->invertY(true);
    plot->hideAxis("left");
    plot->hideAxis("bottom");
}

}  // namespace

void Lamivor::_setupColorBars() {
    // One policy for both B-frame bars: they take the spare width of their
    // header rows and keep their place while hidden.
    QSizePolicy policy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    policy.setHorizontalStretch(1);
    policy.setRetainSizeWhenHidden(true);

    // The bar hands the chosen map to its images before this view hears of it.
    auto onMenu = [this](plotkit::ColorBarItem* bar) {
        connect(bar->colorMapMenu(), &plotkit::ColorMapMenu::sigColorMapTriggered, this, [this, bar] {
            runSlot("onColormap_changed", [this, bar] { onColormap_changed(bar); });
        });
    };

    gr_wid_bf_a = new plotkit::GraphicsLayoutWidget;
    gr_wid_bf_a->setMaximumWidth(3000);
    bframeA_cmpbar = makeColorBar(gr_wid_bf_a, "afmhot", plotkit::ColorMapSource::External);
    bframeA_cmpbar->setSizePolicy(policy);
    bframeA_cmpbar->getAxis("bottom")->hide();
    onMenu(bframeA_cmpbar);
    gr_wid_bf_a->addItem(bframeA_cmpbar);
    ui->horizontalLayout_33->insertWidget(3, gr_wid_bf_a, 1);

    gr_wid_bf_b = new plotkit::GraphicsLayoutWidget;
    gr_wid_bf_b->setMaximumWidth(3000);
    bframeB_cmpbar = makeColorBar(gr_wid_bf_b, "CET-L1", plotkit::ColorMapSource::Builtin);
    bframeB_cmpbar->setSizePolicy(policy);
    bframeB_cmpbar->getAxis("bottom")->hide();
    onMenu(bframeB_cmpbar);
    gr_wid_bf_b->addItem(bframeB_cmpbar);
    ui->horizontalLayout_36->insertWidget(2, gr_wid_bf_b, 1);

    auto* enfaceBarHolder = new plotkit::GraphicsLayoutWidget;
    enfaceA_cmpbar = makeColorBar(enfaceBarHolder, "turbo", plotkit::ColorMapSource::Builtin);
    enfaceA_cmpbar->getAxis("bottom")->hide();
    onMenu(enfaceA_cmpbar);
    enfaceBarHolder->addItem(enfaceA_cmpbar);
    ui->horizontalLayout_31->insertWidget(2, enfaceBarHolder);

    _applyMenuStyles();
}

void Lamivor::_applyMenuStyles() {
    const QString sheet = menuStyleSheet(theme);
    for (plotkit::ColorBarItem* bar : {bframeA_cmpbar, bframeB_cmpbar, enfaceA_cmpbar})
        if (bar && bar->colorMapMenu()) bar->colorMapMenu()->setStyleSheet(sheet);
}

void Lamivor::_setupPlots() {
    using quilmo::utils::CurveEditorPlot;
    using quilmo::utils::IndicatorPlot;

    // Left B-frame: OCT grey with the OCTA overlay above it; edits here reach nothing.
    imgView_bframe_a = makePane();
    imgItem_bframe_oct_a = new plotkit::ImageItem;
    imgItem_bframe_octa_a = new plotkit::ImageItem;
    bframe_plot_a = new CurveEditorPlot(this, false);
    setImageDisplay(bframe_plot_a);
    imgView_bframe_a->addItem(bframe_plot_a);
    bframe_plot_a->set_added_items({imgItem_bframe_oct_a, imgItem_bframe_octa_a});
    ui->verticalLayout->insertWidget(1, imgView_bframe_a, 1);
    bframeA_cmpbar->setImageItem(imgItem_bframe_octa_a);

    // Right B-frame: where boundaries are edited.
    imgView_bframe_b = makePane();
    imgItem_bframe_oct_b = new plotkit::ImageItem;
    bframe_plot_b = new CurveEditorPlot(this);
    setImageDisplay(bframe_plot_b);
    connect(bframe_plot_b, &CurveEditorPlot::sigCurveChanged, this, [this](int idx, const QList<double>& curve) {
        runSlot("_on_SegData_Edited", [&] { _on_SegData_Edited(idx, curve); });
    });
    connect(bframe_plot_b, &CurveEditorPlot::sigControlPointChanged, this,
            [this](int idx, const QList<int>& bounds) {
                runSlot("_on_CurveEdit_range_changed", [&] { _on_CurveEdit_range_changed(idx, bounds); });
            });
    connect(bframe_plot_b, &CurveEditorPlot::sigCurveEditorTypeChanged, this, [this](const QString& type) {
        runSlot("_on_CurveEditorType_Changed", [&] { _on_CurveEditorType_Changed(type); });
    });
    bframe_plot_b->set_added_items(imgItem_bframe_oct_b);
    imgView_bframe_b->addItem(bframe_plot_b);
    ui->verticalLayout_2->insertWidget(1, imgView_bframe_b, 1);
    // One bar colours the grey images of both B-frames.
    bframeB_cmpbar->setImageItem(QList<plotkit::ImageItem*>{imgItem_bframe_oct_a, imgItem_bframe_oct_b});

    // En-face height map with the interpolation overlay above it and the frame indicator.
    imgView_enface = makePane();
    imgItem_enface = new plotkit::ImageItem;
    imgItem_enface_interp_line = new plotkit::ImageItem;
    enface_plot = new IndicatorPlot(this);
    connect(enface_plot, &IndicatorPlot::sigIndicatorChanged, this, [this](const QList<double>& pos) {
        runSlot("onIndicatorChanged", [&] { onIndicatorChanged(pos); });
    });
    setImageDisplay(enface_plot);
    enface_plot->set_added_items({imgItem_enface, imgItem_enface_interp_line});
    imgView_enface->addItem(enface_plot);
    enfaceA_cmpbar->setImageItem(imgItem_enface);
    ui->verticalLayout_3->insertWidget(1, imgView_enface, 1);
}
