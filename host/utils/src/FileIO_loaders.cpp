/*
 * Loads plug-in loader libraries from an absolute path, either one shared library or every library
 * in a directory, and builds a table from module name to named loader functions. Each library must
 * export a version function and a function table, and the version must match the host's. Every
 * registered function is wrapped so that calling it runs the library code on a data path. The
 * wrapper then converts the returned buffer into nothing, a rank-3 float volume, or a segmentation
 * split into one curve per layer boundary. The library's release callback runs once conversion
 * ends, whether it succeeds or throws.
 */
#include "quilmo/utils/FileIO_loaders.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QSet>
#include <cstring>
#include <stdexcept>

#include "quilmo/Errors.h"
#include "quilmo_loader_api.h"

namespace quilmo::utils::FileIO {

namespace {

// A table with a larger count is refused as malformed, before any entry is read.
constexpr int kMaxFunctions = 4096;
// strnlen scans at most one byte past this limit, so an unterminated or overlong name is detected
// without reading further.
constexpr std::size_t kMaxNameLength = 1024;
// 2^34 elements; at four bytes per float that is 64 GiB of output.
constexpr std::uint64_t kMaxElements = std::uint64_t(1) << 34;

// The error field is a fixed-size buffer, and strnlen stops at its end even when the library left
// no terminator.
std::string error_text(const quilmo_loader_result& r) {
    return std::string(r.error, strnlen(r.error, sizeof(r.error)));
}

// Element count of the first `rank` sizes, each positive; throws on overflow.
std::uint64_t element_count(const quilmo_loader_result& r, const std::string& what) {
    // Starting at 1, sizes 2, 3 and 4 give 1*2*3*4 = 24. A zero or negative size is refused before
    // it can make the product zero or wrap.
    std::uint64_t count = 1;
    for (int i = 0; i < r.rank; ++i) {
        if (r.sizes[i] <= 0)
            throw std::runtime_error(what + ": size " + std::to_string(r.sizes[i]) + " of axis " +
                                     std::to_string(i) + " is not positive");
        if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(r.sizes[i]), &count) ||
            count > kMaxElements)
            throw std::runtime_error(what + ": the sizes describe more elements than can be held");
    }
    return count;
}

