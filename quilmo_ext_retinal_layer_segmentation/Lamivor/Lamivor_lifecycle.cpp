// The layer segmentation view's lifecycle: show, reset and close, theme
// changes, arrow keys, tab activation, icons and the progress dialog.

#include "Lamivor.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTextEdit>
#include <cmath>

#include <vtkActor.h>
#include <vtkCameraOrientationWidget.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>

#include "plotkit/ColorBarItem.h"
#include "plotkit/GraphicsLayoutWidget.h"
#include "plotkit/ImageItem.h"
#include "LamivorIcons.h"
#include "qtvtk/RenderWidget.h"
#include "quilmo/Errors.h"
#include "quilmo/utils/CurveEditorPlot.h"
#include "quilmo/utils/IndicatorPlot.h"
#include "ui_Hestrel.h"
#include "ui_Tovaril.h"

namespace {

// Runs one step of a reset or teardown; a failure is logged and the next step runs.
void guardedStep(const char* message, const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception& e) {
        qCWarning(Lamivor::logger(), message, quilmo::describe_exception(e).c_str());
    } catch (...) {
        qCWarning(Lamivor::logger(), message, "unknown error");
    }
}

// Keys that a focused input widget uses itself; their releases are no frame steps.
bool usesArrowKeys(const QWidget* w) {
    return qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSlider*>(w) ||
           qobject_cast<const QTextEdit*>(w);
}

}  // namespace

// ---- Show, reset and close

void Lamivor::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_closed) guardedStep("Reopening the layer segmentation view failed: %s", [this] { _reopenAfterClose(); });
    if (!_cam_orient_needs_init) return;
    try {
        if (cam_orient_manipulator) {
            if (glView) glView->GetRenderWindow()->Render();
            cam_orient_manipulator->On();
            _cam_orient_needs_init = false;
            // The orientation widget fits itself to the window while the first
            // frame after it is switched on is drawn, too late to be in it: one
            // more frame shows it without waiting for the first mouse move.
            if (glView)
                connect(glView, &QOpenGLWidget::frameSwapped, glView, [view = QPointer<QOpenGLWidget>(glView)] {
                    if (view) view->update();
                }, Qt::SingleShotConnection);
        }
    } catch (const std::exception& e) {
        qCWarning(logger(), "Failed to initialize camera orientation manipulator: %s",
                  quilmo::describe_exception(e).c_str());
    }
}

void Lamivor::reset_state() {
    // A segmentation of the data being replaced has nothing left to store into.
    _abandon_ai_run();
    flatten_baseline = -1;
    indicatorDirection = 1;
    indicatorDirection_enfaceA = 1;
    indicatorDirection_enfaceB = 1;
    all_fluid_data = nullptr;
    interp_key_curve_ranges.reset();
    enableInterpolation = false;
    isTranspose = false;
    _enface_indicator_ready = false;
    _invalidateVolumeCache();

    // Every pane is cleared even when another one fails: none may keep
    // showing the previous volume.
    const char* imageFailure = "Error clearing image plots in reset_state: %s";
    for (plotkit::ImageItem* item :
         {imgItem_bframe_oct_a, imgItem_bframe_octa_a, imgItem_bframe_oct_b, imgItem_enface, imgItem_enface_interp_line})
        if (item) guardedStep(imageFailure, [item] { item->clear(); });
    for (quilmo::utils::CurveEditorPlot* plot : {bframe_plot_a, bframe_plot_b})
        if (plot) guardedStep(imageFailure, [plot] { plot->clear(); });

    if (VTK_AVAILABLE() && vtkRender) {
        guardedStep("Error resetting VTK renderer in reset_state: %s", [this] {
            if (curve_vtk_mapper) curve_vtk_mapper->SetInputData(vtkSmartPointer<vtkPolyData>::New());
            if (curve_interp_vtk_mapper) curve_interp_vtk_mapper->SetInputData(vtkSmartPointer<vtkPolyData>::New());
            for (auto& [key, pair] : _multi_curve_vtk_actors) {
                pair.second->SetInputData(vtkSmartPointer<vtkPolyData>::New());
                pair.first->SetVisibility(false);
            }
            _apply_default_3d_camera();
            if (glView) glView->GetRenderWindow()->Render();
        });
    }
    guardedStep("Error resetting the view's controls in reset_state: %s", [this] { _syncModeControls(); });
    qCDebug(logger(), "Lamivor state reset complete.");
}

// The reset turns interpolation and transposition off; their buttons and the
// en-face indicator say so too.
void Lamivor::_syncModeControls() {
    if (controlPanel) {
        QPushButton* sw = controlPanel->pushButton_Switch_Interp;
        sw->setText(QStringLiteral("Interpolation: ") + (enableInterpolation ? "ON" : "OFF"));
        sw->setIcon(getIcon(enableInterpolation ? "ON" : "OFF"));
        QPushButton* restart = controlPanel->pushButton_Restart_Interp;
        restart->setEnabled(enableInterpolation);
        restart->setIcon(getIcon(enableInterpolation ? "run" : "run-disabled"));
        controlPanel->spinBox_Interp_step->setEnabled(!enableInterpolation);
    }
    if (ui) {
        ui->pushButton_transp->setIcon(getIcon(isTranspose ? "transpose-on" : "transpose-off"));
        ui->pushButton_transp->setToolTip(isTranspose ? QStringLiteral("Transpose ON") : QStringLiteral("Transpose OFF"));
    }
    if (enface_plot) {
        enface_plot->setTransposed(isTranspose);
        enface_plot->setDirection(indicatorDirection);
    }
}

