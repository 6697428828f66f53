/*
 * A small INI reader: parse builds one DEFAULT table plus named sections with lower-cased keys,
 * supports indented continuation lines and comment lines, and rejects duplicate sections and
 * duplicate keys. read decodes a UTF-8 file and passes it to parse. get looks a key up in its
 * section and then in DEFAULT, expanding %(name)s references and "%%". applyDataPairs reads the
 * DATA_PAIRS lists, builds file-dialog filters from them, and pairs OCT endings with OCTA endings
 * by position.
 */
#include "FundavoSettings.h"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <functional>

namespace {

// That section is stored in defaults_, not sections_, so hasSection and get do not find it by
// name.
constexpr const char* kDefaultSection = "DEFAULT";
// Bounds the nesting of references; a cycle such as a = %(a)s exceeds it and throws.
constexpr int kMaxInterpolationDepth = 10;

QString lineError(int lineno, const QString& line, const char* what) {
    return QString("line %1: %2: %3").arg(lineno).arg(what, line);
}

}  // namespace

// A non-empty key means an entry is open to continuation; indentLevel is the indent of the line
// that opened it. Empty-key errors are collected and reported together at the end, while
// structural problems and duplicates throw at once.
IniFile IniFile::parse(const QString& text) {
    IniFile ini;
    Section* current = nullptr;
    QString currentName;
    QString key;                 // key of the entry that continuation lines extend
    QStringList valueLines;      // lines of that entry's value
    int indentLevel = 0;
    QStringList errors;
    bool inDefaults = false;
    quilmo::OrderedMap<QString, bool> seenSections;

    // Continuation lines are stored already stripped, so their indentation is lost; blank lines
    // inside a value survive the join.
    auto finishValue = [&] {
        if (current && !key.isEmpty()) {
            // Trailing empty lines of a continued value are dropped.
            current->insert_or_assign(key, valueLines.join('\n').trimmed());
        }
        key.clear();
        valueLines.clear();
    };

    const QStringList lines = text.split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        const int lineno = i + 1;
        const QString stripped = line.trimmed();
        // Comment lines are skipped before the continuation test, so they never become part of a
        // value; text after "#" on an entry line is kept in the value.
        if (stripped.startsWith('#') || stripped.startsWith(';')) continue;
        if (stripped.isEmpty()) {
            if (!key.isEmpty()) valueLines.append(QString());
            continue;
        }
        int indent = 0;
        while (indent < line.size() && line[indent].isSpace()) ++indent;
        // A continuation line must be indented more deeply than the line that opened the entry;
        // equal indentation starts a new line of the file.
        if (!key.isEmpty() && indent > indentLevel) {
            valueLines.append(stripped);
            continue;
        }
        finishValue();
        indentLevel = indent;
        // The lastIndexOf(']') > 1 test means "[]" is not a header. The name is the text between
        // '[' and the last ']', untrimmed, so "[a] x" names "a".
        if (stripped.startsWith('[') && stripped.lastIndexOf(']') > 1) {
            const QString name = stripped.mid(1, stripped.lastIndexOf(']') - 1);
            // DEFAULT takes part in this check too, so it also cannot appear twice.
            if (seenSections.contains(name))
                throw IniError(QString("section '%1' is given twice (line %2)").arg(name).arg(lineno).toStdString());
            seenSections.insert_or_assign(name, true);
            currentName = name;
            inDefaults = name == kDefaultSection;
            current = inDefaults ? &ini.defaults_ : &ini.sections_[name];
            continue;
        }
        if (!current)
            throw IniError(lineError(lineno, line, "the file does not start with a section header").toStdString());
        const int delim = [&] {
            const int eq = stripped.indexOf('='), colon = stripped.indexOf(':');
            if (eq < 0) return colon;
            if (colon < 0) return eq;
            return std::min(eq, colon);
        }();
        // Keys are lower-cased while values keep their case.
        const QString name = delim < 0 ? QString() : stripped.left(delim).trimmed().toLower();
        if (name.isEmpty()) {
            errors.append(lineError(lineno, line, delim < 0 ? "not an entry" : "an entry without a key"));
            continue;
        }
        if (current->contains(name))
            throw IniError(QString("key '%1' is given twice in section '%2' (line %3)")
                               .arg(name, currentName)
                               .arg(lineno)
                               .toStdString());
        key = name;
        valueLines = {stripped.mid(delim + 1).trimmed()};
        // A placeholder is stored at once so that the same key on a later line is caught as a
        // duplicate; finishValue overwrites it.
        current->insert_or_assign(key, QString());
    }
    finishValue();
    if (!errors.isEmpty()) throw IniError(("malformed file: " + errors.join("; ")).toStdString());
    return ini;
}

