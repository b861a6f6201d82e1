/*
 * Checks how a file the user picks becomes the reply a page receives, from its name, media type
 * and base64 content to the size limit and the errors. Some tests call the bridge functions
 * directly with small values. The others queue answers in the harness's file dialog, send a
 * pickFiles request and compare the JSON that comes back. The answers must be queued before the
 * request is sent, and they are used up in order. Files are really written, into a temporary
 * folder declared ahead of the harness so that it is removed last.
 */
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bridge/media_type.hpp"
#include "bridge/picked_file.hpp"
#include "bridge_harness.hpp"

namespace quorvel::testing {
namespace {

using namespace std::string_literals;

// A folder of its own for each test, removed afterwards.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // GLib replaces the X's with a unique ending, creates the folder and returns an allocated
        // string, which is freed once path has its own copy.
        char* made = g_dir_make_tmp("quorvel-pick-XXXXXX", nullptr);
        path = made;
        g_free(made);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string write(const std::string& name, const std::string& content) const {
        std::string p = (path / name).string();
        // Binary mode and a std::string keep NUL bytes and line ends as they are. The temporary
        // stream closes at the end of this statement, so the file is complete when its path is
        // returned.
        std::ofstream(p, std::ios::binary) << content;
        return p;
    }
};

std::string decodeBase64(const std::string& text) {
    gsize n = 0;
    guchar* raw = g_base64_decode(text.c_str(), &n);
    // The length is passed explicitly because the decoded bytes may contain NULs, where a plain C
    // string would end.
    std::string out(reinterpret_cast<char*>(raw), n);
    g_free(raw);
    return out;
}

std::string hex(std::string_view bytes) {
    std::string out;
    // Read as unsigned so that bytes from 0x80 up do not turn into negative indexes. 0x89 gives 8
    // and 9, printed as "89 ", which keeps unprintable headers readable in a failure message.
    for (unsigned char b : bytes) {
        out += "0123456789ABCDEF"[b >> 4];
        out += "0123456789ABCDEF"[b & 15];
        out += ' ';
    }
    return out;
}

// The s suffix keeps the NUL bytes; without it the string would end at the first one. All 16 bytes
// fit in the part of a file that is examined for signatures.
const std::string kPng = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s;

TEST(MediaType, ContentSignaturesThenExtension) {
    struct Case {
        std::string name;
        std::string header;
        std::optional<std::string> expected;
    };
    // Filler for the positions a signature leaves free. In the table below, a literal is split
    // where a \x escape comes before "ftyp", because f is a hex digit and would be taken into the
    // escape.
    const std::string four = "\x12\x34\x56\x78"s;
    // An expected nullopt means that neither content nor name gives a type. The rows of that kind
    // named a.bin also show that .bin gives none by itself, so in the other a.bin rows the type
    // can come only from the header.
    const Case cases[] = {
        // Every signature row, in table order, under a name that would say otherwise.
        {"a.bin", "%PDF-1.7", "application/pdf"},
        {"a.bin", "%Q", "application/postscript"},
        {"a.bin", "FORM" + four + "AIFF", "audio/x-aiff"},
        {"a.bin", "fLaC", "audio/x-flac"},
        {"a.bin", "RIFF" + four + "WAVE", "audio/x-wav"},
        {"a.bin", "GIF87a", "image/gif"},
        {"a.bin", "GIF89a", "image/gif"},
        {"a.bin", "\xFF\xD8\xFF", "image/jpeg"},
        {"a.bin", kPng, "image/png"},
        {"a.bin", "II*\0"s, "image/tiff"},
        {"a.bin", "MM\0*"s, "image/tiff"},
        {"a.bin", "\xFF\xF1", "audio/aac"},
        {"a.bin", "\xFF\xF9", "audio/aac"},
        {"a.bin", "\x1A\x45\xDF\xA3", "audio/weba"},
        {"a.bin", "ID3", "audio/mpeg"},
        {"a.bin", "\xFF\xFB", "audio/mpeg"},
        {"a.bin", "Opus", "audio/ogg"},
        {"a.bin",
         "\0\0\0\x7F"
         "ftyp3gp5"s,
         "video/3gpp"},
        {"a.bin", four + "ftypavc1", "video/mp4"},
        {"a.bin", four + "ftypiso2", "video/mp4"},
        {"a.bin", four + "ftypisom", "video/mp4"},
        {"a.bin", four + "ftypmp41", "video/mp4"},
        {"a.bin", four + "ftypmp42", "video/mp4"},
        {"a.bin", "FTlg", "model/gltf-binary"},
        {"a.bin", "RIFF" + four + "WEBP", "image/webp"},
        {"a.bin", "wOF2", "font/woff2"},
        {"a.bin", four + "ftypheic", "image/heic"},
        {"a.bin", four + "ftypheix", "image/heic"},
        {"a.bin", four + "ftypmif1", "image/heif"},
        // The rows are taken as written, not as those formats usually begin.
        {"a.ps", "%!PS-Adobe", "application/postscript"},  // by its extension only
        {"a.bin", "%!PS", std::nullopt},
        {"a.bin", "OggS", std::nullopt},
        {"a.bin", "glTF", std::nullopt},
        // Masks: the 3gp5 row wants three zero bytes first; the free bytes may be anything.
        {"a.bin",
         "\x01\0\0\0"
         "ftyp3gp5"s,
         std::nullopt},
        {"a.bin",
         "\xFF\xFF\xFF\xFF"
         "ftypisom",
         "video/mp4"},
        {"a.bin",
         "RIFF\xFF\xFF\xFF\xFF"
         "WAVX",
         std::nullopt},
        // A header shorter than a signature never matches it.
        {"a.bin", "%PD", std::nullopt},
        {"a.bin", four + "ftypiso", std::nullopt},
        {"a.bin", "RIFF" + four + "WEB", std::nullopt},
        // Only the first 32 bytes are looked at.
        {"a.bin", std::string(32, 'x') + "%PDF", std::nullopt},
        // Content decides over the name.
        {"photo.JPG", kPng, "image/png"},
        {"notes.txt", "%PDF", "application/pdf"},
        {"notes.txt", "ID3 and some text", "audio/mpeg"},
        // The eight extension rows, lower-cased first.
        {"a.pdf", "plain", "application/pdf"},
        {"a.txt", "plain", "text/plain"},
        {"NOTES.MD", "# notes", "text/markdown"},
        {"a.jpg", "x", "image/jpeg"},
        {"a.JPEG", "x", "image/jpeg"},
        {"a.Png", "x", "image/png"},
        {"a.webp", "x", "image/webp"},
        {"a.gif", "x", "image/gif"},
        {"archive.tar.md", "x", "text/markdown"},
        {"empty.txt", "", "text/plain"},
        // A name without an extension is used whole, unchanged.
        {"pdf", "x", "application/pdf"},
        {"PDF", "x", std::nullopt},
        {"json", "x", "application/json"},
        {"JSON", "x", std::nullopt},
        {"txt.", "x", std::nullopt},
        {"", "", std::nullopt},
        // Other extensions come from the system's MIME database; its whole-name rules don't.
        {"page.HTML", "x", "text/html"},
        {"data.json", "{}", "application/json"},
        {"Makefile", "all:", std::nullopt},
        {"a.no-such-extension-here", "x", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge::lookupMediaType(c.name, c.header), c.expected)
            << "name=" << c.name << " header=" << hex(c.header);
    }
}

// The key is the text after the last dot, lower-cased. A name with no dot, or with nothing after
// its last one, comes back whole and in its own case, which is why "pdf" finds a type in the table
// above while "PDF" and "txt." do not.
TEST(MediaType, ExtensionKey) {
    EXPECT_EQ(bridge::extensionKey("a.B.JPG"), "jpg");
    EXPECT_EQ(bridge::extensionKey("Readme"), "Readme");
    EXPECT_EQ(bridge::extensionKey("Readme."), "Readme.");
    // Lower-casing has to understand Unicode here; an ASCII-only version would leave É as it is.
    EXPECT_EQ(bridge::extensionKey("x.ÉTÉ"), "été");
}

// The vectors cover the three possible remainders: a multiple of three bytes needs no padding, one
// byte left over gives "==" and two give "=".
TEST(PickFiles, Base64KnownVectors) {
    // RFC 4648, section 10.
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [in, out] : vectors) EXPECT_EQ(bridge::base64Encode(in), out) << in;
    // Standard alphabet with '+' and '/', and no line breaks however long.
    EXPECT_EQ(bridge::base64Encode("\xFB\xFF\xBF"), "+/+/");
    // 10000 bytes are 3333 groups of three and one byte over, so 13336 characters come out, far
    // beyond the 76 at which MIME encoders break a line.
    std::string big(10000, '\xA5');
    std::string encoded = bridge::base64Encode(big);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(decodeBase64(encoded), big);
}

