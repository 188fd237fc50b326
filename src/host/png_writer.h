// PNG screenshots: 8-bit RGB, the whole picture in stored (uncompressed)
// deflate blocks inside one IDAT chunk.
#pragma once

#include <cstdint>

// Writes `pixels` (0xAARRGGBB, row after row; alpha dropped) as a PNG file
// of width × height, both at least 1. Returns 0, or -1 when the file cannot
// be created or written, without a message. The file is written beside the
// path and renamed over it when complete, so a failure leaves no broken file
// and an older file at the path as it was; a path that names something other
// than a regular file (a pipe, a device) is written directly.
int png_write(const char* path, const uint32_t* pixels, int width, int height);

// The checksums of the format, exposed for the tests.
uint32_t png_crc32(const uint8_t* data, uint64_t size, uint32_t crc = 0);
uint32_t png_adler32(const uint8_t* data, uint64_t size, uint32_t adler = 1);
