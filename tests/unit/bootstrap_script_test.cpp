/*
 * Checks that the built-in bootstrap script equals its source file, read in binary mode so that no
 * line ending is translated.
 */
#include "webview/bootstrap_script.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using quorvel::webview::bootstrapScript;

TEST(BootstrapScript, EmbedsTheSourceFileByteForByte) {
    std::ifstream file(QUORVEL_BOOTSTRAP_JS_PATH, std::ios::binary);
    ASSERT_TRUE(file) << QUORVEL_BOOTSTRAP_JS_PATH;
    std::ostringstream text;
    text << file.rdbuf();
    EXPECT_EQ(bootstrapScript(), text.str());
}
