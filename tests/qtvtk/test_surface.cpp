/*
 * Tests the height-map mesh builder and the colour lookup table builder. Heights arrive as a
 * row-major vector with row and column counts. The mesh is expected to have one point per pixel at
 * (row, column, height), one quad for each 2 x 2 block of finite heights, and a float Intensity
 * scalar scaled over the finite height range. Colour tables arrive as packed 3-byte or 4-byte
 * entries. The helpers flatten cells and scalars into plain vectors so each case compares whole
 * sequences.
 */
#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include <vtkCellArray.h>
#include <vtkDataArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include "qtvtk/Surface.h"

namespace {

// Each cell is written as its id count followed by its point ids, so a quad takes five entries and
// a non-quad cell would change the expected totals.
std::vector<vtkIdType> quadIds(vtkPolyData* mesh) {
    std::vector<vtkIdType> ids;
    vtkCellArray* polys = mesh->GetPolys();
    vtkNew<vtkIdList> cell;
    for (polys->InitTraversal(); polys->GetNextCell(cell);) {
        ids.push_back(cell->GetNumberOfIds());
        for (vtkIdType i = 0; i < cell->GetNumberOfIds(); ++i) ids.push_back(cell->GetId(i));
    }
    return ids;
}

// A missing or non-float scalar array fails the current test and gives an empty vector.
std::vector<float> intensities(vtkPolyData* mesh) {
    auto* s = vtkFloatArray::SafeDownCast(mesh->GetPointData()->GetScalars());
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    // The vector is copied straight from the raw buffer, which holds one value per tuple when the
    // array has one component.
    return std::vector<float>(s->GetPointer(0), s->GetPointer(0) + s->GetNumberOfTuples());
}

// Distinct heights 0..n-1 give each point a height equal to its index, so a misplaced point is
// easy to spot.
std::vector<double> iota(std::size_t n) {
    std::vector<double> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = double(i);
    return v;
}

}  // namespace

// The expected quad count, and the first and last quads in quadIds form (count followed by ids).
struct GridCase {
    const char* name;
    std::size_t rows, cols;
    vtkIdType quads;
    std::vector<vtkIdType> firstQuad, lastQuad;
    friend void PrintTo(const GridCase& c, std::ostream* os) { *os << c.name; }
};

class SurfaceGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(SurfaceGrid, PointsAndQuadsFollowRowMajorOrder) {
    const GridCase& c = GetParam();
    const auto values = iota(c.rows * c.cols);
    auto mesh = qtvtk::surfaceFromHeightMap(values, c.rows, c.cols);
    ASSERT_EQ(mesh->GetNumberOfPoints(), vtkIdType(c.rows * c.cols));
    EXPECT_EQ(mesh->GetNumberOfPolys(), c.quads);
    EXPECT_EQ(mesh->GetNumberOfVerts() + mesh->GetNumberOfLines() + mesh->GetNumberOfStrips(), 0);
    // Point k of pixel (r, c) sits at (r, c, value), in pixel units.
    for (std::size_t r = 0; r < c.rows; ++r)
        for (std::size_t col = 0; col < c.cols; ++col) {
            double p[3];
            // Pixel (r, col) has point id r * cols + col.
            mesh->GetPoint(vtkIdType(r * c.cols + col), p);
            EXPECT_EQ(p[0], double(r));
            EXPECT_EQ(p[1], double(col));
            EXPECT_EQ(p[2], values[r * c.cols + col]);
        }
    EXPECT_EQ(mesh->GetPoints()->GetDataType(), VTK_DOUBLE);
    const auto ids = quadIds(mesh);
    if (c.quads > 0) {
        EXPECT_EQ(std::vector<vtkIdType>(ids.begin(), ids.begin() + 5), c.firstQuad);
        EXPECT_EQ(std::vector<vtkIdType>(ids.end() - 5, ids.end()), c.lastQuad);
    }
    // Every cell must be a quad, so the flattened list has exactly five entries per quad.
    EXPECT_EQ(ids.size(), std::size_t(5 * c.quads));
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SurfaceGrid,
    ::testing::Values(GridCase{"OnePixel", 1, 1, 0, {}, {}}, GridCase{"OneRow", 1, 5, 0, {}, {}},
                      GridCase{"OneColumn", 4, 1, 0, {}, {}},
                      GridCase{"TwoByTwo", 2, 2, 1, {4, 0, 2, 3, 1}, {4, 0, 2, 3, 1}},
                      GridCase{"ThreeByFour", 3, 4, 6, {4, 0, 4, 5, 1}, {4, 6, 10, 11, 7}}),
    [](const auto& info) { return info.param.name; });

