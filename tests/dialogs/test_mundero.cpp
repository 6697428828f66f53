// Resolution calculator: number rules, rounding, recalculation and hand-over.

#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "Mundero.h"
#include "quilmo/NumberText.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Pivrane.h"

namespace {

struct FakeWindow : MunderoHost {
    ScanResolution stored;
    quilmo::ArrayPtr volume = quilmo::make_array(quilmo::Array::from_shape({96, 4, 512}));
    std::vector<std::pair<std::array<ScanValue, 3>, std::array<double, 2>>> handed;

    ScanResolution currentScanResolution() const override { return stored; }
    quilmo::ArrayPtr displayedOctVolume() const override { return volume; }
    void updateResolution(const std::array<ScanValue, 3>& resolution, const std::array<double, 2>& scan_size) override {
        handed.emplace_back(resolution, scan_size);
    }
};

// The values of a hand-over, each as the text the calculator shows for it.
std::array<std::string, 3> shown(const std::array<ScanValue, 3>& values) {
    std::array<std::string, 3> out;
    for (std::size_t i = 0; i < 3; ++i)
        out[i] = values[i].is_whole() ? quilmo::number_text(static_cast<std::int64_t>(values[i]))
                                      : quilmo::number_text(static_cast<double>(values[i]));
    return out;
}

// Each test gets a scripted interaction that records warnings and information boxes instead of
// showing them, plus a fresh FakeWindow. clickOk presses the real OK button, so the dialog's own
// accept path runs.
class CalculatorTest : public ::testing::Test {
protected:
    quilmo::ui::ScopedScriptedInteraction scripted;
    FakeWindow window;

    std::vector<quilmo::ui::ScriptedInteraction::Call> warnings() const { return scripted.script.callsOf("warning"); }
    static void clickOk(CalculateResolution& d) { d.ui->buttonBox->button(QDialogButtonBox::Ok)->click(); }
};

}  // namespace

TEST(NumberText, ReadsOnlyPlainDecimalNumbers) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"1", 1.0},          {"1.0", 1.0},     {"2.5e-5", 2.5e-5}, {" 3 ", 3.0},   {"abc", std::nullopt},
        {"inf", std::nullopt}, {"nan", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
        {".", std::nullopt}, {"1e", std::nullopt}, {"1,5", std::nullopt}, {"5.", 5.0}, {".5", 0.5},
        {"-0.5E+2", -50.0},  {"+7", 7.0},      {"1e400", std::nullopt}, {"1e-400", 0.0}, {"1 2", std::nullopt},
    };
    // Surrounding spaces are allowed. inf, nan, a comma decimal and two numbers are not. An
    // overflow such as 1e400 is refused, while an underflow such as 1e-400 reads as 0.
    for (const auto& [text, expected] : cases) EXPECT_EQ(quilmo::parse_number(text), expected) << "\"" << text << "\"";
}

TEST(NumberText, WritesTheShortestRoundTripForm) {
    const std::vector<std::pair<double, std::string>> cases = {
        {1.0, "1.0"},       {6.0, "6.0"},          {0.0117, "0.0117"},   {-0.0117, "-0.0117"},
        {1e-5, "1e-05"},    {2.5e-5, "2.5e-05"},   {0.0001, "0.0001"},   {1e16, "1e+16"},
        {1e15, "1000000000000000.0"}, {0.1 + 0.2, "0.30000000000000004"}, {0.0, "0.0"}, {123.5, "123.5"},
    };
    // Whole doubles keep a trailing .0 and exponents have at least two digits. 1e15 still prints
    // in fixed form while 1e16 switches to exponent form. The int64 overload prints without the
    // .0.
    for (const auto& [value, text] : cases) EXPECT_EQ(quilmo::number_text(value), text);
    EXPECT_EQ(quilmo::number_text(std::int64_t{1}), "1");
}

