// Tests of the main window form Quenfor: the widget
// tree, layouts, sizes, fonts, texts, items, current indexes and the
// translation behaviour of Ui_Fundavo generated from Quenfor.ui.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTranslator>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui_Quenfor.h"

namespace {

// Marks an unbounded size in the tables. A row with {0, 0} and {M, M} is a widget whose size the
// form never constrains.
constexpr int M = 16777215;  // QWIDGETSIZE_MAX

// ---------------------------------------------------------------------------
// Expected widget table, in creation order.
// ---------------------------------------------------------------------------

struct WidgetRow {
    // Also used as the gtest instance name, so each value must be unique and made only of letters,
    // digits and underscores.
    const char* name;
    // Compared as an exact string with metaObject()->className(), so a subclass of the listed
    // class fails.
    const char* cls;
    // Only the three tab pages and the scroll area contents carry "". The parent test handles
    // those rows separately, because addTab and setWidget reparent them.
    const char* creationParent;  // "" = created without parent
    const char* layout;          // layout that holds the widget, "" if none
    // Checked against both indexOf and itemAt in the layout. For rows with no layout it is -1 and
    // never read.
    int position;                // index in that layout
    QSize minSize;
    QSize maxSize;
    // The WA_SetFont attribute is compared as well, so a row with false must have had no setFont
    // call at all.
    bool font10;                 // the shared 10-point font is set on it
    // Compared through value_or(""), so nullopt and an explicit "" both expect an empty style
    // sheet.
    std::optional<const char*> styleSheet;  // nullopt = never set (empty)
};

// Built once as a function-local static, so the reference stays valid for ValuesIn and the loops
// that call it again. Row order matters: the tree test reads it as creation order under each
// parent.
const std::vector<WidgetRow>& widgetTable() {
    static const std::vector<WidgetRow> rows = {
        {"centralwidget", "QWidget", "Fundavo", "", -1, {0, 0}, {M, M}, false, {}},
        {"widget_side_panel", "QWidget", "centralwidget", "horizontalLayout_15", 0, {253, 0}, {253, M}, false, "b"},
        {"groupBox_4", "QGroupBox", "widget_side_panel", "verticalLayout_3", 0, {0, 150}, {M, 150}, true, {}},
        {"tabWidget_dataSource", "QTabWidget", "groupBox_4", "horizontalLayout_16", 0, {0, 0}, {M, M}, true, ""},
        {"tab", "QWidget", "", "", -1, {0, 0}, {M, M}, false, {}},
        {"label_5", "QLabel", "tab", "horizontalLayout_17", 0, {57, 0}, {57, M}, true, "border:none"},
        {"comboBox_OCT", "QComboBox", "tab", "horizontalLayout_17", 1, {0, 21}, {M, M}, false, {}},
        {"pushButton_refreshDatalist", "QPushButton", "tab", "horizontalLayout_17", 2, {0, 0}, {21, 21}, false, {}},
        {"label_6", "QLabel", "tab", "horizontalLayout_18", 0, {57, 0}, {57, M}, true, "border:none"},
        {"comboBox_OCTA", "QComboBox", "tab", "horizontalLayout_18", 1, {0, 21}, {M, M}, false, {}},
        {"label_7", "QLabel", "tab", "horizontalLayout_19", 0, {57, 0}, {57, M}, true, "border:none"},
        {"comboBox_Seg", "QComboBox", "tab", "horizontalLayout_19", 1, {0, 21}, {M, M}, false, {}},
        {"tab_2", "QWidget", "", "", -1, {0, 0}, {M, M}, false, {}},
        {"label_8", "QLabel", "tab_2", "horizontalLayout_23", 0, {75, 0}, {75, M}, true, "border:none"},
        {"lineEdit_OCTFilename", "QLineEdit", "tab_2", "horizontalLayout_23", 1, {0, 21}, {M, M}, true, {}},
        {"pushButton_openOCT", "QPushButton", "tab_2", "horizontalLayout_23", 2, {0, 21}, {M, M}, false, "border:none"},
        {"checkBox_OCTA", "QCheckBox", "tab_2", "horizontalLayout_27", 0, {15, 0}, {15, M}, false, {}},
        {"label_10", "QLabel", "tab_2", "horizontalLayout_27", 1, {58, 0}, {60, M}, true, "border:none"},
        {"lineEdit_OCTAFilename", "QLineEdit", "tab_2", "horizontalLayout_27", 2, {0, 21}, {M, M}, true, {}},
        {"pushButton_openOCTA", "QPushButton", "tab_2", "horizontalLayout_27", 3, {0, 21}, {M, M}, false, "border:none"},
        {"label_9", "QLabel", "tab_2", "horizontalLayout_28", 0, {75, 0}, {75, M}, true, "border:none"},
        {"lineEdit_SegFilename", "QLineEdit", "tab_2", "horizontalLayout_28", 1, {21, 0}, {M, M}, true, {}},
        {"pushButton_openSeg", "QPushButton", "tab_2", "horizontalLayout_28", 2, {0, 21}, {M, M}, false, "border:none"},
        {"pushButton_load_settings", "QPushButton", "tab_2", "horizontalLayout", 0, {0, 0}, {M, M}, false, {}},
        {"pushButton_loadData", "QPushButton", "tab_2", "horizontalLayout", 1, {0, 0}, {M, M}, false, {}},
        {"tab_3", "QWidget", "", "", -1, {0, 0}, {M, M}, false, {}},
        {"label_11", "QLabel", "tab_3", "horizontalLayout_34", 0, {57, 0}, {57, M}, true, "border:none"},
        {"lineEdit_transfer_oct_name", "QLineEdit", "tab_3", "horizontalLayout_34", 1, {0, 24}, {M, M}, false, {}},
        {"pushButton_transfer_oct", "QPushButton", "tab_3", "horizontalLayout_34", 2, {0, 0}, {48, 24}, false, {}},
        {"label_12", "QLabel", "tab_3", "horizontalLayout_35", 0, {57, 0}, {57, M}, true, "border:none"},
        {"lineEdit_transfer_octa_name", "QLineEdit", "tab_3", "horizontalLayout_35", 1, {0, 24}, {M, M}, false, {}},
        {"pushButton_transfer_octa", "QPushButton", "tab_3", "horizontalLayout_35", 2, {0, 0}, {48, 24}, false, {}},
        {"label_13", "QLabel", "tab_3", "horizontalLayout_37", 0, {57, 0}, {57, M}, true, "border:none"},
        {"lineEdit_transfer_seg_name", "QLineEdit", "tab_3", "horizontalLayout_37", 1, {0, 24}, {M, M}, false, {}},
        {"pushButton_transfer_seg", "QPushButton", "tab_3", "horizontalLayout_37", 2, {0, 0}, {48, 24}, false, {}},
        {"groupBox_frame", "QGroupBox", "widget_side_panel", "verticalLayout_3", 1, {0, 0}, {M, M}, false, {}},
        {"label", "QLabel", "groupBox_frame", "horizontalLayout_24", 0, {0, 0}, {M, M}, true, "border:none"},
        {"spinBox_frameIdx", "QSpinBox", "groupBox_frame", "horizontalLayout_24", 1, {68, 0}, {68, M}, false, {}},
        {"label_2", "QLabel", "groupBox_frame", "horizontalLayout_24", 2, {0, 0}, {M, M}, true, "border:none"},
        {"lineEdit_totalFrame", "QLineEdit", "groupBox_frame", "horizontalLayout_24", 3, {0, 0}, {M, M}, true, {}},
        {"pushButton_update_resolution", "QPushButton", "groupBox_frame", "verticalLayout_2", 1, {0, 0}, {M, M}, false, {}},
        {"groupBox_5", "QGroupBox", "widget_side_panel", "verticalLayout_3", 2, {0, 40}, {M, 40}, false, {}},
        {"label_27", "QLabel", "groupBox_5", "horizontalLayout_50", 0, {0, 0}, {60, M}, false, {}},
        {"comboBox_flatten", "QComboBox", "groupBox_5", "horizontalLayout_50", 1, {0, 0}, {M, M}, false, {}},
        {"label_26", "QLabel", "groupBox_5", "horizontalLayout_29", 0, {0, 0}, {60, M}, false, {}},
        {"comboBox_permute", "QComboBox", "groupBox_5", "horizontalLayout_29", 1, {0, 0}, {M, 21}, false, {}},
        {"label_25", "QLabel", "groupBox_5", "horizontalLayout_30", 0, {0, 0}, {60, M}, false, {}},
        {"comboBox_flip", "QComboBox", "groupBox_5", "horizontalLayout_30", 1, {0, 0}, {M, 21}, false, {}},
        {"label_28", "QLabel", "groupBox_5", "horizontalLayout_51", 0, {0, 0}, {30, M}, false, {}},
        {"spinBox_roi_top", "QSpinBox", "groupBox_5", "horizontalLayout_51", 1, {0, 0}, {M, 24}, false, {}},
        {"label_29", "QLabel", "groupBox_5", "horizontalLayout_51", 2, {0, 0}, {3, M}, false, {}},
        {"spinBox_roi_bot", "QSpinBox", "groupBox_5", "horizontalLayout_51", 3, {0, 0}, {M, 24}, false, {}},
        {"pushButton_auto_roi", "QPushButton", "groupBox_5", "horizontalLayout_51", 4, {0, 0}, {50, 21}, false, {}},
        {"scrollArea", "QScrollArea", "widget_side_panel", "verticalLayout_3", 3, {0, 0}, {M, M}, false, "QScrollBar {width:2px;}"},
        {"scrollAreaWidgetContents", "QWidget", "", "", -1, {0, 0}, {M, M}, false, {}},
        {"stackedWidget", "QStackedWidget", "scrollAreaWidgetContents", "verticalLayout", 0, {0, 0}, {248, M}, false, {}},
        {"statusbar", "QStatusBar", "Fundavo", "", -1, {0, 0}, {M, M}, false, {}},
    };
    return rows;
}

// ---------------------------------------------------------------------------
// Expected layout table.
// ---------------------------------------------------------------------------

constexpr int kNotSet = -1000;

// One expected layout, keyed by object name. A row sets either widget or parentLayout, and the
// test checks widget first to choose between the two.
struct LayoutRow {
    const char* name;
    const char* cls;
    const char* widget;        // widget the layout is set on, "" if nested
    const char* parentLayout;  // layout it is nested in, "" if set on a widget
    // Index among parentLayout's items. Only read when widget is "".
    int position;              // index in parentLayout
    int spacing;               // kNotSet = Qt default
    // A nullopt is compared against zero margins, because a nested layout whose margins were never
    // set reports none.
    std::optional<QMargins> margins;  // nullopt = Qt default
    // Object names of the widgets or nested layouts, in item order. The length must equal the
    // layout's count().
    std::vector<const char*> items;
    // When non-empty, it is indexed by item position, so it needs one entry per item.
    std::vector<int> stretch;  // empty = all 0
};

// Same static pattern as the widget table. Rows with a widget give that widget's top layout, and
// nested rows follow the layout they sit in.
const std::vector<LayoutRow>& layoutTable() {
    static const std::vector<LayoutRow> rows = {
        {"horizontalLayout_15", "QHBoxLayout", "centralwidget", "", -1, 1, QMargins(1, 1, 1, 2), {"widget_side_panel"}, {}},
        {"verticalLayout_3", "QVBoxLayout", "widget_side_panel", "", -1, 5, QMargins(1, 1, 1, 1),
         {"groupBox_4", "groupBox_frame", "groupBox_5", "scrollArea"}, {}},
        {"horizontalLayout_16", "QHBoxLayout", "groupBox_4", "", -1, 0, QMargins(0, 0, 0, 0), {"tabWidget_dataSource"}, {}},
        {"verticalLayout_10", "QVBoxLayout", "tab", "", -1, 3, QMargins(0, 0, 0, 0),
         {"horizontalLayout_17", "horizontalLayout_18", "horizontalLayout_19"}, {}},
        {"horizontalLayout_17", "QHBoxLayout", "", "verticalLayout_10", 0, 2, {},
         {"label_5", "comboBox_OCT", "pushButton_refreshDatalist"}, {}},
        {"horizontalLayout_18", "QHBoxLayout", "", "verticalLayout_10", 1, 2, {}, {"label_6", "comboBox_OCTA"}, {}},
        {"horizontalLayout_19", "QHBoxLayout", "", "verticalLayout_10", 2, 2, {}, {"label_7", "comboBox_Seg"}, {}},
        {"verticalLayout_4", "QVBoxLayout", "tab_2", "", -1, 3, QMargins(0, 0, 0, 0),
         {"horizontalLayout_23", "horizontalLayout_27", "horizontalLayout_28", "horizontalLayout"}, {}},
        {"horizontalLayout_23", "QHBoxLayout", "", "verticalLayout_4", 0, 2, {},
         {"label_8", "lineEdit_OCTFilename", "pushButton_openOCT"}, {}},
        {"horizontalLayout_27", "QHBoxLayout", "", "verticalLayout_4", 1, 2, {},
         {"checkBox_OCTA", "label_10", "lineEdit_OCTAFilename", "pushButton_openOCTA"}, {}},
        {"horizontalLayout_28", "QHBoxLayout", "", "verticalLayout_4", 2, 2, {},
         {"label_9", "lineEdit_SegFilename", "pushButton_openSeg"}, {}},
        {"horizontalLayout", "QHBoxLayout", "", "verticalLayout_4", 3, kNotSet, {},
         {"pushButton_load_settings", "pushButton_loadData"}, {0, 1}},
        {"verticalLayout_8", "QVBoxLayout", "tab_3", "", -1, 3, QMargins(0, 0, 0, 0),
         {"horizontalLayout_34", "horizontalLayout_35", "horizontalLayout_37"}, {}},
        {"horizontalLayout_34", "QHBoxLayout", "", "verticalLayout_8", 0, 1, {},
         {"label_11", "lineEdit_transfer_oct_name", "pushButton_transfer_oct"}, {}},
        {"horizontalLayout_35", "QHBoxLayout", "", "verticalLayout_8", 1, 1, {},
         {"label_12", "lineEdit_transfer_octa_name", "pushButton_transfer_octa"}, {}},
        {"horizontalLayout_37", "QHBoxLayout", "", "verticalLayout_8", 2, 1, {},
         {"label_13", "lineEdit_transfer_seg_name", "pushButton_transfer_seg"}, {}},
        {"verticalLayout_2", "QVBoxLayout", "groupBox_frame", "", -1, 3, QMargins(0, 0, 0, 0),
         {"horizontalLayout_24", "pushButton_update_resolution"}, {}},
        {"horizontalLayout_24", "QHBoxLayout", "", "verticalLayout_2", 0, 5, {},
         {"label", "spinBox_frameIdx", "label_2", "lineEdit_totalFrame"}, {}},
        {"verticalLayout_12", "QVBoxLayout", "groupBox_5", "", -1, 3, QMargins(0, 15, 0, 0),
         {"horizontalLayout_50", "horizontalLayout_29", "horizontalLayout_30", "horizontalLayout_51"}, {}},
        {"horizontalLayout_50", "QHBoxLayout", "", "verticalLayout_12", 0, 3, {}, {"label_27", "comboBox_flatten"}, {}},
        {"horizontalLayout_29", "QHBoxLayout", "", "verticalLayout_12", 1, 3, {}, {"label_26", "comboBox_permute"}, {}},
        {"horizontalLayout_30", "QHBoxLayout", "", "verticalLayout_12", 2, 3, {}, {"label_25", "comboBox_flip"}, {}},
        {"horizontalLayout_51", "QHBoxLayout", "", "verticalLayout_12", 3, 2, {},
         {"label_28", "spinBox_roi_top", "label_29", "spinBox_roi_bot", "pushButton_auto_roi"}, {}},
        {"verticalLayout", "QVBoxLayout", "scrollAreaWidgetContents", "", -1, 0, QMargins(0, 0, 0, 0), {"stackedWidget"}, {}},
    };
    return rows;
}

// ---------------------------------------------------------------------------
// Expected texts, in the order of retranslateUi.
// ---------------------------------------------------------------------------

struct TextRow {
    const char* object;    // "Fundavo" = the window
    // For "item<N>", mid(4) parses N as the combo box index; for example, "item2" reads item 2.
    // "tab" reads the tab text at the page's current index.
    const char* property;  // "windowTitle", "title", "text", "toolTip", "item<N>", "tab"
    const char* text;      // "" = empty, set directly without translation
};

// Row order is the order in which retranslateUi asks for translations. The translator test
// compares its recorded calls with the non-empty texts in this order, and the test names number
// the steps by it.
const std::vector<TextRow>& textTable() {
    static const std::vector<TextRow> rows = {
        {"Fundavo", "windowTitle", "Lumvera"},
        {"groupBox_4", "title", ""},
        {"label_5", "text", "OCT:"},
        {"comboBox_OCT", "item0", "-"},
        {"pushButton_refreshDatalist", "text", ""},
        {"label_6", "text", "OCTA:"},
        {"comboBox_OCTA", "item0", "-"},
        {"label_7", "text", "Segment:"},
        {"comboBox_Seg", "item0", "-"},
        {"tab", "tab", "Workspace"},
        {"label_8", "text", "OCT: "},
        {"pushButton_openOCT", "toolTip", "Load OCT Data"},
        {"pushButton_openOCT", "text", ""},
        {"checkBox_OCTA", "toolTip", "Uncheck will not load OCTA data"},
        {"checkBox_OCTA", "text", ""},
        {"label_10", "text", "OCTA: "},
        {"pushButton_openOCTA", "toolTip", "Load OCTA Data"},
        {"pushButton_openOCTA", "text", ""},
        {"label_9", "text", "Segment: "},
        {"pushButton_openSeg", "toolTip", "Load Segmentatio Data"},
        {"pushButton_openSeg", "text", ""},
        {"pushButton_load_settings", "text", "setting..."},
        {"pushButton_loadData", "text", "Load Data"},
        {"tab_2", "tab", "File"},
        {"label_11", "text", "OCT:"},
        {"lineEdit_transfer_oct_name", "text", "oct_data"},
        {"pushButton_transfer_oct", "text", ">>"},
        {"label_12", "text", "OCTA:"},
        {"lineEdit_transfer_octa_name", "text", "octa_data"},
        {"pushButton_transfer_octa", "text", ">>"},
        {"label_13", "text", "Segment:"},
        {"lineEdit_transfer_seg_name", "text", "seg_data"},
        {"pushButton_transfer_seg", "text", ">>"},
        {"tab_3", "tab", "Save to WS"},
        {"groupBox_frame", "title", ""},
        {"label", "text", "Frame:"},
        {"label_2", "text", "/"},
        {"lineEdit_totalFrame", "text", "1"},
        {"pushButton_update_resolution", "text", "Upate data resolution"},
        {"groupBox_5", "title", ""},
        {"label_27", "text", "Flatten"},
        {"comboBox_flatten", "item0", "None"},
        {"comboBox_flatten", "item1", "Fitting"},
        {"comboBox_flatten", "item2", "RPE-BM"},
        {"label_26", "text", "Permute"},
        {"comboBox_permute", "item0", "0,1,2"},
        {"comboBox_permute", "item1", "0,2,1"},
        {"comboBox_permute", "item2", "1,0,2"},
        {"comboBox_permute", "item3", "1,2,0"},
        {"comboBox_permute", "item4", "2,0,1"},
        {"comboBox_permute", "item5", "2,1,0"},
        {"label_25", "text", "Flip Axis"},
        {"comboBox_flip", "item0", "None"},
        {"comboBox_flip", "item1", "Left-Right"},
        {"comboBox_flip", "item2", "Up-Down"},
        {"label_28", "text", "ROI:"},
        {"label_29", "text", ":"},
        {"pushButton_auto_roi", "text", "Auto"},
    };
    return rows;
}

// ---------------------------------------------------------------------------
// Helpers.
// ---------------------------------------------------------------------------

struct Form {
    // setupUi names this window "Fundavo" only if it has no name yet, which the window tests check
    // both ways.
    QMainWindow window;
    // Value-initialised, so every member pointer is null until setupUi fills it.
    Ui_Fundavo ui{};
    // A name given here is set before setupUi runs. A null QString leaves the window unnamed, so
    // setupUi supplies the default.
    explicit Form(const QString& name = QString()) {
        if (!name.isNull()) window.setObjectName(name);
        ui.setupUi(&window);
    }
    // findChild searches only descendants, never the object itself, so "Fundavo" is mapped to the
    // window by hand. Other names are searched recursively, and nullptr is returned when nothing
    // matches.
    QWidget* w(const char* name) {
        if (QLatin1String(name) == QLatin1String("Fundavo")) return &window;
        return window.findChild<QWidget*>(QString::fromLatin1(name));
    }
    // Nested layouts are QObject children of their enclosing layout, so the recursive search also
    // reaches layouts below the top level.
    QLayout* l(const char* name) { return window.findChild<QLayout*>(QString::fromLatin1(name)); }
    // Widget names take precedence, with a fallback to layouts, so Ui members of both kinds can be
    // resolved from their object name.
    QObject* any(const char* name) {
        if (QWidget* x = w(name)) return x;
        return l(name);
    }
};

// Reads the text named by a TextRow from the form.
QString readText(Form& f, const TextRow& r) {
    // Three kinds of text: tab labels, combo box items and plain Qt properties.
    const QString prop = QString::fromLatin1(r.property);
    if (prop == QLatin1String("tab")) {
        // A tab label belongs to the tab widget, not to the page, so it is read through the page's
        // current index.
        QWidget* page = f.w(r.object);
        return f.ui.tabWidget_dataSource->tabText(f.ui.tabWidget_dataSource->indexOf(page));
    }
    if (prop.startsWith(QLatin1String("item"))) {
        auto* combo = qobject_cast<QComboBox*>(f.w(r.object));
        // A wrong row yields a marker string instead of a null dereference, so the comparison
        // fails with a readable value.
        return combo ? combo->itemText(prop.mid(4).toInt()) : QStringLiteral("<not a combo box>");
    }
    // Read through Qt's property system by name, for example "title" or "toolTip". A name that is
    // not a property gives an invalid QVariant, which converts to an empty string.
    return f.w(r.object)->property(r.property).toString();
}

// Every pointer member of Ui_Fundavo. The 81 entries are the 57 widget rows plus the 24 layout
// rows, as the counts test checks.
std::vector<const QObject*> membersOf(const Ui_Fundavo& u) {
    return {
        u.centralwidget, u.horizontalLayout_15, u.widget_side_panel, u.verticalLayout_3, u.groupBox_4,
        u.horizontalLayout_16, u.tabWidget_dataSource, u.tab, u.verticalLayout_10, u.horizontalLayout_17,
        u.label_5, u.comboBox_OCT, u.pushButton_refreshDatalist, u.horizontalLayout_18, u.label_6,
        u.comboBox_OCTA, u.horizontalLayout_19, u.label_7, u.comboBox_Seg, u.tab_2, u.verticalLayout_4,
        u.horizontalLayout_23, u.label_8, u.lineEdit_OCTFilename, u.pushButton_openOCT, u.horizontalLayout_27,
        u.checkBox_OCTA, u.label_10, u.lineEdit_OCTAFilename, u.pushButton_openOCTA, u.horizontalLayout_28,
        u.label_9, u.lineEdit_SegFilename, u.pushButton_openSeg, u.horizontalLayout, u.pushButton_load_settings,
        u.pushButton_loadData, u.tab_3, u.verticalLayout_8, u.horizontalLayout_34, u.label_11,
        u.lineEdit_transfer_oct_name, u.pushButton_transfer_oct, u.horizontalLayout_35, u.label_12,
        u.lineEdit_transfer_octa_name, u.pushButton_transfer_octa, u.horizontalLayout_37, u.label_13,
        u.lineEdit_transfer_seg_name, u.pushButton_transfer_seg, u.groupBox_frame, u.verticalLayout_2,
        u.horizontalLayout_24, u.label, u.spinBox_frameIdx, u.label_2, u.lineEdit_totalFrame,
        u.pushButton_update_resolution, u.groupBox_5, u.verticalLayout_12, u.horizontalLayout_50, u.label_27,
        u.comboBox_flatten, u.horizontalLayout_29, u.label_26, u.comboBox_permute, u.horizontalLayout_30,
        u.label_25, u.comboBox_flip, u.horizontalLayout_51, u.label_28, u.spinBox_roi_top, u.label_29,
        u.spinBox_roi_bot, u.pushButton_auto_roi, u.scrollArea, u.scrollAreaWidgetContents, u.verticalLayout,
        u.stackedWidget, u.statusbar,
    };
}

// Records every translation request and answers with a marked text.
class RecordingTranslator : public QTranslator {
public:
    // Mutable because translate() is const. Each recorded call appends a (context, source) pair in
    // arrival order.
    mutable std::vector<std::pair<QString, QString>> calls;  // (context, source)
    // Nothing is ever loaded into this translator, so this override is what makes it report a
    // non-empty catalogue.
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(n);
        // Requests from other contexts, such as Qt's own widget strings, pass through unrecorded.
        // A null answer lets Qt fall back to the source text.
        if (QLatin1String(context) != QLatin1String("Fundavo")) return QString();
        // Every string retranslateUi requests must come with no disambiguation and with n equal to
        // -1.
        EXPECT_EQ(disambiguation, nullptr) << sourceText;
        EXPECT_EQ(n, -1) << sourceText;
        calls.emplace_back(QString::fromLatin1(context), QString::fromLatin1(sourceText));
        // The "T[...]" wrapper lets the tests tell a translated text from its source; for example,
        // "OCT:" becomes "T[OCT:]".
        return QStringLiteral("T[") + QString::fromLatin1(sourceText) + QStringLiteral("]");
    }
};

