// Screenshots read back by zlib and by ImageMagick, never by our own code.
#include "host/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tool_process.h"

namespace {

// PNG stores its numbers with the high byte first: 00 00 01 40 is 320. Each char passes through
// uint8_t because a signed char such as 0x89 would otherwise set all the higher bits too.
uint32_t be32(const std::string& s, size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8 | static_cast<uint8_t>(s[at + 3]);
}

std::vector<uint32_t> random_picture(int w, int h) {
    // The seed comes from the size, 320224 for 320 by 224, so a failing picture is the same on the
    // next run.
    std::mt19937 random(static_cast<uint32_t>(w * 1000 + h));
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (uint32_t& p : pixels) p = random();  // alpha too, which must be dropped
    return pixels;
}

// What a decoder must get back: per row a zero filter byte, then R, G, B.
std::string expected_rows(const std::vector<uint32_t>& pixels, int w, int h, bool filter_bytes) {
    std::string rows;
    for (int y = 0; y < h; ++y) {
        // With filter bytes the result matches the inflated IDAT data, without them the bare RGB
        // that ImageMagick writes.
        if (filter_bytes) rows += '\0';
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * w + x];
            // The casts keep the low eight bits, so 0x80112233 gives 11 22 33 and the alpha 80 is
            // lost.
            rows += static_cast<char>(p >> 16);
            rows += static_cast<char>(p >> 8);
            rows += static_cast<char>(p);
        }
    }
    return rows;
}

struct png_chunk {
    std::string type;
    std::string data;
};

// Splits the file into chunks, checking each CRC with zlib's crc32.
std::vector<png_chunk> read_chunks(const std::string& file) {
    std::vector<png_chunk> chunks;
    EXPECT_EQ(file.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence 12 bytes besides
    // the data.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = be32(file, at);
        png_chunk chunk{file.substr(at + 4, 4), file.substr(at + 8, length)};
        // The CRC covers type and data but not the length field, so it starts 4 bytes in and runs
        // over length + 4 bytes.
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), length + 4);
        EXPECT_EQ(be32(file, at + 8 + length), crc) << chunk.type;
        chunks.push_back(chunk);
        at += 12 + length;
    }
    return chunks;
}

std::string inflate_all(const std::string& stream, size_t expected_size) {
    // The spare byte lets a stream that is one byte too long unpack and fail the caller's
    // comparison by its size; a longer one already fails in uncompress.
    std::string out(expected_size + 1, '\0');
    uLongf out_size = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &out_size,
                         reinterpret_cast<const Bytef*>(stream.data()), stream.size()),
              Z_OK);  // also checks the Adler-32
    out.resize(out_size);
    return out;
}

// A row is 1 + 3 * 320 = 961 bytes, and 224 rows make 215,264. They need four stored blocks of 5
// extra bytes each, and the zlib header and Adler-32 add 2 + 4, which gives 215,290 bytes of IDAT.
// Signature, IHDR, IDAT framing and IEND add 8 + 25 + 12 + 12, so the file has 215,347.
TEST(PngWrite, AScreenPictureIs215347BytesAndDecodesToItsPixels) {
    const scratch_dir dir;
    const std::string path = (dir / "shot.png").string();
    const std::vector<uint32_t> pixels = random_picture(320, 224);
    ASSERT_EQ(png_write(path.c_str(), pixels.data(), 320, 224), 0);

    const std::string file = read_file(path);
    EXPECT_EQ(file.size(), 215347u);
    const std::vector<png_chunk> chunks = read_chunks(file);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    // Width 0x140 and height 0xE0, then 8 bits per channel, colour type 2 for RGB, and zeros for
    // compression, filter and no interlacing. The explicit length 13 keeps the zero bytes in the
    // string.
    EXPECT_EQ(chunks[0].data, std::string("\0\0\x01\x40\0\0\0\xE0\x08\x02\0\0\0", 13));
    EXPECT_EQ(chunks[1].type, "IDAT");
    EXPECT_EQ(chunks[1].data.size(), 215290u);
    EXPECT_EQ(chunks[2].type, "IEND");
    EXPECT_EQ(inflate_all(chunks[1].data, 215264), expected_rows(pixels, 320, 224, true));

    const tool_result decoded = run_tool({"convert", path, "-depth", "8", "rgb:-"});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    // Compared inside EXPECT_TRUE so that a failure does not print the pixel data.
    EXPECT_TRUE(decoded.out == expected_rows(pixels, 320, 224, false)) << "ImageMagick decodes other pixels";
}

