// The transform step: flatten only when needed, permutation and flip, the
// current record, limits and the region of interest.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSpinBox>
#include <QStatusBar>
#include <xtensor/xio.hpp>
#include <xtensor/xmanipulation.hpp>

#include "DisplayGeometry.h"
#include "FundavoTransform.h"
#include "ViewEditing.h"
#include "ViewRendering.h"
#include "quilmo/Logging.h"
#include "quilmo/utils/DataProcessing.h"
#include "shell_fixture.h"
#include "ui_Quenfor.h"

namespace dp = quilmo::utils::DataProcessing;
using quilmo::Array;
using quilmo::ArrayPtr;

namespace {

// Numbers the voxels 0, 1, 2 and so on in memory order, so every voxel is distinct and any wrong
// axis order or flip shows as a mismatch. In a 3x5x4 volume, voxel (1,2,3) holds 1*20+2*4+3 = 31.
Array labelled(std::size_t F, std::size_t D, std::size_t C) {
    Array v = Array::from_shape({F, D, C});
    for (std::size_t i = 0; i < v.size(); ++i) v.data()[i] = float(i);
    return v;
}

// A window with a fake view and a loaded OCT (and optionally OCTA) volume, as a load leaves it.
struct Loaded {
    Fundavo w;
    std::shared_ptr<ViewLog> log = std::make_shared<ViewLog>();
    // Every call through the wrapped routine is counted, and its method is kept in order.
    int flattenCalls = 0;
    std::vector<std::string> flattenMethods;

    Loaded(std::size_t F, std::size_t D, std::size_t C, bool withOct = true, bool withOcta = true) {
        useFakeView(w, log);
        turnEventLoop();
        // Wraps the real flatten, so tests can count calls while still getting real results.
        w.flattenRoutine = [this](const ArrayPtr& oct, const ArrayPtr& octa, const std::string& permute,
                                  const std::string& method, const quilmo::Curve& ref) {
            ++flattenCalls;
            flattenMethods.push_back(method);
            return dp::flatten_oct_octa(oct, octa, permute, method, ref);
        };
        // The raw and shown pointers start equal, as a load leaves them. The OCTA volume holds
        // twice the OCT values, so the two cannot be mistaken for each other.
        if (withOct) w.oct_data = w.oct_data_raw = quilmo::make_array(labelled(F, D, C));
        if (withOcta) w.octa_data = w.octa_data_raw = quilmo::make_array(labelled(F, D, C) * 2.0f);
        w.curve_data_dict = dp::create_zero_curve_dict(F, D, C);
        // Gives the identity record a flat RPE-BM boundary at depth D/2 for the RPE-BM flatten to
        // follow. With D = 20, the boundary is at 10, which is the baseline expected later.
        w.curve_data_dict->records.at("None_012")->curves.at("RPEBM") = xt::ones<double>({F, C}) * double(D / 2);
        // Raised so that ROI values such as 400 are accepted before the transform step clamps
        // them.
        w.ui->spinBox_roi_top->setMaximum(1000);
        w.ui->spinBox_roi_bot->setMaximum(1000);
    }
    // QComboBox reports a change only when the selected item changes, so choosing the current text
    // again starts nothing.
    void choose(QComboBox* c, const QString& text) { c->setCurrentText(text); }
};

}  // namespace

