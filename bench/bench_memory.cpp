// Peak memory of loading a full OCT and OCTA pair: the main window's load
// sequence reads a 512 x 496 x 512 float32 volume of each kind and flattens
// them (RPE-BM); the figure is the process's peak resident memory divided by
// the float32 bytes of the two volumes.
// Goal: at most 3.
// Usage: bench_memory [folder for the scratch files]
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Fundavo.h"
#include "quilmo/AppContext.h"
#include "quilmo/ui/Interaction.h"
#include "ui_Quenfor.h"

namespace {

constexpr std::uint32_t kFrames = 512, kDepth = 496, kColumns = 512;

// A raw volume with the 24-byte header, written one frame at a time so that
// the writer itself never holds a volume.
bool write_volume(const QString& path, float scale) {
    std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
    if (!f) return false;
    const std::uint16_t version = 1, type = 3;
    const std::uint32_t dims[4] = {kFrames, kDepth, kColumns, 0};
    bool ok = std::fwrite("QRAW", 1, 4, f) == 4 && std::fwrite(&version, 2, 1, f) == 1 &&
              std::fwrite(&type, 2, 1, f) == 1 && std::fwrite(dims, 4, 4, f) == 4;
    std::vector<float> frame(std::size_t(kDepth) * kColumns);
    for (std::uint32_t k = 0; ok && k < kFrames; ++k) {
        for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = scale * static_cast<float>((i + k) % 997);
        ok = std::fwrite(frame.data(), sizeof(float), frame.size(), f) == frame.size();
    }
    return std::fclose(f) == 0 && ok;
}

double peak_resident_mb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void turn_event_loop() {
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir(argc > 1 ? QString(argv[1]) + "/bench_memory_XXXXXX" : QDir::tempPath() + "/bench_memory_XXXXXX");
    if (!dir.isValid()) {
        std::fprintf(stderr, "cannot create a scratch folder\n");
        return 1;
    }
    const QString oct = dir.filePath("eye.foct"), octa = dir.filePath("eye.ssada");
    if (!write_volume(oct, 1.0f) || !write_volume(octa, 0.5f)) {
        std::fprintf(stderr, "cannot write the scratch volumes\n");
        return 1;
    }

    // Nobody is there to answer the scan resolution dialog: it is cancelled.
    quilmo::ui::ScopedScriptedInteraction dialogs;
    std::unique_ptr<quilmo::AppContext> context{quilmo::AppContext::create_default()};
    Fundavo window(nullptr, context.get());
    turn_event_loop();
    const double before = peak_resident_mb();

    for (auto [field, text] : {std::pair{window.ui->lineEdit_OCTFilename, oct}, std::pair{window.ui->lineEdit_OCTAFilename, octa},
                               std::pair{window.ui->lineEdit_SegFilename, QString()}}) {
        const QSignalBlocker block(field);
        field->setText(text);
    }
    window.loadData();
    turn_event_loop();
    window.ui->comboBox_flatten->setCurrentText("RPE-BM");
    turn_event_loop();
    if (!window.oct_data_flatten || !window.octa_data_flatten) {
        std::fprintf(stderr, "the volumes were not loaded and flattened: %s\n",
                     qUtf8Printable(window.ui->statusbar->currentMessage()));
        return 1;
    }

    const double volumes_mb = 2.0 * kFrames * kDepth * kColumns * sizeof(float) / (1024.0 * 1024.0);
    const double peak = peak_resident_mb();
    std::printf("OCT and OCTA %u x %u x %u float32: %.0f MiB together\n", kFrames, kDepth, kColumns, volumes_mb);
    std::printf("peak resident memory %.0f MiB (%.0f MiB before loading): %.2fx the two volumes (goal: at most 3x)\n",
                peak, before, peak / volumes_mb);
    return 0;
}