// ---------------------------------------------------------------------------
// Widget tree.
// ---------------------------------------------------------------------------

TEST(QuenforTables, CountsMatchTheSpecification) {
    // These counts tie the tables to the Ui members. Adding a widget to the form needs a table
    // row, a membersOf entry and updated numbers here.
    EXPECT_EQ(widgetTable().size(), 57u);
    EXPECT_EQ(layoutTable().size(), 24u);
    Form f;
    const auto members = membersOf(f.ui);
    EXPECT_EQ(members.size(), 81u);
    // A null member means setupUi never created that object.
    for (const QObject* m : members) EXPECT_NE(m, nullptr);
}

// Parameterised over the widget table, giving one test instance per widget, named after it.
class QuenforWidget : public ::testing::TestWithParam<WidgetRow> {};

TEST_P(QuenforWidget, NameClassParentPlacementSizesFontAndStyle) {
    const WidgetRow& row = GetParam();
    Form f;
    QWidget* w = f.w(row.name);
    ASSERT_NE(w, nullptr) << row.name;
    EXPECT_EQ(w->objectName(), QString::fromLatin1(row.name));
    EXPECT_STREQ(w->metaObject()->className(), row.cls);

    // Exactly one widget carries this name.
    EXPECT_EQ(f.window.findChildren<QWidget*>(QString::fromLatin1(row.name)).size(), 1) << row.name;

    // Parent: as created, or as reparented by addTab / setWidget.
    const QString name = QString::fromLatin1(row.name);
    // The names that start with "tab", other than the tab widget itself, are the three pages
    // "tab", "tab_2" and "tab_3".
    if (name.startsWith(QLatin1String("tab")) && name != QLatin1String("tabWidget_dataSource")) {
        // The index comes from the name: "tab" gives 0, and "tab_2" gives mid(4) = "2", so 2 - 1 =
        // 1. Likewise "tab_3" gives 2.
        const int index = name == QLatin1String("tab") ? 0 : name.mid(4).toInt() - 1;
        EXPECT_EQ(f.ui.tabWidget_dataSource->widget(index), w);
        EXPECT_EQ(f.ui.tabWidget_dataSource->indexOf(w), index);
        ASSERT_NE(w->parentWidget(), nullptr);
        // addTab reparents a page into the tab widget's internal stack, so the tab widget is the
        // page's grandparent, not its parent.
        EXPECT_EQ(w->parentWidget()->parentWidget(), f.ui.tabWidget_dataSource);
    } else if (name == QLatin1String("scrollAreaWidgetContents")) {
        EXPECT_EQ(f.ui.scrollArea->widget(), w);
        // setWidget reparents the contents into the scroll area's viewport.
        EXPECT_EQ(w->parentWidget(), f.ui.scrollArea->viewport());
    } else {
        // A creationParent of "Fundavo" resolves to the window itself through Form::w.
        EXPECT_EQ(w->parentWidget(), f.w(row.creationParent)) << row.name;
    }

    // Placement in its layout.
    if (*row.layout) {
        QLayout* lay = f.l(row.layout);
        ASSERT_NE(lay, nullptr) << row.layout;
        EXPECT_EQ(lay->indexOf(w), row.position) << row.name << " in " << row.layout;
        QLayoutItem* item = lay->itemAt(row.position);
        ASSERT_NE(item, nullptr);
        // An empty alignment means the widget was added with no alignment flag.
        EXPECT_EQ(item->alignment(), Qt::Alignment()) << row.name;
    } else if (name == QLatin1String("centralwidget")) {
        // These two are attached by QMainWindow's own setters rather than by a layout.
        EXPECT_EQ(f.window.centralWidget(), w);
    } else if (name == QLatin1String("statusbar")) {
        EXPECT_EQ(f.window.statusBar(), w);
    }

    EXPECT_EQ(w->minimumSize(), row.minSize) << row.name;
    EXPECT_EQ(w->maximumSize(), row.maxSize) << row.name;

    // WA_SetFont is set only by an explicit setFont, so rows with false must never have been given
    // one.
    EXPECT_EQ(w->testAttribute(Qt::WA_SetFont), row.font10) << row.name;
    if (row.font10) {
        EXPECT_EQ(w->font().pointSize(), 10) << row.name;
        // Only the point size is set. Family and weight must still follow the application font.
        EXPECT_EQ(w->font().family(), QApplication::font().family()) << row.name;
        EXPECT_EQ(w->font().bold(), QApplication::font().bold()) << row.name;
    }

    // Compared after value_or(""), so a row of nullopt and a row of "" both expect an empty style
    // sheet.
    EXPECT_EQ(w->styleSheet(), QString::fromLatin1(row.styleSheet.value_or(""))) << row.name;
    // No widget has a status tip or what's-this text, and every widget starts enabled.
    EXPECT_TRUE(w->statusTip().isEmpty()) << row.name;
    EXPECT_TRUE(w->whatsThis().isEmpty()) << row.name;
    EXPECT_TRUE(w->isEnabled()) << row.name;
}

