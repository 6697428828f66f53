/*
 * Backs the resolution calculator. The constructor fills the input fields and the working
 * resolutions from the host's stored ScanResolution. Each later change to the scan width, scan
 * height or axial field recalculates the lateral resolutions against whatever volume the host
 * displays at that moment; only those three fields are connected, while the two resolution fields
 * are written by the recalculation. OK goes through the overridden accept to calculateResolution,
 * which hands the working values and the typed scan size back to the host before the dialog
 * closes.
 */
#include "Mundero.h"

#include <QDoubleValidator>
#include <cmath>

#include "PackageIcons.h"
#include "quilmo/Guard.h"
#include "quilmo/Logging.h"
#include "quilmo/NumberText.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Pivrane.h"

namespace {

const QLoggingCategory& mundero_log() { return quilmo::logger("quilmo_ext_retinal_layer_segmentation.Mundero"); }

// A whole ScanValue is formatted through the integer overload, so the default 1 shows as "1";
// every other value goes through the decimal formatter.
QString text_of(ScanValue value) {
    return QString::fromStdString(value.is_whole() ? quilmo::number_text(static_cast<std::int64_t>(value))
                                                   : quilmo::number_text(static_cast<double>(value)));
}

// Gives no value when the text does not parse as a number, which _read_inputs turns into its
// warning.
std::optional<double> read_field(const QLineEdit* field) {
    return quilmo::parse_number(field->text().toStdString());
}

}  // namespace

// Example: a 6 mm scan over 512 columns gives q = 0.01171875, shown as 0.0117.
double lateral_resolution(double scan_mm, std::size_t pixels) {
    const double q = scan_mm / static_cast<double>(pixels);
    const double rounded = quilmo::round_decimal(q, 4);
    // The four-decimal value is kept unless it turns a nonzero finite quotient into zero; a zero
    // scan length or a non-finite quotient returns the four-decimal rounding unchanged.
    if (rounded != 0.0 || q == 0.0 || !std::isfinite(q)) return rounded;
    // A resolution must not round away to zero: keep three significant digits.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(q))));
    // Example: 0.01 mm over 512 pixels gives q = 0.00001953, log10 about -4.7, exponent -5, so
    // rounding to 2 - (-5) = 7 decimals keeps 0.0000195.
    return quilmo::round_decimal(q, 2 - exponent);
}

// The host is held by reference and is used by every slot, so it must outlive the dialog.
CalculateResolution::CalculateResolution(MunderoHost& parentWindow_, QWidget* parent)
    : QDialog(parent), parentWindow(parentWindow_), ui(std::make_unique<Ui_Pivrane>()) {
    registerPackageIcons();  // the form's help button names a theme icon
    ui->setupUi(this);
    const ScanResolution stored = parentWindow.currentScanResolution();

    // Each validator is parented to its field and is deleted with it.
    ui->lineEdit->setValidator(new QDoubleValidator(ui->lineEdit));
    // The width and height texts are set before their fields are connected, so filling them does
    // not trigger a recalculation.
    ui->lineEdit->setText(text_of(stored.scan_width_mm));
    connect(ui->lineEdit, &QLineEdit::textChanged, this, [this] { onInputChanged(); });

    ui->lineEdit_2->setText(text_of(stored.scan_height_mm));
    ui->lineEdit_2->setValidator(new QDoubleValidator(ui->lineEdit_2));
    connect(ui->lineEdit_2, &QLineEdit::textChanged, this, [this] { onInputChanged(); });

    ui->lineEdit_6->setValidator(new QDoubleValidator(ui->lineEdit_6));
    connect(ui->lineEdit_6, &QLineEdit::textChanged, this, [this] { onInputChanged(); });

    // Selecting the width text lets the first typed digits replace it.
    ui->lineEdit->selectAll();
    // OK reaches calculateResolution through accept(), which the form connects.
    connect(ui->pushButton_help, &QPushButton::clicked, this, [this] { showHelp(); });

    // The working values must be set before the axial text below, because a recalculation that
    // setText triggers overwrites resolution_w and resolution_h and their fields.
    resolution_w = stored.resolution_width;
    ui->lineEdit_5->setText(text_of(resolution_w));
    resolution_h = stored.resolution_height;
    ui->lineEdit_8->setText(text_of(resolution_h));
    resolution_d = stored.resolution_depth;
    // A stored axial value other than the form's "1" recalculates at once, so the
    // lateral fields match the volume now on display.
    ui->lineEdit_6->setText(text_of(resolution_d));
}

CalculateResolution::~CalculateResolution() = default;

std::optional<std::array<double, 3>> CalculateResolution::_read_inputs() {
    const auto width = read_field(ui->lineEdit);
    const auto height = read_field(ui->lineEdit_2);
    const auto axial = read_field(ui->lineEdit_6);
    if (!width || !height || !axial) {
        quilmo::ui::interaction().warning(this, "Invalid Input", "Please enter valid positive numbers.");
        return std::nullopt;
    }
    return std::array<double, 3>{*width, *height, *axial};
}

// The displayed volume is read on every change, so the lateral values follow the volume on screen
// now. The axial value is taken as typed even without a volume. The width is recalculated only
// with columns, the height only with frames, and both resolution fields are rewritten only when
// both were recalculated.
void CalculateResolution::onInputChanged() {
    quilmo::guarded(mundero_log(), "onInputChanged", [this] {
        const quilmo::ArrayPtr volume = parentWindow.displayedOctVolume();
        // A missing volume, or one that is not three-dimensional, counts as zero columns and zero
        // frames.
        const std::size_t columns = volume && volume->dimension() == 3 ? volume->shape(2) : 0;
        const std::size_t frames = volume && volume->dimension() == 3 ? volume->shape(0) : 0;

        const auto inputs = _read_inputs();
        if (!inputs) return;
        const auto [width, height, axial] = *inputs;
        resolution_d = axial;
        if (columns == 0) {
            qCInfo(mundero_log, "%s", "no columns on display: lateral resolutions not recalculated");
            return;
        }
        resolution_w = lateral_resolution(width, columns);
        if (frames == 0) {
            qCInfo(mundero_log, "%s", "no frames on display: lateral resolutions not recalculated");
            return;
        }
        resolution_h = lateral_resolution(height, frames);
        ui->lineEdit_8->setText(text_of(resolution_h));
        ui->lineEdit_5->setText(text_of(resolution_w));
    });
}

void CalculateResolution::calculateResolution() {
    quilmo::guarded(mundero_log(), "calculateResolution", [this] {
        // Every field that reads as a number has been recalculated on its last
        // change, so the working values belong to the fields as shown.
        const auto inputs = _read_inputs();
        if (!inputs) return;
        // Each working resolution keeps its ScanValue kind, so a value never recalculated goes
        // back whole; the scan size goes back as the typed doubles.
        parentWindow.updateResolution({resolution_w, resolution_h, resolution_d}, {(*inputs)[0], (*inputs)[1]});
        // The base accept is named explicitly: the override calls calculateResolution, so an
        // unqualified accept would recurse without end.
        QDialog::accept();
    });
}

void CalculateResolution::accept() { calculateResolution(); }

void CalculateResolution::showHelp() {
    quilmo::guarded(mundero_log(), "showHelp", [this] {
        quilmo::ui::interaction().information(
            this, "Help",
            "The axial resolution is defined by the technical design of the OCT device. Please consult the "
            "specifications of the OCT device used for the current data acquisition.");
    });
}
