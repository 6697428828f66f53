#pragma once
// The scan resolution calculator dialog. Lengths are in millimetres,
// resolutions in millimetres per pixel.

#include <QDialog>
#include <array>
#include <memory>
#include <optional>

#include "quilmo/Array.h"

class Ui_Pivrane;

// A scan size or resolution as a window keeps it: the whole number it starts
// with (shown "1") or a decimal number (shown "1.0", "0.0117"). The calculator
// shows each as it came; a whole number shown unchanged opens the dialog
// without a recalculation. Arithmetic sees the double.
class ScanValue {
public:
    constexpr ScanValue(int whole = 1) : value_(whole), whole_(true) {}
    constexpr ScanValue(double value) : value_(value), whole_(false) {}
    constexpr operator double() const { return value_; }
    constexpr bool is_whole() const { return whole_; }

private:
    double value_;
    bool whole_;
};

// The scan resolution and scan size a window keeps for its volume.
struct ScanResolution {
    ScanValue resolution_width = 1;   // one column (A-scan) step, the volume's third axis
    ScanValue resolution_height = 1;  // one frame step, the volume's first axis
    ScanValue resolution_depth = 1;   // one depth row, the volume's second axis
    ScanValue scan_width_mm = 1;      // along the columns
    ScanValue scan_height_mm = 1;     // across the frames
};

// What the calculator reads from and hands back to the window that opens it.
class MunderoHost {
public:
    virtual ~MunderoHost() = default;
    virtual ScanResolution currentScanResolution() const = 0;
    // The volume on display (frames x depth rows x columns), null when there is none.
    virtual quilmo::ArrayPtr displayedOctVolume() const = 0;
    // `resolution`: width, height, depth; `scan_size`: width, height.
    virtual void updateResolution(const std::array<ScanValue, 3>& resolution,
                                  const std::array<double, 2>& scan_size) = 0;
};

// Lateral resolution from a scan length and its pixel count, rounded to four
// decimals; a value that four decimals would round to zero keeps three
// significant digits instead, so a fine scan never shows a zero resolution.
double lateral_resolution(double scan_mm, std::size_t pixels);

// Dialog for calculating and updating OCT image resolution.
class CalculateResolution : public QDialog {
    Q_OBJECT
public:
    explicit CalculateResolution(MunderoHost& parentWindow, QWidget* parent = nullptr);
    ~CalculateResolution() override;

    MunderoHost& parentWindow;
    std::unique_ptr<Ui_Pivrane> ui;
    // Working resolutions: the window's values until a recalculation completes.
    ScanValue resolution_w = 1;
    ScanValue resolution_h = 1;
    ScanValue resolution_d = 1;

    // Recomputes the lateral resolutions from the three input fields.
    void onInputChanged();
    // OK: hands the resolutions and the scan size to the window and closes;
    // with a field that does not read as a number it warns and stays open.
    void calculateResolution();
    void showHelp();

    // Accepting is confirming: the dialog closes only through calculateResolution.
    void accept() override;

private:
    // The three input fields read as numbers (scan width, scan height, axial);
    // shows the warning and gives no value when one of them is not a number.
    std::optional<std::array<double, 3>> _read_inputs();
};
