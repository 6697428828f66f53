#include "HostWindow.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMimeData>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QVBoxLayout>
#include <algorithm>

#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "quilmo/WorkspaceDrag.h"

namespace quilmo {

WorkspaceList::WorkspaceList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

QStringList WorkspaceList::mimeTypes() const { return {kWorkspaceVariableMimeType, "text/plain"}; }

QMimeData* WorkspaceList::mimeData(const QList<QListWidgetItem*>& items) const {
    // One variable per drag: the list allows a single selection.
    if (items.isEmpty() || !items.front()) return nullptr;
    return make_workspace_drag_data(items.front()->data(NameRole).toString());
}

QString describe_workspace_value(const std::string& name, const Value& value) {
    QString detail = QString::fromUtf8(value.kind_name());
    if (value.is_array() && value.as_array()) {
        QStringList dims;
        for (auto s : value.as_array()->shape()) dims << QString::number(s);
        detail += ", " + dims.join(" x ");
    }
    return QString::fromStdString(name) + "  (" + detail + ")";
}

HostWindow::HostWindow(AppContext* context, QWidget* parent) : QMainWindow(parent), context_(context) {
    setWindowTitle("Quilmo");
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(new QLabel("Workspace", central));
    list_ = new WorkspaceList(central);
    list_->setObjectName("workspaceList");
    layout->addWidget(list_);
    setCentralWidget(central);
    resize(320, 480);
    if (auto* wm = context_ ? context_->get_component_as<WorkspaceManager>("workspace_manager") : nullptr)
        connect(wm, &WorkspaceManager::workspaceChanged, this, [this] { refresh(); });
    refresh();
}

Workspace HostWindow::get_workspace_data() const {
    if (auto* wm = context_ ? context_->get_component_as<WorkspaceManager>("workspace_manager") : nullptr)
        return wm->get_workspace_data();
    return {};
}

void HostWindow::update_workspace_data(const Workspace& data, const std::string& source) {
    if (auto* wm = context_ ? context_->get_component_as<WorkspaceManager>("workspace_manager") : nullptr)
        wm->update_workspace_data(data, source);
}

namespace {
constexpr int kGap = 8;
}  // namespace

int host_shift_for_tool(const QRect& host, const QSize& size, const QRect& available) {
    const int limit = available.x() + available.width();
    const bool fitsRight = host.x() + host.width() + kGap + size.width() <= limit;
    const bool fitsLeft = host.x() - kGap - size.width() >= available.x();
    if (fitsRight || fitsLeft || host.width() + kGap + size.width() > available.width()) return 0;
    // The least move to the left that leaves room on the right.
    return limit - size.width() - kGap - host.width() - host.x();
}

QPoint position_beside(const QRect& host, const QSize& size, const QRect& available) {
    const int limit = available.x() + available.width();
    const int right = host.x() + host.width() + kGap;
    const int left = host.x() - kGap - size.width();
    int x = std::max(available.x(), limit - size.width());
    if (right + size.width() <= limit)
        x = right;
    else if (left >= available.x())
        x = left;
    const int bottom = available.y() + available.height();
    const int y = std::max(available.y(), std::min(host.y(), bottom - size.height()));
    return {x, y};
}

namespace {

// A host that is not on screen by then (minimised at start, or a slow window
// manager) must not keep its tools hidden: they show where the host seems to
// be, and move beside it once it is on screen.
constexpr int kToolWaitLimitMs = 5000;

}  // namespace

void HostWindow::open_tool_window(QWidget* tool) {
    tool->setAttribute(Qt::WA_DeleteOnClose);
    tools_.append(tool);
    waiting_tools_.append(tool);
    // Placed beside the host only once the host is on screen: before that a
    // window manager has not yet chosen where the host goes.
    QWindow* native = windowHandle();
    if (!isVisible() || !native || native->isExposed()) {
        place_waiting_tools(true);
        return;
    }
    if (native != watched_window_) {
        native->installEventFilter(this);
        watched_window_ = native;
    }
    QTimer::singleShot(kToolWaitLimitMs, this, [this] {
        guarded(logger("quilmo.host"), "HostWindow: show waiting tools", [this] { place_waiting_tools(false); });
    });
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == watched_window_ && event->type() == QEvent::Expose && watched_window_->isExposed() &&
        !waiting_tools_.isEmpty()) {
        // After this event the host's frame is where the window manager put it.
        QTimer::singleShot(0, this, [this] {
            guarded(logger("quilmo.host"), "HostWindow: place waiting tools", [this] { place_waiting_tools(true); });
        });
    }
    return QMainWindow::eventFilter(watched, event);
}

void HostWindow::place_waiting_tools(bool host_placed) {
    // A tool's frame is not known before it is shown; the host's decoration
    // stands in for it.
    QRect frame = frameGeometry();
    const QSize decoration = frame.size() - geometry().size();
    const QList<QPointer<QWidget>> tools = waiting_tools_;
    if (host_placed) waiting_tools_.clear();
    for (const QPointer<QWidget>& tool : tools) {
        if (!tool || (!host_placed && tool->isVisible())) continue;
        if (const QScreen* s = screen()) {
            const QSize size = tool->size() + decoration;
            // Where the tool fits on neither side, the host steps aside rather
            // than disappear under it (its workspace list is where drags start).
            if (const int dx = host_placed ? host_shift_for_tool(frame, size, s->availableGeometry()) : 0) {
                frame.translate(dx, 0);
                move(frame.topLeft());
            }
            tool->move(position_beside(frame, size, s->availableGeometry()));
        }
        tool->show();
    }
}

void HostWindow::closeEvent(QCloseEvent* event) {
    bool toolsClosed = true;
    guarded(logger("quilmo.host"), "HostWindow::closeEvent", [&] {
        for (const QPointer<QWidget>& tool : tools_)
            if (tool && (tool->isVisible() || waiting_tools_.contains(tool)) && !tool->close()) toolsClosed = false;
    });
    // A tool that keeps itself open (asking its user first) keeps the host open too.
    if (!toolsClosed) {
        event->ignore();
        return;
    }
    waiting_tools_.clear();
    QMainWindow::closeEvent(event);
}

void HostWindow::refresh() {
    list_->clear();
    for (const auto& [name, value] : get_workspace_data()) {
        auto* item = new QListWidgetItem(describe_workspace_value(name, value), list_);
        item->setData(WorkspaceList::NameRole, QString::fromStdString(name));
    }
}

}  // namespace quilmo
