#include "Sulvoran.h"

LoadGroupDataClass::LoadGroupDataClass(QWidget* parent) : QDialog(parent) {}
