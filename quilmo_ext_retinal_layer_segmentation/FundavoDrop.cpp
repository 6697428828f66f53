/*
 * Classifies a dropped path either by configured name endings or by its extension, collects
 * matching files from a dropped folder tree, and extracts one path from drag MIME data. It also
 * turns the items picked inside a nested data file into a checked fundavo_data::DataSet. Problems
 * are thrown as std::runtime_error carrying a reason meant to be shown to the user.
 */
#include "FundavoDrop.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <stdexcept>

#include "quilmo/utils/DataDict.h"
#include "quilmo/utils/DataProcessing.h"

namespace dp = quilmo::utils::DataProcessing;

namespace fundavo_drop {

namespace {

// Empty endings are skipped because endsWith("") is true for any text and would match every file.
bool endsWithAny(const QString& text, const QStringList& endings) {
    for (const QString& e : endings)
        if (!e.isEmpty() && text.endsWith(e)) return true;
    return false;
}

// Avoids a doubled "/" when the folder text already ends with one.
QString joined(const QString& folder, const QString& name) {
    return folder.endsWith('/') ? folder + name : folder + "/" + name;
}

// A missing or null entry means nothing was picked and yields null. Anything else must be a
// non-null array with three axes, or the function throws, naming the kind.
quilmo::ArrayPtr pickedVolume(const quilmo::ValueMap& picks, const char* key, const QString& kind) {
    auto it = picks.find(key);
    if (it == picks.end() || it->second.is_null()) return nullptr;
    const quilmo::Value& v = it->second;
    if (!v.is_array() || !v.as_array())
        throw std::runtime_error(
            QString("the item picked as %1 is a %2, not a volume").arg(kind, v.kind_name()).toStdString());
    if (v.as_array()->dimension() != 3)
        throw std::runtime_error(QString("the item picked as %1 has the shape %2, not frames x rows x columns")
                                     .arg(kind, fundavo_data::shapeText(*v.as_array()))
                                     .toStdString());
    return v.as_array();
}

}  // namespace

// Only the path is lower-cased, so patterns must already be lower case. The OCT list is checked
// first: with oct [".dcm"] and octa ["_octa.dcm"], "eye_OCTA.dcm" is classed as OCT.
QString kindByPatterns(const QString& path, const KindPatterns& patterns) {
    const QString lowered = path.toLower();
    if (endsWithAny(lowered, patterns.oct)) return kOct;
    if (endsWithAny(lowered, patterns.octa)) return kOcta;
    if (endsWithAny(lowered, patterns.seg)) return kSeg;
    return QString();
}

QString kindByExtension(const QString& path) {
    const QString ext = fundavo_data::fileExtension(path).toLower();
    if (ext == ".foct" || ext == ".oct" || ext == ".ioct" || ext == ".dcm") return kOct;
    if (ext == ".ssada" || ext == ".octa") return kOcta;
    if (ext == ".json") return kSeg;
    return QString();
}

// ".dcm" and ".json" are appended even when a pattern already gives them; a repeated ending only
// repeats a test in endsWithAny.
QStringList scanEndings(const KindPatterns& patterns) {
    QStringList endings;
    for (const QStringList* list : {&patterns.oct, &patterns.octa, &patterns.seg})
        for (const QString& e : *list)
            if (!e.isEmpty()) endings.append(e);
    endings << ".dcm" << ".json";
    return endings;
}

// Subfolders are gathered during the loop and walked only after it ends, so a folder's own files
// come before anything deeper. Hidden and system entries are included. A folder that cannot be
// listed yields no entries and contributes nothing.
void scanFolder(const QString& directory, const QStringList& endings, std::vector<QString>& found) {
    const QFileInfo top(directory);
    if (!top.isDir()) return;
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
    std::vector<QString> folders;
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            // A link to a folder is neither entered nor collected as a file.
            if (!entry.isSymLink()) folders.push_back(joined(directory, entry.fileName()));
            continue;
        }
        // A link to a file is handled like a file and is kept when its name matches.
        if (endsWithAny(entry.fileName().toLower(), endings)) found.push_back(joined(directory, entry.fileName()));
    }
    for (const QString& folder : folders) scanFolder(folder, endings, found);
}

// URLs take priority over text, and URLs that are not local files are passed over. Line breaks are
// removed rather than split on, so text "a\nb" yields "ab".
QString extractDroppedPath(const QMimeData* data) {
    if (!data) return QString();
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            const QString local = url.toLocalFile();
            if (!local.isEmpty()) return local.trimmed();
        }
    }
    if (data->hasText()) {
        QString text = data->text();
        text.remove('\r');
        text.remove('\n');
        text = text.trimmed();
        // The prefix test runs after trimming, so leading blanks do not prevent the URL
        // conversion.
        if (text.startsWith("file://")) text = QUrl(text).toLocalFile();
        return text.trimmed();
    }
    return QString();
}

// Checks run in a fixed order, OCT pick, OCTA pick, record conversion, record validation and
// finally dataSetProblem, so the first failure decides the message.
fundavo_data::DataSet checkGroupSelection(const quilmo::ValueMap& picks) {
    fundavo_data::DataSet set;
    set.oct = pickedVolume(picks, "oct", "OCT");
    set.octa = pickedVolume(picks, "octa", "OCTA");
    if (auto it = picks.find("seg"); it != picks.end() && !it->second.is_null()) {
        quilmo::CurveDataPtr record;
        try {
            // Conversion errors are rethrown with the failing pick named, keeping the original
            // reason after it.
            record = quilmo::utils::DataDict::from_dict(it->second);
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("the item picked as segmentation is not a segmentation record: ") +
                                     e.what());
        }
        if (!dp::validate_curve(quilmo::Value(record)))
            throw std::runtime_error("the item picked as segmentation is not a usable segmentation record");
        set.curve = record;
    }
    if (auto problem = fundavo_data::dataSetProblem(set)) throw std::runtime_error(problem->toStdString());
    return set;
}

}  // namespace fundavo_drop
