#pragma once
// Surface meshes of boundary height maps and the colour tables that colour them.
// VTK types are only forward-declared here; include the VTK headers of the
// classes you call.

#include <cstddef>
#include <cstdint>
#include <span>

#include <vtkSmartPointer.h>

class vtkLookupTable;
class vtkPolyData;

namespace qtvtk {

// Name of the point scalars of a surface: the height scaled to 0..1.
inline constexpr const char* kSurfaceScalarsName = "Intensity";

// A quad mesh of a height map of `rows` x `cols` values, row-major
// (value(r, c) = values[r * cols + c]).
//
// Point k = r * cols + c lies at (x = r, y = c, z = value(r, c)), the value taken
// as a 32-bit float. One quadrilateral per square of four neighbouring points,
// in row-major order of its top-left corner (r, c), with the corners
// (r, c), (r + 1, c), (r + 1, c + 1), (r, c + 1), so every quad faces +z.
// The active point scalars "Intensity" hold (v - min) / (max - min + 1e-6).
//
// Non-finite heights (a boundary that was not found) leave holes: their points
// exist but no quad uses them, and min and max are taken over the finite
// values only, so one missing sample neither spoils the colours nor the bounds
// of the rest. An empty map gives an empty mesh. The mesh owns copies of
// everything; nothing of `values` stays referenced.
//
// Throws std::invalid_argument when values.size() != rows * cols.
vtkSmartPointer<vtkPolyData> surfaceFromHeightMap(std::span<const double> values, std::size_t rows,
                                                  std::size_t cols);

// A lookup table holding the given 8-bit colours, in order: `components` is 3
// (red, green, blue; made opaque with alpha 255) or 4 (red, green, blue, alpha,
// kept as given). Throws std::invalid_argument for another component count, an
// empty table or a size that is not a multiple of `components`.
vtkSmartPointer<vtkLookupTable> lookupTableFromColours(std::span<const std::uint8_t> colours,
                                                       int components);

}  // namespace qtvtk
