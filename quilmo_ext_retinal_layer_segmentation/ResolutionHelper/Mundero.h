#pragma once
// The scan resolution calculator dialog.

#include <QDialog>

class CalculateResolution : public QDialog {
    Q_OBJECT
public:
    explicit CalculateResolution(QWidget* parent = nullptr);
};