TEST(Surface, QuadsFacePlusZ) {
    auto mesh = qtvtk::surfaceFromHeightMap(std::vector<double>{1, 1, 1, 1}, 2, 2);
    double normal[3];
    vtkNew<vtkIdList> cell;
    mesh->GetPolys()->InitTraversal();
    ASSERT_TRUE(mesh->GetPolys()->GetNextCell(cell));
    double p[4][3];
    for (int i = 0; i < 4; ++i) mesh->GetPoint(cell->GetId(i), p[i]);
    // On this flat quad the first edge runs from (0,0) to (1,0) and the second from (1,0) to
    // (1,1). Their cross product has z = 1*1 - 0*0 = 1.
    const double a[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double b[3] = {p[2][0] - p[1][0], p[2][1] - p[1][1], p[2][2] - p[1][2]};
    // Only the z component is computed because the surface is flat and only the facing sign is
    // checked.
    normal[2] = a[0] * b[1] - a[1] * b[0];
    EXPECT_GT(normal[2], 0.0);
}

TEST(Surface, IntensityIsHeightScaledToJustBelowOne) {
    auto mesh = qtvtk::surfaceFromHeightMap(std::vector<double>{0, 10, 5, 10}, 2, 2);
    const auto s = intensities(mesh);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_STREQ(mesh->GetPointData()->GetScalars()->GetName(), "Intensity");
    EXPECT_FLOAT_EQ(s[0], 0.0f);
    // Intensity is (h - min) / (max - min + 1e-6), so 10 maps to 10 / 10.000001 rather than
    // exactly 1.
    EXPECT_FLOAT_EQ(s[1], float(10.0 / 10.000001));
    EXPECT_FLOAT_EQ(s[2], float(5.0 / 10.000001));
    // Small ranges show that the divisor is max - min + 1e-6, not max - min.
    auto small = qtvtk::surfaceFromHeightMap(std::vector<double>{0.0, 1e-5}, 1, 2);
    // Here 1e-5 / 1.1e-5 is about 0.909, while a divisor without the 1e-6 term would give 1.
    EXPECT_NEAR(intensities(small)[1], 1e-5 / (1e-5 + 1e-6), 1e-6);
}

TEST(Surface, ConstantMapHasZeroIntensity) {
    // Every height equals the minimum, so each value is 0 / 1e-6 = 0.
    auto mesh = qtvtk::surfaceFromHeightMap(std::vector<double>(9, 42.0), 3, 3);
    for (float v : intensities(mesh)) EXPECT_EQ(v, 0.0f);
}

TEST(Surface, BoundsAreRowsColumnsAndHeights) {
    const std::vector<double> values = {3, 7, 5, 4, 9, 6};   // 2 x 3
    auto mesh = qtvtk::surfaceFromHeightMap(values, 2, 3);
    double b[6];
    mesh->GetBounds(b);
    // x spans rows 0..1, y spans columns 0..2, and z spans the heights 3..9.
    EXPECT_DOUBLE_EQ(b[0], 0);
    EXPECT_DOUBLE_EQ(b[1], 1);
    EXPECT_DOUBLE_EQ(b[2], 0);
    EXPECT_DOUBLE_EQ(b[3], 2);
    EXPECT_DOUBLE_EQ(b[4], 3);
    EXPECT_DOUBLE_EQ(b[5], 9);
}

TEST(Surface, HeightsAreTakenAsFloats) {
    // 16777217 is not representable as a float.
    auto mesh = qtvtk::surfaceFromHeightMap(std::vector<double>{16777217.0}, 1, 1);
    double p[3];
    mesh->GetPoint(0, p);
    // The stored point is the nearest float, 16777216, even though the points themselves are
    // doubles.
    EXPECT_EQ(p[2], 16777216.0);
}

TEST(Surface, MeshOwnsItsData) {
    std::vector<double> values = {1, 2, 3, 4};
    auto mesh = qtvtk::surfaceFromHeightMap(values, 2, 2);
    // The input is overwritten after the build, so a mesh that kept a view of the vector would
    // read -100.
    values.assign(4, -100.0);
    double p[3];
    mesh->GetPoint(3, p);
    EXPECT_EQ(p[2], 4.0);
}

TEST(Surface, EmptyMapGivesEmptyMesh) {
    for (auto [rows, cols] : {std::pair<std::size_t, std::size_t>{0, 0}, {0, 5}, {5, 0}}) {
        // A zero row or column count with no values gives an empty mesh, not null.
        auto mesh = qtvtk::surfaceFromHeightMap({}, rows, cols);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetNumberOfPoints(), 0);
        EXPECT_EQ(mesh->GetNumberOfCells(), 0);
    }
}

TEST(Surface, SizeMismatchIsRejected) {
    // Three values cannot fill a 2 x 2 grid.
    EXPECT_THROW(qtvtk::surfaceFromHeightMap(std::vector<double>{1, 2, 3}, 2, 2), std::invalid_argument);
}

