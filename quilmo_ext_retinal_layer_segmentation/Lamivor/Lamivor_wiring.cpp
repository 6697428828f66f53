// Signal wiring of the view's controls, the boundary-to-control mapping, the
// en-face slab choice and the theme subscription.

#include "Lamivor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include "plotkit/ColorButton.h"
#include "ui_Hestrel.h"
#include "ui_Tovaril.h"

// Connects the spin boxes, the layout buttons and every row recorded in curve_ui_mapping, so
// _setupColorButtons must have filled that map first. Each handler runs inside runSlot.
void Lamivor::_wireControls() {
    // The colour-range handlers read their boxes themselves.
    const std::pair<QDoubleSpinBox*, void (Lamivor::*)()> ranges[] = {
        {ui->doubleSpinBox_bframeA_cmbar_low, &Lamivor::onDoubleSpinBox_bframeA_cmbar_low_changed},
        {ui->doubleSpinBox_bframeA_cmbar_high, &Lamivor::onDoubleSpinBox_bframeA_cmbar_heigh_changed},
        {ui->doubleSpinBox_bframeB_cmbar_low, &Lamivor::onDoubleSpinBox_bframeB_cmbar_low_changed},
        {ui->doubleSpinBox_bframeB_cmbar_high, &Lamivor::onDoubleSpinBox_bframeB_cmbar_heigh_changed},
        {ui->doubleSpinBox_enfaceA_cmbar_low, &Lamivor::onDoubleSpinBox_enfaceA_cmbar_low_changed},
        {ui->doubleSpinBox_enfaceA_cmbar_high, &Lamivor::onDoubleSpinBox_enfaceA_cmbar_heigh_changed},
    };
    // The member-function pointer is captured by value, and the spin box's new value is dropped
    // because each handler reads its own box.
    for (const auto& [box, handler] : ranges)
        connect(box, &QDoubleSpinBox::valueChanged, this,
                [this, handler] { runSlot("colour range", [this, handler] { (this->*handler)(); }); });

    connect(ui->pushButton_layoutdirection, &QPushButton::clicked, this,
            [this] { runSlot("onChangeBframeLayout", [this] { onChangeBframeLayout(); }); });
    connect(ui->pushButton_bframe_type, &QPushButton::clicked, this,
            [this] { runSlot("onChangeBframeType", [this] { onChangeBframeType(); }); });

    // Every boundary's colour, line style and visibility redraw its curves.
    for (const auto& [key, row] : curve_ui_mapping) {
        // The button passes itself, which is how on_changedLayerBoundryStyle tells which
        // boundary's colour changed.
        connect(row.color, &plotkit::ColorButton::sigColorChanged, this, [this](plotkit::ColorButton* b) {
            runSlot("on_changedLayerBoundryStyle", [this, b] { on_changedLayerBoundryStyle(b); });
        });
        // The combo pointer is copied out of the row so that the lambda does not keep a reference
        // into curve_ui_mapping.
        QComboBox* line = row.line;
        connect(line, &QComboBox::currentTextChanged, this, [this, line] {
            runSlot("on_changedLayerBoundryStyle", [this, line] { on_changedLayerBoundryStyle(line); });
        });
        // Only the check state reaches the handler, not which box sent it.
        connect(row.visible, &QCheckBox::stateChanged, this, [this](int state) {
            runSlot("on_changedLayerVisibility", [this, state] { on_changedLayerVisibility(state); });
        });
    }
    connect(controlPanel->checkBox_all, &QCheckBox::stateChanged, this, [this](int state) {
        runSlot("on_changedAllLayerVisibility", [this, state] { on_changedAllLayerVisibility(state); });
    });
}

// The combo is filled from the display texts of lamivor::slabDisplayToKey() before the connect, so
// filling it does not call the slab handler.
void Lamivor::_setupSlabCombo() {
    QComboBox* slab = ui->comboBox_enfaceA_Slab;
    _slab_display_to_key = lamivor::slabDisplayToKey();
    for (const auto& [text, key] : _slab_display_to_key) slab->addItem(QString::fromStdString(text));
    // After filling: the combo's own choice of its first entry is no slab change.
    connect(slab, &QComboBox::currentTextChanged, this,
            [this] { runSlot("onEnfaceA_Slab_changed", [this] { onEnfaceA_Slab_changed(); }); });
    // Connected before this call, so moving to the ILM entry runs onEnfaceA_Slab_changed; when ILM
    // is already the current entry the selection does not change and no handler runs.
    _set_slab_by_key("ILM");
}

std::string Lamivor::_get_slab_key() const {
    // Before the forms exist ui is null, and an empty text is looked up instead.
    const QString text = ui ? ui->comboBox_enfaceA_Slab->currentText() : QString();
    return lamivor::slabKeyForText(_slab_display_to_key, text.toStdString());
}

// A key with no display text leaves the combo unchanged.
void Lamivor::_set_slab_by_key(const std::string& key) {
    // Signals stay live: a change of entry runs the slab handler before this returns.
    if (auto text = lamivor::slabTextForKey(_slab_display_to_key, key))
        ui->comboBox_enfaceA_Slab->setCurrentText(QString::fromStdString(*text));
}

// Stores the display side, frame scale and frame count that lamivor::enfaceSquareState derives
// from the shape; the Array and Curve overloads only pass their shape on to this one.
void Lamivor::_update_enface_square_state(std::span<const std::size_t> shape) {
    const lamivor::EnfaceSquareState state = lamivor::enfaceSquareState(shape);
    _enface_display_side = state.display_side;
    _enface_frame_scale = state.frame_scale;
    _enface_frame_count = static_cast<int>(state.frames);
}

void Lamivor::_update_enface_square_state(const quilmo::Array& slab) {
    _update_enface_square_state(std::span<const std::size_t>(slab.shape().data(), slab.shape().size()));
}

void Lamivor::_update_enface_square_state(const quilmo::Curve& slab) {
    _update_enface_square_state(std::span<const std::size_t>(slab.shape().data(), slab.shape().size()));
}

void Lamivor::_subscribeTheme() {
    // Without an app context nothing is subscribed and nothing is logged.
    if (!app_context) return;
    quilmo::EventBus* bus = app_context->event_bus();
    if (!bus) {
        qCWarning(logger(), "The application context has no event bus: theme changes will not reach the view.");
        return;
    }
    // The QPointer turns null once the view is destroyed, so events that arrive later are dropped.
    QPointer<Lamivor> self(this);
    _themeSubscription = bus->subscribe("theme_changed", [self](const quilmo::ValueMap& event_data) {
        if (!self) return;
        // event_data is copied into follow, because a queued call runs after the bus callback has
        // returned.
        auto follow = [self, event_data] {
            if (self) self->runSlot("_on_theme_changed", [&] { self->_on_theme_changed(event_data); });
        };
        // Widgets are restyled on the thread that owns them only.
        if (QThread::currentThread() != self->thread())
            QMetaObject::invokeMethod(self.data(), follow, Qt::QueuedConnection);
        else
            follow();
    });
    // The bus is kept along with the subscription handle it issued.
    _themeBus = bus;
}