template <typename T>
void copy_elements(const void* data, std::uint64_t n, float* out) {
    // Each element is converted on its own; float64 values may lose precision and large 32-bit
    // integers may round.
    const T* in = static_cast<const T*>(data);
    for (std::uint64_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

// The result's elements as floats, after checking the element type, rank 3 and the sizes.
Array copy_rank3(const quilmo_loader_result& r, const std::string& what) {
    // The rank is checked first, so element_count reads only sizes[0..2].
    if (r.rank != 3)
        throw std::runtime_error(what + ": rank " + std::to_string(r.rank) + ", expected 3");
    const std::uint64_t n = element_count(r, what);
    if (!r.data) throw std::runtime_error(what + ": no data buffer");
    Array a = Array::from_shape({static_cast<std::size_t>(r.sizes[0]), static_cast<std::size_t>(r.sizes[1]),
                                 static_cast<std::size_t>(r.sizes[2])});
    float* out = a.data();
    // The element type tells how to read r.data; n elements of that type are read from it.
    switch (r.element_type) {
        case QUILMO_LOADER_UINT8: copy_elements<std::uint8_t>(r.data, n, out); break;
        case QUILMO_LOADER_INT8: copy_elements<std::int8_t>(r.data, n, out); break;
        case QUILMO_LOADER_UINT16: copy_elements<std::uint16_t>(r.data, n, out); break;
        case QUILMO_LOADER_INT16: copy_elements<std::int16_t>(r.data, n, out); break;
        case QUILMO_LOADER_UINT32: copy_elements<std::uint32_t>(r.data, n, out); break;
        case QUILMO_LOADER_INT32: copy_elements<std::int32_t>(r.data, n, out); break;
        case QUILMO_LOADER_FLOAT32: copy_elements<float>(r.data, n, out); break;
        case QUILMO_LOADER_FLOAT64: copy_elements<double>(r.data, n, out); break;
        default:
            throw std::runtime_error(what + ": unknown element type " + std::to_string(r.element_type));
    }
    return a;
}

CurveDataPtr segmentation_from_stack(const Array& stack, const std::string& what) {
    // The first axis indexes boundaries, so its length must equal the number of boundary keys.
    if (stack.shape(0) != LAYER_BOUNDARY_KEYS.size())
        throw std::runtime_error(what + ": a segmentation holds " + std::to_string(LAYER_BOUNDARY_KEYS.size()) +
                                 " boundaries, got " + std::to_string(stack.shape(0)));
    auto record = std::make_shared<CurveData>();
    const std::size_t frames = stack.shape(1), columns = stack.shape(2);
    for (std::size_t k = 0; k < LAYER_BOUNDARY_KEYS.size(); ++k) {
        // Boundary k becomes a frames×columns curve with curve(f, c) = stack(k, f, c). For
        // example, a stack of shape (K, 5, 10) yields K curves of 5×10.
        Curve curve = Curve::from_shape({frames, columns});
        for (std::size_t f = 0; f < frames; ++f)
            for (std::size_t c = 0; c < columns; ++c) curve(f, c) = stack(k, f, c);
        record->curves.insert_or_assign(LAYER_BOUNDARY_KEYS[k], std::move(curve));
    }
    return record;
}

LoaderResult call_loader(quilmo_loader_function fn, const std::string& label, const std::string& path) {
    quilmo_loader_result r;
    // Zeroing leaves release null and the error buffer empty for a library that sets neither.
    std::memset(&r, 0, sizeof(r));
    const std::int32_t status = fn(path.c_str(), &r);
    // The library frees its buffer once the host has taken what it needs, on every path.
    struct Release {
        quilmo_loader_result& r;
        ~Release() {
            if (r.release) r.release(&r);
        }
    } release{r};

    const std::string what = "Loader " + label + " for " + path;
    // With status 5 and an empty error buffer, the message ends in "failed (code 5)".
    if (status != 0) {
        const std::string reason = error_text(r);
        throw std::runtime_error(what + " failed" + (reason.empty() ? " (code " + std::to_string(status) + ")"
                                                                    : ": " + reason));
    }
    switch (r.kind) {
        case QUILMO_LOADER_NONE: return std::monostate{};
        case QUILMO_LOADER_VOLUME: return make_array(copy_rank3(r, what + " returned a volume with"));
        case QUILMO_LOADER_SEGMENTATION: {
            const std::string w = what + " returned a segmentation with";
            // A segmentation goes through the same rank-3 copy, then its first axis is split into
            // curves.
            return segmentation_from_stack(copy_rank3(r, w), w);
        }
        default: throw std::runtime_error(what + " returned an unknown kind " + std::to_string(r.kind));
    }
}

// "libmy_loaders.so.1" -> "my_loaders"
std::string module_name(const QFileInfo& file) {
    // The module name is the text before the first dot. A name beginning with a dot, such as
    // ".so", gives an empty module and is refused below.
    QString name = file.fileName().section('.', 0, 0);
    if (name.startsWith("lib")) name = name.mid(3);
    return name.toStdString();
}

void import_library(const QFileInfo& file, LoaderFunctionTable& table) {
    const std::string path = file.absoluteFilePath().toStdString();
    const std::string module = module_name(file);
    if (module.empty()) throw ImportError("Cannot import " + path + ": its file name gives no module name");
    // "default" is reserved, and each module name may be imported only once per table.
    if (module == "default")
        throw ImportError("Cannot import " + path + ": the module name \"default\" is kept for the built-in readers");
    if (table.contains(module))
        throw ImportError("Cannot import " + path + ": a module named \"" + module + "\" was already imported");

    // Absolute path: the loader takes exactly this file, never one found on a search path.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror may return null, hence the fallback text.
        const char* reason = dlerror();
        throw ImportError("Cannot import " + path + ": " + (reason ? reason : "not a loadable library"));
    }
    auto version_fn = reinterpret_cast<std::int32_t (*)()>(dlsym(handle, "quilmo_loader_api_version"));
    auto table_fn = reinterpret_cast<const quilmo_loader_entry* (*)(std::int32_t*)>(
        dlsym(handle, "quilmo_loader_functions"));
    // Both exported symbols are required; a shared library lacking either is rejected.
    if (!version_fn || !table_fn)
        throw ImportError("Cannot import " + path +
                          ": it is not a loader library (quilmo_loader_api_version or quilmo_loader_functions is missing)");
    // Only an exact version match is accepted, higher or lower alike are refused.
    const std::int32_t version = version_fn();
    if (version != QUILMO_LOADER_API_VERSION)
        throw ImportError("Cannot import " + path + ": it was built for loader interface version " +
                          std::to_string(version) + ", this host supports version " +
                          std::to_string(QUILMO_LOADER_API_VERSION));

    // Preset to -1 so a library that never writes the count is caught as malformed.
    std::int32_t count = -1;
    const quilmo_loader_entry* entries = table_fn(&count);
    // A null entry pointer is allowed only when the count is zero.
    if (count < 0 || count > kMaxFunctions || (count > 0 && !entries))
        throw ImportError("Cannot import " + path + ": its function table is malformed");
    OrderedMap<std::string, LoaderFunction> functions;
    for (std::int32_t i = 0; i < count; ++i) {
        const quilmo_loader_entry& e = entries[i];
        const std::size_t length = e.name ? strnlen(e.name, kMaxNameLength + 1) : 0;
        if (length == 0 || length > kMaxNameLength || !e.function)
            throw ImportError("Cannot import " + path + ": entry " + std::to_string(i) +
                              " of its function table has no name or no function");
        std::string name(e.name, length);
        const QByteArray raw(name.data(), static_cast<qsizetype>(name.size()));
        // Invalid UTF-8 is replaced during decoding, so re-encoding differs from the raw bytes
        // whenever the name is not valid UTF-8.
        if (QString::fromUtf8(raw).toUtf8() != raw)
            throw ImportError("Cannot import " + path + ": a function name is not UTF-8");
        if (functions.contains(name))
            throw ImportError("Cannot import " + path + ": the function name \"" + name + "\" appears twice");
        const std::string label = module + "." + name;
        quilmo_loader_function fn = e.function;
        // The lambda copies the function pointer and label. The library handle is never closed
        // here, so the pointer stays callable.
        functions.insert_or_assign(name, [fn, label](const std::string& data_path) {
            return call_loader(fn, label, data_path);
        });
    }
    // The module is added only after every entry passed, so a rejected library leaves the table
    // unchanged.
    table.insert_or_assign(module, std::move(functions));
}

}  // namespace

