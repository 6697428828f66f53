#pragma once
// The group-data picker for nested data files.

#include <QDialog>

class LoadGroupDataClass : public QDialog {
    Q_OBJECT
public:
    explicit LoadGroupDataClass(QWidget* parent = nullptr);
};
