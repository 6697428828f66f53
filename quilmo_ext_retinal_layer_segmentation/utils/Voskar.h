#pragma once
// The model file manager: makes the segmentation model file `layersegmodel.enc`
// available in the per-user cache folder. The file is rebuilt from MD5-tested
// chunk files that ship with the package (`model/chunks/`) or that are
// downloaded over HTTP into the cache, and verified by size and MD5 against the
// chunk metadata `layersegmodel.meta.json`. The model file is treated as bytes.
//
// The manager reports by writing whole lines to standard output (flushed at
// once) and through its results; it logs nothing through a logger. Failures it
// foresees give false or an empty result; the others (a metadata document
// without a key that is read, a file that cannot be read while it is digested,
// a cache folder that cannot be created) reach the caller as exceptions:
// quilmo::KeyError, quilmo::TypeError, quilmo::OSError, std::filesystem_error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace voskar {

using Path = std::filesystem::path;

// Name of the model: the cache sub-folder, the prefix (with a dot) of every
// chunk file name, the last segment of the built-in download address.
inline constexpr const char* MODEL_NAME = "layersegmodel";
// Built-in download base address: the maker's model repository folder of this
// package followed by MODEL_NAME (a build setting, QUILMO_MODEL_REPOSITORY_URL).
extern const char* const DEFAULT_MODEL_DOWNLOAD_URL;
// Environment variable that overrides the download base address.
inline constexpr const char* MODEL_URL_ENV = "QUILMO_EXT_MODEL_URL";
// Environment variable that overrides the cache root.
inline constexpr const char* MODEL_CACHE_DIR_ENV = "QUILMO_EXT_MODEL_CACHE_DIR";
// Bytes asked for per read while a chunk downloads (256 KiB).
inline constexpr std::size_t DOWNLOAD_CHUNK = 262144;

// One element of the metadata's `chunks` array (a JSON object with `filename`
// and `md5`). Keys are read when they are needed: a missing key raises
// quilmo::KeyError naming it, a value of the wrong JSON kind quilmo::TypeError.
class ChunkEntry {
public:
    ChunkEntry(std::shared_ptr<const nlohmann::json> document, const nlohmann::json* entry);

    // The chunk's file name inside a chunk folder; must be a JSON string.
    std::string filename() const;
    // The stored digest, as stored (any JSON kind).
    const nlohmann::json& md5() const;
    // True when the stored digest is a string exactly equal to `digest`.
    bool md5_matches(const std::string& digest) const;

private:
    std::shared_ptr<const nlohmann::json> document_;
    const nlohmann::json* entry_;
};

// The parsed chunk metadata document: its top-level JSON object, read afresh
// on every use. Keys: original_filename, original_size, original_md5,
// total_chunks, chunks. No key has a default.
class ChunkMetadata {
public:
    // `document` must be a JSON object (quilmo::TypeError otherwise).
    explicit ChunkMetadata(const nlohmann::json& document);

    const nlohmann::json& document() const { return *document_; }
    // The value of a top-level key; quilmo::KeyError naming the key when absent.
    const nlohmann::json& at(const std::string& key) const;
    // The value's text form: a string without quotes, a number in decimal.
    std::string text(const std::string& key) const;
    // The `chunks` array, in concatenation order. It must be an array
    // (quilmo::TypeError); each entry is checked when its keys are read.
    std::vector<ChunkEntry> chunks() const;

private:
    std::shared_ptr<const nlohmann::json> document_;
};

// Manages model file reassembly from local chunks or a remote download.
// One process-wide instance (instance()); its paths are fixed by the first
// construction. The class-wide, non-reentrant lock guards the creation of the
// instance and is held through each whole model file request.
class ModelFileManager {
public:
    // The one instance, created and given its paths on the first call. Later
    // calls take no lock and touch no file.
    static ModelFileManager& instance();

    // Test seam: drops the instance, so that the next instance() computes its
    // paths again, from `package_root` instead of the module's own location and
    // from `cache_root` instead of the cache folder rules, when they are given.
    // The package root also serves the download address lookup
    // (`extension.json`). A dropped instance stays alive until the process ends.
    static void reset_for_tests(std::optional<Path> package_root = std::nullopt,
                                std::optional<Path> cache_root = std::nullopt);

