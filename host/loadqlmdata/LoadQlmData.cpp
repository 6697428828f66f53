#include "LoadQlmData.h"

namespace quilmo::utils {

LoadQlmData::LoadQlmData(QWidget* parent) : QDialog(parent) { setWindowTitle("Load QLM Data"); }

}  // namespace quilmo::utils

extern "C" {
// Marks the module for plug-ins that look the dialog up by name.
int quilmo_loadqlmdata_dialog() { return 1; }
}