// Both slashes separate folders, whichever system the path came from, and the last of either kind
// decides: in the mixed path that is the backslash before y.txt.
TEST(PickFiles, Names) {
    EXPECT_EQ(bridge::pickedFileName("/home/ann/photo.JPG"), "photo.JPG");
    EXPECT_EQ(bridge::pickedFileName("C:\\Users\\ann\\a b.pdf"), "a b.pdf");
    EXPECT_EQ(bridge::pickedFileName("/mixed\\sep/x\\y.txt"), "y.txt");
    EXPECT_EQ(bridge::pickedFileName("plain.md"), "plain.md");
    // In UTF-8 the byte E9 opens a three-byte sequence, so followed by a dot it is invalid.
    std::string shown = bridge::pickedFileName("/tmp/caf\xE9.txt");  // Latin-1, not UTF-8
    EXPECT_TRUE(g_utf8_validate(shown.c_str(), -1, nullptr)) << shown;
    // What stands in for the bad byte is left open; the readable parts around it must survive.
    EXPECT_TRUE(shown.starts_with("caf") && shown.ends_with(".txt")) << shown;
}

TEST(PickFiles, DialogFilterAndReply) {
    TempDir dir;
    // The length is given because the literal starts with a NUL: 4 raw bytes and 18 characters of
    // text make 22.
    const std::string content = kPng + std::string("\0\x01\xFE\xFF rest of the image", 22);
    BridgeHarness h;
    h.fileDialog.answers.push_back(DialogAnswer::path(dir.write("photo.JPG", content)));
    // The page asks for images, yet the dialog is expected to offer the full fixed list below:
    // accept does not narrow it.
    Json reply = h.ask({{"action", "pickFiles"}, {"requestId", "p"}, {"accept", "image/*"}});

    ASSERT_EQ(h.fileDialog.filters.size(), 1u);
    EXPECT_EQ(h.fileDialog.filters[0].label, "Files (*.pdf,*.txt,*.md,*.jpg,*.jpeg,*.png,*.webp,*.gif)");
    EXPECT_EQ(h.fileDialog.filters[0].extensions,
              (std::vector<std::string>{"pdf", "txt", "md", "jpg", "jpeg", "png", "webp", "gif"}));

    // Members and their order as the page sees them.
    std::vector<std::string> keys;
    // The order can be checked because the reply keeps its members as they were inserted; an
    // object sorted by key would give cancelled, file, requestId.
    for (auto it = reply.begin(); it != reply.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"requestId", "cancelled", "file"}));
    EXPECT_EQ(reply["cancelled"], false);
    std::vector<std::string> fileKeys;
    for (auto it = reply["file"].begin(); it != reply["file"].end(); ++it) fileKeys.push_back(it.key());
    EXPECT_EQ(fileKeys, (std::vector<std::string>{"name", "mime", "base64"}));
    EXPECT_EQ(reply["file"]["name"], "photo.JPG");
    // The name says JPEG, but the content starts with the PNG signature, and content wins.
    EXPECT_EQ(reply["file"]["mime"], "image/png");
    EXPECT_EQ(decodeBase64(reply["file"]["base64"]), content);
}

