// The view's form Ui_Lamivor (Tovaril.ui): widget and layout tree, sizes,
// spin box limits, texts and their translation, and the layout places the
// view fills with its plots, colour bars and 3-D widget.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include <memory>

#include "FormChecks.h"
#include "ui_Tovaril.h"

namespace {

using namespace formcheck;

// Builds the form on a plain QWidget root, and each test makes its own ViewForm so that no test
// sees widgets or texts another test changed.
struct ViewForm {
    QWidget root;
    // Value-initialising sets every pointer in the form to null until setupUi fills it, so a
    // member the form never builds stays null and the tree test catches it.
    Ui_Lamivor ui{};
    // An empty presetName leaves the root unnamed, so the NameSizeAndTitle test can check that
    // setupUi supplies the name "Lamivor" itself.
    explicit ViewForm(const QString& presetName = QString()) {
        // The name has to be set before setupUi, because setupUi names the root only when the root
        // has no name yet.
        if (!presetName.isEmpty()) root.setObjectName(presetName);
        ui.setupUi(&root);
    }
    // A QSpacerItem is not a QObject and has no object name, so the spacer is passed to Built
    // under its name by hand; without this, lookups and item names would not resolve
    // "horizontalSpacer_3".
    Built built() { return Built(&root, {{"horizontalSpacer_3", ui.horizontalSpacer_3}}); }
};

// Holds one row per widget the form builds, in form order. The test name lists what each row
// gives: class, parent, place, sizes, font and style. The tree test requires the number of rows to
// equal the number of named widgets under the root.
const std::vector<WidgetRow>& widgets() {
    static const std::vector<WidgetRow> rows = {
        {"pushButton_hide_right", "QPushButton", "Lamivor", "horizontalLayout_33", 0, {22, 22}, {22, 22}, 0, {}},
        {"pushButton_layoutdirection", "QPushButton", "Lamivor", "horizontalLayout_33", 1, {22, 22}, {22, 22}, 0, {}},
        {"doubleSpinBox_bframeA_cmbar_low", "QDoubleSpinBox", "Lamivor", "horizontalLayout_33", 2, {0, 21}, {65, M}, 0, {}},
        {"doubleSpinBox_bframeA_cmbar_high", "QDoubleSpinBox", "Lamivor", "horizontalLayout_33", 3, {0, 21}, {65, M}, 0, {}},
        {"pushButton_bframe_type", "QPushButton", "Lamivor", "horizontalLayout_36", 0, {22, 22}, {22, 22}, 0, {}},
        {"doubleSpinBox_bframeB_cmbar_low", "QDoubleSpinBox", "Lamivor", "horizontalLayout_36", 1, {0, 21}, {60, M}, 0, {}},
        {"doubleSpinBox_bframeB_cmbar_high", "QDoubleSpinBox", "Lamivor", "horizontalLayout_36", 2, {0, 21}, {60, M}, 0, {}},
        {"pushButton_hide_left", "QPushButton", "Lamivor", "horizontalLayout_36", 3, {22, 22}, {22, 22}, 0, {}},
        {"comboBox_enfaceA_Slab", "QComboBox", "Lamivor", "horizontalLayout_31", 0, {90, 21}, {130, M}, 10, {}},
        {"doubleSpinBox_enfaceA_cmbar_low", "QDoubleSpinBox", "Lamivor", "horizontalLayout_31", 1, {0, 21}, {65, M}, 0, {}},
        {"doubleSpinBox_enfaceA_cmbar_high", "QDoubleSpinBox", "Lamivor", "horizontalLayout_31", 2, {0, 21}, {65, M}, 0, {}},
        {"pushButton_transp", "QPushButton", "Lamivor", "horizontalLayout_31", 3, {0, 0}, {24, 24}, 0, "border:none"},
        {"label_10", "QLabel", "Lamivor", "horizontalLayout_32", 0, {0, 0}, {M, M}, 0, {}},
        {"checkBox_all_curves_3d", "QCheckBox", "Lamivor", "horizontalLayout_32", 2, {0, 0}, {M, M}, 0, {}},
        {"comboBox_3d_mode", "QComboBox", "Lamivor", "horizontalLayout_32", 3, {90, 21}, {120, M}, 10, {}},
        {"pushButton_reset", "QPushButton", "Lamivor", "horizontalLayout_32", 4, {0, 0}, {24, 24}, 0, "border:none"},
    };
    // The table is a function-local static, so ValuesIn and the count checks all read the same
    // vector, and it is built on first use rather than at static initialisation.
    return rows;
}

// Holds one row per layout, from the outermost horizontalLayout inwards. Each row lists its items
// in order, spacer included, and the stretch factors where they are set: 5 : 3 for the B-frame
// area against the en-face column, and 1 : 1 for the two B-frame columns.
const std::vector<LayoutRow>& layouts() {
    static const std::vector<LayoutRow> rows = {
        {"horizontalLayout", "QHBoxLayout", "Lamivor", "", -1, 2, {0, 0, 0, 0},
         {"horizontalLayout_3", "verticalLayout_3"}, {5, 3}},
        {"horizontalLayout_3", "QHBoxLayout", "", "horizontalLayout", 0, 3, {0, 0, 0, 0},
         {"verticalLayout", "verticalLayout_2"}, {1, 1}},
        {"verticalLayout", "QVBoxLayout", "", "horizontalLayout_3", 0, 1, {0, 0, 0, 0}, {"horizontalLayout_33"}, {}},
        {"horizontalLayout_33", "QHBoxLayout", "", "verticalLayout", 0, 2, {1, 0, 1, 0},
         {"pushButton_hide_right", "pushButton_layoutdirection", "doubleSpinBox_bframeA_cmbar_low",
          "doubleSpinBox_bframeA_cmbar_high"},
         {}},
        {"verticalLayout_2", "QVBoxLayout", "", "horizontalLayout_3", 1, 1, {0, 0, 0, 0}, {"horizontalLayout_36"}, {}},
        {"horizontalLayout_36", "QHBoxLayout", "", "verticalLayout_2", 0, 2, {1, 0, 1, 0},
         {"pushButton_bframe_type", "doubleSpinBox_bframeB_cmbar_low", "doubleSpinBox_bframeB_cmbar_high",
          "pushButton_hide_left"},
         {}},
        {"verticalLayout_3", "QVBoxLayout", "", "horizontalLayout", 1, 2, {0, 0, 0, 0},
         {"horizontalLayout_31", "horizontalLayout_32"}, {}},
        {"horizontalLayout_31", "QHBoxLayout", "", "verticalLayout_3", 0, 0, {0, 0, 0, 0},
         {"comboBox_enfaceA_Slab", "doubleSpinBox_enfaceA_cmbar_low", "doubleSpinBox_enfaceA_cmbar_high",
          "pushButton_transp"},
         {}},
        {"horizontalLayout_32", "QHBoxLayout", "", "verticalLayout_3", 1, 0, {0, 0, 0, 0},
         {"label_10", "horizontalSpacer_3", "checkBox_all_curves_3d", "comboBox_3d_mode", "pushButton_reset"}, {}},
    };
    // Each layout name here must be unique, because the parameterised test suite below uses it as
    // a test name.
    return rows;
}

// In the order retranslateUi sets them.
const std::vector<TextRow>& texts() {
    // The last field is true for exactly the rows with a non-empty text. The push buttons carry
    // empty texts, because they show icons or nothing at all.
    static const std::vector<TextRow> rows = {
        {"Lamivor", "windowTitle", "Form", true},
        {"pushButton_hide_right", "text", "", false},
        {"pushButton_layoutdirection", "text", "", false},
        {"pushButton_bframe_type", "text", "", false},
        {"pushButton_hide_left", "text", "", false},
        {"pushButton_transp", "text", "", false},
        {"label_10", "text", "3D Viewer", true},
        {"checkBox_all_curves_3d", "text", "All Curves", true},
        {"pushButton_reset", "text", "", false},
    };
    // The order of rows matters: the TovarilText test names number them step1, step2 and so on,
    // and checkTranslation is given the rows in this order.
    return rows;
}

// Returns the three lower colour-range boxes in the order B-frame A, B-frame B, en-face. They
// share one set of limits, so the limit test loops over them.
std::vector<QDoubleSpinBox*> lowBoxes(const Ui_Lamivor& ui) {
    return {ui.doubleSpinBox_bframeA_cmbar_low, ui.doubleSpinBox_bframeB_cmbar_low,
            ui.doubleSpinBox_enfaceA_cmbar_low};
}
// Returns the upper partners of lowBoxes in the same order. Their range starts one third-decimal
// step above the lower boxes' range: 0.001 to 1.0 against 0.0 to 0.999.
std::vector<QDoubleSpinBox*> highBoxes(const Ui_Lamivor& ui) {
    return {ui.doubleSpinBox_bframeA_cmbar_high, ui.doubleSpinBox_bframeB_cmbar_high,
            ui.doubleSpinBox_enfaceA_cmbar_high};
}

class TovarilWidget : public ::testing::TestWithParam<WidgetRow> {};
// Each parameter row gets a fresh form, so one widget row failing cannot affect the others.
TEST_P(TovarilWidget, ClassParentPlaceSizesFontStyle) {
    ViewForm form;
    checkWidget(form.built(), GetParam());
}
// The generated test name is the widget's object name. All of these names are made of letters,
// digits and underscores, which gtest requires of test names.
INSTANTIATE_TEST_SUITE_P(All, TovarilWidget, ::testing::ValuesIn(widgets()),
                         [](const auto& info) { return info.param.name; });

class TovarilLayout : public ::testing::TestWithParam<LayoutRow> {};
// checkLayout receives the same Built wrapper, so spacer items in a layout's item list resolve by
// name as well.
TEST_P(TovarilLayout, OwnerSpacingMarginsItemsStretch) {
    ViewForm form;
    checkLayout(form.built(), GetParam());
}
INSTANTIATE_TEST_SUITE_P(All, TovarilLayout, ::testing::ValuesIn(layouts()),
                         [](const auto& info) { return info.param.name; });

// Checks the tree both ways. Every Ui member must be found under its own name, and the counts show
// that the form built nothing outside the tables.
TEST(TovarilTree, MembersAreTheNamedObjectsAndNothingElseIsBuilt) {
    ViewForm form;
    const Ui_Lamivor& u = form.ui;
    // Holds all 25 widget and layout members of Ui_Lamivor, in the order setupUi creates them; the
    // spacer is checked on its own below.
    const std::vector<QObject*> members = {
        u.horizontalLayout, u.horizontalLayout_3, u.verticalLayout, u.horizontalLayout_33,
        u.pushButton_hide_right, u.pushButton_layoutdirection, u.doubleSpinBox_bframeA_cmbar_low,
        u.doubleSpinBox_bframeA_cmbar_high, u.verticalLayout_2, u.horizontalLayout_36, u.pushButton_bframe_type,
        u.doubleSpinBox_bframeB_cmbar_low, u.doubleSpinBox_bframeB_cmbar_high, u.pushButton_hide_left,
        u.verticalLayout_3, u.horizontalLayout_31, u.comboBox_enfaceA_Slab, u.doubleSpinBox_enfaceA_cmbar_low,
        u.doubleSpinBox_enfaceA_cmbar_high, u.pushButton_transp, u.horizontalLayout_32, u.label_10,
        u.checkBox_all_curves_3d, u.comboBox_3d_mode, u.pushButton_reset,
    };
    Built f = form.built();
    for (QObject* m : members) {
        // ASSERT_NE stops the test before a null member is dereferenced by objectName.
        ASSERT_NE(m, nullptr);
        const std::string name = m->objectName().toStdString();
        // isWidgetType chooses the lookup: widgets are searched among widgets and layouts among
        // layouts, so a layout that happened to share a widget's name would not pass.
        QObject* found = m->isWidgetType() ? static_cast<QObject*>(f.widget(name)) : f.layout(name);
        EXPECT_EQ(found, m) << name;
    }
    // Every widget and layout the form made is in the tables above.
    EXPECT_EQ(namedChildren<QWidget>(form.root), static_cast<int>(widgets().size()));
    // Together with the lookups above, equal counts mean that no widget or layout without a table
    // row exists under the root.
    EXPECT_EQ(namedChildren<QLayout>(form.root), static_cast<int>(layouts().size()));

    QSpacerItem* spacer = u.horizontalSpacer_3;
    ASSERT_NE(spacer, nullptr);
    // The 40 x 20 size hint and the Expanding horizontal policy make the spacer take the spare
    // width between label_10 and the 3-D controls, so those controls sit at the right end of their
    // row.
    EXPECT_EQ(spacer->sizeHint(), QSize(40, 20));
    EXPECT_EQ(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
}

// Checks the root: default name, the form's 974 x 574 size, the window title, and that the root
// carries the outermost layout.
TEST(TovarilRoot, NameSizeAndTitle) {
    ViewForm unnamed;
    EXPECT_EQ(unnamed.root.objectName(), QStringLiteral("Lamivor"));
    EXPECT_EQ(unnamed.root.size(), QSize(974, 574));
    EXPECT_EQ(unnamed.root.windowTitle(), QStringLiteral("Form"));
    // The root has no font of its own, so only widgets given an explicit font, such as the two
    // 10-point combo boxes, differ from the application font.
    EXPECT_FALSE(unnamed.root.testAttribute(Qt::WA_SetFont));
    EXPECT_EQ(unnamed.root.layout(), unnamed.ui.horizontalLayout);

    // A name given beforehand survives setupUi, while the size is still applied.
    ViewForm named(QStringLiteral("myView"));
    EXPECT_EQ(named.root.objectName(), QStringLiteral("myView"));
    EXPECT_EQ(named.root.size(), QSize(974, 574));
}

// Checks what the view starts from: empty combo boxes with no current item, an unchecked checkbox,
// and push buttons with no icon, tool tip or checkable state.
TEST(TovarilControls, StartStateAndButtonProperties) {
    ViewForm form;
    const Ui_Lamivor& u = form.ui;
    for (QComboBox* c : {u.comboBox_enfaceA_Slab, u.comboBox_3d_mode}) {
        EXPECT_EQ(c->count(), 0) << c->objectName().toStdString();
        // An empty QComboBox reports -1 as its current index, so code that reads the index before
        // items are added gets -1, not 0.
        EXPECT_EQ(c->currentIndex(), -1);
        EXPECT_FALSE(c->isEditable());
    }
    // Both combo boxes share one 10-point font object's value.
    EXPECT_EQ(u.comboBox_enfaceA_Slab->font(), u.comboBox_3d_mode->font());
    EXPECT_FALSE(u.checkBox_all_curves_3d->isChecked());

    // The default icon size is read from a fresh QPushButton rather than written as a number,
    // because it depends on the style in use.
    const QSize defaultIconSize = QPushButton().iconSize();
    for (QPushButton* b : form.root.findChildren<QPushButton*>()) {
        // Only the borderless transpose and reset buttons set a 22 x 22 icon size; every other
        // push button keeps the style's default.
        const bool iconButton = b == u.pushButton_transp || b == u.pushButton_reset;
        EXPECT_EQ(b->iconSize(), iconButton ? QSize(22, 22) : defaultIconSize) << b->objectName().toStdString();
        EXPECT_TRUE(b->icon().isNull()) << b->objectName().toStdString();
        EXPECT_TRUE(b->toolTip().isEmpty()) << b->objectName().toStdString();
        EXPECT_FALSE(b->isCheckable()) << b->objectName().toStdString();
    }
}

// The colour-range boxes: [decimals, minimum, maximum, step, start value].
TEST(TovarilControls, ColourRangeSpinBoxLimits) {
    ViewForm form;
    for (QDoubleSpinBox* s : lowBoxes(form.ui)) {
        SCOPED_TRACE(s->objectName().toStdString());
        // Three decimals make 0.001 the smallest difference the boxes can hold, which is also the
        // offset between the low and high ranges.
        EXPECT_EQ(s->decimals(), 3);
        EXPECT_DOUBLE_EQ(s->minimum(), 0.0);
        EXPECT_DOUBLE_EQ(s->maximum(), 0.999);
        EXPECT_DOUBLE_EQ(s->singleStep(), 0.01);
        // A typed value takes effect when committed, not on every keystroke.
        EXPECT_FALSE(s->keyboardTracking());
        EXPECT_DOUBLE_EQ(s->value(), 0.0);
        // The text check also covers formatting: 0 with three decimals is shown as "0.000".
        EXPECT_EQ(s->text(), QStringLiteral("0.000"));
    }
    for (QDoubleSpinBox* s : highBoxes(form.ui)) {
        SCOPED_TRACE(s->objectName().toStdString());
        EXPECT_EQ(s->decimals(), 3);
        // The high box cannot reach 0 and the low box cannot reach 1; with 0.001 as the smallest
        // step, each high value stays above the low box's minimum.
        EXPECT_DOUBLE_EQ(s->minimum(), 0.001);
        EXPECT_DOUBLE_EQ(s->maximum(), 1.0);
        EXPECT_DOUBLE_EQ(s->singleStep(), 0.01);
        EXPECT_FALSE(s->keyboardTracking());
        EXPECT_DOUBLE_EQ(s->value(), 1.0);
        EXPECT_EQ(s->text(), QStringLiteral("1.000"));
    }
}

// Values asked for beyond a box's limits end at the limit; the arrow keys step
// by 0.01 and stop at the limit.
TEST(TovarilControls, ColourRangeSpinBoxClampingAndStepping) {
    ViewForm form;
    // The root is shown so that setFocus and the key clicks below reach the spin box.
    form.root.show();
    struct Case {
        QDoubleSpinBox* box;
        double requested;
        double expected;
    };
    // Worked cases: 1.0 in a low box clamps to 0.999; 0.12345 rounds to the three decimals, giving
    // 0.123; 0.0 in a high box rises to 0.001; 1.5 in a high box falls to 1.0; values in range are
    // kept.
    const std::vector<Case> cases = {
        {form.ui.doubleSpinBox_bframeA_cmbar_low, 1.0, 0.999},
        {form.ui.doubleSpinBox_enfaceA_cmbar_low, 0.5, 0.5},
        {form.ui.doubleSpinBox_bframeB_cmbar_low, 0.12345, 0.123},
        {form.ui.doubleSpinBox_bframeB_cmbar_high, 0.0, 0.001},
        {form.ui.doubleSpinBox_bframeA_cmbar_high, 0.25, 0.25},
        {form.ui.doubleSpinBox_enfaceA_cmbar_high, 1.5, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box->objectName().toStdString() + " asked " + std::to_string(c.requested));
        c.box->setValue(c.requested);
        // The tolerance of 1e-9 absorbs binary rounding, because values such as 0.123 and 0.51 are
        // not exact doubles.
        EXPECT_NEAR(c.box->value(), c.expected, 1e-9);
    }
    QDoubleSpinBox* low = form.ui.doubleSpinBox_enfaceA_cmbar_low;
    low->setValue(0.5);
    low->setFocus();
    QTest::keyClick(low, Qt::Key_Up);
    // Up adds one singleStep: 0.5 + 0.01 = 0.51. The two Downs that follow give 0.51 - 0.02 =
    // 0.49.
    EXPECT_NEAR(low->value(), 0.51, 1e-9);
    QTest::keyClick(low, Qt::Key_Down);
    QTest::keyClick(low, Qt::Key_Down);
    EXPECT_NEAR(low->value(), 0.49, 1e-9);
    // 0.995 + 0.01 = 1.005 lies above the low box's maximum, so the step stops at 0.999 instead of
    // wrapping or being refused.
    low->setValue(0.995);
    QTest::keyClick(low, Qt::Key_Up);
    EXPECT_NEAR(low->value(), 0.999, 1e-9);
}

class TovarilText : public ::testing::TestWithParam<TextRow> {};
// Reads the stored text through readText, so root properties such as windowTitle and widget texts
// are checked in the same way.
TEST_P(TovarilText, ReadsAsStored) {
    ViewForm form;
    EXPECT_EQ(readText(form.built(), GetParam()), QString::fromUtf8(GetParam().text));
}
INSTANTIATE_TEST_SUITE_P(All, TovarilText, ::testing::ValuesIn(texts()), [](const auto& info) {
    // The name is built from the row's position and its object and property, for example
    // "step1_Lamivor_windowTitle" for the first row, so a failure shows which retranslateUi step
    // is wrong.
    return "step" + std::to_string(info.index + 1) + "_" + info.param.object + "_" + info.param.property;
});

TEST(TovarilTexts, TranslatedUnderContextLamivorInOrder) {
    // The factory makes a fresh form for each build checkTranslation asks for, and the rows are
    // given in the order retranslateUi sets them.
    checkTranslation("Lamivor", texts(), [] { return std::make_unique<ViewForm>(); });
}

// Every stored text is overwritten, then retranslateUi must set each one back. This shows that
// retranslateUi writes every row, including the empty button texts.
TEST(TovarilTexts, RetranslateSetsTheStoredTextsAgain) {
    ViewForm form;
    Built f = form.built();
    for (const TextRow& row : texts()) writeText(f, row, QStringLiteral("changed"));
    // The form gives the combo boxes no items, so retranslateUi has none to rename; an item added
    // later, as the view does, must keep its text.
    form.ui.comboBox_3d_mode->addItem(QStringLiteral("Studio"));
    form.ui.retranslateUi(&form.root);
    for (const TextRow& row : texts()) EXPECT_EQ(readText(f, row), QString::fromUtf8(row.text)) << row.object;
    EXPECT_EQ(form.ui.comboBox_3d_mode->itemText(0), QStringLiteral("Studio"));
}

// The view inserts its widgets at fixed places of the form; the form's rows
// must leave those places where the view expects them.
TEST(TovarilInsertionPlaces, ViewWidgetsLandBetweenTheRightNeighbours) {
    // Mirrors the view's own insertions: each colour bar goes between its low and high boxes, and
    // each image view and the 3-D widget go below their control rows.
    ViewForm form;
    const Ui_Lamivor& u = form.ui;
    auto plain = [&](const char* name) {
        auto* w = new QWidget(&form.root);
        w->setObjectName(QString::fromLatin1(name));
        // Expanding policies make the inserted widgets compete for space the way real plots do, so
        // the ratio check below is meaningful.
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        return w;
    };
    // At index 3 the new widget lands between the low box (index 2) and the high box, which moves
    // to index 4.
    u.horizontalLayout_33->insertWidget(3, plain("gr_wid_bf_a"), 1);
    u.horizontalLayout_36->insertWidget(2, plain("gr_wid_bf_b"), 1);
    // The en-face bar is inserted without a stretch factor, unlike the two B-frame bars.
    u.horizontalLayout_31->insertWidget(2, plain("gr_wid_enface"));
    u.verticalLayout->insertWidget(1, plain("imgView_bframe_a"), 1);
    u.verticalLayout_2->insertWidget(1, plain("imgView_bframe_b"), 1);
    // Inserting at 1 turns verticalLayout_3 into [horizontalLayout_31, imgView_enface,
    // horizontalLayout_32].
    u.verticalLayout_3->insertWidget(1, plain("imgView_enface"), 1);
    // Index 3 counts the en-face view inserted just before, so glView is appended after
    // horizontalLayout_32; the two insertions in the other order would put glView elsewhere.
    u.verticalLayout_3->insertWidget(3, plain("glView"), 1);

    Built f = form.built();
    auto names = [&](QLayout* lay) {
        std::vector<std::string> out;
        // itemName gives the name of each item, whether widget, layout or spacer, so one list can
        // mix all three.
        for (int i = 0; i < lay->count(); ++i) out.push_back(f.itemName(lay->itemAt(i)));
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(names(u.horizontalLayout_33), (V{"pushButton_hide_right", "pushButton_layoutdirection",
                                               "doubleSpinBox_bframeA_cmbar_low", "gr_wid_bf_a",
                                               "doubleSpinBox_bframeA_cmbar_high"}));
    EXPECT_EQ(names(u.horizontalLayout_36), (V{"pushButton_bframe_type", "doubleSpinBox_bframeB_cmbar_low",
                                               "gr_wid_bf_b", "doubleSpinBox_bframeB_cmbar_high",
                                               "pushButton_hide_left"}));
    EXPECT_EQ(names(u.horizontalLayout_31), (V{"comboBox_enfaceA_Slab", "doubleSpinBox_enfaceA_cmbar_low",
                                               "gr_wid_enface", "doubleSpinBox_enfaceA_cmbar_high",
                                               "pushButton_transp"}));
    EXPECT_EQ(names(u.verticalLayout), (V{"horizontalLayout_33", "imgView_bframe_a"}));
    EXPECT_EQ(names(u.verticalLayout_2), (V{"horizontalLayout_36", "imgView_bframe_b"}));
    EXPECT_EQ(names(u.verticalLayout_3), (V{"horizontalLayout_31", "imgView_enface", "horizontalLayout_32", "glView"}));
    // horizontalLayout_32 receives nothing from the view and keeps its five items, the spacer
    // included.
    EXPECT_EQ(u.horizontalLayout_32->count(), 5);

    // Widened, the B-frame area and the en-face column share the width 5 : 3,
    // the two B-frame columns 1 : 1; the small buttons keep their sizes.
    form.root.resize(1600, 800);
    form.root.show();
    // Showing and processing events, then activating the top layout, makes the geometries current
    // before they are read.
    QApplication::processEvents();
    u.horizontalLayout->activate();
    const int bframes = u.horizontalLayout_3->geometry().width();
    const int enface = u.verticalLayout_3->geometry().width();
    // Writing the ratio as bframes * 3 / (enface * 5) gives 1 at exactly 5 : 3; for example 1000 :
    // 600 gives 3000 / 3000 = 1, and a 1 % tolerance allows for rounding to whole pixels.
    EXPECT_NEAR(bframes * 3.0 / (enface * 5.0), 1.0, 0.01) << bframes << " : " << enface;
    // A tolerance of one pixel allows for an odd width that cannot be split evenly between the two
    // B-frame columns.
    EXPECT_NEAR(u.verticalLayout->geometry().width(), u.verticalLayout_2->geometry().width(), 1);
    for (QPushButton* b : {u.pushButton_hide_right, u.pushButton_layoutdirection, u.pushButton_bframe_type,
                           u.pushButton_hide_left})
        EXPECT_EQ(b->size(), QSize(22, 22)) << b->objectName().toStdString();
    for (QPushButton* b : {u.pushButton_transp, u.pushButton_reset}) {
        // These two buttons have only a 24 x 24 maximum and no minimum, so only the upper bound is
        // checked.
        EXPECT_LE(b->width(), 24) << b->objectName().toStdString();
        EXPECT_LE(b->height(), 24) << b->objectName().toStdString();
    }
    form.root.close();
}

}  // namespace
