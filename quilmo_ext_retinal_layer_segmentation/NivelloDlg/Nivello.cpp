#include "Nivello.h"

Nivello::Nivello(QWidget* parent) : QDialog(parent) {}