// The name generator uses the row name, so duplicate or non-identifier names would make gtest
// reject the whole suite.
INSTANTIATE_TEST_SUITE_P(AllWidgets, QuenforWidget, ::testing::ValuesIn(widgetTable()),
                         [](const ::testing::TestParamInfo<WidgetRow>& info) {
                             return std::string(info.param.name);
                         });

// Every row is tried as a parent. Rows that parent nothing produce an empty expected list, and
// children() must then contain none of the table's widgets.
TEST(QuenforTree, WidgetsAreCreatedInTableOrderUnderEachParent) {
    Form f;
    // For every parent, the table's widgets among its children appear in table order.
    for (const WidgetRow& parentRow : widgetTable()) {
        QWidget* parent = f.w(parentRow.name);
        std::vector<QString> expected;
        for (const WidgetRow& row : widgetTable())
            if (QLatin1String(row.creationParent) == QLatin1String(parentRow.name))
                expected.push_back(QString::fromLatin1(row.name));
        std::vector<QString> actual;
        // children() keeps insertion order, so collecting matching names in that order checks
        // creation order. Layouts and other non-widget children are skipped.
        for (QObject* child : parent->children()) {
            if (!child->isWidgetType()) continue;
            for (const QString& e : expected)
                if (child->objectName() == e) actual.push_back(e);
        }
        EXPECT_EQ(actual, expected) << parentRow.name;
    }
    // The window's own children: central widget before status bar.
    std::vector<QString> top;
    // The window has other children as well, so only the central widget and the status bar are
    // kept before comparing their order.
    for (QObject* child : f.window.children())
        if (child == f.ui.centralwidget || child == f.ui.statusbar) top.push_back(child->objectName());
    EXPECT_EQ(top, (std::vector<QString>{"centralwidget", "statusbar"}));
}