// Every choice is preceded by "None". Fitting, None, Fitting flattens once because the second
// Fitting reuses the result. Fitting, RPE-BM, Fitting flattens three times because the method
// changes each time. RPE-BM twice flattens once, and None alone never flattens.
TEST(TransformStep, FlattensOnlyWhenTheMethodChangesOrNothingIsFlattened) {
    struct Case { std::vector<QString> choices; int calls; };
    for (const Case& c : {Case{{"Fitting", "None", "Fitting"}, 1}, Case{{"Fitting", "RPE-BM", "Fitting"}, 3},
                          Case{{"RPE-BM", "RPE-BM"}, 1}, Case{{"None"}, 0}}) {
        Loaded l(3, 20, 4);
        for (const auto& text : c.choices) {
            // Going through "None" first makes each choice a real change, so the slot runs even
            // when a method is chosen twice in a row.
            l.choose(l.w.ui->comboBox_flatten, "None");
            l.choose(l.w.ui->comboBox_flatten, text);
        }
        EXPECT_EQ(l.flattenCalls, c.calls) << c.choices.size();
    }
    // New data (baseline back to -1) flatten again with the method last computed.
    Loaded l(3, 20, 4);
    l.choose(l.w.ui->comboBox_flatten, "Fitting");
    ASSERT_EQ(l.flattenCalls, 1);
    // A baseline of -1 marks new data and forces a recompute with the method last used.
    l.w.flatten_baseline = -1;
    l.w.onTransform_changed();
    EXPECT_EQ(l.flattenCalls, 2);
}

// After an RPE-BM flatten, the shown and raw flattened volumes are the same pointer under the
// identity display, and the baseline is 10 from the fixture's boundary.
TEST(TransformStep, FlattenStoresItsResultsAndTheRecordsCarryThem) {
    Loaded l(3, 20, 4);
    l.choose(l.w.ui->comboBox_flatten, "RPE-BM");
    ASSERT_TRUE(l.w.oct_data_flatten && l.w.octa_data_flatten);
    EXPECT_EQ(l.w.oct_data_flatten, l.w.oct_data_flatten_raw);
    EXPECT_EQ(l.w.current_flatten_method, "RPE-BM");
    EXPECT_EQ(l.w.flatten_baseline, 10);
    // Each record carries the baseline in its display's depth rows.
    for (const auto& [key, record] : l.w.curve_data_dict->records) {
        // Only records whose display keeps depth on axis 1 carry a baseline, and an Up-Down flip
        // mirrors it to 20-1-10 = 9. Every other record carries -1.
        const int expected = dp::parse_permute(record->permute)[1] != 1 ? -1 : record->flip == "Up-Down" ? 20 - 1 - 10 : 10;
        EXPECT_EQ(record->flatten_baseline, expected) << key;
    }
    EXPECT_EQ(l.w.gCurve_data, l.w.curve_data_dict->records.at("None_012"));
    // No progress dialog stays behind.
    deleteDeferred();
    EXPECT_TRUE(l.w.findChildren<QProgressDialog*>().isEmpty());
}

// A flatten that throws restores the previous method in the combo. It keeps the flattened and
// shown volumes, asks the view for nothing, reports the failure in the status bar and a warning,
// and closes and deletes its dialog.
TEST(TransformStep, AFailedFlattenClosesItsDialogAndKeepsThePreviousDisplay) {
    quilmo::LogCapture capture;
    Loaded l(3, 20, 4);
    l.choose(l.w.ui->comboBox_flatten, "RPE-BM");
    const ArrayPtr flatBefore = l.w.oct_data_flatten, shownBefore = l.w.oct_data;
    l.w.flattenRoutine = [](auto&&...) -> dp::FlattenResult { throw std::runtime_error("no surface"); };
    l.log->calls.clear();
    l.choose(l.w.ui->comboBox_flatten, "Fitting");
    EXPECT_EQ(l.w.ui->comboBox_flatten->currentText(), "RPE-BM");
    EXPECT_EQ(l.w.current_flatten_method, "RPE-BM");
    EXPECT_EQ(l.w.oct_data_flatten, flatBefore);
    EXPECT_EQ(l.w.oct_data, shownBefore);
    EXPECT_TRUE(l.log->calls.empty()) << "no redraw after a failure";
    EXPECT_TRUE(l.w.ui->statusbar->currentMessage().startsWith("Flatten failed: "));
    deleteDeferred();
    for (auto* d : l.w.findChildren<QProgressDialog*>()) EXPECT_FALSE(d->isVisible());
    EXPECT_TRUE(l.w.findChildren<QProgressDialog*>().isEmpty());
    EXPECT_FALSE(capture.records("quilmo_ext_retinal_layer_segmentation.Fundavo", QtWarningMsg).empty());
}