TEST(LateralResolution, RoundsToFourDecimalsButNeverToZero) {
    struct Case { double mm; std::size_t pixels; double expected; };
    // 1/7000 = 0.000142857 keeps four decimals as 0.0001 because that is not zero. 1/30000 =
    // 0.0000333 would round to zero, so it keeps three significant digits, 3.33e-5.
    const std::vector<Case> cases = {
        {6, 512, 0.0117},     // 0.01171875
        {3, 96, 0.0312},      // exactly 0.03125: the tie goes to the even digit
        {3, 1536, 0.002},     // 0.001953125: four decimals, not more
        {1, 512, 0.002},      {3, 512, 0.0059},
        {0.5, 20000, 2.5e-5}, // four decimals would give zero: three significant digits
        {1, 7000, 0.0001},    {1, 30000, 3.33e-5},  {-0.5, 20000, -2.5e-5},
        {-6, 512, -0.0117},   {0, 512, 0.0},  {12, 3, 4.0},
    };
    // Results are compared exactly with double literals, so rounding must produce the very double
    // each literal parses to.
    for (const auto& c : cases) EXPECT_EQ(lateral_resolution(c.mm, c.pixels), c.expected) << c.mm << "/" << c.pixels;
}

TEST(Pivrane, FormDefaults) {
    QDialog dialog;
    Ui_Pivrane form;
    form.setupUi(&dialog);
    EXPECT_EQ(dialog.objectName(), "Pivrane");
    EXPECT_EQ(dialog.size(), QSize(400, 299));
    EXPECT_EQ(dialog.windowTitle(), "Scan Resolution");
    EXPECT_EQ(form.verticalLayout->contentsMargins(), QMargins(6, 6, 6, 6));
    EXPECT_EQ(form.label_8->text(),
              "<html><head/><body><p><span style=\" color:#ff0000;\">*</span> Axel resolution:</p></body></html>");
    EXPECT_EQ(form.label_11->text(), " mm/pixel");
    // retranslateUi must put each of the five fields back to 1 after it was changed to 7.
    for (QLineEdit* field : {form.lineEdit, form.lineEdit_2, form.lineEdit_6, form.lineEdit_5, form.lineEdit_8}) {
        field->setText("7");
        form.retranslateUi(&dialog);
        EXPECT_EQ(field->text(), "1");
    }
    // Only the axial field takes typing. The two lateral fields are filled by recalculation.
    EXPECT_FALSE(form.lineEdit_6->isReadOnly());
    EXPECT_TRUE(form.lineEdit_5->isReadOnly());
    EXPECT_TRUE(form.lineEdit_8->isReadOnly());

    // setupUi sets the object name only when the dialog has none yet.
    QDialog named;
    named.setObjectName("kept");
    Ui_Pivrane().setupUi(&named);
    EXPECT_EQ(named.objectName(), "kept");
}

TEST_F(CalculatorTest, AfterALoadItShowsOnesAndHandsThemBackUnchanged) {
    // The window's values right after a load: the whole number 1 each.
    {
        CalculateResolution dialog(window);
        for (QLineEdit* field : {dialog.ui->lineEdit, dialog.ui->lineEdit_2, dialog.ui->lineEdit_6,
                                 dialog.ui->lineEdit_5, dialog.ui->lineEdit_8})
            EXPECT_EQ(field->text(), "1") << field->objectName().toStdString();
        // The first field's text is selected on opening, so typing replaces it.
        EXPECT_EQ(dialog.ui->lineEdit->selectedText(), "1");
        clickOk(dialog);
    }
    // OK with nothing changed hands over exactly once: resolutions still whole, scan sizes as
    // doubles.
    ASSERT_EQ(window.handed.size(), 1u);
    EXPECT_EQ(shown(window.handed[0].first), (std::array<std::string, 3>{"1", "1", "1"}));
    EXPECT_EQ(window.handed[0].second, (std::array<double, 2>{1.0, 1.0}));

    // Stored as handed over: the next opening shows the scan size as decimals,
    // the resolutions still as whole numbers, and recalculates nothing.
    const auto& [resolution, scan] = window.handed[0];
    // ScanResolution takes the three resolutions first, then the two scan sizes.
    window.stored = {resolution[0], resolution[1], resolution[2], scan[0], scan[1]};
    CalculateResolution again(window);
    EXPECT_EQ(again.ui->lineEdit->text(), "1.0");
    EXPECT_EQ(again.ui->lineEdit_2->text(), "1.0");
    for (QLineEdit* field : {again.ui->lineEdit_6, again.ui->lineEdit_5, again.ui->lineEdit_8})
        EXPECT_EQ(field->text(), "1") << field->objectName().toStdString();
    EXPECT_TRUE(warnings().empty());
}

