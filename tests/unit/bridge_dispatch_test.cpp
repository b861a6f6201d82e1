/*
 * Checks how messages from the page become reply scripts, and which JSON the bridge takes. Tests
 * of whole requests go through a BridgeHarness, which posts a message, runs the loop until it is
 * idle and collects the scripts given to evalJs; the others call replyScript and parseJson
 * directly. For a faulty message they keep three outcomes apart: an error reply, silence, and a
 * logged error without a reply.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge_harness.hpp"

namespace quorvel::testing {
namespace {

using bridge::ReplyFields;

TEST(ReplyScript, MembersComeInProtocolOrderAndNullsAreLeftOut) {
    struct Case {
        const char* name;
        ReplyFields fields;
        const char* json;
    };
    // Each row sets only the fields it names and the rest keep their defaults. A JSON null as
    // result counts as not set, while false is a value and must be written.
    const Case cases[] = {
        {"result", {.result = "text"}, R"({"requestId":"r","cancelled":false,"result":"text"})"},
        {"false result is written", {.result = false}, R"({"requestId":"r","cancelled":false,"result":false})"},
        {"null result is left out", {.result = Json()}, R"({"requestId":"r","cancelled":false})"},
        {"cancellation has two members", {.cancelled = true}, R"({"requestId":"r","cancelled":true})"},
        {"error", {.error = "read_failed"}, R"({"requestId":"r","cancelled":false,"error":"read_failed"})"},
        {"file",
         {.file = Json{{"name", "a"}, {"mime", "b"}, {"base64", ""}}},
         R"({"requestId":"r","cancelled":false,"file":{"name":"a","mime":"b","base64":""}})"},
        {"all in order",
         {.cancelled = true, .error = "e", .result = 1, .file = Json::object()},
         R"({"requestId":"r","cancelled":true,"error":"e","result":1,"file":{}})"},
    };
    for (const auto& c : cases) {
        // Compares the whole script as text, because comparing parsed objects could hide a change
        // in the order or the spacing of the members.
        EXPECT_EQ(bridge::replyScript("r", c.fields), std::string("window.__quorvelResolveDesktop(") + c.json + ");")
            << c.name;
    }
}

TEST(ReplyScript, EscapesTextSoThePageParsesItBack) {
    // The NUL is added as a string of one character, since inside the literal it would end the
    // conversion to std::string and cut off the rest.
    const std::string nasty = "quote\" backslash\\ newline\n tab\t nul" + std::string(1, '\0') + " \u2028 </script> é";
    std::string script = bridge::replyScript("id\"1", {.result = nasty});
    Json reply = replyOf(script);
    EXPECT_EQ(reply["requestId"], "id\"1");
    EXPECT_EQ(reply["result"], nasty);
    // A raw line break is not allowed inside a quoted JavaScript string, so the one in the text
    // must leave as an escape.
    EXPECT_EQ(script.find('\n'), std::string::npos);
}

TEST(Dispatch, MalformedRequestsAreDroppedSilently) {
    // Many rows are one step from a valid request: a missing brace, an empty id, an action in the
    // wrong case, text after the object. The last is a JSON string that holds a request; as
    // message text it is dropped, while the same kind of string passed through postValue is
    // handled.
    const char* inputs[] = {
        "[]",
        "null",
        "{}",
        "",
        "not json",
        "{\"action\":\"getWorkspaceRoot\"",
        R"({"action":"getWorkspaceRoot","requestId":""})",
        R"({"action":"getWorkspaceRoot","requestId":null})",
        R"({"action":"getWorkspaceRoot"})",
        R"({"requestId":"a"})",
        R"({"action":null,"requestId":"a"})",
        R"({"action":"ReadFile","requestId":"a","path":"x"})",
        R"({"action":"getworkspaceroot","requestId":"a"})",
        R"({"action":"nope","requestId":"a"})",
        R"({"action":"getWorkspaceRoot","requestId":"a"} trailing)",
        "\"{\\\"action\\\":\\\"getWorkspaceRoot\\\",\\\"requestId\\\":\\\"a\\\"}\"",
    };
    for (const char* input : inputs) {
        BridgeHarness h;
        ::testing::internal::CaptureStderr();
        auto replies = h.send(input);
        // Silence covers the log too: an error that escaped the handler would leave the replies
        // empty as well, and only this text would show it.
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(replies.empty()) << input;
        EXPECT_EQ(err, "") << input;
    }
}

// The type decides the outcome: a null or missing action or requestId is dropped without a word,
// as above, but a number, object, array or boolean there ends in a logged error.
TEST(Dispatch, NonStringActionOrIdIsAnUnhandledErrorWithoutReply) {
    const char* inputs[] = {
        R"({"action":1,"requestId":"a"})",
        R"({"action":{},"requestId":"a"})",
        R"({"action":"getWorkspaceRoot","requestId":7})",
        R"({"action":"getWorkspaceRoot","requestId":["a"]})",
        // action is read before requestId, so this fails even though requestId is empty
        R"({"action":false,"requestId":""})",
    };
    for (const char* input : inputs) {
        BridgeHarness h;
        ::testing::internal::CaptureStderr();
        auto replies = h.send(input);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(replies.empty()) << input;
        // Reported once, as a warning in the program's log.
        const std::string said = "unhandled asynchronous error: ";
        const size_t at = err.find(said);
        EXPECT_NE(at, std::string::npos) << input << " -> " << err;
        // Searching on from at + 1 finds a second report. If there was no first one, at + 1 wraps
        // round to 0 and the search simply covers the whole text again.
        EXPECT_EQ(err.find(said, at + 1), std::string::npos) << err;
    }
}

TEST(Dispatch, ObjectMessageIsEncodedAndHandledLikeItsText) {
    BridgeHarness h;
    h.postValue(Json{{"action", "setWorkspaceRoot"}, {"requestId", "a"}, {"rootPath", absoluteRoot("w")}});
    h.postValue(Json("{\"action\":\"getWorkspaceRoot\",\"requestId\":\"b\"}"));
    h.postValue(Json::array({1, 2}));
    h.postValue(Json(42));
    h.settle();
    // Four messages were posted but only two scripts are expected: the array and the number 42 are
    // no requests and get no reply.
    ASSERT_EQ(h.scripts.size(), 2u);
    EXPECT_EQ(replyOf(h.scripts[0]), (Json{{"requestId", "a"}, {"cancelled", false}, {"result", true}}));
    EXPECT_EQ(replyOf(h.scripts[1]), (Json{{"requestId", "b"}, {"cancelled", false}, {"result", absoluteRoot("w")}}));
}

TEST(Dispatch, LastDuplicateMemberWinsAsInTheBrowser) {
    BridgeHarness h;
    // Written as text because a Json object holds each name once, so the repeated requestId and
    // rootPath could not be built as a value.
    auto reply = h.send(R"({"action":"setWorkspaceRoot","requestId":"x","requestId":"y","rootPath":")" +
                        absoluteRoot("a") + R"(","rootPath":")" + absoluteRoot("b") + "\"}");
    ASSERT_EQ(reply.size(), 1u);
    EXPECT_EQ(reply[0]["requestId"], "y");
    EXPECT_EQ(h.host.state.workspaceRoot, absoluteRoot("b"));
}

TEST(Dispatch, ReplyToSecondRequestMayComeFirst) {
    BridgeHarness h;
    h.folderDialog.answers.push_back(DialogAnswer::path("/picked"));
    h.post(R"({"action":"pickDirectory","requestId":"first"})");
    h.post(R"({"action":"getWorkspaceRoot","requestId":"second"})");
    h.settle();
    ASSERT_EQ(h.scripts.size(), 2u);
    // The folder request waits for its dialog while the later one finishes, so the replies swap
    // places. The requestId, not the order, ties a reply to its request.
    EXPECT_EQ(replyOf(h.scripts[0])["requestId"], "second");
    EXPECT_EQ(replyOf(h.scripts[1])["requestId"], "first");
}

// Opens depth brackets and closes them again: nested(2, '[', ']') is "[[]]".
std::string nested(size_t depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); }

TEST(BadInput, DeepNestingNeitherCrashesNorHangs) {
    const size_t depth = 100000;
    BridgeHarness h;
    // As the whole message, as an unused member and as members that must be strings.
    EXPECT_TRUE(h.send(nested(depth, '[', ']')).empty());
    std::string deepObject;
    for (size_t i = 0; i < depth; ++i) deepObject += "{\"a\":";
    deepObject += "1" + std::string(depth, '}');
    EXPECT_TRUE(h.send(deepObject).empty());
    auto r = h.send(R"({"action":"getWorkspaceRoot","requestId":"a","x":)" + nested(depth, '[', ']') + "}");
    ASSERT_EQ(r.size(), 1u);
    r = h.send(R"({"action":"setWorkspaceRoot","requestId":"b","rootPath":)" + deepObject + "}");
    ASSERT_EQ(r.size(), 1u);
    // A rootPath of the wrong type is answered with an error, unlike a wrong type in action or
    // requestId, which gets no reply.
    EXPECT_EQ(r[0]["error"], "invalid_root_path");
    // Unbalanced nesting is a parse failure.
    EXPECT_TRUE(h.send(std::string(depth, '[')).empty());
    // A deep value handed over as a value rather than text is dropped.
    Json deep = Json::array();
    Json* cursor = &deep;
    // Builds the value from the outside in, with cursor on the innermost array. Each array gets a
    // single element, so no later growth moves the one that cursor points to.
    for (size_t i = 0; i < depth; ++i) cursor = &cursor->emplace_back(Json::array());
    // Moved rather than copied, since copying a value nested this deep would recurse once per
    // level and could exhaust the stack.
    h.postValue(std::move(deep));
    h.settle();
    // The two scripts are the replies to "a" and "b" above; none of the other messages may have
    // added one.
    EXPECT_EQ(h.scripts.size(), 2u);
}

TEST(BadInput, HostileTextEndsInOneReplyOrNone) {
    const std::string huge(size_t{8} * 1024 * 1024, 'x');
    struct Case {
        std::string text;
        size_t replies;
    };
    const Case cases[] = {
        {R"({"action":"setWorkspaceRoot","requestId":"a","rootPath":")" + huge + "\"}", 1},
        {R"({"action":"getWorkspaceRoot","requestId":")" + huge + "\"}", 1},
        {R"({"action":"getWorkspaceRoot","requestId":"\q"})", 0},
        {R"({"action":"getWorkspaceRoot","requestId":"\uD800"})", 1},
        {R"({"action":"getWorkspaceRoot","requestId":"\uDC00x"})", 1},
        {R"({"action":"getWorkspaceRoot","requestId":"\uD800\q"})", 0},
        {R"({"action":"getWorkspaceRoot","requestId":"\u12"})", 0},
        {std::string(R"({"action":"getWorkspaceRoot","requestId":"a)") + '\0' + "\"}", 0},
        {R"({"action":"getWorkspaceRoot","requestId":"\u0000"})", 1},
        {R"({"action":"getWorkspaceRoot","requestId":"\xff\xfe"})", 0},
        {R"({"action":"getWorkspaceRoot","requestId":"\xc0\xaf"})", 0},
        {R"({"action":"getWorkspaceRoot","requestId":"\ud83d\ude00"})", 1},
    };
    for (const auto& c : cases) {
        BridgeHarness h;
        auto replies = h.send(c.text);
        // Shows at most 80 characters of the text, since two rows carry 8 MiB.
        EXPECT_EQ(replies.size(), c.replies) << c.text.substr(0, 80);
    }
}

}  // namespace
}  // namespace quorvel::testing

namespace quorvel::testing {
namespace {

TEST(ParseJson, AgreesWithTheReferenceParser) {
    const char* texts[] = {
        "null",
        "true",
        "-0",
        "1.5e300",
        "18446744073709551615",
        "-9223372036854775808",
        "\"\\u00e9\"",
        R"({"b":1,"a":[1,{"c":null,"d":[[]]}],"e":{}})",
        "[1,2,[3,[4,[5]]]]",
        " { } ",
    };
    for (const char* t : texts) {
        // Comparing the dumps also checks how numbers are kept: 18446744073709551615 (2^64 - 1)
        // and -9223372036854775808 (-2^63) are the ends of the 64-bit integer ranges and would
        // lose digits as doubles.
        EXPECT_EQ(bridge::parseJson(t).dump(), Json::parse(t).dump()) << t;
    }
    // Refusal shows as a discarded value, not as an exception. 1e400 is well-formed JSON, but it
    // is beyond the range of a double (about 1.8e308) and is refused too.
    for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "\"\\x\"", "nul", "[1] 2", "/*c*/1", "1e400"}) {
        EXPECT_TRUE(bridge::parseJson(bad).is_discarded()) << bad;
    }
}

