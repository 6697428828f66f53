#pragma once
// The host's data-processing routines, called as DataProcessing::<routine>.
// Each area of the tool declares its routines in its own header; this one
// gathers them.

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

#include "quilmo/utils/DataProcessing_roll.h"
#include "quilmo/utils/DataProcessing_shell.h"
#include "quilmo/utils/DataProcessing_engine.h"
