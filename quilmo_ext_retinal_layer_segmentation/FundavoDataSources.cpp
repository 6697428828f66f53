/*
 * Splits path text on "/" into folder, stem and extension, and picks a host reader by exact
 * extension for each of the three data kinds. nothingReadReason explains an empty read using the
 * same extension lists the readers accept. pairOctFile proposes an OCTA partner and the newest
 * segmentation file by swapping the endings of the OCT path. volumePairProblem and
 * recordFitProblem check shapes, and dataSetProblem runs them in that order so that the OCT and
 * OCTA pair is settled before the record is checked against either.
 */
#include "FundavoDataSources.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "quilmo/utils/DataProcessing.h"
#include "quilmo/utils/FileIO.h"

namespace FileIO = quilmo::utils::FileIO;

namespace fundavo_data {

namespace {

// lastIndexOf gives -1 when there is no "/", so mid(0) returns the whole text.
QString lastComponent(const QString& path) { return path.mid(path.lastIndexOf('/') + 1); }

std::string native(const QString& path) { return path.toStdString(); }

// A one-image DICOM result becomes a one-frame volume.
quilmo::ArrayPtr asVolume(quilmo::ArrayPtr a) {
    // Null results and arrays that do not have two axes pass through unchanged; a 496 x 512 image
    // becomes 1 x 496 x 512.
    if (!a || a->dimension() != 2) return a;
    quilmo::Array v = *a;
    v.reshape({std::size_t{1}, a->shape(0), a->shape(1)});
    return quilmo::make_array(std::move(v));
}

}  // namespace

// Leading dots are skipped before the last dot is taken: "scan.day2.foct" gives ".foct", ".json"
// gives empty (first 1, dot 0), "..a.b" gives ".b", "name." gives ".", and "name" gives empty.
QString fileExtension(const QString& path) {
    const QString name = lastComponent(path);
    int first = 0;
    while (first < name.size() && name[first] == '.') ++first;
    const int dot = name.lastIndexOf('.');
    return dot >= first ? name.mid(dot) : QString();
}

QString fileStem(const QString& path) {
    const QString name = lastComponent(path);
    // Removes as many characters as the extension has from the end of the last component.
    return name.left(name.size() - fileExtension(path).size());
}

// "/d/eye1.foct" gives head "/d/", which is chopped to "/d"; "/eye.foct" keeps "/" because of the
// size check; "//x" keeps "//" because it is all separators; "/d//x" gives "/d".
QString folderPart(const QString& path) {
    const int slash = path.lastIndexOf('/');
    if (slash < 0) return QString();
    QString head = path.left(slash + 1);
    // Trailing separators go, except for a folder made of separators only.
    while (head.size() > 1 && head.endsWith('/') && head.count('/') != head.size()) head.chop(1);
    return head;
}

// The empty path is rejected before QFileInfo is asked.
bool isExistingFile(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

namespace {

// The extensions each built-in reader takes, exactly as written (case-sensitive).
const QStringList kOctReadable{".foct", ".oct", ".dcm", ".ioct", ".mat"};
// These lists mirror the branches of readOctFile, readOctaFile and readCurveFile, so
// nothingReadReason's verdict matches what the readers do; a reader branch added without its list
// entry would be reported as unreadable.
const QStringList kOctaReadable{".ssada", ".dcm", ".octa", ".mat"};
const QStringList kSegReadable{".json", ".dcm", ".mat", ".qlm"};

}  // namespace

// The existence check comes first, so a missing path or a folder yields null without any host
// reader being called.
quilmo::ArrayPtr readOctFile(const QString& path) {
    if (!isExistingFile(path)) return nullptr;
    const QString ext = fileExtension(path);
    if (ext == ".foct" || ext == ".oct") return FileIO::read_foct_file(native(path));
    if (ext == ".dcm") return asVolume(FileIO::read_dicom_file(native(path), true));
    if (ext == ".ioct") return FileIO::read_ioct_file(native(path));
    if (ext == ".mat") return FileIO::read_mat_oct_file(native(path));
    return nullptr;
}

quilmo::ArrayPtr readOctaFile(const QString& path) {
    if (!isExistingFile(path)) return nullptr;
    const QString ext = fileExtension(path);
    if (ext == ".ssada") return FileIO::read_ssada_file(native(path));
    if (ext == ".dcm") return asVolume(FileIO::read_dicom_file(native(path), true));
    if (ext == ".octa") return FileIO::read_octa_file(native(path));
    if (ext == ".mat") return FileIO::read_mat_octa_file(native(path));
    return nullptr;
}

quilmo::CurveDataPtr readCurveFile(const QString& path) {
    if (!isExistingFile(path)) return nullptr;
    const QString ext = fileExtension(path);
    if (ext == ".json") return FileIO::read_curve_json_file(native(path));
    if (ext == ".dcm") return FileIO::read_curve_dicom_file(native(path));
    if (ext == ".mat") return FileIO::read_curve_mat_file(native(path));
    if (ext == ".qlm") return FileIO::read_curve_qlm_file(native(path));
    return nullptr;
}

// Checks run from the most basic to the most specific: missing, not a file, no extension,
// extension not listed. The last message is reached only when the extension is accepted, meaning
// the reader itself returned null.
QString nothingReadReason(const QString& kind, const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) return "the file does not exist";
    if (!info.isFile()) return "it is not a file";
    // Any kind other than "OCT" or "OCTA" uses the segmentation list.
    const QStringList& readable = kind == "OCT" ? kOctReadable : kind == "OCTA" ? kOctaReadable : kSegReadable;
    const QString ext = fileExtension(path);
    if (ext.isEmpty()) return QString("no %1 reader reads files without an extension").arg(kind);
    if (!readable.contains(ext))
        return QString("no %1 reader reads '%2' files (it reads %3)").arg(kind, ext, readable.join(", "));
    return QString("the %1 reader found no data in it").arg(kind);
}

// Example: with pairs {".foct": ".ssada", "_oct.foct": "_octa.foct"} and "/d/e_oct.foct", the
// longest ending is "_oct.foct". If "/d/e_oct.ssada" exists, the table-order loop takes it and
// resets the ending to ".foct", so a segmentation ending "_seg.json" is looked for at
// "/d/e_oct_seg.json".
Pairing pairOctFile(const QString& octPath, const quilmo::OrderedMap<QString, QString>& pairs,
                    const QStringList& segEndings) {
    Pairing out;
    auto replaceEnding = [&](const QString& ending, const QString& by) {
        return octPath.left(octPath.size() - ending.size()) + by;
    };

    // The longest key that ends the path; the first of equal length wins.
    QString octEnding;
    // The strict ">" keeps the first of several equally long keys.
    bool haveEnding = false;
    for (const auto& [key, value] : pairs) {
        if (octPath.endsWith(key) && (!haveEnding || key.size() > octEnding.size())) {
            octEnding = key;
            haveEnding = true;
        }
    }
    // The partner search runs in table order, not by length, and its key overrides the longest
    // ending for the segmentation search.
    for (const auto& [key, value] : pairs) {
        if (!octPath.endsWith(key)) continue;
        const QString candidate = replaceEnding(key, value);
        // A key that maps to itself would reproduce the OCT path; that case is excluded so the OCT
        // file is never its own partner.
        if (candidate != octPath && isExistingFile(candidate)) {
            out.octaFile = candidate;
            octEnding = key;
            break;
        }
    }

    struct Candidate {
        QString path;
        QDateTime modified;
    };
    std::vector<Candidate> found;
    for (const QString& ending : segEndings) {
        // When no key ends the path, octEnding is empty and replaceEnding appends the ending to
        // the whole path.
        const QString candidate = replaceEnding(octEnding, ending);
        if (candidate == octPath || !isExistingFile(candidate)) continue;
        found.push_back({candidate, QFileInfo(candidate).lastModified()});
    }
    // stable_sort with ">" puts the newest file first and keeps segEndings order among equal
    // times.
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });
    if (!found.empty()) out.segFile = found.front().path;
    return out;
}

