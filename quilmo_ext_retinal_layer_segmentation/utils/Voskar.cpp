#include "Voskar.h"
