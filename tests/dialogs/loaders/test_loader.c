/*
 * Loader libraries for the tests, one source built several ways:
 *   (no definition)  well-formed loaders and loaders that break the interface;
 *   BETA             a second, small library for folder imports;
 *   NO_INTERFACE     exports nothing of the loader interface;
 *   API_VERSION=n    reports interface version n.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "quilmo_loader_api.h"

#ifndef NO_INTERFACE

static int32_t releases = 0;
static void count_release(quilmo_loader_result* result) {
    (void)result;
    ++releases;
}

/* Number of release calls so far, for the tests. */
QUILMO_LOADER_EXPORT int32_t test_loader_releases(void) { return releases; }

#ifdef BETA

static int32_t beta_nothing(const char* path, quilmo_loader_result* r) {
    (void)path;
    r->release = count_release;
    return 0;
}
static const quilmo_loader_entry functions[] = {{"nothing", beta_nothing}};

#else

static void set_array(quilmo_loader_result* r, int32_t kind, int32_t type, int64_t a, int64_t b, int64_t c,
                      const void* data) {
    r->kind = kind;
    r->element_type = type;
    r->rank = 3;
    r->sizes[0] = a;
    r->sizes[1] = b;
    r->sizes[2] = c;
    r->data = data;
    r->release = count_release;
}

static float ramp[24];
static uint16_t small[4] = {1, 2, 300, 65535};
static double stack[14 * 2 * 3];

/* A 2 x 3 x 4 float32 volume holding 0..23; the path's length is added so the test sees the path arrive. */
static int32_t ramp_volume(const char* path, quilmo_loader_result* r) {
    for (int i = 0; i < 24; ++i) ramp[i] = (float)i + (float)strlen(path) * 100.0f;
    set_array(r, QUILMO_LOADER_VOLUME, QUILMO_LOADER_FLOAT32, 2, 3, 4, ramp);
    return 0;
}
/* Boundary k at frame f, column c lies at depth 10 k + 3 f + c. */
static int32_t boundaries(const char* path, quilmo_loader_result* r) {
    (void)path;
    for (int k = 0; k < 14; ++k)
        for (int f = 0; f < 2; ++f)
            for (int c = 0; c < 3; ++c) stack[(k * 2 + f) * 3 + c] = 10.0 * k + 3.0 * f + c;
    set_array(r, QUILMO_LOADER_SEGMENTATION, QUILMO_LOADER_FLOAT64, 14, 2, 3, stack);
    return 0;
}
static int32_t nothing(const char* path, quilmo_loader_result* r) {
    (void)path;
    r->release = count_release;
    return 0;
}
static int32_t fails(const char* path, quilmo_loader_result* r) {
    (void)path;
    snprintf(r->error, sizeof(r->error), "%s", "the scanner file is truncated");
    r->release = count_release;
    return 3;
}
static int32_t wrong_rank(const char* path, quilmo_loader_result* r) {
    (void)path;
    set_array(r, QUILMO_LOADER_VOLUME, QUILMO_LOADER_FLOAT32, 4, 6, 1, ramp);
    r->rank = 2;
    return 0;
}

/* Loaders that hand back a fixed description, most of them one the host must refuse. */
#define FIXED_LOADER(name, kind, type, a, b, c, data)                 \
    static int32_t name(const char* path, quilmo_loader_result* r) { \
        (void)path;                                                   \
        set_array(r, kind, type, a, b, c, data);                      \
        return 0;                                                     \
    }
FIXED_LOADER(uint16_volume, QUILMO_LOADER_VOLUME, QUILMO_LOADER_UINT16, 1, 2, 2, small)
FIXED_LOADER(unknown_type, QUILMO_LOADER_VOLUME, 42, 2, 3, 4, ramp)
FIXED_LOADER(no_data, QUILMO_LOADER_VOLUME, QUILMO_LOADER_FLOAT32, 2, 3, 4, NULL)
FIXED_LOADER(negative_size, QUILMO_LOADER_VOLUME, QUILMO_LOADER_FLOAT32, 2, -3, 4, ramp)
FIXED_LOADER(huge_sizes, QUILMO_LOADER_VOLUME, QUILMO_LOADER_FLOAT32, INT64_MAX / 2, 4, 4, ramp)
FIXED_LOADER(twelve_boundaries, QUILMO_LOADER_SEGMENTATION, QUILMO_LOADER_FLOAT64, 12, 2, 3, stack)
FIXED_LOADER(unknown_kind, 9, QUILMO_LOADER_FLOAT32, 2, 3, 4, ramp)

static const quilmo_loader_entry functions[] = {
    {"ramp_volume", ramp_volume},     {"uint16_volume", uint16_volume},
    {"boundaries", boundaries},       {"nothing", nothing},
    {"fails", fails},                 {"wrong_rank", wrong_rank},
    {"unknown_type", unknown_type},   {"no_data", no_data},
    {"negative_size", negative_size}, {"huge_sizes", huge_sizes},
    {"twelve_boundaries", twelve_boundaries}, {"unknown_kind", unknown_kind},
};

#endif

#ifndef API_VERSION
#define API_VERSION QUILMO_LOADER_API_VERSION
#endif

int32_t quilmo_loader_api_version(void) { return API_VERSION; }

const quilmo_loader_entry* quilmo_loader_functions(int32_t* count) {
    *count = (int32_t)(sizeof(functions) / sizeof(functions[0]));
    return functions;
}

#else

QUILMO_LOADER_EXPORT int32_t not_a_loader(void) { return 0; }

#endif
