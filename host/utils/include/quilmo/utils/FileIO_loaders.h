#pragma once
// User loader functions: shared libraries that implement the loader C interface
// (quilmo_loader_api.h of the host SDK). Importing a library runs its
// code, so it is done only for a file or folder the user chose, by absolute path.

#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "quilmo/Array.h"
#include "quilmo/CurveData.h"
#include "quilmo/OrderedMap.h"

namespace quilmo::utils::FileIO {

// What a loader function gives back: nothing, a volume (frames x depth rows x
// columns) or a segmentation record.
using LoaderResult = std::variant<std::monostate, ArrayPtr, CurveDataPtr>;

// Takes the path of one data file. Throws std::runtime_error when the library
// reports a failure or hands back data that does not hold what it claims.
using LoaderFunction = std::function<LoaderResult(const std::string& path)>;

// Module name -> function name -> function, in import order.
using LoaderFunctionTable = OrderedMap<std::string, OrderedMap<std::string, LoaderFunction>>;
using LoaderFunctionTablePtr = std::shared_ptr<const LoaderFunctionTable>;

// Imports the loader library at `path`, or every loader library in the folder
// at `path` (not its sub-folders, in file-name order). The path must be
// absolute and exist. Throws FileNotFoundError for a missing path,
// std::invalid_argument for a relative one and ImportError for a library that
// cannot be loaded, lacks the interface, was built for another interface
// version, offers a malformed table or is named "default", and for a folder
// without loader libraries.
// Libraries stay loaded for the life of the process.
LoaderFunctionTablePtr load_functions(const std::string& path);

}  // namespace quilmo::utils::FileIO