// Each request takes the next queued answer. An empty file is a valid pick, with an empty base64
// text, and not an error.
TEST(PickFiles, EmptyFileAndUnknownType) {
    TempDir dir;
    BridgeHarness h;
    h.fileDialog.answers.push_back(DialogAnswer::path(dir.write("empty.txt", "")));
    h.fileDialog.answers.push_back(DialogAnswer::path(dir.write("blob", "\x01\x02")));
    EXPECT_EQ(h.ask({{"action", "pickFiles"}, {"requestId", "1"}})["file"],
              (Json{{"name", "empty.txt"}, {"mime", "text/plain"}, {"base64", ""}}));
    // Neither the two bytes nor the name "blob" gives a type, so the general binary type is used.
    // The bits of 01 02 regroup into 0, 16 and 8, which are A, Q and I, plus one "=".
    EXPECT_EQ(h.ask({{"action", "pickFiles"}, {"requestId", "2"}})["file"],
              (Json{{"name", "blob"}, {"mime", "application/octet-stream"}, {"base64", "AQI="}}));
}

TEST(PickFiles, SizeLimit) {
    TempDir dir;
    BridgeHarness h;
    // The limit itself is still accepted; one byte more is refused.
    const std::string atLimit = dir.write("limit.bin", std::string(bridge::kMaxPickedFileSize, 'a'));
    const std::string over = dir.write("over.bin", std::string(bridge::kMaxPickedFileSize + 1, 'a'));
    h.fileDialog.answers.push_back(DialogAnswer::path(atLimit));
    h.fileDialog.answers.push_back(DialogAnswer::path(over));

    Json accepted = h.ask({{"action", "pickFiles"}, {"requestId", "1"}});
    ASSERT_TRUE(accepted.contains("file"));
    // Base64 turns each started group of three bytes into four characters: 4 bytes give (4 + 2) /
    // 3 * 4 = 8. The reference avoids copying a text of several megabytes.
    EXPECT_EQ(accepted["file"]["base64"].get_ref<const std::string&>().size(),
              (bridge::kMaxPickedFileSize + 2) / 3 * 4);
    // A refused file is not a cancellation: the reply says cancelled is false and carries an error
    // in place of the file.
    EXPECT_EQ(h.ask({{"action", "pickFiles"}, {"requestId", "2"}}),
              (Json{{"requestId", "2"}, {"cancelled", false}, {"error", "file_too_large_for_desktop_shell_8mb"}}));
}

