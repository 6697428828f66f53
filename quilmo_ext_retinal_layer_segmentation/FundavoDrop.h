#pragma once
// Drag-and-drop intake logic of the main window that needs no window: the
// kind of a dropped file, the scan of a dropped folder, the one path a drop
// names, and the check of the items picked inside a nested data file.

#include <QString>
#include <QStringList>
#include <vector>

#include "FundavoDataSources.h"
#include "quilmo/Value.h"

class QMimeData;

namespace fundavo_drop {

// Kinds of dropped data, as the classifiers name them.
inline const QString kOct = "oct";
inline const QString kOcta = "octa";
inline const QString kSeg = "seg";

// The file-name endings that mark each kind (lower case, as settings.ini
// gives them; an entry may be a longer ending such as "structural.dcm").
struct KindPatterns {
    QStringList oct;
    QStringList octa;
    QStringList seg;
};

// The kind a path's name ending gives: the whole path is lower-cased and the
// first of the OCT, OCTA and segmentation lists holding a pattern that ends
// it decides. An empty pattern (an empty or doubled comma in settings.ini)
// matches nothing. Empty text when no pattern matches.
QString kindByPatterns(const QString& path, const KindPatterns& patterns);

// The kind the extension gives (the last component's last dot on, lower-cased;
// a leading dot starts no extension): ".foct", ".oct", ".ioct", ".dcm" are
// OCT, ".ssada", ".octa" OCTA, ".json" segmentation. Empty text otherwise,
// also for the containers ".mat", ".img" and ".qlm".
QString kindByExtension(const QString& path);

// The endings a folder scan collects: the non-empty patterns of the three
// lists in that order, then ".dcm" and ".json".
QStringList scanEndings(const KindPatterns& patterns);

// Appends to `found` every file under `directory` whose lower-cased name ends
// with one of `endings`, top-down: a folder's own files in the order the file
// system lists them, then the whole subtree of each sub-folder in turn. A
// link to a folder is not entered; a folder that cannot be listed is skipped.
// Paths are the walked folder joined with the name by "/", the top folder
// written exactly as given. Nothing is found under a path that is no folder.
void scanFolder(const QString& directory, const QStringList& endings, std::vector<QString>& found);

// The one path a drop names: the first URL that is a local file, else the
// drop's text with its line breaks removed ("file://" text turned into its
// local path); blanks at both ends removed. Empty when there is none.
QString extractDroppedPath(const QMimeData* data);

// The items picked inside a nested data file, as a data set: "oct" and
// "octa" must be three-dimensional volumes and "seg" a usable segmentation
// record (a map of the record's fields is converted); a missing or null
// entry means nothing was picked. The record is checked against the picked
// volumes' shape and the two volumes against each other. Throws
// std::runtime_error saying which pick is unusable and why.
fundavo_data::DataSet checkGroupSelection(const quilmo::ValueMap& picks);

}  // namespace fundavo_drop
