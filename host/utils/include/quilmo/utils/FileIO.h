#pragma once
// The host's file readers and writers, called as FileIO::<routine>.
// Each file kind declares its routines in its own header; this one gathers them.
// Every reader raises FileNotFoundError for a missing file and an error naming
// the file and the reason for a file it cannot read.

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"

#include "quilmo/utils/FileIO_dicom.h"
#include "quilmo/utils/FileIO_json.h"
#include "quilmo/utils/FileIO_mat.h"
#include "quilmo/utils/FileIO_qlm.h"
#include "quilmo/utils/FileIO_raw.h"
#include "quilmo/utils/FileIO_loaders.h"
