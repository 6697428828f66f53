#pragma once
// Drag-and-drop tests: synthetic drag events on the main window and its
// widgets, on top of the data-source fixture (recording view, workspace,
// scripted dialogs, scratch folder).

#include <QAbstractButton>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <memory>

#include "data_fixture.h"
#include "quilmo/WorkspaceDrag.h"

inline std::unique_ptr<QMimeData> urlDrag(const QStringList& paths) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const QString& p : paths) urls << (p.contains("://") ? QUrl(p) : QUrl::fromLocalFile(p));
    data->setUrls(urls);
    return data;
}

inline std::unique_ptr<QMimeData> textDrag(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    return data;
}

inline std::unique_ptr<QMimeData> variableDrag(const QString& name) {
    return std::unique_ptr<QMimeData>(quilmo::make_workspace_drag_data(name));
}

// What the group-data picker hands over: the items picked as OCT, OCTA and
// segmentation (a null value: nothing picked).
inline quilmo::ValueMap groupPicks(quilmo::Value oct, quilmo::Value octa, quilmo::Value seg) {
    quilmo::ValueMap m;
    m.insert_or_assign("oct", std::move(oct));
    m.insert_or_assign("octa", std::move(octa));
    m.insert_or_assign("seg", std::move(seg));
    return m;
}

// Each returns whether the receiver accepted the event.
inline bool sendDragEnter(QWidget* target, const QMimeData* data) {
    QDragEnterEvent e(QPoint(2, 2), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
    return e.isAccepted();
}

inline bool sendDragMove(QWidget* target, const QMimeData* data) {
    QDragMoveEvent e(QPoint(3, 3), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
    return e.isAccepted();
}

inline bool sendDragLeave(QWidget* target) {
    QDragLeaveEvent e;
    e.ignore();
    QCoreApplication::sendEvent(target, &e);
    return e.isAccepted();
}

// The drop alone: what it leads to waits in the window's queue.
inline bool deliverDrop(QWidget* target, const QMimeData* data) {
    QDropEvent e(QPointF(3, 3), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
    return e.isAccepted();
}

// The work a drop queued on the window of `target` runs now.
inline void runQueuedDropWork(QWidget* target) {
    QCoreApplication::sendPostedEvents(target->window(), QEvent::MetaCall);
}

// The drop, then what it leads to.
inline bool sendDrop(QWidget* target, const QMimeData* data) {
    const bool accepted = deliverDrop(target, data);
    runQueuedDropWork(target);
    return accepted;
}

// A dialog answer that presses the button with this text (a message box's
// custom button, for example).
inline std::function<int(QDialog*)> pressButton(const QString& text) {
    return [text](QDialog* d) {
        for (auto* b : d->findChildren<QAbstractButton*>())
            if (b->text() == text) {
                b->click();
                break;
            }
        return d->result();
    };
}

class DropWindowTest : public DataWindowTest {
protected:
    // A whole drag on `target`: enter, move and drop; true when the drop was accepted.
    bool dragAndDrop(QWidget* target, const QMimeData* data) {
        sendDragEnter(target, data);
        sendDragMove(target, data);
        return sendDrop(target, data);
    }
    bool dropOnWindow(const QMimeData* data) { return dragAndDrop(w->ui->centralwidget, data); }

    std::vector<QString> titles(const QString& kind) const {
        std::vector<QString> out;
        for (const auto& c : dialogs.script.callsOf(kind)) out.push_back(c.caption);
        return out;
    }
};
