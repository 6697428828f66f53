/*
 * Turns a row-major grid of heights into a VTK surface, and packed colour bytes into a lookup
 * table. surfaceFromHeightMap places one point per value at (row, column, height) and gives each
 * point a scalar scaled to [0, 1) over the finite heights. It joins each grid square into a quad
 * only when all four corners are finite, so gaps stay open. lookupTableFromColours copies RGB or
 * RGBA entries into a table of RGBA values.
 */
#include "qtvtk/Surface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <vtkCellArray.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdTypeArray.h>
#include <vtkLookupTable.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

namespace qtvtk {

vtkSmartPointer<vtkPolyData> surfaceFromHeightMap(std::span<const double> values, std::size_t rows,
                                                  std::size_t cols) {
    // Values are row-major: rows = 2 and cols = 3 need exactly 6 values, with value k at row k /
    // cols, column k % cols.
    if (values.size() != rows * cols) {
        throw std::invalid_argument("height map has " + std::to_string(values.size()) + " values, expected " +
                                    std::to_string(rows) + " x " + std::to_string(cols));
    }
    auto mesh = vtkSmartPointer<vtkPolyData>::New();
    const std::size_t n = values.size();
    // No values gives an empty mesh, with no points, cells or scalars.
    if (n == 0) return mesh;

    // Heights are taken as 32-bit floats, the precision the scalars carry.
    std::vector<float> z(n);
    std::transform(values.begin(), values.end(), z.begin(), [](double v) { return static_cast<float>(v); });

    float lo = std::numeric_limits<float>::infinity();
    float hi = -std::numeric_limits<float>::infinity();
    for (float v : z) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // False only when no height is finite; every scalar below is then NaN and scale is never used.
    const bool anyFinite = lo <= hi;
    // The small offset stops a flat map from dividing by zero and keeps the top value below 1. For
    // example, lo = 2 and hi = 4 give scale 2.000001, so height 4 maps to about 0.9999995, and a
    // flat map of 5s maps to 0.
    const double scale = anyFinite ? double(hi) - double(lo) + 1e-06 : 1.0;

    auto coords = vtkSmartPointer<vtkDoubleArray>::New();
    coords->SetNumberOfComponents(3);
    coords->SetNumberOfTuples(static_cast<vtkIdType>(n));
    double* xyz = coords->GetPointer(0);
    auto scalars = vtkSmartPointer<vtkFloatArray>::New();
    scalars->SetName(kSurfaceScalarsName);
    scalars->SetNumberOfComponents(1);
    scalars->SetNumberOfTuples(static_cast<vtkIdType>(n));
    float* s = scalars->GetPointer(0);
    for (std::size_t r = 0, k = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c, ++k) {
            xyz[3 * k] = double(r);
            xyz[3 * k + 1] = double(c);
            xyz[3 * k + 2] = double(z[k]);
            // Non-finite heights get NaN scalars rather than 0, so they stay apart from the lowest
            // finite height.
            s[k] = std::isfinite(z[k]) ? static_cast<float>((double(z[k]) - double(lo)) / scale)
                                       : std::numeric_limits<float>::quiet_NaN();
        }
    }
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(coords);

    // Quads written straight into arrays sized for all of them, then cut to the
    // ones kept: one pass, no per-value insertion (a 400 x 400 map has 159,201).
    const std::size_t maxQuads = rows > 1 && cols > 1 ? (rows - 1) * (cols - 1) : 0;
    auto offsets = vtkSmartPointer<vtkIdTypeArray>::New();
    auto connectivity = vtkSmartPointer<vtkIdTypeArray>::New();
    offsets->SetNumberOfValues(static_cast<vtkIdType>(maxQuads + 1));
    connectivity->SetNumberOfValues(static_cast<vtkIdType>(4 * maxQuads));
    vtkIdType* off = offsets->GetPointer(0);
    vtkIdType* ids = connectivity->GetPointer(0);
    std::size_t kept = 0;
    off[0] = 0;
    for (std::size_t r = 0; r + 1 < rows; ++r) {
        for (std::size_t c = 0; c + 1 < cols; ++c) {
            // Corners run (r,c), (r+1,c), (r+1,c+1), (r,c+1) in order round the square; a square
            // with any non-finite corner gets no quad.
            const std::size_t corners[4] = {r * cols + c, (r + 1) * cols + c, (r + 1) * cols + c + 1, r * cols + c + 1};
            if (!std::isfinite(z[corners[0]]) || !std::isfinite(z[corners[1]]) || !std::isfinite(z[corners[2]]) ||
                !std::isfinite(z[corners[3]]))
                continue;
            for (std::size_t k = 0; k < 4; ++k) ids[4 * kept + k] = static_cast<vtkIdType>(corners[k]);
            ++kept;
            // off[k] = 4k because every kept cell has four ids, and the offsets always close the
            // last cell; two kept quads give offsets 0, 4, 8.
            off[kept] = static_cast<vtkIdType>(4 * kept);
        }
    }
    // Shrinks both arrays to the kept count. A grid with one row or one column has maxQuads 0 and
    // ends with offsets {0} and no cells.
    offsets->SetNumberOfValues(static_cast<vtkIdType>(kept + 1));
    connectivity->SetNumberOfValues(static_cast<vtkIdType>(4 * kept));
    auto polys = vtkSmartPointer<vtkCellArray>::New();
    polys->SetData(offsets, connectivity);

    mesh->SetPoints(points);
    mesh->SetPolys(polys);
    mesh->GetPointData()->SetScalars(scalars);
    return mesh;
}

vtkSmartPointer<vtkLookupTable> lookupTableFromColours(std::span<const std::uint8_t> colours, int components) {
    if (components != 3 && components != 4)
        throw std::invalid_argument("colour table needs 3 or 4 components, got " + std::to_string(components));
    const auto width = static_cast<std::size_t>(components);
    if (colours.empty() || colours.size() % width != 0)
        throw std::invalid_argument("colour table size " + std::to_string(colours.size()) +
                                    " is not a non-zero multiple of " + std::to_string(components));
    const std::size_t count = colours.size() / width;

    // The lookup table takes exactly four components, so RGB tables are made opaque.
    auto rgba = vtkSmartPointer<vtkUnsignedCharArray>::New();
    rgba->SetNumberOfComponents(4);
    rgba->SetNumberOfTuples(static_cast<vtkIdType>(count));
    unsigned char* out = rgba->GetPointer(0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* in = colours.data() + i * width;
        out[4 * i] = in[0];
        out[4 * i + 1] = in[1];
        out[4 * i + 2] = in[2];
        // RGB entries get full alpha 255. For example, 6 bytes with 3 components give 2 opaque
        // entries.
        out[4 * i + 3] = components == 4 ? in[3] : 255;
    }
    auto table = vtkSmartPointer<vtkLookupTable>::New();
    table->SetNumberOfTableValues(static_cast<vtkIdType>(count));
    table->Build();
    // SetTable replaces the colours Build filled in with rgba, and the table keeps its size of
    // count entries.
    table->SetTable(rgba);
    return table;
}

}  // namespace qtvtk
