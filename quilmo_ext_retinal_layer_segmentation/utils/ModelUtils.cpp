#include "ModelUtils.h"

extern "C" {
// Marks the module as the model utilities module.
int quilmo_model_utils() { return 1; }
}
