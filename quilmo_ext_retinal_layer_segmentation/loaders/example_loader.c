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

static int32_t uint8_volume(const char* path, quilmo_loader_result* result) {
    FILE* f = fopen(path, "rb");
    if (!f) return fail(result, "cannot open the file");
    unsigned char header[12];
    if (fread(header, 1, sizeof(header), f) != sizeof(header)) {
        fclose(f);
        return fail(result, "the file is shorter than its header");
    }
    const uint64_t frames = read_le32(header), rows = read_le32(header + 4), columns = read_le32(header + 8);
    if (frames == 0 || rows == 0 || columns == 0 || frames * rows > SIZE_MAX / columns) {
        fclose(f);
        return fail(result, "the header holds an empty or impossible size");
    }
    const uint64_t count = frames * rows * columns;
    unsigned char* samples = (unsigned char*)malloc((size_t)count);
    if (!samples) {
        fclose(f);
        return fail(result, "not enough memory");
    }
    const size_t got = fread(samples, 1, (size_t)count, f);
    fclose(f);
    if (got != count) {
        free(samples);
        return fail(result, "the file holds fewer samples than its header says");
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
