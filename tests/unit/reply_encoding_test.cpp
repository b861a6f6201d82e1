// Replies written straight into their script text must read exactly as the general JSON
// encoder would write them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "bridge/json_text.hpp"
#include "bridge/picked_file.hpp"
#include "bridge/reply.hpp"
#include "bridge/reply_form.hpp"
#include "bridge_harness.hpp"

namespace quorvel::testing {
namespace {

using bridge::Json;

std::string viaSerializer(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string viaAppend(const std::string& text) {
    std::string out = "prefix";
    bridge::appendJsonString(out, text);
    return out.substr(6);
}

TEST(JsonString, MatchesTheSerializer) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    const std::string cases[] = {
        "",
        "plain",
        controls,
        "\"quoted\" back\\slash \x7f del",
        "\xc3\xa9t\xc3\xa9 \xe2\x9c\x93 \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf",  // 2, 3 and 4 bytes, U+10FFFF
        std::string("nul\0inside", 10),
        "\x80 lone continuation",
        "\xc0\x80 overlong",
        "\xe0\x80\xaf overlong",
        "\xed\xa0\x80 surrogate",
        "\xf4\x90\x80\x80 past U+10FFFF",
        "\xf5\x80\x80\x80",
        "cut \xe2\x9c",
        "cut at the end \xf0\x9f\x98",
        "\xff\xfe",
    };
    for (const auto& text : cases) EXPECT_EQ(viaAppend(text), viaSerializer(text)) << text;

    // Random bytes weighted towards the interesting ones.
    std::mt19937 random(7);
    const unsigned char pool[] = {'a',  '"',  '\\', '\n', 0,    0x1f, 0x7f, 0x80, 0xbf, 0xc2, 0xdf,
                                  0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0xa0, 0x9f, 0x90, 0x8f};
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 12, '\0');
        for (auto& c : text) c = static_cast<char>(pool[random() % sizeof pool]);
        ASSERT_EQ(viaAppend(text), viaSerializer(text)) << ::testing::PrintToString(text);
    }
}

// The handlers that write their reply straight into the script text send exactly the
// script the general reply builder makes from the same values.
TEST(ReplyScript, DirectRepliesMatchTheGeneralBuilder) {
    char pattern[] = "/tmp/quorvel-reply-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // Also with the text beside the JSON, as the engine that takes it so gets it: the same
    // script once joined, and nothing else beside when there is no text.
    for (const bool beside : {false, true}) {
        BridgeHarness h;
        h.textBeside = beside;
        h.host.state.workspaceRoot = dir;
        for (const std::string& text : {std::string("line \"one\"\n\ttwo \xc3\xa9 \x01 end"), std::string(),
                                        std::string("nul\0inside \xf0\x9f\x98\x80", 15)}) {
            std::ofstream(dir + "/t.txt", std::ios::binary | std::ios::trunc) << text;
            h.scripts.clear();
            h.post(R"({"action":"readFile","requestId":"r\"1","path":"t.txt"})");
            h.post(R"({"action":"readFile","requestId":"r2","path":"missing.txt"})");
            h.settle();
            ASSERT_EQ(h.scripts.size(), 2u);
            EXPECT_EQ(bridge::textBesideOf(h.scripts[0]).has_value(), beside);
            bridge::ReplyFields found;
            found.result = text;
            EXPECT_EQ(bridge::joinedReplyScript(h.scripts[0]), bridge::replyScript("r\"1", found));
            EXPECT_EQ(h.scripts[1], bridge::replyScript("r2", {}));
            if (beside) EXPECT_EQ(bridge::textBesideOf(h.scripts[0])->text, text);
        }

        // Every padding length of the Base64 text, and a name that needs escaping.
        for (const std::string content : {"", "a", "ab", "abc", "\x89PNG\r\n\x1a\n rest"}) {
            const std::string path = dir + "/na\"me.png";
            std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
            h.scripts.clear();
            h.fileDialog.answers.push_back(DialogAnswer::path(path));
            h.post(R"({"action":"pickFiles","requestId":"p1","accept":null})");
            h.settle();
            ASSERT_EQ(h.scripts.size(), 1u);
            bridge::ReplyFields picked;
            picked.file = bridge::pickedFileObject(path, content);
            EXPECT_EQ(bridge::textBesideOf(h.scripts[0]).has_value(), beside);
            EXPECT_EQ(bridge::joinedReplyScript(h.scripts[0]), bridge::replyScript("p1", picked)) << content;
        }
    }
    std::filesystem::remove_all(dir);
}