// What JSON.stringify writes for text cut in the middle of a surrogate pair: each lone half
// is read as U+FFFD; pairs, escaped backslashes and everything else stay as they were.
TEST(ParseJson, LoneSurrogateEscapesReadAsReplacementCharacters) {
    const std::pair<const char*, const char*> cases[] = {
        {R"("half \ud83d")", "half \xEF\xBF\xBD"},
        {R"("\udc00 end")", "\xEF\xBF\xBD end"},
        {R"("\uDBFF\uDBFF\uDFFF")", "\xEF\xBF\xBD\xF4\x8F\xBF\xBF"},
        {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {R"("\\ud83d \ud83d")", "\\ud83d \xEF\xBF\xBD"},
        {R"("\ud83d\n\ud83d\u0041")",
         "\xEF\xBF\xBD\n\xEF\xBF\xBD"
         "A"},
        {R"({"k\ud800":["\ud800"]})", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        Json v = bridge::parseJson(text);
        ASSERT_FALSE(v.is_discarded()) << text;
        if (expected) {
            EXPECT_EQ(v.get<std::string>(), expected) << text;
        } else {
            // The row without an expected string is an object: halves in a member's name and in a
            // nested array are replaced as well.
            EXPECT_EQ(v.dump(), "{\"k\xEF\xBF\xBD\":[\"\xEF\xBF\xBD\"]}") << text;
        }
    }
    // Other faults still refuse the text.
    for (const char* bad : {R"("\ud83d\x")", R"("\ud83d)", R"(["\ud83d",])"}) {
        EXPECT_TRUE(bridge::parseJson(bad).is_discarded()) << bad;
    }
}

TEST(ParseJson, RepeatedNamesKeepFirstPlaceAndLastValueInSmallAndLargeObjects) {
    for (int members : {3, 5000}) {
        std::string text = "{";
        for (int i = 0; i < members; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        // With 3 members the text is k0:0, k1:1, k2:2, then k1 and k0 again. The result must still
        // have 3 members in the order k0, k1, k2, with the later values for k0 and k1. The last
        // member, checked below, is never repeated, so members must be at least 3.
        text += "\"k1\":\"again\",\"k0\":{\"x\":1,\"x\":2}}";
        Json v = bridge::parseJson(text);
        ASSERT_TRUE(v.is_object());
        ASSERT_EQ(v.size(), static_cast<size_t>(members));
        EXPECT_EQ(v.begin().key(), "k0");
        EXPECT_EQ(v["k0"].dump(), R"({"x":2})");
        EXPECT_EQ(std::next(v.begin()).key(), "k1");
        EXPECT_EQ(v["k1"], "again");
        EXPECT_EQ(v["k" + std::to_string(members - 1)], members - 1);
    }
}

}  // namespace
}  // namespace quorvel::testing