// For every permutation and flip, each shown volume equals the raw one transposed and then
// flipped, along axis 2 for Left-Right and axis 1 for Up-Down. The current record is the one whose
// key matches the choice.
TEST(TransformStep, PermutationAndFlipGiveTheExpectedVolumes) {
    for (const auto& permute : dp::PERMUTE_CHOICES)
        for (const auto& flip : dp::FLIP_CHOICES) {
            Loaded l(3, 5, 4);
            l.choose(l.w.ui->comboBox_flatten, "RPE-BM");
            l.choose(l.w.ui->comboBox_permute, QString::fromStdString(permute));
            l.choose(l.w.ui->comboBox_flip, QString::fromStdString(flip));
            const auto p = dp::parse_permute(permute);
            for (auto [raw, shown] : {std::pair{l.w.oct_data_raw, l.w.oct_data}, std::pair{l.w.octa_data_raw, l.w.octa_data},
                                      std::pair{l.w.oct_data_flatten_raw, l.w.oct_data_flatten}}) {
                Array expected = xt::transpose(*raw, {std::size_t(p[0]), std::size_t(p[1]), std::size_t(p[2])});
                if (flip == "Left-Right") expected = xt::flip(expected, 2);
                if (flip == "Up-Down") expected = xt::flip(expected, 1);
                ASSERT_TRUE(shown);
                EXPECT_EQ(*shown, expected) << permute << " " << flip;
                // Only the identity display may reuse the raw pointer; every other display must
                // hold its own volume.
                EXPECT_EQ(shown == raw, permute == "0,1,2" && flip == "None") << permute << " " << flip;
            }
            EXPECT_EQ(l.w.gCurve_data, l.w.curve_data_dict->records.at(dp::generate_curve_dict_key(permute, flip)));
        }
}

// Flattened through the window, then shown under every permutation and flip:
// the current record's boundary, drawn flattened, lies on the boundary of the
// flattened display, and an edit that keeps the drawn row stores it unchanged.
TEST(TransformStep, FlattenedRecordsOfEveryDisplayDrawAndEditInTheirOwnGeometry) {
    // The volume is bright along an uneven boundary, and each record whose depth is on axis 1 gets
    // that boundary in its own display geometry. After one flatten, every display is checked by
    // comparing the drawn flattened boundary against the bright row of the flattened volume, then
    // storing the drawn row back to check that the curve does not change.
    const std::size_t F = 3, D = 16, C = 5;
    const quilmo::Curve truth = testgeom::uneven_boundary(F, C);
    Loaded l(F, D, C, /*withOct=*/true, /*withOcta=*/false);
    l.w.oct_data = l.w.oct_data_raw = quilmo::make_array(testgeom::bright_boundary_volume(truth, D));
    for (auto& [key, record] : l.w.curve_data_dict->records)
        if (dp::parse_permute(record->permute)[1] == 1)
            record->curves.at("RPEBM") = testgeom::display_boundary(truth, record->permute, record->flip, D);
    l.choose(l.w.ui->comboBox_flatten, "RPE-BM");
    ASSERT_EQ(l.flattenCalls, 1);

    for (const auto& permute : dp::PERMUTE_CHOICES)
        for (const auto& flip : dp::FLIP_CHOICES) {
            l.choose(l.w.ui->comboBox_permute, QString::fromStdString(permute));
            l.choose(l.w.ui->comboBox_flip, QString::fromStdString(flip));
            const std::string where = permute + " " + flip;
            ASSERT_TRUE(l.w.gCurve_data && l.w.oct_data_flatten) << where;
            quilmo::CurveData& record = *l.w.gCurve_data;
            ASSERT_EQ(record.permute, permute);
            ASSERT_EQ(record.flip, flip);
            // left_bframe_curves returns rows in the record's curve order, so k is the position of
            // RPEBM in that order.
            std::size_t k = 0;
            while (record.curves.item(k).first != "RPEBM") ++k;
            if (dp::parse_permute(permute)[1] != 1) {
                // The depth rows are not the display's rows: no offset, nothing to mismatch.
                EXPECT_EQ(std::get<double>(record.flatten_offset), 0.0) << where;
                EXPECT_EQ(record.flatten_baseline, -1) << where;
                EXPECT_NO_THROW(lamivor::left_bframe_curves(record, 0, true)) << where;
                continue;
            }
            const Array& shown = *l.w.oct_data_flatten;
            for (std::size_t f = 0; f < shown.shape()[0]; ++f) {
                const auto drawn = lamivor::left_bframe_curves(record, std::int64_t(f), true);
                for (std::size_t c = 0; c < shown.shape()[2]; ++c)
                    EXPECT_EQ(drawn[k][c], double(testgeom::bright_row(shown, f, c)))
                        << where << " frame " << f << " column " << c;
                const quilmo::Curve before = record.curves.at("RPEBM");
                lamivor::store_edited_row(record, "RPEBM", std::int64_t(f), drawn[k], true);
                EXPECT_EQ(record.curves.at("RPEBM"), before) << where << " frame " << f;
            }
        }
}

