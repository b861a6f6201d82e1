/*
 * Checks how long a user's choice of client certificate lasts, and for which server.
 * ClientCertificateChoices answers for the current run, and the UserDecisions under it carries to
 * the next run, through a JSON file, what may be kept. A later run is played by a second
 * UserDecisions on the same path, so what that one knows can only have come from the file.
 */
#include "webview/client_certificate_choices.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "temporary_folder.hpp"
#include "webview/user_decisions.hpp"

namespace quorvel::testing {
namespace {

using namespace webview;

// Has no content, because the tests only compare which object comes back.
struct Loaded final : ClientCertificate {};

// token("01") has the certificate URI "pkcs11:token=t;id=%01;type=cert"; the key's URI differs
// only in its type.
ClientCertificateSource token(const std::string& id) {
    return {ClientCertificateSource::Kind::Token, "pkcs11:token=t;id=%" + id + ";type=cert",
            "pkcs11:token=t;id=%" + id + ";type=private", "Alice " + id};
}

ClientCertificateSource file(const std::string& path) {
    return {ClientCertificateSource::Kind::File, path, {}, "bob.p12"};
}

// The members build on one another (made, folder, path), so their order of declaration matters.
struct CertificateChoices : ::testing::Test {
    TemporaryFolder made{"quorvel-certificates"};
    std::string folder = made.text();
    std::string path = folder + "/decisions.json";
    std::string stored() const {
        std::ifstream in(path);
        // A file that does not exist reads as empty text, so a check that something is absent also
        // holds when nothing was written.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(CertificateChoices, AChoiceHoldsForItsServerOnlyAndForTheRun) {
    UserDecisions decisions(path);
    ClientCertificateChoices choices(decisions);
    const auto loaded = std::make_shared<Loaded>();
    choices.remember("app.example:8443", {token("01"), loaded}, false);
    ASSERT_TRUE(choices.chosen("app.example:8443"));
    EXPECT_EQ(choices.chosen("app.example:8443")->loaded, loaded);
    // Another port, another host: another server, asked again.
    EXPECT_FALSE(choices.chosen("app.example"));
    EXPECT_FALSE(choices.chosen("other.example:8443"));
    // Not kept across runs without asking.
    UserDecisions nextRun(path);
    EXPECT_FALSE(ClientCertificateChoices(nextRun).chosen("app.example:8443"));
    choices.forget("app.example:8443");
    EXPECT_FALSE(choices.chosen("app.example:8443"));
}

TEST_F(CertificateChoices, ATokenCertificateIsKeptAcrossRunsByItsUrisAlone) {
    {
        UserDecisions decisions(path);
        ClientCertificateChoices choices(decisions);
        // The last argument asks to keep the choice across runs. The block ends this run before
        // the next one reads the file.
        choices.remember("app.example", {token("01"), std::make_shared<Loaded>()}, true);
    }
    EXPECT_NE(stored().find("pkcs11:token=t;id=%01;type=cert"), std::string::npos);
    UserDecisions nextRun(path);
    ClientCertificateChoices again(nextRun);
    const auto kept = again.chosen("app.example");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->loaded, nullptr);  // loaded again from its URIs
    EXPECT_EQ(kept->source.location, "pkcs11:token=t;id=%01;type=cert");
    EXPECT_EQ(kept->source.keyLocation, "pkcs11:token=t;id=%01;type=private");
    EXPECT_EQ(kept->source.name, "Alice 01");
    // A choice for the run only replaces it, on disk too.
    again.remember("app.example", {token("02"), std::make_shared<Loaded>()}, false);
    EXPECT_EQ(stored().find("pkcs11:"), std::string::npos);
}

TEST_F(CertificateChoices, AFileIsNeverKeptAcrossRuns) {
    UserDecisions decisions(path);
    ClientCertificateChoices choices(decisions);
    choices.remember("app.example", {file("/home/u/bob.p12"), std::make_shared<Loaded>()}, true);
    EXPECT_TRUE(choices.chosen("app.example"));
    UserDecisions nextRun(path);
    // Keeping was asked for, but a file's choice stays in memory: neither the next run nor the
    // text on disk may know it.
    EXPECT_FALSE(nextRun.clientCertificate("app.example"));
    EXPECT_EQ(stored().find("bob.p12"), std::string::npos);
}

TEST_F(CertificateChoices, OnlyPkcs11UrisAreReadBack) {
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before UserDecisions reads it. Entry "c" has a usable uri and a file: keyUri; only the key's
    // address is dropped.
    std::ofstream(path)
        << R"({"clientCertificates":{"a":{"uri":"/etc/passwd"},"b":"pkcs11:x","c":{"uri":"pkcs11:token=t","keyUri":"file:///k"}}})";
    UserDecisions decisions(path);
    EXPECT_FALSE(decisions.clientCertificate("a"));
    EXPECT_FALSE(decisions.clientCertificate("b"));
    ASSERT_TRUE(decisions.clientCertificate("c"));
    EXPECT_EQ(decisions.clientCertificate("c")->keyLocation, "");
}

}  // namespace
}  // namespace quorvel::testing
