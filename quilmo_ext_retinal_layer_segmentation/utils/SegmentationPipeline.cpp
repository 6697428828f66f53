/*
 * Runs the whole-volume layer segmentation through a ModelUtilities object. It checks the volume
 * and halves very large ones in frames and columns. It scales intensities, crops the depth rows
 * (the caller's rows or an automatic crop), runs the model and turns the labels into curves and
 * fluid. Then it pads the fluid back to full depth, unrolls it for an offset array and resamples
 * curves and fluid to the raw size when the volume was halved. The offset array is halved along
 * with the volume, so curve generation and the unroll both see the halved geometry. The stage
 * callback fires in the order Cropped, RunningModel, GeneratingCurves.
 */
#include "SegmentationPipeline.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <xtensor/xview.hpp>

#include "quilmo/Errors.h"
#include "quilmo/utils/DataProcessing.h"

namespace segpipeline {

namespace dp = quilmo::utils::DataProcessing;
using dp::shape_text;

namespace {

// Rows of `cropped` placed at row `top` of a zero volume of `depth` rows.
quilmo::LabelVolume pad_depth(const quilmo::LabelVolume& cropped, std::size_t top, std::size_t depth) {
    // Copies each frame's rows x columns block as one contiguous run, which relies on both volumes
    // being stored row-major, so frame f's block lands at row `top` of frame f. The caller must
    // keep top + rows <= depth. Example: rows 100, top 50, depth 496 fills rows 50..149 and leaves
    // the rest 0.
    const std::size_t F = cropped.shape()[0], rows = cropped.shape()[1], C = cropped.shape()[2];
    quilmo::LabelVolume out = xt::zeros<std::uint8_t>({F, depth, C});
    for (std::size_t f = 0; f < F; ++f)
        std::copy_n(cropped.data() + f * rows * C, rows * C, out.data() + (f * depth + top) * C);
    return out;
}

}  // namespace

void check_crop_rows(const CropRows& rows, std::int64_t depth) {
    // bottom is exclusive, so top == bottom would give an empty crop, while bottom == depth is the
    // largest allowed value.
    if (rows.top < 0 || rows.top >= rows.bottom || rows.bottom > depth)
        throw std::invalid_argument("Crop rows must satisfy 0 <= crop_top < crop_bottom <= " + std::to_string(depth) +
                                    ", got crop_top " + std::to_string(rows.top) + " and crop_bottom " +
                                    std::to_string(rows.bottom));
}

PipelineResult run_segmentation(const modelutils::ModelUtilities& utils, modelutils::InferenceSession& session,
                                const PipelineInput& input, const StageCallback& on_stage) {
    if (!input.volume) throw std::invalid_argument("The volume is missing");
    const quilmo::Array& volume = *input.volume;
    const std::vector<std::size_t> raw_size(volume.shape().begin(), volume.shape().end());
    if (raw_size.size() != 3) throw std::invalid_argument("The volume must be 3D, got shape: " + shape_text(raw_size));
    if (volume.size() == 0) throw std::invalid_argument("The volume is empty, shape: " + shape_text(raw_size));
    // Caller rows are checked against the raw depth; halving never changes the depth, so the rows
    // stay valid for the working volume.
    if (input.crop) check_crop_rows(*input.crop, static_cast<std::int64_t>(raw_size[1]));
    const auto notify = [&](Stage stage, const CropRows& rows) {
        if (on_stage) on_stage(stage, rows);
    };

    // Very large volumes go to the model at half their frames and columns.
    PipelineResult result;
    // A local copy: when the volume is halved, only this copy of an offset array is resized, and
    // the caller's input stays as it is.
    quilmo::FlattenOffset offset = input.flatten_offset;
    quilmo::Array halved;
    const quilmo::Array* working = &volume;
    // Example: 700 x 496 x 768 goes to the model as 350 x 496 x 384; the integer halving drops the
    // last frame or column of an odd count.
    if (is_halved(raw_size[0], raw_size[2])) {
        const std::vector<std::size_t> output_shape = {raw_size[0] / 2, raw_size[1], raw_size[2] / 2};
        halved = dp::resize_3d(volume, output_shape, 0);
        working = &halved;
        // Only an offset array follows the halved frames x columns; a scalar offset applies
        // unchanged at any size.
        if (auto* array = std::get_if<xt::xtensor<double, 2>>(&offset))
            *array = dp::resize_offset(*array, output_shape[0], output_shape[2]);
        result.resized = true;
    }
    // The model expects intensities in [0, 1].
    const quilmo::Array octdata = dp::mat2gray(*working);
    // Frees the halved copy as soon as the scaled volume exists; `working` is not used after this
    // point.
    halved = quilmo::Array();

    const auto depth = static_cast<std::int64_t>(raw_size[1]);
    quilmo::Array octdata_crop;
    if (input.crop) {
        const CropRows rows = *input.crop;
        // xt::range is half-open, so rows top..bottom-1 are taken, and the assignment copies them
        // out of the view.
        octdata_crop = xt::view(octdata, xt::all(), xt::range(rows.top, rows.bottom), xt::all());
        result.crop = rows;
    } else {
        // The automatic crop is given the flatten settings and the possibly halved offset. Its
        // rows are checked right after, because nothing earlier bounds them.
        auto crop = dp::cropping_data_for_layerSegment(octdata, kMinCropHeight, input.is_flatten,
                                                       input.flatten_baseline, offset);
        if (crop.top < 0 || crop.top >= crop.bottom || crop.bottom > depth)
            throw std::runtime_error("The automatic crop chose invalid rows " + std::to_string(crop.top) + " to " +
                                     std::to_string(crop.bottom));
        octdata_crop = std::move(crop.volume);
        result.crop = {crop.top, crop.bottom};
    }
    notify(Stage::Cropped, result.crop);

    notify(Stage::RunningModel, result.crop);
    // Passing no height and no width makes the model input follow the crop's own size. The labels
    // are shared, so the result keeps them as layerSegMat while generateCurve reads them.
    auto labels = std::make_shared<quilmo::LabelVolume>(
        utils.runModel(session, octdata_crop, modelutils::InputShape{std::nullopt, std::nullopt, input.input_channels}));
    result.layerSegMat = labels;

    notify(Stage::GeneratingCurves, result.crop);
    // crop_top is passed so that the curves come back in rows of the uncropped volume.
    auto generated = utils.generateCurve(*labels, input.permute, input.flip, offset, input.flatten_baseline,
                                         input.is_flatten, result.crop.top);
    if (!generated.curve_data) throw std::runtime_error("Curve generation returned no record");
    // The fluid mask must have the labels' cropped shape, or pad_depth below would copy the wrong
    // number of rows.
    const std::vector<std::size_t> expected_fluid = {labels->shape()[0], labels->shape()[1], labels->shape()[2]};
    if (std::vector<std::size_t>(generated.fluid_mask.shape().begin(), generated.fluid_mask.shape().end()) !=
        expected_fluid)
        throw std::runtime_error("Curve generation returned a fluid volume of shape " +
                                 shape_text({generated.fluid_mask.shape().begin(), generated.fluid_mask.shape().end()}) +
                                 "; expected " + shape_text(expected_fluid));

    // Fluid back to the full depth, then to the unflattened geometry.
    quilmo::LabelVolume fluid = pad_depth(generated.fluid_mask, static_cast<std::size_t>(result.crop.top),
                                          static_cast<std::size_t>(depth));
    // The unroll uses the offset at the working size, which matches the fluid volume before it is
    // resized back.
    if (input.is_flatten)
        if (const auto* array = std::get_if<xt::xtensor<double, 2>>(&offset))
            fluid = dp::roll_volume_inverse(fluid, *array);

    // `record` is the same object that generateCurve returned, so these fields are written in
    // place.
    quilmo::CurveDataPtr record = generated.curve_data;
    record->volume_size = input.record_volume_size;
    record->flatten_offset = input.record_flatten_offset;
    // Padding and unrolling happen at the halved size; only then do curves and fluid go back to
    // raw_size.
    if (result.resized) {
        record = dp::resize_curve_data(record, raw_size);
        fluid = dp::resize_3d(fluid, raw_size, 0);
    }
    result.curve_data = std::move(record);
    result.fluid_mask = std::move(fluid);
    return result;
}

std::string model_file_path(const std::string& package_root, bool sparse,
                            const std::function<std::optional<std::string>()>& full_model_path) {
    std::string path;
    // The sparse model's path is made absolute from package_root. The full model's path comes from
    // the callback, and an empty callback counts as no path.
    if (sparse) {
        path = (std::filesystem::absolute(package_root) / "model" / kSparseModelFile).string();
    } else {
        const std::optional<std::string> found = full_model_path ? full_model_path() : std::nullopt;
        if (!found)
            throw std::runtime_error(
                "Failed to load model file. The model may not have been properly reassembled from chunks. "
                "Please reinstall the package.");
        path = *found;
    }
    // The error-code overload of exists: a failing check reads as "not found" instead of throwing
    // filesystem_error.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) throw quilmo::FileNotFoundError("Model file not found at: " + path);
    return path;
}

std::string model_access_key(const std::string& package_root) {
    // A plain text join, so package_root is used exactly as given.
    const std::string path = package_root + "/extension.json";
    std::ifstream in(path);
    if (!in) throw std::runtime_error("Cannot read the package settings " + path);
    nlohmann::json settings;
    try {
        settings = nlohmann::json::parse(in);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("The package settings " + path + " are not valid JSON: " + e.what());
    }
    // A document that is not an object, such as an array or a number, is treated as holding no
    // key.
    const auto it = settings.is_object() ? settings.find("model_access_key") : settings.end();
    // An empty string counts as a missing key, just like a value of another type.
    if (it == settings.end() || !it->is_string() || it->get<std::string>().empty())
        throw std::runtime_error("The package settings " + path + " hold no model access key");
    return it->get<std::string>();
}

}  // namespace segpipeline