// The caller must pass a three-axis volume; only the first three sizes are read.
std::array<std::size_t, 3> volumeShape(const quilmo::Array& volume) {
    return {volume.shape(0), volume.shape(1), volume.shape(2)};
}

QString shapeText(const quilmo::Array& a) {
    return QString::fromStdString(
        quilmo::utils::DataProcessing::shape_text(std::vector<std::size_t>(a.shape().begin(), a.shape().end())));
}

std::optional<QString> volumePairProblem(const quilmo::Array& oct, const quilmo::Array& octa) {
    if (volumeShape(oct) == volumeShape(octa)) return std::nullopt;
    return QString("the OCT volume %1 and the OCTA volume %2 differ in shape").arg(shapeText(oct), shapeText(octa));
}

// The stored volume_size is compared only when it has exactly three entries. The permutation picks
// which loaded axes count as frames (p[0]) and columns (p[2]); for example, shape (10, 496, 512)
// with p = {0, 1, 2} needs every boundary to be 10 x 512. The first mismatching boundary in record
// order is the one reported.
std::optional<QString> recordFitProblem(const quilmo::CurveData& record, const std::array<std::size_t, 3>& shape) {
    auto text = [](const auto& sizes) {
        return QString::fromStdString(quilmo::utils::DataProcessing::shape_text({sizes.begin(), sizes.end()}));
    };
    const auto& vs = record.volume_size;
    if (vs.size() == 3 && !std::equal(vs.begin(), vs.end(), shape.begin()))
        return QString("it was made for a volume of %1, the volume is %2").arg(text(vs), text(shape));
    const auto p = quilmo::utils::DataProcessing::parse_permute(record.permute);
    const std::size_t frames = shape[p[0]], columns = shape[p[2]];
    for (const auto& [key, curve] : record.curves) {
        if (curve.shape(0) != frames || curve.shape(1) != columns)
            return QString("its boundary %1 is %2 x %3, the volume needs %4 x %5 (frames x columns)")
                .arg(QString::fromStdString(key))
                .arg(curve.shape(0))
                .arg(curve.shape(1))
                .arg(frames)
                .arg(columns);
    }
    return std::nullopt;
}

std::optional<QString> dataSetProblem(const DataSet& set) {
    if (set.oct && set.octa) {
        if (auto problem = volumePairProblem(*set.oct, *set.octa)) return problem;
    }
    // The OCT volume is preferred; when both volumes are present they have already been found
    // equal in shape, so the choice does not change the result.
    const quilmo::ArrayPtr& volume = set.oct ? set.oct : set.octa;
    if (set.curve && volume) {
        if (auto problem = recordFitProblem(*set.curve, volumeShape(*volume)))
            return QString("the segmentation does not fit the volume: %1").arg(*problem);
    }
    return std::nullopt;
}

// The test is on the text, not on its stem: "/d/eye1.foct" gives "eye1_seg", while "/d/" gives
// "_seg".
QString defaultSegmentationName(const QString& octText, const QString& octaText) {
    if (!octText.isEmpty()) return fileStem(octText) + "_seg";
    if (!octaText.isEmpty()) return fileStem(octaText) + "_seg";
    return "segmentation_data";
}

}  // namespace fundavo_data