TEST_F(CalculatorTest, TypingRecalculatesBothLateralFields) {
    CalculateResolution dialog(window);
    dialog.ui->lineEdit->setText("6");
    // 6 mm over the volume's last size, 512, is 0.01171875, shown as 0.0117.
    EXPECT_EQ(dialog.ui->lineEdit_5->text(), "0.0117");
    dialog.ui->lineEdit_2->setText("3");
    // 3 mm over the first size, 96, is exactly 0.03125, a tie that rounds to the even digit:
    // 0.0312.
    EXPECT_EQ(dialog.ui->lineEdit_8->text(), "0.0312");
    // A negative width is recalculated as well and raises no warning.
    dialog.ui->lineEdit->setText("-6");
    EXPECT_EQ(dialog.ui->lineEdit_5->text(), "-0.0117");
    EXPECT_TRUE(warnings().empty());
}

TEST_F(CalculatorTest, OkHandsOverTheRecalculatedValuesOnce) {
    CalculateResolution dialog(window);
    dialog.ui->lineEdit->setText("6");
    dialog.ui->lineEdit_2->setText("3");
    dialog.ui->lineEdit_6->setText("0.0039");
    clickOk(dialog);
    ASSERT_EQ(window.handed.size(), 1u);
    // The hand-over carries the two recalculated lateral values, the typed axial value and the two
    // typed sizes in mm.
    EXPECT_EQ(shown(window.handed[0].first), (std::array<std::string, 3>{"0.0117", "0.0312", "0.0039"}));
    EXPECT_EQ(window.handed[0].second, (std::array<double, 2>{6.0, 3.0}));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(CalculatorTest, CancelHandsOverNothing) {
    CalculateResolution dialog(window);
    dialog.ui->lineEdit->setText("6");
    dialog.ui->buttonBox->button(QDialogButtonBox::Cancel)->click();
    EXPECT_TRUE(window.handed.empty());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(CalculatorTest, TextThatIsNoNumberWarnsAndChangesNothing) {
    CalculateResolution dialog(window);
    dialog.ui->lineEdit->setText("6");
    for (const QString& text : {QString(""), QString("-"), QString("."), QString("1e")}) {
        // Calls are cleared for each text, so each invalid entry must raise exactly one warning.
        // The width's earlier result, 0.0117 in both the field and resolution_w, must survive.
        scripted.script.calls.clear();
        dialog.ui->lineEdit_2->setText(text);
        ASSERT_EQ(warnings().size(), 1u) << text.toStdString();
        EXPECT_EQ(warnings()[0].caption, "Invalid Input");
        EXPECT_EQ(warnings()[0].text, "Please enter valid positive numbers.");
        EXPECT_EQ(dialog.ui->lineEdit_5->text(), "0.0117");
        EXPECT_EQ(dialog.resolution_w, 0.0117);
    }
}

TEST_F(CalculatorTest, OkWithAFieldThatIsNoNumberWarnsAndStaysOpen) {
    using Field = QLineEdit* Ui_Pivrane::*;
    for (Field field : {&Ui_Pivrane::lineEdit, &Ui_Pivrane::lineEdit_2, &Ui_Pivrane::lineEdit_6}) {
        CalculateResolution dialog(window);
        // The dialog is shown so that staying open can be checked with isVisible.
        dialog.show();
        ((*dialog.ui).*field)->setText("");
        scripted.script.calls.clear();
        clickOk(dialog);
        EXPECT_EQ(warnings().size(), 1u);
        EXPECT_TRUE(window.handed.empty());
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.result(), QDialog::Accepted);
    }
}

TEST_F(CalculatorTest, AStoredAxialValueRecalculatesForAPermutedVolume) {
    window.stored = {0.0117, 0.0312, 0.0039, 6.0, 3.0};
    window.volume = quilmo::make_array(quilmo::Array::from_shape({512, 4, 96}));  // frames and columns swapped
    // Opening recalculates both lateral fields from the displayed volume's sizes, not from the
    // stored resolutions. The stored axial value is shown as it was.
    CalculateResolution dialog(window);
    EXPECT_EQ(dialog.ui->lineEdit_6->text(), "0.0039");
    EXPECT_EQ(dialog.ui->lineEdit_5->text(), "0.0625");   // 6 mm over 96 columns
    EXPECT_EQ(dialog.ui->lineEdit_8->text(), "0.0059");   // 3 mm over 512 frames
}

TEST_F(CalculatorTest, AnEmptyVolumeLeavesTheLateralFields) {
    // With zero columns and frames, typing a valid width leaves the lateral field at 1 and
    // resolution_d at 1.0, and raises no warning.
    window.volume = quilmo::make_array(quilmo::Array::from_shape({0, 4, 0}));
    CalculateResolution dialog(window);
    dialog.ui->lineEdit->setText("6");
    EXPECT_EQ(dialog.ui->lineEdit_5->text(), "1");
    EXPECT_EQ(dialog.resolution_d, 1.0);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(CalculatorTest, HelpShowsTheInformationBoxAndKeepsTheFields) {
    CalculateResolution dialog(window);
    dialog.ui->lineEdit->setText("6");
    // The help text goes through the interaction service's information call and must not reset
    // what was typed or computed.
    dialog.ui->pushButton_help->click();
    const auto infos = scripted.script.callsOf("information");
    ASSERT_EQ(infos.size(), 1u);
    EXPECT_EQ(infos[0].caption, "Help");
    EXPECT_TRUE(infos[0].text.startsWith("The axial resolution is defined by the technical design of the OCT device."));
    EXPECT_EQ(dialog.ui->lineEdit->text(), "6");
    EXPECT_EQ(dialog.ui->lineEdit_5->text(), "0.0117");
}

TEST_F(CalculatorTest, TheHelpButtonShowsTheShippedIconWhereTheDesktopHasNone) {
    CalculateResolution dialog(window);
    const QIcon icon = dialog.ui->pushButton_help->icon();
    ASSERT_FALSE(icon.isNull());
    const QImage image = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 128;
    // Counts pixels with alpha above 128 in a 16 × 16 rendering. More than a quarter of them, 64,
    // must be drawn, so a blank icon fails even though QIcon is not null.
    EXPECT_GT(drawn, image.width() * image.height() / 4);
}

TEST_F(CalculatorTest, RunsModallyThroughTheInteractionService) {
    CalculateResolution dialog(window);
    // The queued answer stands in for the modal loop. It types 6 mm, presses OK and returns the
    // dialog's result, which execDialog must pass back.
    scripted.script.dialogAnswers.push_back([](QDialog* d) {
        auto* calc = static_cast<CalculateResolution*>(d);
        calc->ui->lineEdit->setText("6");
        calc->ui->buttonBox->button(QDialogButtonBox::Ok)->click();
        return d->result();
    });
    EXPECT_EQ(quilmo::ui::interaction().execDialog(&dialog), QDialog::Accepted);
    ASSERT_EQ(window.handed.size(), 1u);
    // Only the width was typed, so the second scan size stays at the host's 1.0.
    EXPECT_EQ(window.handed[0].second, (std::array<double, 2>{6.0, 1.0}));
}
