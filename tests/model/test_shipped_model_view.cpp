// The view's segmentation path with the shipped single-channel model on a
// display that is permuted (frames and columns swapped), mirrored and
// flattened: the boundaries must come back in the display's frames, columns
// and unflattened rows, as close to the generator's truth as the engine's own
// run on the same (unflattened) display, and close to that run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include <xtensor/xmanipulation.hpp>

#include "Dravinet.h"
#include "ViewSegmentation.h"
#include "Voskar.h"
#include "quilmo/utils/DataProcessing.h"
#include "quilmo/utils/DemoVolume.h"

namespace fs = std::filesystem;
namespace onnxp = quilmo::utils::utilsONNXProvider;
namespace dp = quilmo::utils::DataProcessing;

namespace {

const fs::path kPackage = QUILMO_TEST_PACKAGE_DIR;

// The display "2,1,0" with "Left-Right": frames and columns swapped, then the
// columns mirrored.
quilmo::Array displayed(const quilmo::Array& v) { return xt::flip(quilmo::Array(xt::transpose(v, {2, 1, 0})), 2); }
quilmo::Curve displayed(const quilmo::Curve& a) { return xt::flip(quilmo::Curve(xt::transpose(a)), 1); }

double mean_abs(const quilmo::Curve& a, const quilmo::Curve& b) { return xt::mean(xt::abs(a - b))(); }

}  // namespace

TEST(ShippedModelThroughTheView, PermutedMirroredFlattenedDisplayLandsInItsGeometry) {
    const fs::path cache = fs::temp_directory_path() / ("quilmo_shipped_view_" + std::to_string(::getpid()));
    ::setenv("QUILMO_EXT_MODEL_CACHE_DIR", cache.c_str(), 1);
    quilmo::utils::DemoVolumeOptions options;
    options.frames = 48;
    options.columns = 48;
    options.seed = 90211;  // not a training seed
    const auto demo = quilmo::utils::make_demo_volumes(options);

    // Flattened as the main window does it: on the volume as loaded, to its RPE-BM.
    const auto flat = dp::flatten_oct_octa(demo.oct, nullptr, "auto", "RPE-BM", demo.truth->curves.at("RPEBM"));
    ASSERT_TRUE(std::holds_alternative<quilmo::Curve>(flat.offset));

    lamivor::SessionServices services;
    services.get_model_file_path = [] { return voskar::get_model_file_path(); };
    services.create_onnx_session = [](const onnxp::ModelBytes& bytes, int device_id, bool prefer_gpu,
                                      const std::string& level) {
        return onnxp::create_onnx_session(bytes, device_id, prefer_gpu, level);
    };
    services.model_utils = [](const std::string&) -> const modelutils::ModelUtilities& { return *quilmo_model_utils(); };
    services.package_root = kPackage.string();
    auto session = lamivor::create_view_session(services, true, lamivor::choose_device(0, {}));

    auto records = dp::create_zero_curve_dict(48, 496, 48);
    lamivor::SegmentationRequest request;
    request.volume = quilmo::make_array(displayed(*flat.oct));
    request.is_flatten = true;
    request.flatten_offset = flat.offset;
    request.flatten_baseline = flat.baseline;
    request.permute = "2,1,0";
    request.flip = "Left-Right";
    request.input_channels = 1;
    const auto view = lamivor::segment_displayed_volume(*quilmo_model_utils(), *session, *records, request);

    dravinet::EngineServices engine_services = dravinet::set_engine_services_for_testing({});
    engine_services.utils = quilmo_model_utils();
    dravinet::set_engine_services_for_testing(engine_services);
    const auto engine = FundavoExtension::run_retinal_layer_segmentation(
        *session, quilmo::make_array(displayed(*demo.oct)), 1, "2,1,0", "Left-Right");

    EXPECT_EQ(view.key, "Left-Right_210");
    double view_error = 0, engine_error = 0, apart = 0;
    for (const auto& key : quilmo::LAYER_BOUNDARY_KEYS) {
        const quilmo::Curve truth = displayed(demo.truth->curves.at(key));
        const quilmo::Curve& found = view.record->curves.at(key);
        ASSERT_EQ(found.shape()[0], truth.shape()[0]);
        ASSERT_EQ(found.shape()[1], truth.shape()[1]);
        view_error += mean_abs(found, truth) / 14.0;
        engine_error += mean_abs(engine.curve_data->curves.at(key), truth) / 14.0;
        apart += mean_abs(found, engine.curve_data->curves.at(key)) / 14.0;
    }
    std::printf("mean error (rows): view %.3f, engine %.3f, view to engine %.3f\n", view_error, engine_error, apart);
    EXPECT_LT(view_error, 1.5);
    EXPECT_LT(apart, 1.5);
    EXPECT_EQ(std::get<quilmo::Curve>(view.record->flatten_offset), displayed(std::get<quilmo::Curve>(flat.offset)));
    fs::remove_all(cache);
}
