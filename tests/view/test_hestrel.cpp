// The side control panel's form Ui_LayerSegSideControlPanel (Hestrel.ui):
// the action group, the fourteen boundary rows, sizes, fonts, start states,
// texts and their translation.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <memory>

#include "FormChecks.h"
#include "ui_Hestrel.h"

namespace {

using namespace formcheck;

// setupUi gives the root this object name when it has none of its own. It also serves as the
// translation context checked below.
constexpr const char* kRoot = "LayerSegSideControlPanel";

// PanelForm owns the root widget. setupUi fills the ui pointers with children parented to the
// root, so the root's lifetime covers every widget and layout the ui points to.
struct PanelForm {
    QWidget root;
    Ui_LayerSegSideControlPanel ui{};
    // An object name preset on the root survives setupUi, as the HestrelRoot test shows.
    explicit PanelForm(const QString& presetName = QString()) {
        if (!presetName.isEmpty()) root.setObjectName(presetName);
        ui.setupUi(&root);
    }
    // The two spacers are QSpacerItem objects, which have no object name to search for. They are
    // therefore handed to Built explicitly under their member names.
    Built built() {
        return Built(&root, {{"verticalSpacer", ui.verticalSpacer}, {"verticalSpacer_2", ui.verticalSpacer_2}});
    }
};

// One boundary row, in display order.
struct BoundaryRow {
    // The key builds the widget names, for example "rpebm" gives checkBox_rpebm and
    // comboBox_rpebm_line.
    const char* key;     // lower case, as in the widget names
    // This is the name of the row's QHBoxLayout inside verticalLayout_5.
    const char* layout;
    const char* text;
    // This is the check state setupUi leaves on the row's check box.
    bool checked;
    // This is the stretch of the check box in its row; the combo box's stretch is always 1.
    int checkBoxStretch;
};

// The order of the list is the row order in verticalLayout_5. Each row's position there is its
// index here, from 0 for pvd to 13 for choroid.
const std::vector<BoundaryRow>& boundaryRows() {
    static const std::vector<BoundaryRow> rows = {
        {"pvd", "horizontalLayout_40", "0. PVD", false, 0},
        {"ilm", "horizontalLayout_2", "1. ILM", true, 0},
        {"nflgcl", "horizontalLayout_4", "2. NFL/GCL", true, 2},
        {"gclipl", "horizontalLayout_5", "3. GCL/IPL", false, 2},
        {"iplinl", "horizontalLayout_6", "4. IPL/INL", true, 2},
        {"inlopl", "horizontalLayout_7", "5. INL/OPL", true, 2},
        {"oplonl", "horizontalLayout_8", "6. OPL/ONL", true, 2},
        {"elm", "horizontalLayout_9", "7. ELM", false, 2},
        {"ez", "horizontalLayout_10", "8. EZ", true, 2},
        {"eziz", "horizontalLayout_11", "9. EZ/IZ", true, 2},
        {"izrpe", "horizontalLayout_12", "10. IZ/RPE", false, 2},
        {"rpebm", "horizontalLayout_13", "11. RPE/BM", true, 2},
        {"sathal", "horizontalLayout_14", "12. SAT/HAL", false, 2},
        {"choroid", "horizontalLayout_21", "13. CHOROID", true, 2},
    };
    return rows;
}

std::string checkBoxName(const BoundaryRow& r) { return std::string("checkBox_") + r.key; }
std::string comboName(const BoundaryRow& r) { return std::string("comboBox_") + r.key + "_line"; }

// The table is built once in a static lambda and shared by the parameterised widget test and the
// tree count. It holds the fixed controls, then two entries per boundary row, then checkBox_all.
const std::vector<WidgetRow>& widgets() {
    static const std::vector<WidgetRow> rows = [] {
        std::vector<WidgetRow> w = {
            {"groupBox_3", "QGroupBox", kRoot, "verticalLayout", 0, {0, 0}, {M, M}, 10, ""},
            {"pushButton_ai_seg", "QPushButton", "groupBox_3", "verticalLayout_7", 0, {0, 0}, {M, 24}, 0, {}},
            {"checkBox_sparse", "QCheckBox", "groupBox_3", "verticalLayout_7", 1, {0, 0}, {M, M}, 0, {}},
            {"label_30", "QLabel", "groupBox_3", "horizontalLayout_46", 0, {0, 0}, {M, M}, 0, {}},
            {"comboBox_gpu", "QComboBox", "groupBox_3", "horizontalLayout_46", 1, {140, 0}, {120, M}, 0, {}},
            {"label_4", "QLabel", "groupBox_3", "horizontalLayout_26", 0, {0, 0}, {M, M}, 9, "border:none"},
            {"comboBox_corrector", "QComboBox", "groupBox_3", "horizontalLayout_26", 1, {140, 0}, {120, 24}, 9, {}},
            {"label_3", "QLabel", "groupBox_3", "horizontalLayout_25", 0, {0, 0}, {M, M}, 9, {}},
            {"spinBox_Interp_step", "QSpinBox", "groupBox_3", "horizontalLayout_25", 1, {0, 0}, {M, M}, 0, {}},
            {"pushButton_Switch_Interp", "QPushButton", "groupBox_3", "verticalLayout_7", 5, {0, 0}, {M, 24}, 0, {}},
            {"pushButton_Restart_Interp", "QPushButton", "groupBox_3", "verticalLayout_7", 6, {0, 0}, {M, 24}, 0, {}},
            {"checkBox_keep_fluid", "QCheckBox", "groupBox_3", "verticalLayout_7", 7, {0, 0}, {M, M}, 0, {}},
            {"pushButton_save_to_file", "QPushButton", "groupBox_3", "verticalLayout_7", 8, {0, 0}, {M, 24}, 0, {}},
            {"groupBox", "QGroupBox", kRoot, "verticalLayout", 1, {0, 0}, {M, 350}, 10, ""},
        };
        // Every check box is fixed at 115 wide and sits at index 0 of its row. Every combo box is
        // between 24 and 45 wide and sits at index 1.
        for (const BoundaryRow& r : boundaryRows()) {
            w.push_back({checkBoxName(r), "QCheckBox", "groupBox", r.layout, 0, {115, 0}, {115, M}, 10, {}});
            w.push_back({comboName(r), "QComboBox", "groupBox", r.layout, 1, {24, 0}, {45, M}, 10, {}});
        }
        // Index 14 places the box straight after the fourteen boundary rows at 0 to 13.
        w.push_back({"checkBox_all", "QCheckBox", "groupBox", "verticalLayout_5", 14, {0, 0}, {M, M}, 10, {}});
        return w;
    }();
    return rows;
}

// The table holds the fixed layouts, one row layout per boundary, and verticalLayout_5, which
// holds the rows.
const std::vector<LayoutRow>& layouts() {
    static const std::vector<LayoutRow> rows = [] {
        std::vector<LayoutRow> l = {
            {"verticalLayout", "QVBoxLayout", kRoot, "", -1, 0, {0, 0, 0, 0},
             {"groupBox_3", "groupBox", "verticalSpacer_2"}, {}},
            {"verticalLayout_7", "QVBoxLayout", "groupBox_3", "", -1, 3, {0, 0, 0, 0},
             {"pushButton_ai_seg", "checkBox_sparse", "horizontalLayout_46", "horizontalLayout_26",
              "horizontalLayout_25", "pushButton_Switch_Interp", "pushButton_Restart_Interp", "checkBox_keep_fluid",
              "pushButton_save_to_file"},
             {}},
            {"horizontalLayout_46", "QHBoxLayout", "", "verticalLayout_7", 2, kNotSet, {0, 0, 0, 0},
             {"label_30", "comboBox_gpu"}, {}},
            {"horizontalLayout_26", "QHBoxLayout", "", "verticalLayout_7", 3, 3, {0, 0, 0, 0},
             {"label_4", "comboBox_corrector"}, {}},
            {"horizontalLayout_25", "QHBoxLayout", "", "verticalLayout_7", 4, kNotSet, {0, 0, 0, 0},
             {"label_3", "spinBox_Interp_step"}, {}},
            {"horizontalLayout_22", "QHBoxLayout", "groupBox", "", -1, 3, {0, 0, 0, 0}, {"verticalLayout_5"}, {}},
        };
        // The column starts empty and is filled by the loop. It is appended last, so its item list
        // is complete when stored.
        LayoutRow column{"verticalLayout_5", "QVBoxLayout", "", "horizontalLayout_22", 0, 0, {0, 0, 0, 0}, {}, {}};
        int position = 0;
        for (const BoundaryRow& r : boundaryRows()) {
            column.items.emplace_back(r.layout);
            // Each row layout takes the next position in the column. Its stretches are the check
            // box's own value followed by 1 for the combo box.
            l.push_back({r.layout, "QHBoxLayout", "", "verticalLayout_5", position++, 1, {0, 0, 0, 0},
                         {checkBoxName(r), comboName(r)}, {r.checkBoxStretch, 1}});
        }
        // After the fourteen rows, the column ends with the select-all box and then the spacer.
        column.items.emplace_back("checkBox_all");
        column.items.emplace_back("verticalSpacer");
        l.push_back(column);
        return l;
    }();
    return rows;
}

// The tool tip is compared character for character, so this text must match the form exactly.
const char* const kSparseTip =
    "<html><head/><body><p>Enable sparse mode to perform segmentation. This mode is suitable for sparse sanning "
    "OCT data. </p></body></html>";

// In the order retranslateUi sets them.
const std::vector<TextRow>& texts() {
    static const std::vector<TextRow> rows = [] {
        std::vector<TextRow> t = {
            {kRoot, "windowTitle", "Form", true},
            {"groupBox_3", "title", "", false},
            {"pushButton_ai_seg", "text", "Run AI Segmentation", true},
            {"checkBox_sparse", "toolTip", kSparseTip, true},
            {"checkBox_sparse", "text", "Sparse data mode", true},
            {"label_30", "text", "Device:", true},
            {"label_4", "text", "Corrector:", true},
            {"comboBox_corrector", "item0", "None", true},
            {"comboBox_corrector", "item1", "Liner", true},
            {"comboBox_corrector", "item2", "Livewire", true},
            {"comboBox_corrector", "item3", "Anchors", true},
            {"label_3", "text", "Interpolation Step:", true},
            {"spinBox_Interp_step", "prefix", "", false},
            {"pushButton_Switch_Interp", "text", "Interpolation", true},
            {"pushButton_Restart_Interp", "text", "Restart Interplation", true},
            {"checkBox_keep_fluid", "text", "Keep Fluid volume", true},
            {"pushButton_save_to_file", "text", "Save", true},
            {"groupBox", "title", "Layer boundaries", true},
        };
        // Each boundary adds three texts in the order they are set: the check box label, combo
        // item 0 ("--") and combo item 1 ("-").
        for (const BoundaryRow& r : boundaryRows()) {
            t.push_back({checkBoxName(r), "text", r.text, true});
            t.push_back({comboName(r), "item0", "--", true});
            t.push_back({comboName(r), "item1", "-", true});
        }
        t.push_back({"checkBox_all", "text", "Select All", true});
        return t;
    }();
    return rows;
}

// One test instance runs per widget row, each on a freshly built form.
class HestrelWidget : public ::testing::TestWithParam<WidgetRow> {};
TEST_P(HestrelWidget, ClassParentPlaceSizesFontStyle) {
    PanelForm form;
    checkWidget(form.built(), GetParam());
}
// The test names are the widget names, which are already valid test identifiers.
INSTANTIATE_TEST_SUITE_P(All, HestrelWidget, ::testing::ValuesIn(widgets()),
                         [](const auto& info) { return info.param.name; });

class HestrelLayout : public ::testing::TestWithParam<LayoutRow> {};
TEST_P(HestrelLayout, OwnerSpacingMarginsItemsStretch) {
    PanelForm form;
    checkLayout(form.built(), GetParam());
}
INSTANTIATE_TEST_SUITE_P(All, HestrelLayout, ::testing::ValuesIn(layouts()),
                         [](const auto& info) { return info.param.name; });

// Every ui member must be found under its own object name: widgets through widget() and layouts
// through layout(). The named-child counts must then equal the table sizes, so nothing beyond the
// tables is built.
TEST(HestrelTree, MembersAreTheNamedObjectsAndNothingElseIsBuilt) {
    PanelForm form;
    const Ui_LayerSegSideControlPanel& u = form.ui;
    const std::vector<QObject*> members = {
        u.verticalLayout, u.groupBox_3, u.verticalLayout_7, u.pushButton_ai_seg, u.checkBox_sparse,
        u.horizontalLayout_46, u.label_30, u.comboBox_gpu, u.horizontalLayout_26, u.label_4,
        u.comboBox_corrector, u.horizontalLayout_25, u.label_3, u.spinBox_Interp_step,
        u.pushButton_Switch_Interp, u.pushButton_Restart_Interp, u.checkBox_keep_fluid,
        u.pushButton_save_to_file, u.groupBox, u.horizontalLayout_22, u.verticalLayout_5,
        u.horizontalLayout_40, u.checkBox_pvd, u.comboBox_pvd_line, u.horizontalLayout_2, u.checkBox_ilm,
        u.comboBox_ilm_line, u.horizontalLayout_4, u.checkBox_nflgcl, u.comboBox_nflgcl_line,
        u.horizontalLayout_5, u.checkBox_gclipl, u.comboBox_gclipl_line, u.horizontalLayout_6,
        u.checkBox_iplinl, u.comboBox_iplinl_line, u.horizontalLayout_7, u.checkBox_inlopl,
        u.comboBox_inlopl_line, u.horizontalLayout_8, u.checkBox_oplonl, u.comboBox_oplonl_line,
        u.horizontalLayout_9, u.checkBox_elm, u.comboBox_elm_line, u.horizontalLayout_10, u.checkBox_ez,
        u.comboBox_ez_line, u.horizontalLayout_11, u.checkBox_eziz, u.comboBox_eziz_line,
        u.horizontalLayout_12, u.checkBox_izrpe, u.comboBox_izrpe_line, u.horizontalLayout_13,
        u.checkBox_rpebm, u.comboBox_rpebm_line, u.horizontalLayout_14, u.checkBox_sathal,
        u.comboBox_sathal_line, u.horizontalLayout_21, u.checkBox_choroid, u.comboBox_choroid_line,
        u.checkBox_all,
    };
    Built f = form.built();
    for (QObject* m : members) {
        ASSERT_NE(m, nullptr);
        const std::string name = m->objectName().toStdString();
        // isWidgetType chooses which lookup applies, because layouts are not widgets.
        QObject* found = m->isWidgetType() ? static_cast<QObject*>(f.widget(name)) : f.layout(name);
        EXPECT_EQ(found, m) << name;
    }
    EXPECT_EQ(namedChildren<QWidget>(form.root), static_cast<int>(widgets().size()));
    EXPECT_EQ(namedChildren<QLayout>(form.root), static_cast<int>(layouts().size()));

    struct Spacer {
        QSpacerItem* item;
        QSize hint;
    };
    // The inner spacer hints 20 x 0 and the outer one 20 x 40. Both are Minimum across and
    // Expanding down.
    for (const Spacer& s : {Spacer{u.verticalSpacer, {20, 0}}, Spacer{u.verticalSpacer_2, {20, 40}}}) {
        ASSERT_NE(s.item, nullptr);
        EXPECT_EQ(s.item->sizeHint(), s.hint);
        EXPECT_EQ(s.item->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        EXPECT_EQ(s.item->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    }
}

// Without a preset name the root is renamed to kRoot. Either way it is resized to 228 x 610 and
// gets verticalLayout as its layout.
TEST(HestrelRoot, NameSizeAndTitle) {
    PanelForm unnamed;
    EXPECT_EQ(unnamed.root.objectName(), QString::fromLatin1(kRoot));
    EXPECT_EQ(unnamed.root.size(), QSize(228, 610));
    EXPECT_EQ(unnamed.root.windowTitle(), QStringLiteral("Form"));
    EXPECT_EQ(unnamed.root.layout(), unnamed.ui.verticalLayout);

    PanelForm named(QStringLiteral("myPanel"));
    EXPECT_EQ(named.root.objectName(), QStringLiteral("myPanel"));
    EXPECT_EQ(named.root.size(), QSize(228, 610));
}

TEST(HestrelControls, StartState) {
    PanelForm form;
    const Ui_LayerSegSideControlPanel& u = form.ui;
    EXPECT_FALSE(u.checkBox_sparse->isChecked());
    EXPECT_FALSE(u.checkBox_keep_fluid->isChecked());
    EXPECT_FALSE(u.checkBox_all->isChecked());
    // The device combo box starts with no items, so it has no current index (-1).
    EXPECT_EQ(u.comboBox_gpu->count(), 0);
    EXPECT_EQ(u.comboBox_gpu->currentIndex(), -1);
    EXPECT_EQ(u.comboBox_corrector->count(), 4);
    EXPECT_EQ(u.comboBox_corrector->currentIndex(), 0);
    EXPECT_EQ(u.comboBox_corrector->currentText(), QStringLiteral("None"));
    EXPECT_FALSE(u.groupBox_3->isCheckable());
    EXPECT_FALSE(u.groupBox->isCheckable());
    EXPECT_FALSE(u.groupBox->isFlat());

    Built f = form.built();
    // Each boundary check box starts in its table state, and each combo box starts on "--" out of
    // two items.
    for (const BoundaryRow& r : boundaryRows()) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(qobject_cast<QCheckBox*>(f.widget(checkBoxName(r)))->isChecked(), r.checked);
        auto* combo = qobject_cast<QComboBox*>(f.widget(comboName(r)));
        EXPECT_EQ(combo->count(), 2);
        EXPECT_EQ(combo->currentIndex(), 0);
        EXPECT_EQ(combo->currentText(), QStringLiteral("--"));
    }

    // findChildren searches the whole tree. Only the interpolation switch has a custom icon size;
    // every other button matches a default QPushButton.
    for (QPushButton* b : form.root.findChildren<QPushButton*>()) {
        EXPECT_EQ(b->iconSize(), b == u.pushButton_Switch_Interp ? QSize(55, 24) : QPushButton().iconSize())
            << b->objectName().toStdString();
        EXPECT_TRUE(b->icon().isNull()) << b->objectName().toStdString();
        EXPECT_FALSE(b->isCheckable()) << b->objectName().toStdString();
        EXPECT_TRUE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    }
    // Only the sparse box carries a tool tip.
    for (QWidget* w : form.root.findChildren<QWidget*>()) {
        if (w != u.checkBox_sparse) {
            EXPECT_TRUE(w->toolTip().isEmpty()) << w->objectName().toStdString();
        }
    }
}

// The step is kept within 2 to 99 and starts at 10. QSpinBox clamps out-of-range requests, so 1
// becomes 2 and 100 becomes 99.
TEST(HestrelControls, InterpolationStepRange) {
    PanelForm form;
    QSpinBox* step = form.ui.spinBox_Interp_step;
    EXPECT_EQ(step->minimum(), 2);
    EXPECT_EQ(step->maximum(), 99);
    EXPECT_EQ(step->value(), 10);
    EXPECT_EQ(step->singleStep(), 1);
    struct Case {
        int requested, expected;
    };
    for (const Case c : {Case{1, 2}, Case{2, 2}, Case{50, 50}, Case{99, 99}, Case{100, 99}}) {
        step->setValue(c.requested);
        EXPECT_EQ(step->value(), c.expected) << "asked " << c.requested;
    }
}

TEST(HestrelControls, LabelsFontsAndAlignment) {
    PanelForm form;
    const Ui_LayerSegSideControlPanel& u = form.ui;
    // Effective point sizes: own 9-point fonts, otherwise the group box's 10.
    struct Case {
        QWidget* w;
        int points;
    };
    for (const Case& c : {Case{u.label_30, 10}, Case{u.comboBox_gpu, 10}, Case{u.pushButton_ai_seg, 10},
                          Case{u.spinBox_Interp_step, 10}, Case{u.label_4, 9}, Case{u.label_3, 9},
                          Case{u.comboBox_corrector, 9}})
        EXPECT_EQ(c.w->font().pointSize(), c.points) << c.w->objectName().toStdString();

    // The alignment value includes AlignTrailing as well as AlignRight and AlignVCenter.
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignTrailing | Qt::AlignVCenter;
    for (QLabel* l : {u.label_30, u.label_4, u.label_3}) EXPECT_EQ(l->alignment(), right);
    // Only label_4 has its frame line width set to 0; the other two keep the QLabel default.
    EXPECT_EQ(u.label_4->lineWidth(), 0);
    EXPECT_EQ(u.label_30->lineWidth(), QLabel().lineWidth());
    EXPECT_EQ(u.label_3->lineWidth(), QLabel().lineWidth());
}

// However large the panel is made, the boundary group stays at most 350
// high and its rows keep their widths.
TEST(HestrelLayoutBehaviour, GroupHeightAndRowWidthsStayBounded) {
    // The form is shown and events are processed so that the layouts get real geometry. activate()
    // then forces the layout pass straight away.
    PanelForm form;
    form.root.resize(600, 1400);
    form.root.show();
    QApplication::processEvents();
    form.ui.verticalLayout->activate();
    form.ui.horizontalLayout_22->activate();
    // The boundary group's height is capped at 350, even though the panel is 1400 tall.
    EXPECT_LE(form.ui.groupBox->height(), 350);
    EXPECT_GT(form.ui.groupBox->height(), 0);
    // The closing spacer takes the rest of the height.
    EXPECT_GT(form.ui.verticalSpacer_2->geometry().height(), 400);
    Built f = form.built();
    for (const BoundaryRow& r : boundaryRows()) {
        SCOPED_TRACE(r.key);
        // A minimum and maximum width of 115 fix every check box at 115. The combo boxes may vary,
        // but only within 24 to 45.
        EXPECT_EQ(f.widget(checkBoxName(r))->width(), 115);
        EXPECT_GE(f.widget(comboName(r))->width(), 24);
        EXPECT_LE(f.widget(comboName(r))->width(), 45);
    }
    form.root.close();
}

// The view puts a colour button into every row at index 1.
TEST(HestrelLayoutBehaviour, ColourButtonInsertedAtIndexOneKeepsTheStretches) {
    PanelForm form;
    Built f = form.built();
    for (const BoundaryRow& r : boundaryRows()) {
        SCOPED_TRACE(r.key);
        auto* row = qobject_cast<QBoxLayout*>(f.layout(r.layout));
        ASSERT_NE(row, nullptr);
        // The button is parented to groupBox, so it is deleted together with the form.
        auto* button = new QPushButton(form.ui.groupBox);
        // Inserting at index 1 moves the combo box to index 2. Its stretch of 1 moves with it, and
        // the check box keeps its stretch at index 0.
        row->insertWidget(1, button);
        ASSERT_EQ(row->count(), 3);
        EXPECT_EQ(row->itemAt(0)->widget(), f.widget(checkBoxName(r)));
        EXPECT_EQ(row->itemAt(1)->widget(), button);
        EXPECT_EQ(row->itemAt(2)->widget(), f.widget(comboName(r)));
        EXPECT_EQ(row->stretch(0), r.checkBoxStretch);
        EXPECT_EQ(row->stretch(2), 1);
    }
}

// One instance runs per text row, reading the property through readText.
class HestrelText : public ::testing::TestWithParam<TextRow> {};
TEST_P(HestrelText, ReadsAsStored) {
    PanelForm form;
    EXPECT_EQ(readText(form.built(), GetParam()), QString::fromUtf8(GetParam().text));
}
// Test names follow the pattern stepN_object_property, with N counting from 1, so the test order
// shows the order in which retranslateUi sets the texts.
INSTANTIATE_TEST_SUITE_P(All, HestrelText, ::testing::ValuesIn(texts()), [](const auto& info) {
    return "step" + std::to_string(info.index + 1) + "_" + info.param.object + "_" + info.param.property;
});

TEST(HestrelTexts, TranslatedUnderThePanelContextInOrder) {
    // A factory is passed so the translation check can build fresh panels.
    checkTranslation(kRoot, texts(), [] { return std::make_unique<PanelForm>(); });
}

// A second retranslateUi sets the texts again and nothing else: check states
// and current indexes stay as the user left them.
TEST(HestrelTexts, RetranslateRestoresTextsOnly) {
    // Every text is overwritten with "changed", and every check state and current index is moved
    // away from its start. Then retranslateUi runs again.
    PanelForm form;
    Built f = form.built();
    for (const TextRow& row : texts()) writeText(f, row, QStringLiteral("changed"));
    for (const BoundaryRow& r : boundaryRows()) {
        qobject_cast<QCheckBox*>(f.widget(checkBoxName(r)))->setChecked(!r.checked);
        qobject_cast<QComboBox*>(f.widget(comboName(r)))->setCurrentIndex(1);
    }
    form.ui.comboBox_corrector->setCurrentIndex(2);
    form.ui.checkBox_all->setChecked(true);

    // retranslateUi sets the item texts in place, so the current indexes chosen above stay as they
    // are.
    form.ui.retranslateUi(&form.root);
    for (const TextRow& row : texts())
        EXPECT_EQ(readText(f, row), QString::fromUtf8(row.text)) << row.object << "." << row.property;
    for (const BoundaryRow& r : boundaryRows()) {
        EXPECT_EQ(qobject_cast<QCheckBox*>(f.widget(checkBoxName(r)))->isChecked(), !r.checked) << r.key;
        EXPECT_EQ(qobject_cast<QComboBox*>(f.widget(comboName(r)))->currentIndex(), 1) << r.key;
    }
    EXPECT_EQ(form.ui.comboBox_corrector->currentIndex(), 2);
    EXPECT_TRUE(form.ui.checkBox_all->isChecked());
}

}  // namespace
