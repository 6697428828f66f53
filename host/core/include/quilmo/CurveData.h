#pragma once
// Layer segmentation records.

#include <array>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "quilmo/Array.h"
#include "quilmo/OrderedMap.h"

namespace quilmo {

// The fourteen layer boundary keys in display order.
inline const std::array<std::string, 14> LAYER_BOUNDARY_KEYS = {
    "PVD", "ILM", "NFLGCL", "GCLIPL", "IPLINL", "INLOPL", "OPLONL",
    "ELM", "EZ", "EZIZ", "IZRPE", "RPEBM", "SATHAL", "CHOROID"};

// Flatten offset: a single number (0 = none) or one offset per frame and column.
using FlattenOffset = std::variant<double, xt::xtensor<double, 2>>;

// One segmentation record: boundaries of a volume under one permutation and flip.
struct CurveData {
    OrderedMap<std::string, Curve> curves;   // boundary key -> frames x columns
    std::vector<std::size_t> volume_size;    // three sizes of the untransformed data, or empty
    std::string permute = "0,1,2";
    std::string flip = "None";
    FlattenOffset flatten_offset = 0.0;
    int flatten_baseline = -1;               // -1 = not flattened

    // A copy that shares nothing with this record.
    std::shared_ptr<CurveData> deep_copy() const { return std::make_shared<CurveData>(*this); }
};

using CurveDataPtr = std::shared_ptr<CurveData>;

// Records per transform key (generate_curve_dict_key), plus the volume size they were made for.
struct CurveDataDict {
    OrderedMap<std::string, CurveDataPtr> records;
    std::vector<std::size_t> volume_size;
};

using CurveDataDictPtr = std::shared_ptr<CurveDataDict>;

}  // namespace quilmo