// The current record is the same object as the collection's Left-Right record, so an edit made
// through it is seen in the collection.
TEST(TransformStep, EditsThroughTheCurrentRecordReachTheCollection) {
    Loaded l(3, 5, 4);
    l.choose(l.w.ui->comboBox_flip, "Left-Right");
    l.w.gCurve_data->curves.at("ILM")(0, 0) = 2.5;
    EXPECT_EQ(l.w.curve_data_dict->records.at("Left-Right_012")->curves.at("ILM")(0, 0), 2.5);
}

// Permutation 1,0,2 turns 4x30x6 into 30x4x6, which gives 30 frames. The ROI top can then reach
// depth-1 = 3 and the bottom can reach depth = 4.
TEST(TransformStep, LimitsFollowTheDisplayedVolume) {
    Loaded l(4, 30, 6);
    l.choose(l.w.ui->comboBox_permute, "1,0,2");
    EXPECT_EQ(l.w.ui->lineEdit_totalFrame->text(), "30");
    EXPECT_EQ(l.w.ui->spinBox_frameIdx->maximum(), 30);
    EXPECT_EQ(l.w.ui->spinBox_roi_top->maximum(), 3);
    EXPECT_EQ(l.w.ui->spinBox_roi_bot->maximum(), 4);
}

// Without OCT, the limits come from the OCTA volume. Permutation 0,2,1 makes it 4x6x30, which
// gives 4 frames, a top maximum of 5 and a bottom maximum of 6.
TEST(TransformStep, WithOnlyAnOctaVolumeTheLimitsComeFromIt) {
    Loaded l(4, 30, 6, /*withOct=*/false);
    l.choose(l.w.ui->comboBox_permute, "0,2,1");
    EXPECT_EQ(l.w.ui->lineEdit_totalFrame->text(), "4");
    EXPECT_EQ(l.w.ui->spinBox_frameIdx->maximum(), 4);
    EXPECT_EQ(l.w.ui->spinBox_roi_top->maximum(), 5);
    EXPECT_EQ(l.w.ui->spinBox_roi_bot->maximum(), 6);
    EXPECT_EQ(l.w.ui->statusbar->currentMessage(), "ROI updated");
    ASSERT_FALSE(l.log->of("onTabChanged").empty());
    EXPECT_TRUE(l.log->of("onTabChanged").back().a);
}

