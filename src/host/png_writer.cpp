#include "host/png_writer.h"

#include "common/file_replace.h"

#include <array>
#include <cstring>
#include <memory>
#include <new>

namespace {

const std::array<uint32_t, 256>& crc_table() {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

void put_be32(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

// Length, type, data and the CRC over type and data.
bool write_chunk(int file, const char* type, const uint8_t* data, uint32_t size) {
    uint8_t head[8];
    put_be32(head, size);
    std::memcpy(head + 4, type, 4);
    uint8_t tail[4];
    put_be32(tail, png_crc32(data, size, png_crc32(head + 4, 4)));
    return file_write_all(file, head, 8) == 0 && (size == 0 || file_write_all(file, data, size) == 0) &&
           file_write_all(file, tail, 4) == 0;
}

constexpr uint64_t STORED_BLOCK_MAX = 65535;

}  // namespace

uint32_t png_crc32(const uint8_t* data, uint64_t size, uint32_t crc) {
    const std::array<uint32_t, 256>& table = crc_table();
    uint32_t c = crc ^ 0xFFFFFFFFu;
    for (uint64_t i = 0; i < size; ++i) c = table[(c ^ data[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t png_adler32(const uint8_t* data, uint64_t size, uint32_t adler) {
    uint32_t a = adler & 0xFFFF;
    uint32_t b = adler >> 16;
    for (uint64_t i = 0; i < size; ++i) {
        a = (a + data[i]) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

int png_write(const char* path, const uint32_t* pixels, int width, int height) {
    // Written beside the path and renamed when complete: a failure leaves
    // no broken file, and an older file at the path stays as it was. Every
    // return before the commit drops the temporary file with `output`.
    file_replacement output;
    if (file_replace_open(path, output) != 0) return -1;
    const int file = output.fd.get();

    const uint64_t w = static_cast<uint64_t>(width);
    const uint64_t h = static_cast<uint64_t>(height);
    const uint64_t row_bytes = 1 + 3 * w;
    const uint64_t raw_size = h * row_bytes;
    const uint64_t blocks = (raw_size + STORED_BLOCK_MAX - 1) / STORED_BLOCK_MAX;
    const uint64_t stream_size = raw_size + 5 * blocks + 6;

    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    uint8_t header[13];
    put_be32(header, static_cast<uint32_t>(width));
    put_be32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;   // bit depth
    header[9] = 2;   // RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // no filtering beyond the per-row type byte
    header[12] = 0;  // not interlaced

    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[raw_size]);
    std::unique_ptr<uint8_t[]> stream(new (std::nothrow) uint8_t[stream_size]);
    bool ok = raw && stream && file_write_all(file, signature, 8) == 0 && write_chunk(file, "IHDR", header, 13);
    if (ok) {
        uint8_t* out = raw.get();
        for (uint64_t y = 0; y < h; ++y) {
            *out++ = 0;  // filter type: none
            for (uint64_t x = 0; x < w; ++x) {
                const uint32_t p = pixels[y * w + x];
                *out++ = static_cast<uint8_t>(p >> 16);
                *out++ = static_cast<uint8_t>(p >> 8);
                *out++ = static_cast<uint8_t>(p);
            }
        }

        uint8_t* s = stream.get();
        *s++ = 0x78;  // deflate, 32 KB window
        *s++ = 0x01;  // no preset dictionary, fastest; makes the header a multiple of 31
        uint32_t adler = 1;
        for (uint64_t offset = 0; offset < raw_size; offset += STORED_BLOCK_MAX) {
            const uint64_t len = raw_size - offset < STORED_BLOCK_MAX ? raw_size - offset : STORED_BLOCK_MAX;
            *s++ = offset + len == raw_size ? 1 : 0;  // final bit; block type 00 = stored
            *s++ = static_cast<uint8_t>(len);
            *s++ = static_cast<uint8_t>(len >> 8);
            *s++ = static_cast<uint8_t>(~len);
            *s++ = static_cast<uint8_t>(~len >> 8);
            std::memcpy(s, raw.get() + offset, len);
            adler = png_adler32(s, len, adler);
            s += len;
        }
        put_be32(s, adler);

        ok = write_chunk(file, "IDAT", stream.get(), static_cast<uint32_t>(stream_size)) &&
             write_chunk(file, "IEND", nullptr, 0);
    }
    if (!ok) return -1;
    // A full disk may show only at the close, so it is checked too.
    return file_replace_commit(output, false);
}
