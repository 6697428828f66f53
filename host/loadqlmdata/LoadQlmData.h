#pragma once
// The host's loader dialog for its native segmentation files.

#include <QDialog>

namespace quilmo::utils {

class LoadQlmData : public QDialog {
    Q_OBJECT
public:
    explicit LoadQlmData(QWidget* parent = nullptr);
};

}  // namespace quilmo::utils
