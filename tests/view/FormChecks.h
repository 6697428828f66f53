#pragma once
// Table-driven checks of a generated form: each widget's class, parent,
// place in its layout, sizes, own font and style sheet; each layout's owner,
// spacing, margins, items in order and stretch factors; each stored text;
// and a translator that records which texts go through translation.

#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTranslator>
#include <QWidget>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace formcheck {

constexpr int M = 16777215;  // QWIDGETSIZE_MAX
constexpr int kNotSet = -1000;

struct WidgetRow {
    std::string name;
    const char* cls;
    std::string parent;   // widget it was created on
    std::string layout;   // layout that holds it
    int position;         // index in that layout
    QSize minSize;
    QSize maxSize;
    int ownPointSize;     // 0: no font of its own
    std::optional<const char*> styleSheet;  // nullopt: never set
};

struct LayoutRow {
    std::string name;
    const char* cls;
    std::string widget;        // widget the layout is installed on, "" when nested
    std::string parentLayout;  // layout it is nested in, "" when installed on a widget
    int position;              // index in parentLayout
    int spacing;               // kNotSet: Qt's default
    QMargins margins;          // as Qt reports them (unset sides of a nested layout read 0)
    std::vector<std::string> items;  // object names; spacers by member name
    std::vector<int> stretch;        // empty: all 0
};

// One text of retranslateUi. property: a Qt property name, or "item<N>" for a
// combo box entry. translated: goes through QCoreApplication::translate.
struct TextRow {
    std::string object;
    const char* property;
    const char* text;
    bool translated;
};

// Short names for failure reports of parameterised tests.
inline void PrintTo(const WidgetRow& r, std::ostream* os) { *os << r.name; }
inline void PrintTo(const LayoutRow& r, std::ostream* os) { *os << r.name; }
inline void PrintTo(const TextRow& r, std::ostream* os) { *os << r.object << "." << r.property; }

// The built form: its root and the spacer members, which have no object name.
class Built {
public:
    Built(QWidget* root, std::map<std::string, QSpacerItem*> spacers)
        : root_(root), spacers_(std::move(spacers)) {}

    QWidget* root() const { return root_; }
    QWidget* widget(const std::string& name) const {
        if (name == root_->objectName().toStdString()) return root_;
        return root_->findChild<QWidget*>(QString::fromStdString(name));
    }
    QLayout* layout(const std::string& name) const {
        return root_->findChild<QLayout*>(QString::fromStdString(name));
    }
    QSpacerItem* spacer(const std::string& name) const {
        auto it = spacers_.find(name);
        return it == spacers_.end() ? nullptr : it->second;
    }
    // The name by which a layout item is listed in a LayoutRow.
    std::string itemName(QLayoutItem* item) const {
        if (item->widget()) return item->widget()->objectName().toStdString();
        if (item->layout()) return item->layout()->objectName().toStdString();
        for (const auto& [name, sp] : spacers_)
            if (sp == item) return name;
        return "<unnamed item>";
    }

private:
    QWidget* root_;
    std::map<std::string, QSpacerItem*> spacers_;
};

// The size policy a fresh widget of a form class starts with.
inline QSizePolicy defaultSizePolicy(const std::string& cls) {
    if (cls == "QPushButton") return QPushButton().sizePolicy();
    if (cls == "QCheckBox") return QCheckBox().sizePolicy();
    if (cls == "QComboBox") return QComboBox().sizePolicy();
    if (cls == "QLabel") return QLabel().sizePolicy();
    if (cls == "QSpinBox") return QSpinBox().sizePolicy();
    if (cls == "QDoubleSpinBox") return QDoubleSpinBox().sizePolicy();
    if (cls == "QGroupBox") return QGroupBox().sizePolicy();
    ADD_FAILURE() << "no default size policy known for " << cls;
    return QSizePolicy();
}

// Objects of a kind under root that carry a name of their own (Qt's internal
// parts of spin boxes and combo boxes have none, or a "qt_" name).
template <typename T>
int namedChildren(const QWidget& root) {
    int n = 0;
    for (T* child : root.findChildren<T*>())
        if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_"))) ++n;
    return n;
}

inline void checkWidget(const Built& f, const WidgetRow& row) {
    QWidget* w = f.widget(row.name);
    ASSERT_NE(w, nullptr) << row.name;
    EXPECT_STREQ(w->metaObject()->className(), row.cls) << row.name;
    EXPECT_EQ(f.root()->findChildren<QWidget*>(QString::fromStdString(row.name)).size(), 1) << row.name;
    EXPECT_EQ(w->parentWidget(), f.widget(row.parent)) << row.name;

    QLayout* lay = f.layout(row.layout);
    ASSERT_NE(lay, nullptr) << row.layout;
    EXPECT_EQ(lay->indexOf(w), row.position) << row.name << " in " << row.layout;
    EXPECT_EQ(lay->itemAt(row.position)->alignment(), Qt::Alignment()) << row.name;

    EXPECT_EQ(w->minimumSize(), row.minSize) << row.name;
    EXPECT_EQ(w->maximumSize(), row.maxSize) << row.name;
    EXPECT_EQ(w->testAttribute(Qt::WA_SetFont), row.ownPointSize != 0) << row.name;
    if (row.ownPointSize != 0) {
        EXPECT_EQ(w->font().pointSize(), row.ownPointSize) << row.name;
        EXPECT_EQ(w->font().family(), w->parentWidget()->font().family()) << row.name;
        EXPECT_FALSE(w->font().bold()) << row.name;
    }
    EXPECT_EQ(w->styleSheet(), QString::fromLatin1(row.styleSheet.value_or(""))) << row.name;
    EXPECT_EQ(w->sizePolicy(), defaultSizePolicy(row.cls)) << row.name;
    EXPECT_TRUE(w->isEnabled()) << row.name;
    EXPECT_TRUE(w->statusTip().isEmpty()) << row.name;
}