LoaderFunctionTablePtr load_functions(const std::string& path) {
    const QString qpath = QString::fromStdString(path);
    const QFileInfo info(qpath);
    // Relative paths are refused so the library loaded never depends on the current directory.
    if (path.empty() || !info.isAbsolute())
        throw std::invalid_argument("Loader path must be absolute: \"" + path + "\"");
    if (!info.exists()) throw FileNotFoundError("Loader path not found: " + path);

    auto table = std::make_shared<LoaderFunctionTable>();
    if (info.isDir()) {
        const QDir dir(qpath);
        QSet<QString> seen;  // libx.so and its versioned links are one library
        // Files are taken in name order; any library that fails to import aborts the whole load.
        for (const QFileInfo& entry : dir.entryInfoList(QDir::Files, QDir::Name)) {
            if (!QLibrary::isLibrary(entry.fileName())) continue;
            // Versioned links resolve to one canonical file, so "libx.so" and "libx.so.1" import
            // once, under the first name in order.
            const QString target = entry.canonicalFilePath();
            if (seen.contains(target)) continue;
            seen.insert(target);
            import_library(entry, *table);
        }
        // A library with an empty function table still adds its module, so this triggers only when
        // no library was imported.
        if (table->empty()) throw ImportError("No loader library found in " + path);
    } else {
        import_library(info, *table);
    }
    return table;
}

}  // namespace quilmo::utils::FileIO