// A reply with its text beside is told from anything else by its whole frame: the tag, a
// length that fits, and a JSON object of valid UTF-8 without NUL bytes.
TEST(ReplyScript, TextBesideIsTakenOnlyFromItsExactForm) {
    const std::string good = bridge::resultWithTextBeside("r", "te\"xt");
    const auto parts = bridge::textBesideOf(good);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->json, R"({"requestId":"r","cancelled":false,"result":null})");
    EXPECT_EQ(parts->text, "te\"xt");
    // The tag, a length field and what follows it.
    auto framed = [](std::string_view length, std::string_view rest) {
        std::string out(bridge::kTextBesideTag);
        out += length;
        out += rest;
        return out;
    };
    const std::string json = R"({"a":1})";
    for (const std::string& bad :
         {std::string(bridge::kTextBesideTag), framed("000000000000000z", json), framed("0000000000000008", json),
          framed("0000000000000001", json), "x" + good.substr(1), framed("0000000000000004", {"{\"\0}", 4}),
          framed("0000000000000004", "{\"\xff}"), bridge::replyScript("r", {})}) {
        EXPECT_FALSE(bridge::textBesideOf(bad)) << ::testing::PrintToString(bad);
        EXPECT_EQ(bridge::joinedReplyScript(bad), bad);
    }
    EXPECT_TRUE(bridge::textBesideOf(framed("0000000000000007", json)));
}

// Which reply scripts the engine may hand over as a JSON text argument instead of running
// them: exactly the bridge's form, with a text that is valid UTF-8 without NUL bytes.
TEST(ReplyScript, PayloadIsTakenOnlyFromTheExactReplyForm) {
    const std::string prefix(bridge::kReplyPrefix);
    const std::string longAscii(1000, 'A');
    const std::pair<std::string, bool> payloads[] = {
        {R"({"requestId":"r1","cancelled":false})", true},
        {"{\"t\":\"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"}", true},
        {"{\"b\":\"" + longAscii + "\xC3\xA9" + longAscii + "\"}", true},
        {"{}", true},
        {"[1]", false},                              // not an object
        {"{\"a\":1}); alert(1); ({\"b\":2}", true},  // JSON.parse refuses it in the page; never run as script
        {std::string("{\"a\":\"x") + '\0' + "y\"}", false},
        {"{\"b\":\"" + longAscii + std::string(1, '\0') + longAscii + "\"}", false},
        {"{\"a\":\"\xC3\"}", false},              // truncated sequence
        {"{\"a\":\"\xC0\xAF\"}", false},          // overlong
        {"{\"a\":\"\xE0\x80\xAF\"}", false},      // overlong
        {"{\"a\":\"\xED\xA0\x80\"}", false},      // surrogate
        {"{\"a\":\"\xF4\x90\x80\x80\"}", false},  // above U+10FFFF
        {"{\"a\":\"\xFF\"}", false},
        {"{\"a\":\"" + longAscii + "\x80\"}", false},  // stray continuation byte after a long run
        {"{\"a\":\"\xE2\x82\"}", false},               // truncated at the end of the text
    };
    for (const auto& [payload, taken] : payloads) {
        const std::string script = prefix + payload + std::string(bridge::kReplySuffix);
        auto found = bridge::replyPayloadOf(script);
        EXPECT_EQ(found.has_value(), taken) << payload;
        if (found && taken) EXPECT_EQ(*found, payload);
    }
    for (const std::string other : {"window.__quorvelResolveDesktop({});\n", " window.__quorvelResolveDesktop({});",
                                    "window.__quorvelResolveDesktop({})", "window.__quorvelResolveDesktop();",
                                    "window.other({});", "document.cookie = 'a=b'"}) {
        EXPECT_FALSE(bridge::replyPayloadOf(other)) << other;
    }
}

}  // namespace
}  // namespace quorvel::testing
