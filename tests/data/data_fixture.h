/*
 * Builds the fixture for the data-window tests. DataWindowTest's SetUp makes a Fundavo parented to
 * a HostWindowStub that stores whatever workspace is written to it, and passes it a default
 * AppContext. The write helpers create files in a temporary folder and return their paths:
 * rampVolume supplies the voxel values for writeRawVolume, and recordFor builds segmentation
 * records sized to a volume and permute. TearDown drops the window before the other members go, so
 * it never outlives the host it was parented to or the context it was given.
 */
#pragma once
// A main window with a recording view, a host workspace, scripted dialogs and
// a scratch folder with small data files written by the test.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "Fundavo.h"
#include "quilmo/AppContext.h"
#include "quilmo/ui/Interaction.h"
#include "quilmo/utils/DataProcessing.h"
#include "quilmo/utils/FileIO.h"
#include "shell_fixture.h"
#include "ui_Quenfor.h"

// The host's own window when it hands the workspace to the tool directly.
class HostWindowStub : public QWidget, public quilmo::WorkspaceProvider {
public:
    // Returned as-is by get_workspace_data, so a read after the tool's write sees exactly what the
    // tool stored.
    quilmo::Workspace workspace;
    // Counts calls to update_workspace_data; lastSource keeps only the source string of the latest
    // call.
    int writes = 0;
    std::string lastSource;
    quilmo::Workspace get_workspace_data() const override { return workspace; }
    void update_workspace_data(const quilmo::Workspace& data, const std::string& source) override {
        workspace = data;
        ++writes;
        lastSource = source;
    }
};

// A volume whose element i holds i (frames x rows x columns).
inline quilmo::ArrayPtr rampVolume(std::size_t f, std::size_t r, std::size_t c, float offset = 0) {
    // Values follow the array's flat storage order, so with offset 100 a 1x2x3 volume holds 100 to
    // 105.
    quilmo::Array a = quilmo::Array::from_shape({f, r, c});
    for (std::size_t i = 0; i < a.size(); ++i) a.data()[i] = static_cast<float>(i) + offset;
    return quilmo::make_array(std::move(a));
}

// A record for a volume of f x r x c under `permute`, every boundary at depth `depth`.
inline quilmo::CurveDataPtr recordFor(std::size_t f, std::size_t r, std::size_t c, const std::string& permute = "0,1,2",
                                      double depth = 5) {
    // Curves are frames-by-columns of the permuted volume, sized dims[p[0]] x dims[p[2]]; for
    // 1x2x3 under "0,2,1" (p read as 0,2,1) that is 1 x dims[1] = 1x2, and every entry is `depth`.
    const auto p = quilmo::utils::DataProcessing::parse_permute(permute);
    const std::array<std::size_t, 3> dims{f, r, c};
    auto rec = std::make_shared<quilmo::CurveData>();
    for (const auto& key : quilmo::LAYER_BOUNDARY_KEYS)
        rec->curves.insert_or_assign(key, xt::xtensor<double, 2>(xt::xtensor<double, 2>::shape_type{dims[p[0]], dims[p[2]]}, depth));
    // volume_size keeps the unpermuted f, r, c even when the curves use permuted sizes.
    rec->volume_size = {f, r, c};
    rec->permute = permute;
    return rec;
}

// A raw volume file with the small header of the raw kinds (float32), holding rampVolume.
inline void writeRawVolume(const QString& path, std::size_t f, std::size_t r, std::size_t c, float offset = 0) {
    // Header: the four magic characters, two 16-bit fields, the three sizes as 32-bit values, then
    // a 32-bit zero, all in the machine's byte order.
    std::string bytes = "QRAW";
    auto put = [&bytes](auto v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(std::uint16_t{1});
    put(std::uint16_t{3});
    put(static_cast<std::uint32_t>(f));
    put(static_cast<std::uint32_t>(r));
    put(static_cast<std::uint32_t>(c));
    put(std::uint32_t{0});
    const auto v = rampVolume(f, r, c, offset);
    // Voxels follow the header as raw float32 in rampVolume's storage order.
    bytes.append(reinterpret_cast<const char*>(v->data()), v->size() * sizeof(float));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

class DataWindowTest : public ::testing::Test {
protected:
    // Declared first so it is destroyed last, after the window that may still ask dialogs while
    // closing.
    quilmo::ui::ScopedScriptedInteraction dialogs;
    std::shared_ptr<ViewLog> views = std::make_shared<ViewLog>();
    QTemporaryDir dir;
    std::unique_ptr<quilmo::AppContext> context{quilmo::AppContext::create_default()};
    HostWindowStub host;
    std::unique_ptr<Fundavo> w;

    // The stub host is the parent, so workspace reads and writes go to the stub.
    void SetUp() override { makeWindow(&host, context.get()); }
    void TearDown() override {
        w.reset();
        deleteDeferred();
    }

    // Resetting first means only one window exists at a time, so a test can rebuild it under
    // another parent or context.
    void makeWindow(QWidget* parentWindow, quilmo::AppContext* ctx) {
        w.reset();
        w = std::make_unique<Fundavo>(parentWindow, ctx);
        useFakeView(*w, views);
        turnEventLoop();
    }

    quilmo::WorkspaceManager* manager() { return context->get_component_as<quilmo::WorkspaceManager>("workspace_manager"); }

    // Files written here vanish with the temporary folder at the end of the test.
    QString path(const QString& name) const { return dir.filePath(name); }

    QString writeVolume(const QString& name, std::size_t f, std::size_t r, std::size_t c, float offset = 0) const {
        writeRawVolume(path(name), f, r, c, offset);
        return path(name);
    }
    QString writeBytes(const QString& name, const std::string& bytes) const {
        QFile file(path(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        return path(name);
    }
    QString writeRecord(const QString& name, const quilmo::CurveData& rec) const {
        quilmo::utils::FileIO::write_curve_json_file(path(name).toStdString(), rec);
        return path(name);
    }

    // Fills the three path fields without running the automatic pairing.
    void setPaths(const QString& oct, const QString& octa = {}, const QString& seg = {}) {
        for (auto [field, text] : {std::pair{w->ui->lineEdit_OCTFilename, oct}, std::pair{w->ui->lineEdit_OCTAFilename, octa},
                                   std::pair{w->ui->lineEdit_SegFilename, seg}}) {
            // The blocker lives for one loop turn, so textChanged is silent for that field only
            // while its text is set.
            const QSignalBlocker block(field);
            field->setText(text);
        }
    }

    // Empty after clearMessage or when nothing has been shown.
    QString status() const { return w->ui->statusbar->currentMessage(); }

    // Hidden progress dialogs that remain as children are not counted, only visible ones.
    int openProgressDialogs() const {
        int n = 0;
        for (auto* d : w->findChildren<QProgressDialog*>())
            if (d->isVisible()) ++n;
        return n;
    }
};
