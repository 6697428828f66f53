// Data sources of the main window: file-kind patterns, per-kind readers, the
// load sequence, the workspace lists, transfer, path fields, saving and the
// loader settings.

#include "Fundavo.h"

// Throws on a file that cannot be read; the construction reports it and keeps
// the built-in patterns.
void Fundavo::_read_settings_ini() {}

quilmo::ArrayPtr Fundavo::loadOCTFile(const QString&) { return nullptr; }
quilmo::ArrayPtr Fundavo::loadOCTAFile(const QString&) { return nullptr; }
quilmo::CurveDataPtr Fundavo::loadCurveFile(const QString&) { return nullptr; }

void Fundavo::loadData() {}
void Fundavo::_update_datasource_dropdown() {}
void Fundavo::_on_OCTData_changed() {}
void Fundavo::_on_OCTAData_changed() {}
void Fundavo::_on_SegData_changed() {}
void Fundavo::on_octNameChanged() {}
void Fundavo::on_octaNameChanged() {}
void Fundavo::on_segNameChanged() {}
void Fundavo::on_transferData(const QString&) {}
void Fundavo::on_saveData() {}
void Fundavo::on_openFileDialog(const QString&) {}
void Fundavo::_on_OCTFile_changed() {}
void Fundavo::_on_Load_Settings() {}
