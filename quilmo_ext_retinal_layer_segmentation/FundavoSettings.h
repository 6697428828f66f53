#pragma once
// The file-kind patterns of settings.ini and the INI reader behind them.

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <string>

#include "quilmo/OrderedMap.h"

// An INI file read by the common rules: "[section]" headers (names matched
// exactly), "key = value" or "key: value" entries (keys without regard to
// case, values trimmed), whole-line comments starting with "#" or ";",
// indented lines continuing the previous value, "%%" for a percent sign and
// "%(key)s" for the value of another key of the section or of [DEFAULT].
// A section or key given twice, a line that is neither, or a lone "%" is an
// error (IniError).
class IniError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IniFile {
public:
    // Parses `text`; throws IniError for a malformed file.
    static IniFile parse(const QString& text);
    // Reads a UTF-8 file; a missing file reads as an empty one.
    static IniFile read(const QString& path);

    bool hasSection(const QString& section) const;
    // The value with its "%" references resolved; throws IniError naming the
    // missing section or key.
    QString get(const QString& section, const QString& key) const;

private:
    using Section = quilmo::OrderedMap<QString, QString>;
    quilmo::OrderedMap<QString, Section> sections_;
    Section defaults_;
};

// The lists of file-name endings per data kind and what the window derives
// from them (its attributes of the same names).
struct FileKindPatterns {
    QStringList oct_file_extensions;
    QString oct_file_filters;
    QStringList octa_file_extensions;
    QString octa_file_filters;
    QStringList seg_file_extensions;
    QString seg_file_filters;
    quilmo::OrderedMap<QString, QString> data_extension_pairs;
};

// Section DATA_PAIRS, keys OCTExtensions, OCTAExtensions, SegExtensions:
// each value lower-cased and split at every comma (entries kept as they are,
// blanks and empty entries included). Fills `patterns` in the order OCT list,
// OCT filter, OCTA list, OCTA filter, segmentation list, segmentation filter,
// pairs; a failure (IniError) leaves what was filled before it.
void applyDataPairs(const IniFile& ini, FileKindPatterns& patterns);

// "<title> (*e1 *e2 ...);;All Files (*)".
QString fileFilter(const QString& title, const QStringList& endings);
