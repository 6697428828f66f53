#include "Lamivor.h"

Lamivor::Lamivor(QWidget* parent) : QWidget(parent) {}