TEST(Surface, MissingHeightsLeaveHolesAndKeepColoursAndBounds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 3 x 4; (0, 0) missing: only the quad of top-left corner (0, 0) uses that point.
    const std::vector<double> values = {nan, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    auto mesh = qtvtk::surfaceFromHeightMap(values, 3, 4);
    EXPECT_EQ(mesh->GetNumberOfPoints(), 12);
    EXPECT_EQ(mesh->GetNumberOfPolys(), 5);
    const auto ids = quadIds(mesh);
    // The quad at (0,0) is dropped, so the first remaining quad starts at (0,1): 1, 5, 6, 2.
    EXPECT_EQ(std::vector<vtkIdType>(ids.begin(), ids.begin() + 5), (std::vector<vtkIdType>{4, 1, 5, 6, 2}));
    const auto s = intensities(mesh);
    EXPECT_TRUE(std::isnan(s[0]));
    // The missing point keeps a NaN intensity, and the range 2..12 gives s[11] = 10 / (10 + 1e-6).
    EXPECT_FLOAT_EQ(s[1], 0.0f);   // 2 is the smallest finite height
    EXPECT_FLOAT_EQ(s[11], float(10.0 / (10.0 + 1e-6)));
    double b[6];
    mesh->GetBounds(b);
    // The bounds skip the NaN point, so z runs over the finite heights 2..12.
    for (double v : b) EXPECT_TRUE(std::isfinite(v));
    EXPECT_DOUBLE_EQ(b[4], 2.0);
    EXPECT_DOUBLE_EQ(b[5], 12.0);
}

TEST(Surface, AllHeightsMissingGivesNoQuads) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Missing heights still produce points, but no quad has four finite corners.
    auto mesh = qtvtk::surfaceFromHeightMap(std::vector<double>(4, nan), 2, 2);
    EXPECT_EQ(mesh->GetNumberOfPoints(), 4);
    EXPECT_EQ(mesh->GetNumberOfPolys(), 0);
}

TEST(LookupTable, RgbTableIsMadeOpaqueAndRgbaKeepsItsAlpha) {
    const std::vector<std::uint8_t> rgb = {0, 0, 0, 128, 64, 32, 255, 255, 255};
    // Each 3-byte entry gets an alpha of 255, so the middle entry reads 128, 64, 32, 255.
    auto opaque = qtvtk::lookupTableFromColours(rgb, 3);
    ASSERT_EQ(opaque->GetNumberOfTableValues(), 3);
    const unsigned char* mid = opaque->GetPointer(1);
    EXPECT_EQ((std::vector<int>{mid[0], mid[1], mid[2], mid[3]}), (std::vector<int>{128, 64, 32, 255}));

    const std::vector<std::uint8_t> rgba = {10, 20, 30, 40, 50, 60, 70, 80};
    // Eight bytes with four components make two entries, and each keeps its own alpha.
    auto translucent = qtvtk::lookupTableFromColours(rgba, 4);
    ASSERT_EQ(translucent->GetNumberOfTableValues(), 2);
    const unsigned char* last = translucent->GetPointer(1);
    EXPECT_EQ((std::vector<int>{last[0], last[1], last[2], last[3]}), (std::vector<int>{50, 60, 70, 80}));
}

TEST(LookupTable, TableSurvivesARebuildAndMapsTheScalarRange) {
    std::vector<std::uint8_t> ramp;
    // Entry i has red i and blue 255 - i, so the first entry is blue and the last is red.
    for (int i = 0; i < 256; ++i) ramp.insert(ramp.end(), {std::uint8_t(i), 0, std::uint8_t(255 - i)});
    auto table = qtvtk::lookupTableFromColours(ramp, 3);
    table->Build();   // mappers build their table before use; ours must stay
    // The range maps 0.2 to the first entry and 0.8 to the last.
    table->SetRange(0.2, 0.8);
    const unsigned char* low = table->MapValue(0.2);
    const unsigned char* high = table->MapValue(0.8);
    EXPECT_EQ(low[0], 0);
    EXPECT_EQ(low[2], 255);
    EXPECT_EQ(high[0], 255);
    EXPECT_EQ(high[2], 0);
}

TEST(LookupTable, BadTablesAreRejected) {
    const std::vector<std::uint8_t> six(6, 0);
    // The component count must be 3 or 4, it must divide the byte count (6 is not a multiple of
    // 4), and an empty table is refused.
    EXPECT_THROW(qtvtk::lookupTableFromColours(six, 2), std::invalid_argument);
    EXPECT_THROW(qtvtk::lookupTableFromColours(six, 4), std::invalid_argument);
    EXPECT_THROW(qtvtk::lookupTableFromColours({}, 3), std::invalid_argument);
}