// A missing file yields an empty IniFile rather than an error, so a later get reports "No
// section". A byte-order mark is removed after decoding.
IniFile IniFile::read(const QString& path) {
    QFile file(path);
    if (!file.exists()) return IniFile();
    if (!file.open(QIODevice::ReadOnly))
        throw IniError(QString("cannot read '%1': %2").arg(path, file.errorString()).toStdString());
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(file.readAll());
    if (utf8.hasError()) throw IniError(QString("'%1' is not UTF-8 text").arg(path).toStdString());
    if (text.startsWith(QChar(0xfeff))) text.remove(0, 1);
    return parse(text);
}

bool IniFile::hasSection(const QString& section) const { return sections_.contains(section); }

// Section names are matched case-sensitively; key names are lower-cased by lookup.
QString IniFile::get(const QString& section, const QString& key) const {
    auto sec = sections_.find(section);
    if (sec == sections_.end()) throw IniError(QString("No section: '%1'").arg(section).toStdString());
    auto lookup = [&](const QString& name) -> const QString* {
        const QString k = name.toLower();
        if (auto it = sec->second.find(k); it != sec->second.end()) return &it->second;
        if (auto it = defaults_.find(k); it != defaults_.end()) return &it->second;
        return nullptr;
    };
    const QString* raw = lookup(key);
    if (!raw)
        throw IniError(QString("No option '%1' in section: '%2'").arg(key.toLower(), section).toStdString());

    // Example: home = /d and data = %(home)s/scans resolve data to "/d/scans". Referenced names
    // are looked up in the same section and then in DEFAULT. Errors always name the key originally
    // asked for.
    std::function<QString(const QString&, int)> resolve = [&](const QString& value, int depth) -> QString {
        if (depth > kMaxInterpolationDepth)
            throw IniError(QString("value of '%1' refers to itself too deeply").arg(key).toStdString());
        QString out;
        for (int i = 0; i < value.size(); ++i) {
            if (value[i] != '%') {
                out += value[i];
                continue;
            }
            const QChar next = i + 1 < value.size() ? value[i + 1] : QChar();
            if (next == '%') {
                out += '%';
                ++i;
            } else if (next == '(') {
                // The reference name runs from after "%(" up to the next ")s"; scanning continues
                // after the "s".
                const int close = value.indexOf(")s", i + 2);
                if (close < 0)
                    throw IniError(QString("bad reference in the value of '%1': %2").arg(key, value).toStdString());
                const QString ref = value.mid(i + 2, close - i - 2);
                const QString* target = lookup(ref);
                if (!target)
                    throw IniError(QString("the value of '%1' refers to '%2', which is not set").arg(key, ref).toStdString());
                out += resolve(*target, depth + 1);
                i = close + 1;
            } else {
                throw IniError(
                    QString("'%' must be followed by '%' or '(' in the value of '%1': %2").arg(key, value).toStdString());
            }
        }
        return out;
    };
    return resolve(*raw, 1);
}

// ".foct" becomes "*.foct"; for example "OCT Files (*.foct *.oct);;All Files (*)".
QString fileFilter(const QString& title, const QStringList& endings) {
    QStringList patterns;
    for (const QString& e : endings) patterns.append("*" + e);
    return title + " (" + patterns.join(' ') + ");;All Files (*)";
}

// A missing section or key throws IniError from get. Lists are lower-cased and split on commas as
// written, so a doubled comma leaves an empty entry. Pairs go by position: OCT ".foct,.oct" with
// OCTA ".ssada" gives {".foct": ".ssada"}, and the extra ".oct" stays unpaired.
void applyDataPairs(const IniFile& ini, FileKindPatterns& p) {
    const QString section = "DATA_PAIRS";
    auto list = [&](const char* key) { return ini.get(section, key).toLower().split(','); };
    p.oct_file_extensions = list("OCTExtensions");
    p.oct_file_filters = fileFilter("OCT Files", p.oct_file_extensions);
    p.octa_file_extensions = list("OCTAExtensions");
    p.octa_file_filters = fileFilter("OCTA Files", p.octa_file_extensions);
    p.seg_file_extensions = list("SegExtensions");
    p.seg_file_filters = fileFilter("Segmentation Files", p.seg_file_extensions);
    quilmo::OrderedMap<QString, QString> pairs;
    const auto n = std::min(p.oct_file_extensions.size(), p.octa_file_extensions.size());
    // When an OCT ending is listed twice, insert_or_assign lets its later OCTA ending replace the
    // earlier one.
    for (qsizetype i = 0; i < n; ++i) pairs.insert_or_assign(p.oct_file_extensions[i], p.octa_file_extensions[i]);
    p.data_extension_pairs = pairs;
}
