// Replays truncated and mutated forms of valid inputs through every parser of outside bytes. A failure here
// is a crash or a sanitizer report; the results themselves only have to be "refused" or a well-formed value.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "crypto.h"
#include "file_util.h"
#include "pdf_render.h"
#include "png_image.h"
#include "text_util.h"

namespace vemra::webservice {
namespace {

std::string SmallPng() {
    Bitmap bm;
    bm.width = 3;
    bm.height = 2;
    bm.channels = 3;
    bm.pixels.assign(18, 0x40);
    return EncodePng(bm);
}

std::string SmallBmp(bool palette) {
    std::string h = std::string("BM") + std::string(8, '\0');
    if (!palette) {
        return h + std::string("\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0", 20) +
               std::string(24, '\0') + std::string("\0\0\xff\0\xff\0\0\0", 8);
    }
    return h + std::string("\x3e\0\0\0\x28\0\0\0\x02\0\0\0\xfe\xff\xff\xff\x01\0\x08\0", 20) +
           std::string(16, '\0') + std::string("\x02\0\0\0", 4) + std::string(4, '\0') +
           std::string("\0\0\0\0\xff\xff\xff\0", 8) + std::string("\x00\x01\0\0\x01\x00\0\0", 8);
}

void Replay(const std::string& seed, const std::function<void(const std::string&)>& parse,
            int rounds = 1500) {
    // Every prefix is parsed first, from the empty string to the whole seed, so a seed of n bytes
    // gives n+1 calls before any mutation.
    for (std::size_t n = 0; n <= seed.size(); ++n) parse(seed.substr(0, n));
    // A fixed seed makes each run replay the same mutations, so a crash found once reproduces.
    std::mt19937 random(12345);
    for (int round = 0; round < rounds; ++round) {
        std::string s = seed;
        // Each round overwrites 1 to 4 random positions of a fresh copy. A position may be hit
        // twice. The empty check keeps the modulo from dividing by zero.
        int flips = 1 + static_cast<int>(random() % 4);
        for (int k = 0; k < flips && !s.empty(); ++k)
            s[random() % s.size()] = static_cast<char>(random() & 0xFF);
        parse(s);
    }
}

// A folder of its own for the files the renderers read and write; removed with the test.
class RenderFolder {
public:
    // mkdtemp fills in the XXXXXX of the pattern. Registering `this` lets the static Dir() reach
    // the folder, so Render may only run while one RenderFolder is alive.
    RenderFolder() {
        char pattern[] = "/tmp/vemra-ws-fuzz-XXXXXX";
        dir_ = mkdtemp(pattern);
        current_ = this;
    }
    // The pointer is cleared before the folder goes. The error_code form of remove_all keeps a
    // failed removal from throwing out of the destructor.
    ~RenderFolder() {
        current_ = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    static const std::filesystem::path& Dir() { return current_->dir_; }

private:
    std::filesystem::path dir_;
    static inline RenderFolder* current_ = nullptr;
};

// Renders `bytes` from a file as the conversion does; true with a PDF, false when refused.
bool Render(const std::string& bytes, bool image) {
    const std::filesystem::path& dir = RenderFolder::Dir();
    std::ofstream(dir / "in", std::ios::binary | std::ios::trunc) << bytes;
    // Removing the old output keeps a PDF left by an earlier call from passing the header check
    // below.
    std::filesystem::remove(dir / "out.pdf");
    FileWriter out;
    EXPECT_TRUE(out.Open(dir / "out.pdf"));
    RenderResult r = image ? ImageFileToPdf(dir / "in", out, 1000000) : TextFileToPdf(dir / "in", out, 50);
    // A refused input returns before Finish, so no PDF is checked for it.
    if (!r.ok()) return false;
    EXPECT_TRUE(out.Finish());
    std::ifstream pdf(dir / "out.pdf", std::ios::binary);
    // Zero-filled so that a file shorter than five bytes reads as a mismatch, not as leftover
    // memory.
    char head[5] = {};
    pdf.read(head, 5);
    EXPECT_EQ(std::string(head, 5), "%PDF-");
    return true;
}

TEST(ParserReplay, ImagesAndText) {
    RenderFolder folder;
    // Each seed must render whole before its mutations are replayed, or the replay would test only
    // refusals.
    ASSERT_TRUE(Render(SmallPng(), true));
    ASSERT_TRUE(Render(SmallBmp(false), true));
    ASSERT_TRUE(Render(SmallBmp(true), true));
    std::string jpeg = std::string(
                           "\xFF\xD8\xFF\xEE\x00\x0E"
                           "Adobe\x00\x64\x00\x00\x00\x00\x00",
                           18) +
                       std::string("\xFF\xC2\x00\x11\x08\x00\x10\x00\x20\x04", 10) + std::string(15, '\x01') +
                       std::string("\xFF\xD9", 2);
    // A header with no scan to decode: refused before it reaches a PDF; its mutations are replayed
    // all the same.
    EXPECT_FALSE(Render(jpeg, true));
    // Each mutation goes through both the renderer and the bare PNG decoder, at 200 rounds per
    // seed.
    for (const std::string& seed : {SmallPng(), SmallBmp(false), SmallBmp(true), jpeg}) {
        Replay(
            seed,
            [](const std::string& s) {
                (void)Render(s, true);
                (void)DecodePng(s);
            },
            200);
    }
    // Three seeds of text in different byte forms are replayed through the text renderer.
    for (const std::string& seed :
         {std::string("Hello\n中文\ttab\r\n"), std::string("\xFF\xFEH\0i\0\x3D\xD8\x00\xDE", 10),
          std::string("\xFE\xFF\0H\0i", 6)}) {
        Replay(
            seed, [](const std::string& s) { (void)Render(s, false); }, 200);
    }
}

TEST(ParserReplay, QueriesDatesAndBase64) {
    Replay("docName=%E6%8A%A5.pdf&expiredTime=2099-12-31+23%3A59%3A59&k=v&k=w&flag",
           [](const std::string& s) {
               // Percent-decoding only shrinks text, so no value may be longer than the query it
               // came from.
               for (const auto& [k, v] : DecodeQuery(s)) EXPECT_LE(v.size(), s.size());
           });
    Replay("2024-02-29 23:59:59", [](const std::string& s) {
        auto n = NormaliseDateTime(s);
        if (n) {
            // A normalised value has the seed's shape: "2024-02-29 23:59:59" is 19 characters.
            EXPECT_EQ(n->size(), 19u);
        }
    });
    Replay(Base64Encode(SmallPng()), [](const std::string& s) { (void)Base64Decode(s); });
    Replay("{\"a\":[\"\\ud83d\\ude00\",\"\u4e2d\"],\"b\":1}",
           [](const std::string& s) { (void)ParseJson(s); });
    // Only inputs that are valid UTF-8 are checked. Cutting one at half its bytes must not leave a
    // multi-byte sequence split.
    Replay("UTF-8 \u4e2d\u6587 \xF0\x9F\x98\x80", [](const std::string& s) {
        if (IsValidUtf8(s)) {
            EXPECT_TRUE(IsValidUtf8(Utf8Prefix(s, s.size() / 2)));
        }
    });
    // The result is ignored; only a crash or a sanitizer report fails here.
    Replay("alice+tag@example.com", [](const std::string& s) { (void)IsEmailAddress(s); });
}

}  // namespace
}  // namespace vemra::webservice