void Lamivor::closeEvent(QCloseEvent* event) {
    _abandon_ai_run();
    try {
        for (plotkit::PlotItem* plot : {static_cast<plotkit::PlotItem*>(bframe_plot_a),
                                        static_cast<plotkit::PlotItem*>(bframe_plot_b),
                                        static_cast<plotkit::PlotItem*>(enface_plot)}) {
            if (!plot) continue;
            try {
                plot->clear();
            } catch (...) {
                // The next plot is cleared all the same.
            }
        }
    } catch (const std::exception& e) {
        qCWarning(logger(), "Clearing the plot items of Lamivor failed: %s", quilmo::describe_exception(e).c_str());
    }
    try {
        // A second close (the main window's, then its clean-up) keeps what the first one saw.
        const bool first = !_closed;
        for (QWidget* w : {static_cast<QWidget*>(imgView_bframe_a), static_cast<QWidget*>(imgView_bframe_b),
                           static_cast<QWidget*>(imgView_enface), static_cast<QWidget*>(gr_wid_bf_a),
                           static_cast<QWidget*>(gr_wid_bf_b)}) {
            if (!w) continue;
            if (first) _closedWidgets.emplace_back(w, !w->isHidden());
            try {
                w->close();
            } catch (...) {
                // The next widget is closed all the same.
            }
        }
    } catch (const std::exception& e) {
        qCWarning(logger(), "Closing the plot widgets of Lamivor failed: %s", quilmo::describe_exception(e).c_str());
    }
    try {
        if (glView && glView->GetRenderWindow()) {
            try {
                glView->GetRenderWindow()->MakeCurrent();
            } catch (...) {
                // Finalising makes the context current itself when it can.
            }
            try {
                glView->Finalize();
            } catch (const std::exception& e) {
                qCWarning(logger(), "VTK finalization error in Lamivor: %s", quilmo::describe_exception(e).c_str());
            }
        }
    } catch (const std::exception& e) {
        qCCritical(logger(), "Error during Lamivor closeEvent: %s", quilmo::describe_exception(e).c_str());
    }
    _closed = true;
    if (event) QWidget::closeEvent(event);
}

void Lamivor::_reopenAfterClose() {
    for (auto& [widget, wasShown] : _closedWidgets)
        if (widget && wasShown) widget->show();
    _closedWidgets.clear();
    _closed = false;
    _reopen3d();
    _refreshGUI(UpdateUIItems::All());
}

// ---- Theme, keys, tab activation

void Lamivor::_on_theme_changed(const quilmo::ValueMap& event_data) {
    QString next = QStringLiteral("dark");
    auto it = event_data.find("theme_id");
    if (it != event_data.end()) {
        if (!it->second.is_string()) {
            qCWarning(logger(), "Theme change ignored: its \"theme_id\" is a %s, not a text.", it->second.kind_name());
            return;
        }
        next = QString::fromStdString(it->second.as_string());
    }
    theme = next;
    _applyMenuStyles();
}

void Lamivor::keyReleaseEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool arrow = key == Qt::Key_Down || key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Left;
    // A combo box or spin box with the focus has used the key itself already.
    if (!arrow || usesArrowKeys(QApplication::focusWidget())) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    runSlot("keyReleaseEvent", [this, key] {
        QSpinBox* frame = parentWindow ? parentWindow->hostForm().spinBox_frameIdx : nullptr;
        if (!frame) return;
        const int step = controlPanel ? controlPanel->spinBox_Interp_step->value() : 1;
        frame->setValue(steppedFrame(key, frame->value(), frame->minimum(), frame->maximum(), step));
    });
}

int Lamivor::steppedFrame(int key, int value, int minimum, int maximum, int step) {
    switch (key) {
        case Qt::Key_Down: return std::min(maximum, value + 1);
        case Qt::Key_Up: return std::max(minimum, value - 1);
        case Qt::Key_Right: return std::min(maximum, value + step);
        case Qt::Key_Left: return std::max(minimum, value - step);
        default: return value;
    }
}

void Lamivor::onTabChanged(bool autoRange, bool roi_update) {
    _refreshGUI(roi_update ? UpdateUIItems{.bframeA_curve = true} : UpdateUIItems::All());
    if (!autoRange) return;
    for (plotkit::PlotItem* plot : {static_cast<plotkit::PlotItem*>(bframe_plot_a),
                                    static_cast<plotkit::PlotItem*>(bframe_plot_b),
                                    static_cast<plotkit::PlotItem*>(enface_plot)})
        if (plot) plot->autoRange();
}

// ---- Progress dialog

QProgressDialog* Lamivor::_create_progress_dialog(const QString& title, const QString& text, bool cancelable,
                                                  std::function<void()> cancle_callback) {
    std::function<void()> on_cancel;
    if (cancle_callback)
        on_cancel = [this, cancle_callback] { runSlot("progress dialog cancel", cancle_callback); };
    return progress_dialog::open(this, title, text, 100, cancelable, std::move(on_cancel));
}

void Lamivor::_update_progress_dialog(QProgressDialog* msg, double value, const std::optional<QString>& text) {
    if (!msg) return;
    if (!std::isfinite(value)) throw quilmo::TypeError("the progress value is not a finite number");
    const int step = static_cast<int>(std::trunc(value));
    // At the end of the range, also when the caller skipped ahead of it.
    progress_dialog::advance(msg, step, text, step >= msg->maximum());
}

// ---- Icons

QIcon Lamivor::getIcon(const QString& iconName) { return lamivor::getIcon(iconName); }
