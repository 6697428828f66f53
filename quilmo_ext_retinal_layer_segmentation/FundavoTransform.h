#pragma once
// Axis permutation and flip of the displayed volumes, done in one pass.

#include <array>
#include <string>

#include "quilmo/Array.h"

namespace fundavo {

enum class Flip { None, LeftRight, UpDown };

// "Left-Right" mirrors the columns (axis 2), "Up-Down" the depth rows (axis 1);
// any other text leaves the volume as it is.
Flip flip_from_text(const std::string& text);

// Axis k of the result is axis p[k] of `volume`; the flip then mirrors an axis of
// the permuted result. Permutation and flip are one copy of the data; with the
// identity permutation and no flip the very same pointer comes back, and a null
// volume stays null. Throws std::invalid_argument for a volume that is not
// three-dimensional.
quilmo::ArrayPtr permute_flip_volume(const quilmo::ArrayPtr& volume, const std::array<int, 3>& p, Flip flip);

}  // namespace fundavo