// 28 by 772 is 65,620 bytes, 85 more than one stored block can hold, so it needs a second; 28 by
// 771 fills one exactly and must not start another.
TEST(PngWrite, StoredBlocksSplitAt65535Bytes) {
    struct size_case {
        int w, h;
        uint64_t blocks;
    };
    // A row of 28 pixels is 85 bytes, and 771 rows make exactly 65,535.
    const size_case cases[] = {{1, 1, 1}, {28, 771, 1}, {28, 772, 2}, {2, 1, 1}};
    const scratch_dir dir;
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const std::string path = (dir / "p.png").string();
        const std::vector<uint32_t> pixels = random_picture(c.w, c.h);
        ASSERT_EQ(png_write(path.c_str(), pixels.data(), c.w, c.h), 0);
        const std::string file = read_file(path);
        const uint64_t raw = static_cast<uint64_t>(c.h) * (1 + 3 * c.w);
        // In order: signature, IHDR, IDAT framing, zlib header, rows, 5 bytes per block, Adler-32,
        // IEND. For 1 by 1 that is 8 + 25 + 12 + (2 + 4 + 5 + 4) + 12 = 72.
        EXPECT_EQ(file.size(), 8 + 25 + 12 + (2 + raw + 5 * c.blocks + 4) + 12);
        const std::vector<png_chunk> chunks = read_chunks(file);
        ASSERT_EQ(chunks.size(), 3u);
        EXPECT_EQ(inflate_all(chunks[1].data, raw), expected_rows(pixels, c.w, c.h, true));
    }
}

// Alpha is 0xFF here, so a maximum of 0 also shows that it did not slip into a colour channel.
TEST(PngWrite, AnAllBlackPictureDecodesWithImageMagick) {
    const scratch_dir dir;
    const std::string path = (dir / "black.png").string();
    const std::vector<uint32_t> pixels(320 * 224, 0xFF000000u);
    ASSERT_EQ(png_write(path.c_str(), pixels.data(), 320, 224), 0);
    const tool_result info = run_tool({"identify", "-format", "%w %h %[fx:maxima]", path});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out, "320 224 0");
}

// Both a failed open and a failed write must come back as -1 with nothing on stderr, which leaves
// any message to the caller.
TEST(PngWrite, AFileThatCannotBeCreatedFailsQuietly) {
    const scratch_dir dir;
    const uint32_t pixel = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(png_write((dir / "no-such-folder" / "x.png").c_str(), &pixel, 1, 1), -1);
    EXPECT_EQ(png_write("/dev/full", &pixel, 1, 1), -1);  // created, but nothing fits
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(PngWrite, ChecksumsMatchZlib) {
    const std::string text = "The quick brown fox jumps over the lazy dog";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    EXPECT_EQ(png_crc32(bytes, text.size()), crc32(0, bytes, text.size()));
    // The third argument carries the CRC of the bytes before, so 4 bytes and then the rest must
    // equal a single pass.
    EXPECT_EQ(png_crc32(bytes + 4, text.size() - 4, png_crc32(bytes, 4)), crc32(0, bytes, text.size()));
    std::vector<uint8_t> ones(100000, 0xFF);  // long enough for both sums to wrap the modulus
    // zlib takes the Adler-32 start value 1 from its caller, while png_adler32 is called without
    // one.
    EXPECT_EQ(png_adler32(ones.data(), ones.size()), adler32(1, ones.data(), ones.size()));
}

}  // namespace
