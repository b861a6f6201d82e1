// The page reply's parameters are written straight into the reply's buffer in GVariant's
// serialised form: they must be byte for byte what GLib makes of the same values, at every
// width of the frame's offsets, or the extension reads another text than the one sent.
#include <gtest/gtest.h>

#include <string>

#include "bridge/reply.hpp"
#include "webview/webkit/extension/page_host_protocol.hpp"
#include "webview/webkit/webkit_page_reply.hpp"

namespace quorvel::webview {
namespace {

// A GVariant byte array of `text`, built the ordinary way.
GVariant* bytesOf(const std::string& text) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, text.data(), text.size(), 1);
}

void expectSameAsGlib(GVariant* made, GVariant* expected) {
    ASSERT_NE(made, nullptr);
    g_variant_ref_sink(made);
    g_variant_ref_sink(expected);
    ASSERT_TRUE(g_variant_is_of_type(made, g_variant_get_type(expected)));
    ASSERT_EQ(g_variant_get_size(made), g_variant_get_size(expected));
    EXPECT_EQ(std::string(static_cast<const char*>(g_variant_get_data(made)), g_variant_get_size(made)),
              std::string(static_cast<const char*>(g_variant_get_data(expected)), g_variant_get_size(expected)));
    g_variant_unref(made);
    g_variant_unref(expected);
}

TEST(PageReply, ParametersAreGlibsOwnSerialisationAtEveryOffsetWidth) {
    const std::string origin = "http://127.0.0.1:47629";
    // Totals around 255, 65535 and past them: one-, two- and four-byte offsets.
    for (const size_t size : {0, 1, 200, 225, 226, 227, 228, 250, 65470, 65480, 65490, 65500, 70000}) {
        const std::string filler(size, 'x');
        const std::string json = R"({"requestId":"r","cancelled":false,"result":")" + filler + "\"}";
        std::string script = std::string(bridge::kReplyPrefix) + json + std::string(bridge::kReplySuffix);
        expectSameAsGlib(replyParameters(script, origin), g_variant_new("(@ays)", bytesOf(json), origin.c_str()));

        std::string beside = bridge::resultWithTextBeside("r", filler + "\xc3\xa9");
        const std::string head = R"({"requestId":"r","cancelled":false,"result":null})";
        expectSameAsGlib(replyParameters(beside, origin),
                         g_variant_new("(@ay@ays)", bytesOf(head), bytesOf(filler + "\xc3\xa9"), origin.c_str()));
    }
}

TEST(PageReply, AnythingElseIsLeftAlone) {
    for (const std::string& other : {std::string("window.other({});"), std::string("document.cookie = 'a=b'")}) {
        std::string script = other;
        EXPECT_EQ(replyParameters(script, "http://a.test"), nullptr);
        EXPECT_EQ(script, other);
    }
    std::string reply = std::string(bridge::kReplyPrefix) + "{}" + std::string(bridge::kReplySuffix);
    const std::string kept = reply;
    EXPECT_EQ(replyParameters(reply, std::string("http://a\0.test", 14)), nullptr);
    EXPECT_EQ(replyParameters(reply, "http://\xff.test"), nullptr);
    EXPECT_EQ(reply, kept);
}

}  // namespace
}  // namespace quorvel::webview