TEST(TransformStep, RegionOfInterestIsClampedBeforeTheNewMaximaThenComputed) {
    struct Recorder : Loaded {
        using Loaded::Loaded;
    };
    // With depth 300, the bottom is set to 400 and the top to 350. The transform step first clamps
    // the top to 299 while the bottom is still 400, then clamps the bottom to 300, and finally
    // applies the ROI computed from the shown volume.
    Loaded l(2, 300, 3);
    std::vector<std::pair<int, int>> seen;
    QObject::connect(l.w.ui->spinBox_roi_top, &QSpinBox::valueChanged, [&] {
        seen.emplace_back(l.w.ui->spinBox_roi_top->value(), l.w.ui->spinBox_roi_bot->value());
    });
    QObject::connect(l.w.ui->spinBox_roi_bot, &QSpinBox::valueChanged, [&] {
        seen.emplace_back(l.w.ui->spinBox_roi_top->value(), l.w.ui->spinBox_roi_bot->value());
    });
    l.w.ui->spinBox_roi_bot->setValue(400);
    l.w.ui->spinBox_roi_top->setValue(350);
    seen.clear();
    l.w.onTransform_changed();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0], (std::pair<int, int>{299, 400}));
    EXPECT_EQ(seen[1], (std::pair<int, int>{299, 300}));
    EXPECT_EQ(l.w.ui->spinBox_roi_top->maximum(), 299);
    EXPECT_EQ(l.w.ui->spinBox_roi_bot->maximum(), 300);
    const auto [top, bottom] = dp::calculate_roi(*l.w.oct_data);
    EXPECT_EQ(l.w.ui->spinBox_roi_top->value(), top);
    EXPECT_EQ(l.w.ui->spinBox_roi_bot->value(), bottom);
}

TEST(TransformStep, AMissingKeyChangesNothing) {
    quilmo::LogCapture capture;
    Loaded l(3, 5, 4);
    // A first transform step settles the display, so the captured volume and record are the ones a
    // normal step leaves.
    l.w.onTransform_changed();
    const ArrayPtr shown = l.w.oct_data;
    const auto record = l.w.gCurve_data;
    // With the Up-Down record gone, choosing Up-Down must keep the previous display and record,
    // ask for no redraw and log a warning.
    l.w.curve_data_dict->records.erase("Up-Down_012");
    l.log->calls.clear();
    l.choose(l.w.ui->comboBox_flip, "Up-Down");
    EXPECT_EQ(l.w.oct_data, shown);
    EXPECT_EQ(l.w.gCurve_data, record);
    EXPECT_TRUE(l.log->of("onTabChanged").empty());
    EXPECT_FALSE(capture.records("quilmo_ext_retinal_layer_segmentation.Fundavo", QtWarningMsg).empty());
}

// Without any volume, neither a flatten choice nor a permutation flattens or redraws anything.
TEST(TransformStep, NoVolumeMeansNoWork) {
    Loaded l(3, 5, 4, false, false);
    l.choose(l.w.ui->comboBox_flatten, "Fitting");
    l.choose(l.w.ui->comboBox_permute, "2,1,0");
    EXPECT_EQ(l.flattenCalls, 0);
    EXPECT_TRUE(l.log->of("onTabChanged").empty());
    EXPECT_EQ(l.w.oct_data, nullptr);
}

// A permutation change ends with a full refresh whose items are all default and whose flag is
// false.
TEST(TransformStep, PermuteAndFlipSlotsAskForARefreshWithoutFlags) {
    Loaded l(3, 5, 4);
    l.log->calls.clear();
    l.choose(l.w.ui->comboBox_permute, "0,2,1");
    ASSERT_FALSE(l.log->calls.empty());
    const ViewCall last = l.log->calls.back();
    EXPECT_EQ(last.name, "_refreshGUI");
    EXPECT_EQ(last.items, UpdateUIItems());
    EXPECT_FALSE(last.a);
}