inline void checkLayout(const Built& f, const LayoutRow& row) {
    QLayout* lay = f.layout(row.name);
    ASSERT_NE(lay, nullptr) << row.name;
    EXPECT_STREQ(lay->metaObject()->className(), row.cls) << row.name;
    EXPECT_EQ(f.root()->findChildren<QLayout*>(QString::fromStdString(row.name)).size(), 1) << row.name;

    if (!row.widget.empty()) {
        QWidget* owner = f.widget(row.widget);
        ASSERT_NE(owner, nullptr) << row.widget;
        EXPECT_EQ(owner->layout(), lay) << row.name;
        EXPECT_EQ(lay->parent(), owner) << row.name;
    } else {
        QLayout* parent = f.layout(row.parentLayout);
        ASSERT_NE(parent, nullptr) << row.parentLayout;
        EXPECT_EQ(lay->parent(), parent) << row.name;
        ASSERT_NE(parent->itemAt(row.position), nullptr) << row.name;
        EXPECT_EQ(parent->itemAt(row.position)->layout(), lay) << row.name << " at " << row.position;
    }

    if (row.spacing != kNotSet) {
        EXPECT_EQ(lay->spacing(), row.spacing) << row.name;
    } else {
        // A nested box layout without its own spacing follows its parent.
        ASSERT_FALSE(row.parentLayout.empty()) << row.name;
        EXPECT_EQ(lay->spacing(), f.layout(row.parentLayout)->spacing()) << row.name;
    }
    EXPECT_EQ(lay->contentsMargins(), row.margins) << row.name;

    ASSERT_EQ(lay->count(), static_cast<int>(row.items.size())) << row.name;
    auto* box = qobject_cast<QBoxLayout*>(lay);
    ASSERT_NE(box, nullptr) << row.name;
    for (int i = 0; i < lay->count(); ++i) {
        const auto at = static_cast<size_t>(i);
        EXPECT_EQ(f.itemName(lay->itemAt(i)), row.items[at]) << row.name << " item " << i;
        EXPECT_EQ(lay->itemAt(i)->alignment(), Qt::Alignment()) << row.name << " item " << i;
        EXPECT_EQ(box->stretch(i), row.stretch.empty() ? 0 : row.stretch[at]) << row.name << " item " << i;
    }
}

// The current value of the text a row names.
inline QString readText(const Built& f, const TextRow& row) {
    QWidget* w = f.widget(row.object);
    if (!w) return QStringLiteral("<no widget>");
    const QString prop = QString::fromLatin1(row.property);
    if (prop.startsWith(QLatin1String("item"))) {
        auto* combo = qobject_cast<QComboBox*>(w);
        return combo ? combo->itemText(prop.mid(4).toInt()) : QStringLiteral("<not a combo box>");
    }
    return w->property(row.property).toString();
}

inline void writeText(const Built& f, const TextRow& row, const QString& text) {
    QWidget* w = f.widget(row.object);
    const QString prop = QString::fromLatin1(row.property);
    if (prop.startsWith(QLatin1String("item")))
        qobject_cast<QComboBox*>(w)->setItemText(prop.mid(4).toInt(), text);
    else
        w->setProperty(row.property, text);
}

// Records every translation asked for under one context and answers with a
// marked text, so a test sees what was translated, in which order.
class RecordingTranslator : public QTranslator {
public:
    explicit RecordingTranslator(const char* context) : context_(context) {}
    mutable std::vector<std::string> sources;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        if (QLatin1String(context) != QLatin1String(context_)) return QString();
        EXPECT_EQ(disambiguation, nullptr) << sourceText;
        EXPECT_EQ(n, -1) << sourceText;
        sources.emplace_back(sourceText);
        return marked(sourceText);
    }
    static QString marked(const char* source) {
        return QStringLiteral("T[") + QString::fromUtf8(source) + QStringLiteral("]");
    }

private:
    const char* context_;
};

// Runs make() under a recording translator and checks that exactly the
// translated rows were asked for, in table order and under the form's context,
// that each shows its translation, and that untranslated rows stay as stored.
template <typename MakeForm>
void checkTranslation(const char* context, const std::vector<TextRow>& texts, MakeForm make) {
    RecordingTranslator translator(context);
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    {
        auto form = make();
        const Built& f = form->built();
        std::vector<std::string> expected;
        for (const TextRow& row : texts)
            if (row.translated) expected.emplace_back(row.text);
        EXPECT_EQ(translator.sources, expected);
        for (const TextRow& row : texts) {
            const QString want = row.translated ? RecordingTranslator::marked(row.text) : QString::fromUtf8(row.text);
            EXPECT_EQ(readText(f, row), want) << row.object << "." << row.property;
        }
    }
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace formcheck
