#pragma once
// The host's file readers and writers, called as FileIO::<routine>.
// Each file kind declares its routines in its own header; this one gathers them.

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/utils/FileIO_loaders.h"