// With OCT, an ROI change asks for one tab redraw with both flags set. With OCTA only, it redraws
// nothing but reports the update. With no volume, it refuses the request and keeps the bottom
// value, while the OCTA box still asks for a redraw with the first flag only.
TEST(RegionOfInterest, SlotsRedrawOnlyWithAnOctVolume) {
    {
        Loaded l(3, 40, 4);
        l.log->calls.clear();
        l.w.ui->spinBox_roi_top->setValue(5);
        ASSERT_EQ(l.log->calls.size(), 1u);
        EXPECT_EQ(l.log->calls[0].name, "onTabChanged");
        EXPECT_TRUE(l.log->calls[0].a && l.log->calls[0].b);
    }
    {
        Loaded l(3, 40, 4, false, true);
        l.log->calls.clear();
        l.w.ui->spinBox_roi_top->setValue(5);
        l.w.onAutoROI();
        EXPECT_TRUE(l.log->calls.empty());
        EXPECT_EQ(l.w.ui->statusbar->currentMessage(), "ROI updated");
    }
    {
        Loaded l(3, 40, 4, false, false);
        l.w.ui->spinBox_roi_bot->setValue(3);
        l.w.onAutoROI();
        EXPECT_EQ(l.w.ui->statusbar->currentMessage(), "No data is loaded");
        EXPECT_EQ(l.w.ui->spinBox_roi_bot->value(), 3);
        l.w.ui->checkBox_OCTA->setChecked(false);
        ASSERT_EQ(l.log->of("onTabChanged").size(), 1u) << "the OCTA box always asks for a redraw";
        EXPECT_TRUE(l.log->of("onTabChanged")[0].a);
        EXPECT_FALSE(l.log->of("onTabChanged")[0].b);
    }
}

// The identity order with no flip returns the same pointer, a null input returns null, and a 2-D
// input throws invalid_argument. Order 1,2,0 turns the 0x3x2 volume into 3x2x0, so the empty axis
// ends up last.
TEST(PermuteFlipVolume, OneCopyOrTheSameVolume) {
    const ArrayPtr v = quilmo::make_array(labelled(3, 4, 5));
    EXPECT_EQ(fundavo::permute_flip_volume(v, {0, 1, 2}, fundavo::Flip::None), v);
    EXPECT_EQ(fundavo::permute_flip_volume(nullptr, {1, 2, 0}, fundavo::Flip::UpDown), nullptr);
    EXPECT_THROW(fundavo::permute_flip_volume(quilmo::make_array(Array(xt::zeros<float>({2, 2}))), {0, 1, 2},
                                              fundavo::Flip::UpDown),
                 std::invalid_argument);
    // Size-one and empty axes.
    const ArrayPtr thin = quilmo::make_array(labelled(1, 6, 1));
    EXPECT_EQ(*fundavo::permute_flip_volume(thin, {2, 0, 1}, fundavo::Flip::LeftRight),
              xt::flip(xt::transpose(*thin, {2, 0, 1}), 2));
    const ArrayPtr empty = quilmo::make_array(Array::from_shape({0, 3, 2}));
    EXPECT_EQ(fundavo::permute_flip_volume(empty, {1, 2, 0}, fundavo::Flip::None)->shape()[2], 0u);
    // Larger than one copy tile, in every order.
    const ArrayPtr big = quilmo::make_array(labelled(37, 41, 70));
    for (const auto& permute : dp::PERMUTE_CHOICES) {
        const auto p = dp::parse_permute(permute);
        EXPECT_EQ(*fundavo::permute_flip_volume(big, p, fundavo::Flip::UpDown),
                  xt::flip(xt::transpose(*big, {std::size_t(p[0]), std::size_t(p[1]), std::size_t(p[2])}), 1))
            << permute;
    }
}

// A 48x200x300 volume under every order with a Left-Right flip must match the plain transpose and
// flip element by element.
TEST(PermuteFlipVolume, AVolumeSplitOverThreadsMatchesTheTransposeInEveryOrder) {
    const ArrayPtr big = quilmo::make_array(labelled(48, 200, 300));
    for (const auto& permute : dp::PERMUTE_CHOICES) {
        const auto p = dp::parse_permute(permute);
        EXPECT_EQ(*fundavo::permute_flip_volume(big, p, fundavo::Flip::LeftRight),
                  xt::flip(xt::transpose(*big, {std::size_t(p[0]), std::size_t(p[1]), std::size_t(p[2])}), 2))
            << permute;
    }
}
