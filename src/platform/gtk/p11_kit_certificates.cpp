/*
 * Lists the certificates on the PKCS#11 tokens that p11-kit's configured modules can reach. list()
 * walks modules, then slots holding a token, and listToken() gathers the certificate objects of
 * one token and reads their attributes. Each result carries a display name, a detail line and two
 * URIs, one for the certificate and one for the private key under the same id. A module, token or
 * object that cannot be read is skipped, so errors shorten the list rather than reach the caller.
 */
#include "platform/gtk/p11_kit_certificates.hpp"

#include <gio/gio.h>
#include <p11-kit/p11-kit.h>
#include <p11-kit/uri.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/i18n.hpp"

namespace quorvel {

namespace {

// A PKCS#11 string field: fixed width, padded with blanks.
std::string paddedField(const unsigned char* field, size_t size) {
    // The field has no terminating zero, so its size sets the length; "Card" followed by blanks
    // gives "Card", and a field of blanks gives an empty string.
    std::string text(reinterpret_cast<const char*>(field), size);
    const size_t end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

// Whether `module` is a trust module (the system's CA anchors), which holds no one's own certificate.
bool isTrustModule(CK_FUNCTION_LIST* module) {
    // The option comes back as an allocated copy, or null when the module's configuration lacks
    // it; null counts as no trust module.
    char* policy = p11_kit_config_option(module, "trust-policy");
    const bool trust = policy && (std::strcmp(policy, "yes") == 0 || std::strcmp(policy, "true") == 0);
    free(policy);
    return trust;
}

// The certificate's subject, read from its DER value.
std::string subjectOf(const CK_ATTRIBUTE& value) {
    if (value.ulValueLen == CK_UNAVAILABLE_INFORMATION || value.ulValueLen == 0 || !value.pValue) return {};
    g_autofree gchar* base64 = g_base64_encode(static_cast<const guchar*>(value.pValue), value.ulValueLen);
    // The DER bytes are wrapped as PEM text because the constructor used here reads PEM. Bytes
    // that do not parse give no certificate, and so an empty subject.
    g_autofree gchar* pem = g_strdup_printf("-----BEGIN CERTIFICATE-----\n%s\n-----END CERTIFICATE-----\n", base64);
    g_autoptr(GTlsCertificate) certificate = g_tls_certificate_new_from_pem(pem, -1, nullptr);
    g_autofree gchar* subject = certificate ? g_tls_certificate_get_subject_name(certificate) : nullptr;
    return subject ? subject : "";
}

// The PKCS#11 URI of the object of `objectClass` with `id` on the token `token`.
std::string objectUri(const CK_TOKEN_INFO& token, CK_OBJECT_CLASS objectClass, const CK_ATTRIBUTE& id) {
    P11KitUri* uri = p11_kit_uri_new();
    // The token's whole description goes into the URI, which names the token itself and not the
    // slot it happens to sit in.
    std::memcpy(p11_kit_uri_get_token_info(uri), &token, sizeof token);
    CK_ATTRIBUTE classAttribute{CKA_CLASS, &objectClass, sizeof objectClass};
    p11_kit_uri_set_attribute(uri, &classAttribute);
    // The setter takes a non-const attribute, hence the local copy of the struct; the id's bytes
    // stay the caller's.
    CK_ATTRIBUTE idAttribute = id;
    p11_kit_uri_set_attribute(uri, &idAttribute);
    char* text = nullptr;
    std::string formatted;
    if (p11_kit_uri_format(uri, P11_KIT_URI_FOR_OBJECT_ON_TOKEN, &text) == P11_KIT_URI_OK && text) formatted = text;
    free(text);
    p11_kit_uri_free(uri);
    return formatted;
}

// The certificates of the token in `slot` of `module`, with a read-only session without login
// (certificates are public objects).
void listToken(CK_FUNCTION_LIST* module, CK_SLOT_ID slot, std::vector<TokenCertificate>& found) {
    CK_TOKEN_INFO token{};
    if (module->C_GetTokenInfo(slot, &token) != CKR_OK) return;
    CK_SESSION_HANDLE session = 0;
    if (module->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) return;
    CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
    CK_ATTRIBUTE filter{CKA_CLASS, &certificateClass, sizeof certificateClass};
    std::vector<CK_OBJECT_HANDLE> objects;
    if (module->C_FindObjectsInit(session, &filter, 1) == CKR_OK) {
        std::array<CK_OBJECT_HANDLE, 32> batch{};
        CK_ULONG count = 0;
        // Handles arrive up to 32 at a time until a call yields none: 40 objects come as 32, then
        // 8, then 0.
        while (module->C_FindObjects(session, batch.data(), batch.size(), &count) == CKR_OK && count > 0) {
            objects.insert(objects.end(), batch.begin(), batch.begin() + static_cast<long>(count));
        }
        // A session allows one object search at a time, and it stays active until it is ended
        // here; the attributes are read afterwards from the collected handles.
        module->C_FindObjectsFinal(session);
    }
    const std::string tokenLabel = paddedField(token.label, sizeof token.label);
    for (CK_OBJECT_HANDLE object : objects) {
        // An authority's certificate is nobody's own.
        CK_ULONG category = 0;
        CK_ATTRIBUTE categoryAttribute{CKA_CERTIFICATE_CATEGORY, &category, sizeof category};
        // A token without this attribute fails the call, and its certificate stays in the list.
        if (module->C_GetAttributeValue(session, object, &categoryAttribute, 1) == CKR_OK && category == 2) continue;
        // Each attribute on its own: one the token lacks leaves the others readable.
        std::array<std::string, 3> values;
        const std::array<CK_ATTRIBUTE_TYPE, 3> types{CKA_LABEL, CKA_ID, CKA_VALUE};
        std::array<bool, 3> present{};
        for (size_t i = 0; i < types.size(); ++i) {
            // With a null pointer the call only reports the length; the second call fills a buffer
            // of that size. Only a successful second read marks the attribute present.
            CK_ATTRIBUTE attribute{types[i], nullptr, 0};
            if (module->C_GetAttributeValue(session, object, &attribute, 1) != CKR_OK ||
                attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
                continue;
            values[i].resize(attribute.ulValueLen);
            attribute.pValue = values[i].data();
            present[i] = module->C_GetAttributeValue(session, object, &attribute, 1) == CKR_OK;
        }
        if (!present[1] || values[1].empty()) continue;  // no id: no key to find with it
        const CK_ATTRIBUTE id{CKA_ID, values[1].data(), values[1].size()};
        // A value that could not be read gets length 0, which subjectOf() answers with an empty
        // subject.
        const CK_ATTRIBUTE value{CKA_VALUE, values[2].data(), present[2] ? values[2].size() : 0};
        const std::string subject = subjectOf(value);
        const std::string& label = values[0];
        TokenCertificate certificate;
        certificate.name = !label.empty()     ? label
                           : !subject.empty() ? subject
                                              : formatted(_("Certificate on %s"), tokenLabel.c_str());
        certificate.detail = tokenLabel;
        if (!subject.empty()) certificate.detail.append(" \u2014 ").append(subject);
        certificate.uri = objectUri(token, CKO_CERTIFICATE, id);
        // Built from the certificate's id alone: the session is not logged in and no key is looked
        // up, so this URI does not prove that the key exists.
        certificate.keyUri = objectUri(token, CKO_PRIVATE_KEY, id);
        if (!certificate.uri.empty()) found.push_back(std::move(certificate));
    }
    module->C_CloseSession(session);
}

}  // namespace

std::vector<TokenCertificate> P11KitCertificateStore::list() {
    std::vector<TokenCertificate> found;
    CK_FUNCTION_LIST** modules = p11_kit_modules_load_and_initialize(0);
    if (!modules) return found;
    for (CK_FUNCTION_LIST** module = modules; *module; ++module) {
        if (isTrustModule(*module)) continue;
        CK_ULONG count = 0;
        // CK_TRUE limits the answer to slots with a token in them; the null list asks only for
        // their number.
        if ((*module)->C_GetSlotList(CK_TRUE, nullptr, &count) != CKR_OK || count == 0) continue;
        std::vector<CK_SLOT_ID> slots(count);
        if ((*module)->C_GetSlotList(CK_TRUE, slots.data(), &count) != CKR_OK) continue;
        // The second call sets count to the slots actually written, which may be fewer if a token
        // was pulled out in between.
        slots.resize(count);
        for (CK_SLOT_ID slot : slots) listToken(*module, slot, found);
    }
    // The results hold their own strings, so they outlast the modules released here.
    p11_kit_modules_finalize_and_release(modules);
    return found;
}

}  // namespace quorvel
