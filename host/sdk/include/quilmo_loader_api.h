/*
 * User loader functions: the C interface a loader library implements.
 *
 * A loader library is a shared library that the user chooses in the loader
 * settings dialog. Its module name is the library's file name up to its
 * first dot, without a leading "lib" (libmy_loaders.so -> "my_loaders");
 * the name "default" is reserved for the built-in readers. The library
 * exports the two functions declared at the end of this header; each loader
 * function in its table takes the path of one data file and fills a result.
 *
 * Results
 *   kind NONE          the file holds nothing for this loader; nothing else is read.
 *   kind VOLUME        an OCT or OCTA volume: rank 3, sizes frames x depth rows x
 *                      columns (A-scans), elements row-major (last axis fastest).
 *   kind SEGMENTATION  layer boundaries: rank 3, sizes 14 x frames x columns; slice k
 *                      is the depth row (0-based, of the unflattened volume) of
 *                      boundary k per frame and column, the boundaries in the order
 *                      PVD, ILM, NFLGCL, GCLIPL, IPLINL, INLOPL, OPLONL, ELM, EZ,
 *                      EZIZ, IZRPE, RPEBM, SATHAL, CHOROID.
 * The host copies `data` before it calls `release` (when set) with the same
 * result, so the library may keep its buffer in `release_context`.
 * A loader function returns 0 on success; on failure it returns any other
 * value and may write a NUL-terminated reason into `error`. Loader functions
 * are called on the host's user-interface thread and must not throw.
 */
#ifndef QUILMO_LOADER_API_H
#define QUILMO_LOADER_API_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUILMO_LOADER_API_VERSION 1
#define QUILMO_LOADER_MAX_RANK 8
#define QUILMO_LOADER_ERROR_SIZE 256

enum quilmo_loader_kind {
    QUILMO_LOADER_NONE = 0,
    QUILMO_LOADER_VOLUME = 1,
    QUILMO_LOADER_SEGMENTATION = 2
};

enum quilmo_loader_element_type {
    QUILMO_LOADER_UINT8 = 1,
    QUILMO_LOADER_INT8 = 2,
    QUILMO_LOADER_UINT16 = 3,
    QUILMO_LOADER_INT16 = 4,
    QUILMO_LOADER_UINT32 = 5,
    QUILMO_LOADER_INT32 = 6,
    QUILMO_LOADER_FLOAT32 = 7,
    QUILMO_LOADER_FLOAT64 = 8
};

typedef struct quilmo_loader_result {
    int32_t kind;                               /* enum quilmo_loader_kind */
    int32_t element_type;                       /* enum quilmo_loader_element_type */
    int32_t rank;                               /* number of used entries of sizes */
    int64_t sizes[QUILMO_LOADER_MAX_RANK];
    const void* data;                           /* row-major elements */
    void (*release)(struct quilmo_loader_result* result);
    void* release_context;                      /* for the library's own use */
    char error[QUILMO_LOADER_ERROR_SIZE];
} quilmo_loader_result;

/* `path` is UTF-8; `result` arrives zero-filled. */
typedef int32_t (*quilmo_loader_function)(const char* path, quilmo_loader_result* result);

typedef struct quilmo_loader_entry {
    const char* name;                           /* UTF-8, unique within the library */
    quilmo_loader_function function;
} quilmo_loader_entry;

#if defined(_WIN32)
#define QUILMO_LOADER_EXPORT __declspec(dllexport)
#else
#define QUILMO_LOADER_EXPORT __attribute__((visibility("default")))
#endif

/* Must return QUILMO_LOADER_API_VERSION of the header the library was built with. */
QUILMO_LOADER_EXPORT int32_t quilmo_loader_api_version(void);

/* The library's loader functions in the order they are offered; *count receives their number. */
QUILMO_LOADER_EXPORT const quilmo_loader_entry* quilmo_loader_functions(int32_t* count);

#ifdef __cplusplus
}
#endif

#endif /* QUILMO_LOADER_API_H */
