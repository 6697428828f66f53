#pragma once
// The layer segmentation view: B-frames with boundary overlays, en-face maps
// and the 3-D boundary surfaces, with its side control panel.

#include <QWidget>

class Lamivor : public QWidget {
    Q_OBJECT
public:
    explicit Lamivor(QWidget* parent = nullptr);
};