    ModelFileManager(const ModelFileManager&) = delete;
    ModelFileManager& operator=(const ModelFileManager&) = delete;

    // Paths, set by the constructor in this order; no folder is created then.
    const Path package_model_dir;   // package root / model
    const Path model_dir;           // the same path
    const Path package_chunks_dir;  // package_model_dir / chunks
    const Path metadata_file;       // package_chunks_dir / layersegmodel.meta.json
    const Path cache_dir;           // cache root / layersegmodel
    const Path chunks_dir;          // cache_dir / chunks (downloaded chunks)
    const Path model_file;          // cache_dir / layersegmodel.enc

    // True when a filesystem entry exists at model_file; no verification, no lock.
    bool is_model_ready() const;

    // The model file request: runs reassemble_model_file(false, allow_download)
    // holding the class lock; model_file when that gave true, else nothing.
    std::optional<Path> get_model_file_path(bool allow_download = true);

    // Uses a good model file, else rebuilds it from the package chunks, the
    // cache chunks or downloaded chunks, with at most one retry after a failed
    // reassembly from the cache chunks. `force` skips the check of an existing
    // model file. Takes no lock of its own.
    bool reassemble_model_file(bool force = false, bool allow_download = true);

    // Concatenates the chunks of `chunk_folder` in metadata order into
    // model_file, testing each chunk's MD5 first, then verifies the result.
    bool _reassemble_from(const Path& chunk_folder, const ChunkMetadata& metadata);

    // Fetches every chunk that is not already in chunks_dir with its digest.
    // True when chunks_dir then holds every listed chunk with its MD5.
    bool _download_chunks();

    // MD5 of a file's bytes as 32 lower-case hexadecimal digits.
    static std::string _calculate_md5(const Path& file_path);

    // The metadata of the package, or nothing (missing, unreadable, not an
    // object; a warning line for the last two).
    std::optional<ChunkMetadata> _load_metadata() const;

    // True when model_file exists and its size and MD5 equal original_size and
    // original_md5; writes its progress and warning lines.
    bool _verify_reassembled_file(const ChunkMetadata& metadata) const;

    // True when the package chunk folder holds a regular file for every chunk.
    bool has_bundled_chunks() const;

    // The first complete chunk folder, package before cache, or nothing.
    std::optional<Path> _local_chunks_dir() const;

private:
    ModelFileManager(const Path& package_root, const Path& cache_root);

    bool verify_model_file(const ChunkMetadata& metadata, const std::string* known_md5) const;

    static std::mutex _lock;
    static std::atomic<ModelFileManager*> _instance;
};

// Root of the plug-in package: the folder above the `utils` folder that holds
// this module (symbolic links resolved), or the test seam's package root.
Path package_root();

// The cache root, from QUILMO_EXT_MODEL_CACHE_DIR (a leading tilde expanded,
// nothing else changed; a relative path stays relative) or, when that is unset
// or empty, home/.quilmo/extensions/quilmo_ext_retinal_layer_segmentation.
Path _user_model_cache_dir();

// The download base address: QUILMO_EXT_MODEL_URL, else `model_download_url`
// of the package's extension.json, else DEFAULT_MODEL_DOWNLOAD_URL. Empty
// means that no download is possible.
std::string _resolve_model_download_url();

// Downloads `url` into `dest` over HTTP(S) through `dest`.part, which takes
// dest's place only after the whole reply was read. Throws on failure, after
// its clean-up. Only http and https addresses (and redirects) are fetched.
void _download_file(const std::string& url, const Path& dest, const std::string& description = "file");

// Writes the in-place progress text of a download (bytes received `done` of
// `total`, 0 when no size was announced) and flushes standard output.
void _report_progress(const std::string& description, std::int64_t done, std::int64_t total);

// The model file request of the plug-in (engine and view): the path of the
// verified model file as text, or nothing.
std::optional<std::string> get_model_file_path();

// Rebuilds the model file from local chunks only (no download, no lock).
bool ensure_model_ready();

// Whether the package ships every chunk of the metadata.
bool has_bundled_chunks();

}  // namespace voskar
