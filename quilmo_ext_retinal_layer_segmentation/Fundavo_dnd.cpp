// Drag-and-drop intake of the main window: drops of files, folders and
// workspace variables on the window, its path fields and its load button.

#include "Fundavo.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>

#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "ui_Quenfor.h"

bool Fundavo::eventFilter(QObject* obj, QEvent* event) {
    bool handled = false;
    quilmo::guarded(quilmo::logger("quilmo_ext_retinal_layer_segmentation.Fundavo"), "eventFilter", [&] {
        _endBrowseOnRelease(event);
        if (ui && obj == ui->centralwidget) {
            switch (event->type()) {
                case QEvent::DragEnter: dragEnterEvent(static_cast<QDragEnterEvent*>(event)); handled = true; return;
                case QEvent::DragMove: dragMoveEvent(static_cast<QDragMoveEvent*>(event)); handled = true; return;
                case QEvent::Drop: dropEvent(static_cast<QDropEvent*>(event)); handled = true; return;
                case QEvent::DragLeave: dragLeaveEvent(static_cast<QDragLeaveEvent*>(event)); handled = true; return;
                default: break;
            }
        }
        handled = QMainWindow::eventFilter(obj, event);
    });
    return handled;
}

void Fundavo::dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }
void Fundavo::dragMoveEvent(QDragMoveEvent* event) { event->ignore(); }
void Fundavo::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }
void Fundavo::dropEvent(QDropEvent* event) { event->ignore(); }

QString Fundavo::_extract_dropped_path(const QMimeData*) { return QString(); }
void Fundavo::on_OCTFile_dropEvent(QDropEvent* event) { event->ignore(); }
void Fundavo::on_OCTFile_dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }
void Fundavo::on_OCTFile_dragLeaveEvent(QDragLeaveEvent*) {}
void Fundavo::on_OCTAFile_dropEvent(QDropEvent* event) { event->ignore(); }
void Fundavo::on_OCTAFile_dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }
void Fundavo::on_OCTAFile_dragLeaveEvent(QDragLeaveEvent*) {}
void Fundavo::on_SegFile_dropEvent(QDropEvent* event) { event->ignore(); }
void Fundavo::on_SegFile_dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }
void Fundavo::on_SegFile_dragLeaveEvent(QDragLeaveEvent*) {}
void Fundavo::on_loadData_dragEnterEvent(QDragEnterEvent* event) { event->ignore(); }
void Fundavo::on_loadData_dragLeaveEvent(QDragLeaveEvent*) {}
void Fundavo::on_loadData_dropEvent(QDropEvent* event) { event->ignore(); }

void Fundavo::load_droped_file(const QString&, const std::optional<QString>&, const std::optional<quilmo::ValueMap>&) {}
QString Fundavo::_categorize_dropped_file(const QString&) { return QString(); }
QString Fundavo::_generic_file_data_type(const QString&) { return QString(); }
std::vector<QString> Fundavo::_scan_directory_for_files(const QString&) { return {}; }
void Fundavo::load_dropped_volume_files(const std::vector<QString>&, const QString&) {}
void Fundavo::load_dropped_seg_files(const std::vector<QString>&) {}
