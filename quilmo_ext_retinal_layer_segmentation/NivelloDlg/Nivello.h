#pragma once
// The loader settings dialog: user loader functions per data kind.

#include <QDialog>

class Nivello : public QDialog {
    Q_OBJECT
public:
    explicit Nivello(QWidget* parent = nullptr);
};
