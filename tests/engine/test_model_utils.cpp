/*
 * Exercises the model cipher and the ModelUtilities instance returned by quilmo_model_utils(). The
 * tests cover sealing and unsealing model bytes under an access key, loading a sealed file from
 * disk, and running a segmentation session over a frame volume to get per-pixel labels. They also
 * turn label volumes into boundary curves and a fluid mask. The helpers build inputs whose correct
 * labels and boundary rows follow from a formula, so each test can check every output value
 * against that formula.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <xtensor/xview.hpp>

#include "ModelCipher.h"
#include "ModelUtils.h"
#include "TestModels.h"
#include "quilmo/Errors.h"
#include "quilmo/Parallel.h"

namespace onnxp = quilmo::utils::utilsONNXProvider;
using modelutils::Bytes;
using modelutils::ModelFileError;

namespace {

// Shorthand for the shared ModelUtilities instance that every test here calls.
const modelutils::ModelUtilities& utils() { return *quilmo_model_utils(); }

// A volume whose frame f holds (f + r + c) mod 15 / 15 at row r, column c.
quilmo::Array class_volume(std::size_t F, std::size_t H, std::size_t W) {
    // Values are multiples of 1/15 from 0 to 14/15, so a model whose class k peaks at intensity
    // k/15 labels each pixel (f + r + c) mod 15.
    quilmo::Array v = quilmo::Array::from_shape({F, H, W});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t r = 0; r < H; ++r)
            for (std::size_t c = 0; c < W; ++c) v(f, r, c) = static_cast<float>((f + r + c) % 15) / 15.0f;
    return v;
}

// The label runModel should give pixel (r, c) when the labels follow frame f.
std::uint8_t expected_class(std::size_t f, std::size_t r, std::size_t c) {
    return static_cast<std::uint8_t>((f + r + c) % 15);
}

// A session whose every run throws, used to check that runModel passes the error on to the caller.
class ThrowingSession : public onnxp::InferenceSession {
public:
    quilmo::Array run(const quilmo::Array&) override { throw std::runtime_error("device lost"); }
    int device_id() const override { return -1; }
    bool uses_gpu() const override { return false; }
};

// Labels of one A-scan with boundary k (1..14) at row first + k * step.
void fill_ascan(quilmo::LabelVolume& m, std::size_t f, std::size_t c, std::size_t first, std::size_t step) {
    // Row r gets the largest k whose boundary row it has reached, so labels rise by one at each
    // boundary and rows above the first boundary stay 0. For example, with first 3 and step 2,
    // rows 5 and 6 get label 1, and row 31 onwards gets 14.
    for (std::size_t r = 0; r < m.shape()[1]; ++r) {
        std::size_t label = 0;
        for (std::size_t k = 1; k <= 14; ++k)
            if (r >= first + k * step) label = k;
        m(f, r, c) = static_cast<std::uint8_t>(label);
    }
}

}  // namespace

TEST(ModelCipher, RoundTripIsReproducibleAndKeyed) {
    const Bytes model = testmodels::intensity_model();
    const Bytes sealed = modelutils::encipher_model(model, "1234");
    // Sealing adds the same 84 bytes whatever the model size.
    EXPECT_EQ(sealed.size(), model.size() + 52 + 32);
    EXPECT_EQ(modelutils::decipher_model(sealed, "1234"), model);
    EXPECT_EQ(modelutils::encipher_model(model, "1234"), sealed);  // same model, same key: same file
    EXPECT_NE(modelutils::encipher_model(model, "4321"), sealed);
    // No 16-byte run from the start of the model may appear in the sealed bytes, so the model is
    // not stored in readable form.
    EXPECT_EQ(std::search(sealed.begin(), sealed.end(), model.begin(), model.begin() + 16), sealed.end());
    // An empty model round-trips to empty bytes, while an empty key is refused as an argument
    // error.
    EXPECT_EQ(modelutils::decipher_model(modelutils::encipher_model({}, "1234"), "1234"), Bytes{});
    EXPECT_THROW(modelutils::encipher_model(model, ""), std::invalid_argument);
}

TEST(ModelCipher, DamageAndWrongKeysAreDetected) {
    const Bytes sealed = modelutils::encipher_model(testmodels::intensity_model(), "1234");
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
        std::string key;
        const char* message;
    };
    // Each case either damages its own copy of the sealed bytes in one way or keeps them and uses
    // another key. Each case also names text that the ModelFileError message must contain. Only
    // ModelFileError is caught, so any other exception type fails the test.
    const Case cases[] = {
        {"ciphertext byte", [](Bytes& b) { b[60] ^= 1; }, "1234", "damaged"},
        {"tag byte", [](Bytes& b) { b.back() ^= 0x80; }, "1234", "damaged"},
        {"IV byte", [](Bytes& b) { b[30] ^= 1; }, "1234", "damaged"},
        {"length", [](Bytes& b) { b[44] ^= 1; }, "1234", "damaged"},
        {"truncated", [](Bytes& b) { b.resize(b.size() - 1); }, "1234", "damaged"},
        {"header only", [](Bytes& b) { b.resize(40); }, "1234", "damaged"},
        {"appended", [](Bytes& b) { b.push_back(0); }, "1234", "damaged"},
        {"magic", [](Bytes& b) { b[0] = 'X'; }, "1234", "Not an enciphered model file"},
        {"empty file", [](Bytes& b) { b.clear(); }, "1234", "Not an enciphered model file"},
        {"version", [](Bytes& b) { b[8] = 2; }, "1234", "Unsupported model file version 2"},
        {"wrong key", [](Bytes&) {}, "1235", "Wrong model access key"},
    };
    for (const auto& c : cases) {
        Bytes b = sealed;
        c.damage(b);
        try {
            modelutils::decipher_model(b, c.key, "m.enc");
            // Reached only if decipher_model accepted the damaged bytes or the wrong key.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const ModelFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

TEST(ModelUtilities, LoadDLModelReadsAndDeciphersTheFile) {
    const auto dir = std::filesystem::temp_directory_path() / ("quilmo_model_utils_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const Bytes model = testmodels::intensity_model();
    const Bytes sealed = modelutils::encipher_model(model, "0042");
    const auto path = (dir / "m.enc").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(sealed.data()), sealed.size());

    // The right key returns the original bytes, a wrong key gives ModelFileError, and a missing
    // path gives FileNotFoundError; these are two distinct error types.
    EXPECT_EQ(utils().loadDLModel(path, "0042"), model);
    EXPECT_THROW(utils().loadDLModel(path, "0043"), ModelFileError);
    EXPECT_THROW(utils().loadDLModel((dir / "missing.enc").string(), "0042"), quilmo::FileNotFoundError);
    std::filesystem::remove_all(dir);
}

TEST(ModelUtilities, RunModelLabelsEveryPixelWithTheRightNeighbours) {
    // More frames than one model call takes (a few per core), and not a multiple of it.
    const std::size_t F = 4 * quilmo::hardware_threads() + 3, H = 6, W = 5;
    const quilmo::Array volume = class_volume(F, H, W);
    struct Case {
        std::int64_t channels, source;
        int frame_shift;  // which frame the labels follow: -1 previous, 0 itself, +1 next
    };
    // Each case pairs a model's input channel count with the channel its scores read. A
    // three-channel model reading channel 0 must yield the previous frame's labels and one reading
    // channel 2 the next frame's, so runModel stacks the previous, current and next frames as
    // channels in that order.
    for (const Case c : {Case{3, 1, 0}, Case{3, 0, -1}, Case{3, 2, +1}, Case{1, 0, 0}}) {
        auto session = onnxp::create_onnx_session(testmodels::intensity_model(c.channels, c.source), -1, false);
        const quilmo::LabelVolume labels = utils().runModel(*session, volume, {std::nullopt, std::nullopt, c.channels});
        ASSERT_EQ(labels.shape(), volume.shape());
        for (std::size_t f = 0; f < F; ++f) {
            // At the ends the neighbour frame is clamped into range. Frame 0 with shift -1 follows
            // frame 0 itself, and the last frame with shift +1 also follows itself.
            const auto src = static_cast<std::size_t>(std::clamp<long>(long(f) + c.frame_shift, 0, long(F) - 1));
            for (std::size_t r = 0; r < H; ++r)
                for (std::size_t col = 0; col < W; ++col)
                    ASSERT_EQ(labels(f, r, col), expected_class(src, r, col))
                        << "channels " << c.channels << " source " << c.source << " at " << f << "," << r << "," << col;
        }
    }
}

TEST(ModelUtilities, RunModelRefusesBadInputAndBadModels) {
    auto session = onnxp::create_onnx_session(testmodels::intensity_model(), -1, false);
    const quilmo::Array volume = class_volume(2, 4, 4);
    // Three requests are each refused as argument errors: two channels for a three-channel model,
    // a 2-D volume, and a volume with no frames.
    EXPECT_THROW(utils().runModel(*session, volume, {std::nullopt, std::nullopt, 2}), std::invalid_argument);
    EXPECT_THROW(utils().runModel(*session, quilmo::Array::from_shape({4, 4}), {}), std::invalid_argument);
    EXPECT_THROW(utils().runModel(*session, quilmo::Array::from_shape({0, 4, 4}), {}), std::invalid_argument);
    // A first option of 5 on 4 x 4 frames is refused, while 4 and 4 are accepted.
    EXPECT_THROW(utils().runModel(*session, volume, {std::size_t{5}, std::nullopt, 3}), std::invalid_argument);
    EXPECT_NO_THROW(utils().runModel(*session, volume, {std::size_t{4}, std::size_t{4}, 3}));

    // A model with 15 classes instead of 16 must be refused because of its score shape. The error
    // message names both the returned shape and the expected shape.
    auto fifteen = onnxp::create_onnx_session(testmodels::intensity_model(3, 1, 15), -1, false);
    try {
        utils().runModel(*fifteen, volume, {});
        ADD_FAILURE() << "a model with 15 classes was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The model returned scores of shape (2, 15, 4, 4); expected (2, 16, 4, 4)");
    }
    ThrowingSession broken;
    // An error thrown inside the session reaches the caller as runtime_error.
    EXPECT_THROW(utils().runModel(broken, volume, {}), std::runtime_error);
}

TEST(ModelUtilities, GenerateCurveFindsOrderedBoundariesAndFluid) {
    const std::size_t F = 2, D = 40, C = 3;
    // Two frames of three A-scans, each 40 rows deep. A-scan (f, c) starts its boundaries at row 2
    // + c + f, with boundaries two rows apart.
    quilmo::LabelVolume m = quilmo::LabelVolume::from_shape({F, D, C});
    for (std::size_t f = 0; f < F; ++f)
        for (std::size_t c = 0; c < C; ++c) fill_ascan(m, f, c, 2 + c + f, 2);
    // Fluid inside layer 5 of A-scan (0, 1) (rows b5 .. b5+1): its row still counts for layer 5.
    const std::size_t b5 = 2 + 1 + 5 * 2;
    // Label 15 marks fluid. In A-scan (1, 1), row b5 + 1 is its own fifth boundary row, and the
    // mask must count exactly these two pixels.
    m(0, b5 + 1, 1) = 15;
    m(1, b5 + 1, 1) = 15;
    // A stray deep label at the top of A-scan (1, 2) cannot break the depth order.
    m(1, 0, 2) = 14;

    // After the labels come the permute text, flip text, flatten offset, flatten baseline, flatten
    // flag and crop top. Here there is no crop and no flattening, so the curves stay in matrix
    // rows.
    const auto out = utils().generateCurve(m, "0,1,2", "None", 0.0, -1, false, 0);
    ASSERT_EQ(out.curve_data->curves.keys(),
              std::vector<std::string>(quilmo::LAYER_BOUNDARY_KEYS.begin(), quilmo::LAYER_BOUNDARY_KEYS.end()));
    for (std::size_t k = 1; k <= 14; ++k) {
        // Curve k - 1 in key order holds boundary k. A-scans (0, 1) and (1, 0) both start at row
        // 3, so boundary k sits at 3 + 2k, for example row 13 for boundary 5.
        const auto& curve = out.curve_data->curves.item(k - 1).second;
        ASSERT_EQ(curve.shape()[0], F);
        ASSERT_EQ(curve.shape()[1], C);
        EXPECT_EQ(curve(0, 1), double(2 + 1 + k * 2)) << k;
        EXPECT_EQ(curve(1, 0), double(2 + 1 + k * 2)) << k;
        // curve_array holds the same value, with boundaries along its first axis.
        EXPECT_EQ(out.curve_array(k - 1, 0, 1), curve(0, 1));
    }
    for (std::size_t k = 1; k < 14; ++k)
        EXPECT_LE(out.curve_data->curves.item(k - 1).second(1, 2), out.curve_data->curves.item(k).second(1, 2));
    EXPECT_EQ(out.fluid_mask.shape(), m.shape());
    EXPECT_EQ(xt::sum(out.fluid_mask)(), 2u);
    EXPECT_EQ(out.fluid_mask(0, b5 + 1, 1), 1);
    EXPECT_EQ(out.fluid_mask(0, b5, 1), 0);
    EXPECT_TRUE(out.curve_data->volume_size.empty());
}

TEST(ModelUtilities, GenerateCurveReturnsRowsOfTheUncroppedUnflattenedVolume) {
    // One frame with two A-scans that have identical labels, so the two columns differ only by
    // their flatten offsets.
    quilmo::LabelVolume m = quilmo::LabelVolume::from_shape({1, 40, 2});
    fill_ascan(m, 0, 0, 2, 2);
    fill_ascan(m, 0, 1, 2, 2);
    const double ilm = 2 + 2 * 2;  // second boundary in matrix rows
    struct Case {
        quilmo::FlattenOffset offset;
        bool is_flatten;
        double shift0, shift1;  // expected change of column 0 and 1 besides the crop top
    };
    // Each case gives an offset, a flatten flag, and the shift each column's curve must show
    // besides the crop top of 100. A scalar 3.5 rounds to 4 and is subtracted, and per-column
    // offsets 2 and -5 give shifts of -2 and +5. Any offset is ignored when the flatten flag is
    // off.
    const Case cases[] = {
        {0.0, false, 0, 0},
        {3.5, true, -4, -4},   // whole rows, half to even
        {3.5, false, 0, 0},    // not flattened: the offset does not move the curves
        {xt::xtensor<double, 2>{{2.0, -5.0}}, true, -2, 5},
    };
    for (const auto& c : cases) {
        const auto out = utils().generateCurve(m, "1,0,2", "Left-Right", c.offset, 77, c.is_flatten, 100);
        const auto& curve = out.curve_data->curves.at("ILM");
        EXPECT_EQ(curve(0, 0), ilm + 100 + c.shift0);
        EXPECT_EQ(curve(0, 1), ilm + 100 + c.shift1);
        // curve_array stays in matrix rows, with neither the crop top nor the flatten shift
        // applied; its index 1 is ILM, the second boundary.
        EXPECT_EQ(out.curve_array(1, 0, 0), ilm);
        EXPECT_EQ(out.curve_data->permute, "1,0,2");
        EXPECT_EQ(out.curve_data->flip, "Left-Right");
        EXPECT_EQ(out.curve_data->flatten_baseline, 77);
        // The settings pass through unchanged; for the offset, only which alternative of the
        // variant is held gets compared.
        EXPECT_EQ(out.curve_data->flatten_offset.index(), c.offset.index());
    }
    // Three inputs are refused as argument errors: a 2-D label volume, a per-column offset with
    // one column for two A-scans, and a label above 15.
    EXPECT_THROW(utils().generateCurve(quilmo::LabelVolume::from_shape({4, 4}), "0,1,2", "None", 0.0, -1, false, 0),
                 std::invalid_argument);
    EXPECT_THROW(utils().generateCurve(m, "0,1,2", "None", xt::xtensor<double, 2>{{1.0}}, -1, true, 0),
                 std::invalid_argument);
    m(0, 0, 0) = 16;
    EXPECT_THROW(utils().generateCurve(m, "0,1,2", "None", 0.0, -1, false, 0), std::invalid_argument);
}
