/*
 * An example user loader library. It offers one loader function,
 * "uint8_volume", for a simple raw volume file:
 *   three little-endian uint32 sizes (frames, depth rows, columns),
 *   then frames * rows * columns uint8 samples, row-major.
 * Build a library like this one against quilmo_loader_api.h and choose it in
 * the loader settings dialog; its module name is "example_loader".
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "quilmo_loader_api.h"

static void release_buffer(quilmo_loader_result* result) { free(result->release_context); }

static int32_t fail(quilmo_loader_result* result, const char* reason) {
    snprintf(result->error, sizeof(result->error), "%s", reason);
    return 1;
}

static uint32_t read_le32(const unsigned char* b) {
    return (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
}

/* Bytes from the current position to the end of the file; the position is kept. */
static uint64_t bytes_after_header(FILE* f) {
    const long here = ftell(f);
    if (here < 0 || fseek(f, 0, SEEK_END) != 0) return 0;
    const long end = ftell(f);
    fseek(f, here, SEEK_SET);
    return end > here ? (uint64_t)(end - here) : 0;
}

static int32_t uint8_volume(const char* path, quilmo_loader_result* result) {
    FILE* f = fopen(path, "rb");
    if (!f) return fail(result, "cannot open the file");
    unsigned char header[12];
    if (fread(header, 1, sizeof(header), f) != sizeof(header)) {
        fclose(f);
        return fail(result, "the file is shorter than its header");
    }
    const uint64_t frames = read_le32(header), rows = read_le32(header + 4), columns = read_le32(header + 8);
    if (frames == 0 || rows == 0 || columns == 0) {
        fclose(f);
        return fail(result, "not an example raw volume: its header gives an empty size");
    }
    /* Any file has a first 12 bytes: the sizes they give must describe exactly
       the samples that follow, or the file is in another format. This is checked
       before anything is allocated. */
    const uint64_t stored = bytes_after_header(f);
    const uint64_t plane = frames * rows; /* both sizes are below 2^32 */
    const int overflow = plane > UINT64_MAX / columns;
    const uint64_t count = overflow ? 0 : plane * columns;
    if (overflow || count != stored || count > SIZE_MAX) {
        fclose(f);
        snprintf(result->error, sizeof(result->error),
                 "not an example raw volume: its header describes %llu x %llu x %llu samples, but %llu bytes follow it",
                 (unsigned long long)frames, (unsigned long long)rows, (unsigned long long)columns,
                 (unsigned long long)stored);
        return 1;
    }
    unsigned char* samples = (unsigned char*)malloc((size_t)count);
    if (!samples) {
        fclose(f);
        return fail(result, "not enough memory");
    }
    const size_t got = fread(samples, 1, (size_t)count, f);
    fclose(f);
    if (got != count) {
        free(samples);
        return fail(result, "the samples could not be read");
    }
    result->kind = QUILMO_LOADER_VOLUME;
    result->element_type = QUILMO_LOADER_UINT8;
    result->rank = 3;
    result->sizes[0] = (int64_t)frames;
    result->sizes[1] = (int64_t)rows;
    result->sizes[2] = (int64_t)columns;
    result->data = samples;
    result->release_context = samples;
    result->release = release_buffer;
    return 0;
}

static const quilmo_loader_entry functions[] = {{"uint8_volume", uint8_volume}};

int32_t quilmo_loader_api_version(void) { return QUILMO_LOADER_API_VERSION; }

const quilmo_loader_entry* quilmo_loader_functions(int32_t* count) {
    *count = (int32_t)(sizeof(functions) / sizeof(functions[0]));
    return functions;
}
