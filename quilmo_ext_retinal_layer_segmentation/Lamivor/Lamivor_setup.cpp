// Form binding and the side panel's controls: the two forms, the device
// list, the boundary colour buttons and the buttons' icons, tips and handlers.

#include "Lamivor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSize>
#include <iterator>

#include "plotkit/ColorButton.h"
#include "quilmo/Errors.h"
#include "ui_Hestrel.h"
#include "ui_Tovaril.h"

namespace {

// Entry i of kBoundaryColors gives the key and start colour of row i in _setupColorButtons, so
// both tables must list the boundaries in the same order.
struct BoundaryColor {
    const char* key;
    QColor color;
};

// Start colours in boundary order. INLOPL and IZRPE both start magenta; a
// user who shows both can recolour either with its colour button.
const BoundaryColor kBoundaryColors[] = {
    {"PVD", {172, 81, 252}},   {"ILM", {0, 255, 0}},       {"NFLGCL", {0, 255, 255}}, {"GCLIPL", {0, 155, 0}},
    {"IPLINL", {255, 145, 0}}, {"INLOPL", {255, 0, 255}},  {"OPLONL", {255, 255, 0}}, {"ELM", {0, 155, 155}},
    {"EZ", {255, 85, 55}},     {"EZIZ", {13, 255, 203}},   {"IZRPE", {255, 0, 255}},   {"RPEBM", {0, 0, 255}},
    {"SATHAL", {255, 50, 150}}, {"CHOROID", {250, 250, 55}},
};

// Text of a device record's "name", or a stand-in that keeps the entry's place.
QString deviceName(const quilmo::Value& record, std::size_t index) {
    // Records that are not maps, or whose "name" is missing or not a string, get the numbered
    // label: index 0 gives "Device 1", which sits at combo index 1, right after AUTO.
    if (record.is_map()) {
        const auto& map = record.as_map();
        auto it = map.find("name");
        if (it != map.end() && it->second.is_string()) return QString::fromStdString(it->second.as_string());
    }
    return QStringLiteral("Device %1").arg(index + 1);
}

}  // namespace

// Builds the view's form on this widget and the side panel's form on a separate parentless widget;
// ui and controlPanel must exist before the other setup methods, which reach every widget through
// them.
void Lamivor::_setupForms() {
    ui.reset(new Ui_Lamivor);
    ui->setupUi(this);
    controlPanel.reset(new Ui_LayerSegSideControlPanel);
    // No Qt parent until the main window puts it into its stacked widget; the
    // view deletes it with itself.
    auto* panel = new QWidget();
    // The same panel pointer is also published as LayerSegCtrlPanelWidget, which the main window
    // reads to place and later delete the panel.
    _panelOwner.panel = panel;
    LayerSegCtrlPanelWidget = panel;
    controlPanel->setupUi(panel);
}

// Combo index 0 is always AUTO, and device i of available_devices sits at index i + 1.
void Lamivor::_setupDeviceList() {
    QComboBox* gpu = controlPanel->comboBox_gpu;
    gpu->addItem(QStringLiteral("AUTO"));
    // Without a device list the view still works: "AUTO" picks a device when the model runs.
    try {
        // deviceQuery() yields a callable that is run at once; any std::exception it throws leaves
        // an empty device list instead of stopping the view's setup.
        available_devices = deviceQuery()();
    } catch (const std::exception& e) {
        available_devices.clear();
        qCWarning(logger(), "The inference devices could not be listed: %s; only AUTO is offered.",
                  quilmo::describe_exception(e).c_str());
    }
    for (std::size_t i = 0; i < available_devices.size(); ++i) gpu->addItem(deviceName(available_devices[i], i));
    gpu->setCurrentIndex(0);
    // Only now: filling the list and the first selection are not a change of device.
    connect(gpu, &QComboBox::currentIndexChanged, this, [this] { runSlot("onGPU_changed", [this] { onGPU_changed(); }); });
}

