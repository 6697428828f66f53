// The shipped segmentation models, end to end: the model file manager
// rebuilds the full model from the package's chunks into a fresh cache, the
// engine opens it and the single-channel model with the package's access key
// and segments a synthetic volume that no training run has seen. The
// boundaries must come back in depth order and close to the generator's true
// boundaries.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "Dravinet.h"
#include "Voskar.h"
#include "quilmo/utils/DemoVolume.h"

namespace fs = std::filesystem;
namespace onnxp = quilmo::utils::utilsONNXProvider;

namespace {

const fs::path kPackage = QUILMO_TEST_PACKAGE_DIR;

// Seeds of the training volumes run from 1000 to 1056; this one is new.
constexpr std::uint32_t kUnseenSeed = 90210;

// Bounds on the mean absolute boundary error in rows. The curves come back in
// whole rows (the count of rows above a boundary) while the true boundaries
// are fractional, so even a perfect labelling scores about half a row; the
// bounds allow half a row (mean) and one row (any boundary) of real error on
// top of that.
constexpr double kMeanBound = 1.0;
constexpr double kPerBoundaryBound = 1.5;

class ShippedModel : public ::testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        cache_ = fs::temp_directory_path() / ("quilmo_shipped_model_" + std::to_string(::getpid()));
        ::setenv("QUILMO_EXT_MODEL_CACHE_DIR", cache_.c_str(), 1);
        quilmo::utils::DemoVolumeOptions options;
        options.frames = 6;
        options.seed = kUnseenSeed;
        demo_ = new quilmo::utils::DemoVolumes(quilmo::utils::make_demo_volumes(options));
    }
    static void TearDownTestSuite() {
        delete demo_;
        fs::remove_all(cache_);
    }
    void SetUp() override {
        dravinet::EngineServices s;
        s.get_available_devices = [] { return quilmo::ValueList{}; };
        s.create_onnx_session = [](const onnxp::ModelBytes& bytes, int device_id, bool prefer_gpu,
                                   const std::string& level) {
            return onnxp::create_onnx_session(bytes, device_id, prefer_gpu, level);
        };
        s.get_model_file_path = [] { return voskar::get_model_file_path(); };
        s.utils = quilmo_model_utils();
        s.package_dir = kPackage.string();
        previous_ = dravinet::set_engine_services_for_testing(s);
    }
    void TearDown() override { dravinet::set_engine_services_for_testing(previous_); }

    static inline fs::path cache_;
    static inline quilmo::utils::DemoVolumes* demo_ = nullptr;
    dravinet::EngineServices previous_;
};

TEST_P(ShippedModel, FindsTheFourteenBoundariesOfAnUnseenVolume) {
    const int channels = GetParam();
    auto session = FundavoExtension::get_model_session(false, -1, channels);
    ASSERT_TRUE(session);
    const auto result = FundavoExtension::run_retinal_layer_segmentation(*session, demo_->oct, channels);

    const auto& curves = result.curve_data->curves;
    ASSERT_EQ(curves.size(), quilmo::LAYER_BOUNDARY_KEYS.size());
    const auto& truth = demo_->truth->curves;
    const std::size_t F = demo_->oct->shape()[0], C = demo_->oct->shape()[2];
    std::size_t out_of_order = 0;
    double mean = 0.0, worst = 0.0;
    std::string table = "boundary  MAE (rows), " + std::to_string(channels) + " input channel(s)\n";
    for (std::size_t k = 0; k < quilmo::LAYER_BOUNDARY_KEYS.size(); ++k) {
        const auto& key = quilmo::LAYER_BOUNDARY_KEYS[k];
        ASSERT_EQ(curves.item(k).first, key);
        const auto& found = curves.at(key);
        ASSERT_EQ(found.shape()[0], F);
        ASSERT_EQ(found.shape()[1], C);
        double err = 0.0;
        for (std::size_t f = 0; f < F; ++f)
            for (std::size_t c = 0; c < C; ++c) {
                err += std::abs(found(f, c) - truth.at(key)(f, c));
                if (k > 0 && found(f, c) < curves.at(quilmo::LAYER_BOUNDARY_KEYS[k - 1])(f, c)) ++out_of_order;
            }
        err /= double(F * C);
        char line[64];
        std::snprintf(line, sizeof line, "%-8s  %.3f\n", key.c_str(), err);
        table += line;
        RecordProperty("mae_" + key, std::to_string(err));
        EXPECT_LT(err, kPerBoundaryBound) << key;
        mean += err / double(curves.size());
        worst = std::max(worst, err);
    }
    std::printf("%smean      %.3f\n", table.c_str(), mean);
    RecordProperty("mae_mean", std::to_string(mean));
    EXPECT_EQ(out_of_order, 0u);
    EXPECT_LT(mean, kMeanBound);
    // No fluid in a volume that has none.
    EXPECT_EQ(std::count(result.fluid_mask.begin(), result.fluid_mask.end(), 1), 0);
}

INSTANTIATE_TEST_SUITE_P(FullAndSparse, ShippedModel, ::testing::Values(3, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param == 3 ? std::string("Full") : std::string("Sparse");
                         });

}  // namespace