TEST(QuenforTree, MembersReferTheNamedObjects) {
    Form f;
    for (const QObject* m : membersOf(f.ui)) {
        ASSERT_NE(m, nullptr);
        // Each member is looked up again by its object name. A wrong or duplicated name resolves
        // to a different object and fails here.
        EXPECT_EQ(f.any(m->objectName().toLatin1().constData()), m) << m->objectName().toStdString();
    }
    // Every member name is unique.
    std::vector<QString> names;
    for (const QObject* m : membersOf(f.ui)) names.push_back(m->objectName());
    // Sorting puts equal names next to each other, so adjacent_find returns end() only when no
    // name repeats.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST(QuenforTree, NoMenuBarToolBarOrDock) {
    Form f;
    // QMainWindow creates its menu bar only when asked for one, so this also shows that setupUi
    // never asks.
    EXPECT_EQ(f.window.findChild<QMenuBar*>(), nullptr);
    EXPECT_EQ(f.window.findChildren<QToolBar*>().size(), 0);
    EXPECT_EQ(f.window.findChildren<QDockWidget*>().size(), 0);
}

// ---------------------------------------------------------------------------
// Layouts.
// ---------------------------------------------------------------------------

class QuenforLayout : public ::testing::TestWithParam<LayoutRow> {};