// Gives each boundary row a colour button and records, per boundary key, that row's button,
// line-style combo and visibility box in curve_ui_mapping. _wireControls connects only what this
// map holds, so it must run after this method.
void Lamivor::_setupColorButtons() {
    struct Row {
        plotkit::ColorButton** member;
        QHBoxLayout* layout;
        QComboBox* line;
        QCheckBox* visible;
    };
    Ui_LayerSegSideControlPanel& p = *controlPanel;
    const Row rows[] = {
        {&ui_pushButton_pvd_color, p.horizontalLayout_40, p.comboBox_pvd_line, p.checkBox_pvd},
        {&ui_pushButton_ilm_color, p.horizontalLayout_2, p.comboBox_ilm_line, p.checkBox_ilm},
        {&ui_pushButton_nflgcl_color, p.horizontalLayout_4, p.comboBox_nflgcl_line, p.checkBox_nflgcl},
        {&ui_pushButton_gclipl_color, p.horizontalLayout_5, p.comboBox_gclipl_line, p.checkBox_gclipl},
        {&ui_pushButton_iplinl_color, p.horizontalLayout_6, p.comboBox_iplinl_line, p.checkBox_iplinl},
        {&ui_pushButton_inlopl_color, p.horizontalLayout_7, p.comboBox_inlopl_line, p.checkBox_inlopl},
        {&ui_pushButton_oplonl_color, p.horizontalLayout_8, p.comboBox_oplonl_line, p.checkBox_oplonl},
        {&ui_pushButton_elm_color, p.horizontalLayout_9, p.comboBox_elm_line, p.checkBox_elm},
        {&ui_pushButton_ez_color, p.horizontalLayout_10, p.comboBox_ez_line, p.checkBox_ez},
        {&ui_pushButton_eziz_color, p.horizontalLayout_11, p.comboBox_eziz_line, p.checkBox_eziz},
        {&ui_pushButton_izrpe_color, p.horizontalLayout_12, p.comboBox_izrpe_line, p.checkBox_izrpe},
        {&ui_pushButton_rpebm_color, p.horizontalLayout_13, p.comboBox_rpebm_line, p.checkBox_rpebm},
        {&ui_pushButton_sathal_color, p.horizontalLayout_14, p.comboBox_sathal_line, p.checkBox_sathal},
        {&ui_pushButton_choroid_color, p.horizontalLayout_21, p.comboBox_choroid_line, p.checkBox_choroid},
    };
    // Makes the build fail when the two tables differ in length; it does not check that their
    // order matches.
    static_assert(std::size(rows) == std::size(kBoundaryColors));
    // Cleared first so that keys from an earlier call do not stay in the map.
    curve_ui_mapping.clear();
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        // The button is created without a parent and gets its Qt parent when the layout inserts
        // it.
        auto* button = new plotkit::ColorButton(kBoundaryColors[i].color);
        *rows[i].member = button;
        // Between the row's visibility box and its line-style box.
        rows[i].layout->insertWidget(1, button);
        // The keys come from kBoundaryColors, so each boundary key maps to the controls of the row
        // at the same position.
        curve_ui_mapping.insert_or_assign(kBoundaryColors[i].key, BoundaryControls{button, rows[i].line, rows[i].visible});
    }
}

// Gives the view and panel buttons their start icons, texts and tips and connects them; every
// handler runs through runSlot under its own name.
void Lamivor::_setupButtons() {
    // The new text is captured by value, because runSlot calls the inner lambda after the outer
    // one has received it.
    connect(controlPanel->comboBox_corrector, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        runSlot("onCorrector_changed", [this, text] { onCorrector_changed(text); });
    });

    ui->pushButton_layoutdirection->setIcon(getIcon("hlayout"));
    ui->pushButton_bframe_type->setIcon(getIcon("fast"));
    // The icon and tip set here are the start state of the scan-view toggle.
    ui->pushButton_bframe_type->setToolTip(QStringLiteral("Change to Slow Scan View"));
    connect(ui->pushButton_reset, &QPushButton::clicked, this,
            [this] { runSlot("onResetCamera", [this] { onResetCamera(); }); });
    ui->pushButton_reset->setIcon(getIcon("reset"));
    connect(ui->pushButton_transp, &QPushButton::clicked, this,
            [this] { runSlot("onTranspose", [this] { onTranspose(); }); });
    ui->pushButton_transp->setIcon(getIcon("transpose-off"));
    ui->pushButton_transp->setToolTip(QStringLiteral("Transpose OFF"));

    QPushButton* sw = controlPanel->pushButton_Switch_Interp;
    sw->setText(QStringLiteral("Interpolation: OFF"));
    sw->setIcon(getIcon("OFF"));
    sw->setIconSize(QSize(21, 21));
    connect(sw, &QPushButton::clicked, this,
            [this] { runSlot("onSwitchInterpolation", [this] { onSwitchInterpolation(); }); });
    QPushButton* restart = controlPanel->pushButton_Restart_Interp;
    // The restart button starts disabled with the matching disabled icon; nothing in this method
    // enables it.
    restart->setEnabled(false);
    restart->setIcon(getIcon("run-disabled"));
    connect(restart, &QPushButton::clicked, this,
            [this] { runSlot("onRunInterpolation", [this] { onRunInterpolation(); }); });

    connect(ui->pushButton_hide_right, &QPushButton::clicked, this,
            [this] { runSlot("onHideRight", [this] { onHideRight(); }); });
    ui->pushButton_hide_right->setIcon(getIcon("expand"));
    connect(ui->pushButton_hide_left, &QPushButton::clicked, this,
            [this] { runSlot("onHideLeft", [this] { onHideLeft(); }); });
    ui->pushButton_hide_left->setIcon(getIcon("expand"));

    connect(controlPanel->pushButton_ai_seg, &QPushButton::clicked, this,
            [this] { runSlot("on_AISeg", [this] { on_AISeg(); }); });
    // The sparse box is hidden but still connected, so showing it later needs no further wiring.
    controlPanel->checkBox_sparse->hide();
    connect(controlPanel->checkBox_sparse, &QCheckBox::clicked, this,
            [this] { runSlot("onSparseCheckBoxChanged", [this] { onSparseCheckBoxChanged(); }); });
    controlPanel->checkBox_keep_fluid->hide();
    // Saving is the main window's: it owns the record.
    connect(controlPanel->pushButton_save_to_file, &QPushButton::clicked, this, [this] {
        runSlot("on_saveData", [this] {
            // With no parentWindow the save click does nothing.
            if (parentWindow) parentWindow->on_saveData();
        });
    });
}
