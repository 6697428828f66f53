#pragma once
// Data-source logic of the main window that needs no window: file extensions,
// the built-in readers by extension, automatic pairing of an OCT file with its
// OCTA and segmentation files, and the proposed name of a saved segmentation.

#include <QString>
#include <QStringList>
#include <array>
#include <optional>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/OrderedMap.h"

namespace fundavo_data {

// The suffix of the last path component from its last dot on (".foct"); dots
// at the very start of the component begin no extension (".json" has none).
QString fileExtension(const QString& path);
// The last path component without its extension ("scan.day2" for /d/scan.day2.foct).
QString fileStem(const QString& path);
// The folder part of a path text, as the text gives it ("/d" for /d/eye1.foct,
// empty for a bare file name).
QString folderPart(const QString& path);
// True for an existing regular file (not a folder), the path taken exactly as given.
bool isExistingFile(const QString& path);

// The built-in readers: the host reader chosen by the exact, case-sensitive
// extension; null for a path that is not an existing file or whose extension
// has no reader. A two-axis DICOM image becomes one frame. Host reader
// failures pass to the caller.
quilmo::ArrayPtr readOctFile(const QString& path);
quilmo::ArrayPtr readOctaFile(const QString& path);
quilmo::CurveDataPtr readCurveFile(const QString& path);

// Why the built-in reader of `kind` ("OCT", "OCTA" or "segmentation") gives
// nothing for `path`: the file is missing, is no file, or has an extension
// that no reader of the kind takes (matched as the readers match it).
QString nothingReadReason(const QString& kind, const QString& path);

// What the automatic pairing of an OCT path proposes.
struct Pairing {
    std::optional<QString> octaFile;  // an existing partner file, if one was found
    QString segFile;                  // the newest existing segmentation file, or empty
};

// The OCTA partner and the segmentation file of `octPath`, an existing file.
// Pair keys and segmentation endings are matched literally and only at the end
// of the path (case-sensitive). The first key in table order whose partner
// file exists gives the OCTA file and the ending that segmentation candidates
// replace; without one the longest key ending the path is replaced, or the
// endings are appended when none does. Neither proposal is ever the OCT file
// itself. Segmentation candidates that exist are ranked newest first (equal
// times keep the order of `segEndings`).
Pairing pairOctFile(const QString& octPath, const quilmo::OrderedMap<QString, QString>& pairs,
                    const QStringList& segEndings);

// A data set that the load steps have read and checked but not yet applied.
// Each part may be absent. A path, when given, is shown in its path field; an
// absent one leaves the field as it is.
struct DataSet {
    quilmo::ArrayPtr oct;
    quilmo::ArrayPtr octa;
    quilmo::CurveDataPtr curve;
    std::optional<QString> octPath;
    std::optional<QString> octaPath;
    std::optional<QString> segPath;
};

// The three sizes of a volume (frames x depth rows x columns).
std::array<std::size_t, 3> volumeShape(const quilmo::Array& volume);
// An array's shape as messages write it: "(2, 3, 4)".
QString shapeText(const quilmo::Array& a);

// Why an OCT and an OCTA volume cannot form one data set, or nothing when
// their shapes (as loaded) agree.
std::optional<QString> volumePairProblem(const quilmo::Array& oct, const quilmo::Array& octa);

// Why a segmentation record cannot go with a volume of `shape` (frames x
// depth rows x columns as loaded), or nothing when it fits: the record's own
// volume size, when it has one, must be that shape, and its boundaries must
// be frames x columns of the volume under the record's permutation.
std::optional<QString> recordFitProblem(const quilmo::CurveData& record, const std::array<std::size_t, 3>& shape);

// Why the parts of `set` cannot be shown together, or nothing: the OCT and
// OCTA volumes must have one shape, and the record must fit them.
std::optional<QString> dataSetProblem(const DataSet& set);

// The name proposed for a saved segmentation: the stem of the OCT path text
// plus "_seg", else of the OCTA path text, else "segmentation_data".
QString defaultSegmentationName(const QString& octText, const QString& octaText);

}  // namespace fundavo_data
