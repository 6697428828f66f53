// A drag source in a program of its own, as a file manager is to the tool:
// a small window whose drag carries the URLs of the files named on the
// command line. The mouse (xdotool) presses on it and moves away to start
// the drag.
//
//   dnd_drag_source X Y FILE...
//
// The window is placed at X,Y. Once it is on screen the program prints
// "ready CX CY", the global position of its centre; when the drag is over it
// prints "ended ACTION" (the drop action, 0 when the drop was refused). It
// stays until it is ended: the target may still ask for the dropped data.

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <cstdlib>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        pressedAt_ = event->position().toPoint();
        pressed_ = true;
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!pressed_ || (event->position().toPoint() - pressedAt_).manhattanLength() < QApplication::startDragDistance())
            return;
        pressed_ = false;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(urls_);
        drag->setMimeData(data);
        const Qt::DropAction action = drag->exec(Qt::CopyAction);
        std::printf("ended %d\n", static_cast<int>(action));
        std::fflush(stdout);
    }
    void showEvent(QShowEvent*) override {
        // Reported once the window system has placed it.
        QTimer::singleShot(200, this, [this] {
            const QPoint centre = mapToGlobal(rect().center());
            std::printf("ready %d %d\n", centre.x(), centre.y());
            std::fflush(stdout);
        });
    }

private:
    QList<QUrl> urls_;
    QPoint pressedAt_;
    bool pressed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: dnd_drag_source X Y FILE...\n");
        return 2;
    }
    QList<QUrl> urls;
    for (int i = 3; i < argc; ++i) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i]));
    DragSource source(urls);
    source.setWindowTitle("drag source");
    source.setGeometry(std::atoi(argv[1]), std::atoi(argv[2]), 120, 120);
    source.show();
    return app.exec();
}
