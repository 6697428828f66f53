#include "Mundero.h"

CalculateResolution::CalculateResolution(QWidget* parent) : QDialog(parent) {}