// readAtMost tells three outcomes apart: the content when it fits, nullopt when there is more than
// the limit, and an exception when the file cannot be opened.
TEST(PickFiles, ReadStopsOneByteOverTheLimit) {
    TempDir dir;
    // A file far larger than the limit is refused after reading only the limit and one byte.
    EXPECT_EQ(bridge::readAtMost(dir.write("big", std::string(100, 'x')), 10), std::nullopt);
    EXPECT_EQ(bridge::readAtMost(dir.write("ten", std::string(10, 'x')), 10), std::string(10, 'x'));
    // Sources that report no size (a character device) are read the same way.
    EXPECT_EQ(bridge::readAtMost("/dev/zero", 5000), std::nullopt);
    // Empty content is a successful read, distinct from nullopt.
    EXPECT_EQ(bridge::readAtMost("/dev/null", 5000), "");
    // A regular file that reports a size of 0 (as /proc does) is read past that first guess.
    const std::optional<std::string> status = bridge::readAtMost("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->starts_with("Name:")) << *status;
    // This entry stands near the end of the status text, so finding it shows that reading went on
    // past the start. The leading line break keeps it from matching inside
    // nonvoluntary_ctxt_switches.
    EXPECT_NE(status->find("\nvoluntary_ctxt_switches:"), std::string::npos) << *status;
    EXPECT_THROW(bridge::readAtMost((dir.path / "missing").string(), 10), std::system_error);
}

// A dialog closed without a choice, or one that returns an empty path, counts as cancelled. Other
// failures give an error, with the platform's code appended when there is one.
TEST(PickFiles, CancelAndFailures) {
    TempDir dir;
    struct Case {
        DialogAnswer answer;
        Json expected;  // the reply less its requestId
    };
    const Case cases[] = {
        {DialogAnswer::cancel(), {{"cancelled", true}}},
        {DialogAnswer::path(""), {{"cancelled", true}}},
        {DialogAnswer::failCoded("0x80070005"), {{"cancelled", false}, {"error", "file_picker_platform_0x80070005"}}},
        {DialogAnswer::fail(), {{"cancelled", false}, {"error", "file_picker_failed"}}},
        // The chosen file cannot be read: gone, or a folder.
        {DialogAnswer::path((dir.path / "gone.txt").string()), {{"cancelled", false}, {"error", "file_picker_failed"}}},
        {DialogAnswer::path(dir.path.string()), {{"cancelled", false}, {"error", "file_picker_failed"}}},
    };
    for (const auto& c : cases) {
        BridgeHarness h;
        h.fileDialog.answers.push_back(c.answer);
        Json expected{{"requestId", "p"}};
        // requestId is already there, so the members of the case are added after it, in the order
        // in which the page gets them. Comparing the dumped texts below checks that order along
        // with the values.
        expected.update(c.expected);
        EXPECT_EQ(h.ask({{"action", "pickFiles"}, {"requestId", "p"}}).dump(), expected.dump());
    }

    BridgeHarness noDialog;
    // With no dialog at all the request is still answered, so the page is not left waiting.
    noDialog.host.fileDialog = nullptr;
    EXPECT_EQ(noDialog.ask({{"action", "pickFiles"}, {"requestId", "n"}})["error"], "file_picker_failed");
}

TEST(PickFiles, NonUtf8NameStillGivesValidReply) {
    TempDir dir;
    BridgeHarness h;
    // Linux accepts any byte except NUL and a slash in a file name, so a name in an old encoding
    // can really be picked.
    h.fileDialog.answers.push_back(DialogAnswer::path(dir.write("caf\xE9.md", "# hi")));
    // Posted by hand rather than through ask(), because the raw script has to be checked as UTF-8
    // before it is parsed.
    h.post(R"({"action":"pickFiles","requestId":"p"})");
    h.settle();
    ASSERT_EQ(h.scripts.size(), 1u);
    EXPECT_TRUE(g_utf8_validate(h.scripts[0].c_str(), -1, nullptr));
    Json reply = replyOf(h.scripts[0]);
    // The bad byte does not get in the way of finding the .md extension.
    EXPECT_EQ(reply["file"]["mime"], "text/markdown");
    EXPECT_EQ(decodeBase64(reply["file"]["base64"]), "# hi");
}

TEST(PickFiles, OtherRequestsAnsweredWhileDialogIsOpen) {
    TempDir dir;
    BridgeHarness h;
    h.fileDialog.answers.push_back(DialogAnswer::path(dir.write("a.txt", "hello")));
    // Nothing is settled between the two posts, so the pick is still open when the second request
    // arrives.
    h.post(R"({"action":"pickFiles","requestId":"pick"})");
    h.post(R"({"action":"getWorkspaceRoot","requestId":"root"})");
    h.settle();
    ASSERT_EQ(h.scripts.size(), 2u);
    // The later request is answered first; handling requests strictly one after another would
    // reverse these two.
    EXPECT_EQ(replyOf(h.scripts[0])["requestId"], "root");
    EXPECT_EQ(replyOf(h.scripts[1])["file"]["base64"], "aGVsbG8=");
}

}  // namespace
}  // namespace quorvel::testing