// One instance per layout row: class, owner or enclosing layout, spacing, margins, items and
// stretch.
TEST_P(QuenforLayout, ClassPlacementSpacingMarginsItemsStretch) {
    const LayoutRow& row = GetParam();
    Form f;
    QLayout* lay = f.l(row.name);
    ASSERT_NE(lay, nullptr) << row.name;
    EXPECT_STREQ(lay->metaObject()->className(), row.cls);
    // Exactly one layout in the whole tree carries this name.
    EXPECT_EQ(f.window.findChildren<QLayout*>(QString::fromLatin1(row.name)).size(), 1);

    if (*row.widget) {
        QWidget* owner = f.w(row.widget);
        ASSERT_NE(owner, nullptr);
        EXPECT_EQ(owner->layout(), lay) << row.name;
        // A layout set on a widget has that widget as both its parentWidget and its QObject
        // parent.
        EXPECT_EQ(lay->parentWidget(), owner);
        EXPECT_EQ(lay->parent(), owner);
    } else {
        QLayout* parentLay = f.l(row.parentLayout);
        ASSERT_NE(parentLay, nullptr);
        // A nested layout's QObject parent is the layout it was added to, and it must sit at the
        // row's position there.
        EXPECT_EQ(lay->parent(), parentLay) << row.name;
        QLayoutItem* item = parentLay->itemAt(row.position);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->layout(), lay) << row.name << " at " << row.position << " of " << row.parentLayout;
    }

    // Spacing. "Not set" keeps Qt's default: a nested box layout follows its parent layout.
    if (row.spacing != kNotSet) {
        // An explicit spacing must match exactly.
        EXPECT_EQ(lay->spacing(), row.spacing) << row.name;
    } else {
        // kNotSet is only valid on a nested layout, which inherits its parent's spacing. Here
        // horizontalLayout must report the 3 of verticalLayout_4.
        ASSERT_TRUE(*row.parentLayout);
        EXPECT_EQ(lay->spacing(), f.l(row.parentLayout)->spacing()) << row.name;
    }

    // Margins. "Not set" on a nested layout means none.
    EXPECT_EQ(lay->contentsMargins(), row.margins.value_or(QMargins(0, 0, 0, 0))) << row.name;

    // Items in order.
    ASSERT_EQ(lay->count(), static_cast<int>(row.items.size())) << row.name;
    for (int i = 0; i < lay->count(); ++i) {
        QLayoutItem* item = lay->itemAt(i);
        // Each item must be a widget or a nested layout. A spacer gives neither, leaves obj null
        // and fails the next assert.
        QObject* obj = item->widget() ? static_cast<QObject*>(item->widget())
                                      : static_cast<QObject*>(item->layout());
        ASSERT_NE(obj, nullptr) << row.name << " item " << i;
        EXPECT_EQ(obj->objectName(), QString::fromLatin1(row.items[static_cast<size_t>(i)]))
            << row.name << " item " << i;
        // No item carries an alignment flag.
        EXPECT_EQ(item->alignment(), Qt::Alignment());
    }

    // Stretch factors.
    auto* box = qobject_cast<QBoxLayout*>(lay);
    // Every row is a QHBoxLayout or QVBoxLayout, so the cast to QBoxLayout must succeed.
    ASSERT_NE(box, nullptr);
    for (int i = 0; i < box->count(); ++i) {
        // For example, horizontalLayout has {0, 1}: the settings button gets no stretch and Load
        // Data takes the extra width. An empty list expects 0 on every item.
        const int expected = row.stretch.empty() ? 0 : row.stretch[static_cast<size_t>(i)];
        EXPECT_EQ(box->stretch(i), expected) << row.name << " item " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(AllLayouts, QuenforLayout, ::testing::ValuesIn(layoutTable()),
                         [](const ::testing::TestParamInfo<LayoutRow>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Window, object name, indexes, items and other properties.
// ---------------------------------------------------------------------------

TEST(QuenforWindow, SizeTitleAndDefaultObjectName) {
    // A window without a name gets "Fundavo", and setupUi resizes it to 1138 x 854 with no minimum
    // or maximum.
    Form f;
    EXPECT_EQ(f.window.objectName(), QStringLiteral("Fundavo"));
    EXPECT_EQ(f.window.size(), QSize(1138, 854));
    EXPECT_EQ(f.window.windowTitle(), QStringLiteral("Lumvera"));
    EXPECT_EQ(f.window.minimumSize(), QSize(0, 0));
    EXPECT_EQ(f.window.maximumSize(), QSize(M, M));
}

// A name set before setupUi is kept, while the size is still applied.
TEST(QuenforWindow, ExistingObjectNameIsKept) {
    Form f(QStringLiteral("myMainWindow"));
    EXPECT_EQ(f.window.objectName(), QStringLiteral("myMainWindow"));
    EXPECT_EQ(f.window.size(), QSize(1138, 854));
}

// After the window grows to 1600 x 1000, the fixed sizes still hold. The panel stays 253 wide and
// the group boxes stay 150 and 40 tall.
TEST(QuenforWindow, ShownWindowKeepsFixedPanelSizes) {
    Form f;
    f.window.show();
    f.window.resize(1600, 1000);
    // processEvents delivers the resize, and activate() makes both layouts run now instead of
    // later.
    QApplication::processEvents();
    f.ui.centralwidget->layout()->activate();
    f.ui.widget_side_panel->layout()->activate();
    EXPECT_EQ(f.ui.widget_side_panel->width(), 253);
    EXPECT_EQ(f.ui.groupBox_4->height(), 150);
    EXPECT_EQ(f.ui.groupBox_5->height(), 40);
    EXPECT_TRUE(f.ui.tab_2->isVisible());
    f.window.close();
}

TEST(QuenforIndexes, TabWidgetAndStackedWidget) {
    Form f;
    EXPECT_EQ(f.ui.tabWidget_dataSource->count(), 3);
    // setupUi selects index 1, the File page, as the current tab.
    EXPECT_EQ(f.ui.tabWidget_dataSource->currentIndex(), 1);
    EXPECT_EQ(f.ui.tabWidget_dataSource->currentWidget(), f.ui.tab_2);
    EXPECT_EQ(f.ui.stackedWidget->count(), 0);
    // An empty stacked widget reports index -1 and no current widget.
    EXPECT_EQ(f.ui.stackedWidget->currentIndex(), -1);
    EXPECT_EQ(f.ui.stackedWidget->currentWidget(), nullptr);
}

TEST(QuenforItems, ComboBoxItemCountsAndTexts) {
    Form f;
    const std::vector<std::pair<QComboBox*, QStringList>> expected = {
        {f.ui.comboBox_OCT, {"-"}},
        {f.ui.comboBox_OCTA, {"-"}},
        {f.ui.comboBox_Seg, {"-"}},
        {f.ui.comboBox_flatten, {"None", "Fitting", "RPE-BM"}},
        {f.ui.comboBox_permute, {"0,1,2", "0,2,1", "1,0,2", "1,2,0", "2,0,1", "2,1,0"}},
        {f.ui.comboBox_flip, {"None", "Left-Right", "Up-Down"}},
    };
    for (const auto& [combo, texts] : expected) {
        // Counts are compared first, so an extra or missing item fails before the texts are
        // checked.
        ASSERT_EQ(combo->count(), texts.size()) << combo->objectName().toStdString();
        for (int i = 0; i < combo->count(); ++i) {
            EXPECT_EQ(combo->itemText(i), texts[i]) << combo->objectName().toStdString();
            // Items are plain text: no icon and no user data. Each box starts at item 0 and is not
            // editable.
            EXPECT_TRUE(combo->itemIcon(i).isNull());
            EXPECT_FALSE(combo->itemData(i).isValid());
        }
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_FALSE(combo->isEditable());
    }
}

// The frame index range is 1..1, so setValue clamps. Both 5 and 0 leave the value at 1.
TEST(QuenforItems, SpinBoxRanges) {
    Form f;
    EXPECT_EQ(f.ui.spinBox_frameIdx->minimum(), 1);
    EXPECT_EQ(f.ui.spinBox_frameIdx->maximum(), 1);
    EXPECT_EQ(f.ui.spinBox_frameIdx->value(), 1);
    EXPECT_EQ(f.ui.spinBox_frameIdx->singleStep(), 1);
    f.ui.spinBox_frameIdx->setValue(5);
    EXPECT_EQ(f.ui.spinBox_frameIdx->value(), 1);
    f.ui.spinBox_frameIdx->setValue(0);
    EXPECT_EQ(f.ui.spinBox_frameIdx->value(), 1);
    // The two ROI boxes keep QSpinBox's default range, 0 to 99, starting at 0.
    for (QSpinBox* s : {f.ui.spinBox_roi_top, f.ui.spinBox_roi_bot}) {
        EXPECT_EQ(s->minimum(), 0);
        EXPECT_EQ(s->maximum(), 99);
        EXPECT_EQ(s->value(), 0);
        EXPECT_EQ(s->singleStep(), 1);
    }
}

TEST(QuenforProperties, ButtonsCheckBoxLabelsScrollAreaStackedWidget) {
    Form f;
    // The default is taken from a fresh QPushButton, so the test follows whatever the current
    // style uses.
    const QSize defaultIconSize = QPushButton().iconSize();
    // Only this button has an explicit 22 x 22 icon size. The loop below checks that every other
    // button keeps the default.
    EXPECT_EQ(f.ui.pushButton_transfer_oct->iconSize(), QSize(22, 22));
    EXPECT_EQ(f.ui.pushButton_transfer_octa->iconSize(), defaultIconSize);
    EXPECT_EQ(f.ui.pushButton_transfer_seg->iconSize(), defaultIconSize);
    for (QPushButton* b : f.window.findChildren<QPushButton*>()) {
        if (b != f.ui.pushButton_transfer_oct) {
            EXPECT_EQ(b->iconSize(), defaultIconSize) << b->objectName().toStdString();
        }
        EXPECT_FALSE(b->isCheckable()) << b->objectName().toStdString();
        // acceptDrops is true exactly for the Load Data button and false for every other button.
        EXPECT_EQ(b->acceptDrops(), b == f.ui.pushButton_loadData) << b->objectName().toStdString();
    }

    EXPECT_TRUE(f.ui.checkBox_OCTA->isChecked());
    EXPECT_EQ(f.ui.checkBox_OCTA->layoutDirection(), Qt::LeftToRight);
    EXPECT_FALSE(f.ui.checkBox_OCTA->autoFillBackground());
    // The attribute shows the direction was set explicitly, even though LeftToRight is also the
    // default.
    EXPECT_TRUE(f.ui.checkBox_OCTA->testAttribute(Qt::WA_SetLayoutDirection));

    // Line edits keep Qt's own drop acceptance, texts only as set by retranslateUi.
    for (QLineEdit* e : {f.ui.lineEdit_OCTFilename, f.ui.lineEdit_OCTAFilename, f.ui.lineEdit_SegFilename,
                         f.ui.lineEdit_transfer_oct_name, f.ui.lineEdit_transfer_octa_name,
                         f.ui.lineEdit_transfer_seg_name, f.ui.lineEdit_totalFrame}) {
        // Drop acceptance and maximum length are compared with a fresh QLineEdit, so they follow
        // Qt's defaults.
        EXPECT_EQ(e->acceptDrops(), QLineEdit().acceptDrops()) << e->objectName().toStdString();
        EXPECT_FALSE(e->isReadOnly()) << e->objectName().toStdString();
        EXPECT_TRUE(e->placeholderText().isEmpty()) << e->objectName().toStdString();
        EXPECT_EQ(e->maxLength(), QLineEdit().maxLength());
    }
    // The three filename edits have no row in the text table, so they start empty.
    EXPECT_TRUE(f.ui.lineEdit_OCTFilename->text().isEmpty());
    EXPECT_TRUE(f.ui.lineEdit_OCTAFilename->text().isEmpty());
    EXPECT_TRUE(f.ui.lineEdit_SegFilename->text().isEmpty());

    // Line widths: 0 on the labels that set it, Qt's default on label_2 and the groupBox_5 labels.
    const int defaultLineWidth = QLabel().lineWidth();
    // These labels were explicitly set to line width 0.
    for (QLabel* lbl : {f.ui.label_5, f.ui.label_6, f.ui.label_7, f.ui.label_8, f.ui.label_9, f.ui.label_10,
                        f.ui.label_11, f.ui.label_12, f.ui.label_13, f.ui.label})
        EXPECT_EQ(lbl->lineWidth(), 0) << lbl->objectName().toStdString();
    for (QLabel* lbl : {f.ui.label_2, f.ui.label_25, f.ui.label_26, f.ui.label_27, f.ui.label_28, f.ui.label_29})
        EXPECT_EQ(lbl->lineWidth(), defaultLineWidth) << lbl->objectName().toStdString();
    // Covers every label in the window, including any that are not listed above.
    for (QLabel* lbl : f.window.findChildren<QLabel*>()) {
        EXPECT_EQ(lbl->textFormat(), Qt::AutoText);
        EXPECT_EQ(lbl->alignment(), QLabel().alignment());
    }

    EXPECT_EQ(f.ui.scrollArea->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(f.ui.scrollArea->verticalScrollBarPolicy(), QScrollArea().verticalScrollBarPolicy());
    // A resizable scroll area sizes its contents to the viewport. The geometry test depends on
    // this.
    EXPECT_TRUE(f.ui.scrollArea->widgetResizable());
    EXPECT_EQ(f.ui.scrollArea->widget(), f.ui.scrollAreaWidgetContents);

    const QSizePolicy sp = f.ui.stackedWidget->sizePolicy();
    // Only the stacked widget changes its size policy, to Preferred by MinimumExpanding with no
    // stretch.
    EXPECT_EQ(sp.horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(sp.verticalPolicy(), QSizePolicy::MinimumExpanding);
    EXPECT_EQ(sp.horizontalStretch(), 0);
    EXPECT_EQ(sp.verticalStretch(), 0);
    EXPECT_EQ(sp.hasHeightForWidth(), QStackedWidget().sizePolicy().hasHeightForWidth());
    // Every other widget keeps its class's default size policy.
    EXPECT_EQ(f.ui.scrollArea->sizePolicy(), QScrollArea().sizePolicy());
    EXPECT_EQ(f.ui.widget_side_panel->sizePolicy(), QWidget().sizePolicy());
    EXPECT_EQ(f.ui.comboBox_permute->sizePolicy(), QComboBox().sizePolicy());

    // The status bar starts with no message.
    EXPECT_TRUE(f.ui.statusbar->currentMessage().isEmpty());
}

TEST(QuenforProperties, ScrollAreaContentsGeometryBeforeLayout) {
    // setupUi gives the contents widget the geometry 0,0 249x568; the resizable scroll
    // area may resize it when it lays out, so only the position and a size that the
    // scroll area derived from its own viewport or the designed one are accepted.
    Form f;
    // The position must be 0,0. The size is accepted either as designed or as derived from the
    // viewport width.
    const QRect g = f.ui.scrollAreaWidgetContents->geometry();
    EXPECT_EQ(g.topLeft(), QPoint(0, 0));
    if (g.size() != QSize(249, 568)) {
        EXPECT_EQ(g.width(), f.ui.scrollArea->viewport()->width());
    }
}

// ---------------------------------------------------------------------------
// Icons: theme icons "view-refresh" and "folder-open", no fallback image.
// ---------------------------------------------------------------------------

class QuenforIcons : public ::testing::Test {
protected:
    // Icon theme settings are process-wide, so all four are saved here and restored in TearDown
    // for the tests that follow.
    void SetUp() override {
        savedPaths_ = QIcon::themeSearchPaths();
        savedTheme_ = QIcon::themeName();
        savedFallbackPaths_ = QIcon::fallbackSearchPaths();
        savedFallbackTheme_ = QIcon::fallbackThemeName();
        // The temporary directory holding the theme is removed when the fixture is destroyed.
        ASSERT_TRUE(dir_.isValid());
    }
    // Restores the four settings saved in SetUp, whether or not the test body failed.
    void TearDown() override {
        QIcon::setThemeSearchPaths(savedPaths_);
        QIcon::setFallbackSearchPaths(savedFallbackPaths_);
        QIcon::setFallbackThemeName(savedFallbackTheme_);
        QIcon::setThemeName(savedTheme_);
    }
    // Writes an icon theme named `theme` holding the given icon names.
    void makeTheme(const QString& theme, const QStringList& icons) {
        QDir root(dir_.path());
        // A single fixed-size 16 x 16 "actions" directory under the theme root.
        ASSERT_TRUE(root.mkpath(theme + QStringLiteral("/16x16/actions")));
        QFile index(root.filePath(theme + QStringLiteral("/index.theme")));
        ASSERT_TRUE(index.open(QIODevice::WriteOnly));
        // A minimal index.theme: a name, the directory list and a section giving that directory
        // its size and type, so the lookup searches it.
        index.write("[Icon Theme]\nName=" + theme.toUtf8() +
                    "\nDirectories=16x16/actions\n\n[16x16/actions]\nSize=16\nType=Fixed\n");
        index.close();
        for (const QString& icon : icons) {
            QImage img(16, 16, QImage::Format_ARGB32);
            // The pixel content does not matter; only a valid 16 x 16 file is needed.
            img.fill(Qt::red);
            ASSERT_TRUE(img.save(root.filePath(theme + QStringLiteral("/16x16/actions/") + icon +
                                               QStringLiteral(".png"))));
        }
        // The temporary directory becomes the only search path. Fallback paths are cleared and the
        // fallback theme is this theme, so no system icon can be used.
        QIcon::setThemeSearchPaths({dir_.path()});
        QIcon::setFallbackSearchPaths({});
        QIcon::setFallbackThemeName(theme);
        QIcon::setThemeName(theme);
    }
    QTemporaryDir dir_;
    QStringList savedPaths_;
    QString savedTheme_;
    QStringList savedFallbackPaths_;
    QString savedFallbackTheme_;
};

// With both icons present, the buttons carry theme icons, and name() reports the theme name each
// was looked up by.
TEST_F(QuenforIcons, ThemeIconsOnRefreshAndOpenButtons) {
    makeTheme(QStringLiteral("quenfortest"), {QStringLiteral("view-refresh"), QStringLiteral("folder-open")});
    Form f;
    EXPECT_FALSE(f.ui.pushButton_refreshDatalist->icon().isNull());
    EXPECT_EQ(f.ui.pushButton_refreshDatalist->icon().name(), QStringLiteral("view-refresh"));
    for (QPushButton* b : {f.ui.pushButton_openOCT, f.ui.pushButton_openOCTA, f.ui.pushButton_openSeg}) {
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
        EXPECT_EQ(b->icon().name(), QStringLiteral("folder-open")) << b->objectName().toStdString();
    }
    // No other button carries an icon.
    for (QPushButton* b : {f.ui.pushButton_load_settings, f.ui.pushButton_loadData, f.ui.pushButton_transfer_oct,
                           f.ui.pushButton_transfer_octa, f.ui.pushButton_transfer_seg,
                           f.ui.pushButton_update_resolution, f.ui.pushButton_auto_roi})
        EXPECT_TRUE(b->icon().isNull()) << b->objectName().toStdString();
    EXPECT_TRUE(f.ui.checkBox_OCTA->icon().isNull());
}

// With an empty theme, hasThemeIcon is false. The buttons are checked through their sizes and a 16
// x 16 pixmap, not isNull, because a theme icon can be non-null yet draw nothing.
TEST_F(QuenforIcons, MissingThemeIconsLeaveButtonsWithoutIcon) {
    makeTheme(QStringLiteral("quenforempty"), {});
    ASSERT_FALSE(QIcon::hasThemeIcon(QStringLiteral("view-refresh")));
    ASSERT_FALSE(QIcon::hasThemeIcon(QStringLiteral("folder-open")));
    Form f;
    for (QPushButton* b : {f.ui.pushButton_refreshDatalist, f.ui.pushButton_openOCT, f.ui.pushButton_openOCTA,
                           f.ui.pushButton_openSeg}) {
        EXPECT_TRUE(b->icon().availableSizes().isEmpty()) << b->objectName().toStdString();
        EXPECT_TRUE(b->icon().pixmap(16, 16).isNull()) << b->objectName().toStdString();
    }
}

// ---------------------------------------------------------------------------
// Texts.
// ---------------------------------------------------------------------------

class QuenforText : public ::testing::TestWithParam<TextRow> {};

// With no translator installed, each text row must read back exactly as it is stored in the table.
TEST_P(QuenforText, ReadsExactlyAsStored) {
    const TextRow& row = GetParam();
    Form f;
    ASSERT_NE(f.w(row.object), nullptr) << row.object;
    EXPECT_EQ(readText(f, row), QString::fromLatin1(row.text)) << row.object << "." << row.property;
}

INSTANTIATE_TEST_SUITE_P(AllTexts, QuenforText, ::testing::ValuesIn(textTable()),
                         [](const ::testing::TestParamInfo<TextRow>& info) {
                             // Produces names such as "step3_label_5_text". The step number is the
                             // row index plus 1, so table order shows in the test names.
                             return "step" + std::to_string(info.index + 1) + "_" + info.param.object + "_" +
                                    info.param.property;
                         });

TEST(QuenforTexts, OnlyListedToolTipsAndTexts) {
    Form f;
    // Tooltips: only the three open buttons and the OCTA check box.
    for (const WidgetRow& row : widgetTable()) {
        // A widget counts as listed if any text row gives it a toolTip. Every unlisted widget must
        // have an empty tooltip.
        bool listed = false;
        for (const TextRow& t : textTable())
            if (QLatin1String(t.object) == QLatin1String(row.name) && QLatin1String(t.property) == QLatin1String("toolTip"))
                listed = true;
        if (!listed) {
            EXPECT_TRUE(f.w(row.name)->toolTip().isEmpty()) << row.name;
        }
    }
    EXPECT_TRUE(f.ui.pushButton_refreshDatalist->toolTip().isEmpty());
    // The page's own window title stays empty, because tab labels are set on the tab widget, not
    // on the page.
    EXPECT_TRUE(f.ui.tab->windowTitle().isEmpty());
    EXPECT_EQ(f.ui.tabWidget_dataSource->tabText(0), QStringLiteral("Workspace"));
    EXPECT_EQ(f.ui.tabWidget_dataSource->tabText(1), QStringLiteral("File"));
    EXPECT_EQ(f.ui.tabWidget_dataSource->tabText(2), QStringLiteral("Save to WS"));
    // None of the three tabs has a tooltip or an icon.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(f.ui.tabWidget_dataSource->tabToolTip(i).isEmpty());
        EXPECT_TRUE(f.ui.tabWidget_dataSource->tabIcon(i).isNull());
    }
}

// The translator is installed before the Form is built, so the retranslateUi call inside setupUi
// already goes through it.
TEST(QuenforTexts, TranslatedUnderContextFundavoInTableOrder) {
    RecordingTranslator translator;
    // If installation fails, the test stops here rather than checking against an empty record.
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    {
        Form f;
        // The translation requests are exactly the non-empty texts, in retranslateUi order.
        std::vector<QString> expected;
        for (const TextRow& row : textTable())
            if (*row.text) expected.push_back(QString::fromLatin1(row.text));
        std::vector<QString> actual;
        for (const auto& [context, source] : translator.calls) {
            EXPECT_EQ(context, QStringLiteral("Fundavo"));
            actual.push_back(source);
        }
        // Count and order must match exactly. A new, removed or reordered string fails here.
        EXPECT_EQ(actual, expected);

        // Every non-empty text shows the translation; empty texts stay empty.
        for (const TextRow& row : textTable()) {
            // A non-empty text reads with the wrapper, for example "Auto" becomes "T[Auto]". An
            // empty text stays empty.
            const QString want = *row.text ? QStringLiteral("T[") + QString::fromLatin1(row.text) + QStringLiteral("]")
                                           : QString();
            EXPECT_EQ(readText(f, row), want) << row.object << "." << row.property;
        }

        // A second retranslateUi makes the same requests again.
        translator.calls.clear();
        f.ui.retranslateUi(&f.window);
        actual.clear();
        for (const auto& call : translator.calls) actual.push_back(call.second);
        EXPECT_EQ(actual, expected);
    }
    // The Form is destroyed at the end of the inner scope, and only then is the translator
    // removed, before it goes out of scope itself.
    QCoreApplication::removeTranslator(&translator);
}

TEST(QuenforTexts, SecondRetranslateRestoresEveryText) {
    Form f;
    // Overwrite every text of the table.
    for (const TextRow& row : textTable()) {
        const QString junk = QStringLiteral("changed");
        const QString prop = QString::fromLatin1(row.property);
        if (prop == QLatin1String("tab")) {
            // Tab labels are overwritten through setTabText, combo items through setItemText and
            // everything else through setProperty, mirroring readText.
            f.ui.tabWidget_dataSource->setTabText(f.ui.tabWidget_dataSource->indexOf(f.w(row.object)), junk);
        } else if (prop.startsWith(QLatin1String("item"))) {
            qobject_cast<QComboBox*>(f.w(row.object))->setItemText(prop.mid(4).toInt(), junk);
        } else {
            f.w(row.object)->setProperty(row.property, junk);
        }
        // Confirms each overwrite took effect, so the restore below is checking something real.
        ASSERT_EQ(readText(f, row), junk) << row.object << "." << row.property;
    }
    f.ui.retranslateUi(&f.window);
    for (const TextRow& row : textTable())
        EXPECT_EQ(readText(f, row), QString::fromLatin1(row.text)) << row.object << "." << row.property;
    // Line edit texts are set by retranslateUi as well, so any text a user typed into them is
    // replaced.
    EXPECT_EQ(f.ui.lineEdit_totalFrame->text(), QStringLiteral("1"));
    EXPECT_EQ(f.ui.lineEdit_transfer_oct_name->text(), QStringLiteral("oct_data"));
    EXPECT_EQ(f.ui.lineEdit_transfer_octa_name->text(), QStringLiteral("octa_data"));
    EXPECT_EQ(f.ui.lineEdit_transfer_seg_name->text(), QStringLiteral("seg_data"));
    // retranslateUi does not touch indexes or counts.
    EXPECT_EQ(f.ui.tabWidget_dataSource->currentIndex(), 1);
    // retranslateUi leaves the current tab index and the combo box item counts unchanged.
    EXPECT_EQ(f.ui.comboBox_permute->count(), 6);
}

// After tab_2 is removed, the titles still follow their pages. "Save to WS" lands on the page now
// at index 1, and the removed page gets no title in the tab widget.
TEST(QuenforTexts, RemovedPageGetsNoTitleOthersKeepTheirs) {
    Form f;
    f.ui.tabWidget_dataSource->removeTab(f.ui.tabWidget_dataSource->indexOf(f.ui.tab_2));
    ASSERT_EQ(f.ui.tabWidget_dataSource->count(), 2);
    f.ui.tabWidget_dataSource->setTabText(0, QStringLiteral("x"));
    f.ui.tabWidget_dataSource->setTabText(1, QStringLiteral("y"));
    f.ui.retranslateUi(&f.window);
    EXPECT_EQ(f.ui.tabWidget_dataSource->tabText(0), QStringLiteral("Workspace"));
    EXPECT_EQ(f.ui.tabWidget_dataSource->tabText(1), QStringLiteral("Save to WS"));
    // The removed page is no longer found in the tab widget.
    EXPECT_EQ(f.ui.tabWidget_dataSource->indexOf(f.ui.tab_2), -1);
    delete f.ui.tab_2;  // removeTab does not delete the page; it has no parent now
}

// Only the three File-tab labels end in a single blank. The labels on the other two tabs do not.
TEST(QuenforTexts, TabTwoLabelsEndInOneBlank) {
    Form f;
    EXPECT_EQ(f.ui.label_8->text(), QStringLiteral("OCT: "));
    EXPECT_EQ(f.ui.label_10->text(), QStringLiteral("OCTA: "));
    EXPECT_EQ(f.ui.label_9->text(), QStringLiteral("Segment: "));
    for (QLabel* l : {f.ui.label_5, f.ui.label_6, f.ui.label_7, f.ui.label_11, f.ui.label_12, f.ui.label_13})
        EXPECT_FALSE(l->text().endsWith(QLatin1Char(' '))) << l->objectName().toStdString();
}

}  // namespace
// main(): tests/common/gui_test_main.cpp (one QApplication, offscreen without a display).
