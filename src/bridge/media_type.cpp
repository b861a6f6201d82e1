#include "bridge/media_type.hpp"

#include <array>
#include <cstdint>

#include "platform/facilities.hpp"
#include "platform/utf8.hpp"

namespace quorvel::bridge {

namespace {

struct Signature {
    const char* mediaType;
    std::string_view bytes;
    std::string_view mask;  // empty: every byte must be equal
};

using namespace std::string_view_literals;

// "Free" positions have a zero mask byte; a partial mask (row 18) keeps the bits it names.
constexpr std::string_view kAnyFour = "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv;
constexpr std::string_view kFtypBrand = "\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv;

// Checked in this order; the first match wins. Some rows are not what the format usually
// starts with (%Q, Opu, FTlg); they are kept exactly as the web app expects them.
// clang-format off
constexpr std::array<Signature, 29> kSignatures{{
    {"application/pdf", "%PDF"sv, {}},
    {"application/postscript", "%Q"sv, {}},
    {"audio/x-aiff", "FORM\x00\x00\x00\x00" "AIFF"sv, kAnyFour},
    {"audio/x-flac", "fLaC"sv, {}},
    {"audio/x-wav", "RIFF\x00\x00\x00\x00" "WAVE"sv, kAnyFour},
    {"image/gif", "GIF87a"sv, {}},
    {"image/gif", "GIF89a"sv, {}},
    {"image/jpeg", "\xFF\xD8"sv, {}},
    {"image/png", "\x89PNG\r\n\x1A\n"sv, {}},
    {"image/tiff", "II*\x00"sv, {}},
    {"image/tiff", "MM\x00*"sv, {}},
    {"audio/aac", "\xFF\xF1"sv, {}},
    {"audio/aac", "\xFF\xF9"sv, {}},
    {"audio/weba", "\x1A\x45\xDF\xA3"sv, {}},
    {"audio/mpeg", "ID3"sv, {}},
    {"audio/mpeg", "\xFF\xFB"sv, {}},
    {"audio/ogg", "Opu"sv, {}},
    {"video/3gpp", "\x00\x00\x00\x00" "ftyp3gp5"sv, "\xFF\xFF\xFF\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"sv},
    {"video/mp4", "\x00\x00\x00\x00" "ftypavc1"sv, kFtypBrand},
    {"video/mp4", "\x00\x00\x00\x00" "ftypiso2"sv, kFtypBrand},
    {"video/mp4", "\x00\x00\x00\x00" "ftypisom"sv, kFtypBrand},
    {"video/mp4", "\x00\x00\x00\x00" "ftypmp41"sv, kFtypBrand},
    {"video/mp4", "\x00\x00\x00\x00" "ftypmp42"sv, kFtypBrand},
    {"model/gltf-binary", "FTlg"sv, {}},
    {"image/webp", "RIFF\x00\x00\x00\x00" "WEBP"sv, kAnyFour},
    {"font/woff2", "wOF2"sv, {}},
    {"image/heic", "\x00\x00\x00\x00" "ftypheic"sv, kFtypBrand},
    {"image/heic", "\x00\x00\x00\x00" "ftypheix"sv, kFtypBrand},
    {"image/heif", "\x00\x00\x00\x00" "ftypmif1"sv, kFtypBrand},
}};
// clang-format on

struct ExtensionRow {
    std::string_view extension;
    const char* mediaType;
};

constexpr std::array<ExtensionRow, 8> kExtensions{{
    {"pdf", "application/pdf"},
    {"txt", "text/plain"},
    {"md", "text/markdown"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"gif", "image/gif"},
}};

bool matches(const Signature& s, std::string_view header) {
    if (header.size() < s.bytes.size()) return false;
    for (size_t i = 0; i < s.bytes.size(); ++i) {
        auto mask = static_cast<uint8_t>(s.mask.empty() ? 0xFF : s.mask[i]);
        if ((static_cast<uint8_t>(s.bytes[i]) & mask) != (static_cast<uint8_t>(header[i]) & mask)) return false;
    }
    return true;
}

// The system's type for a file with this extension, if it knows one (the shared MIME
// database on Linux, the registered content types on Windows). Only the extension is
// offered, so whole-name rules (such as "Makefile") never apply. The system's keys are
// lower-case extensions: a whole name kept unchanged (upper case, a trailing ".") matches
// none of them.
std::optional<std::string> systemTypeForExtension(const std::string& extension) {
    if (extension.empty() || extension.find('.') != std::string::npos || !isUtf8WithoutNul(extension))
        return std::nullopt;
    if (extension != lowerCaseText(extension)) return std::nullopt;
    return systemMediaTypeForExtension(extension);
}

}  // namespace

std::string extensionKey(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::string(name);
    std::string_view ext = name.substr(dot + 1);
    if (!isUtf8WithoutNul(ext)) {
        std::string out(ext);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    return lowerCaseText(ext);
}

std::optional<std::string> lookupMediaType(std::string_view name, std::string_view header) {
    header = header.substr(0, kMediaHeaderSize);
    for (const auto& s : kSignatures) {
        if (matches(s, header)) return std::string(s.mediaType);
    }
    const std::string extension = extensionKey(name);
    for (const auto& row : kExtensions) {
        if (row.extension == extension) return std::string(row.mediaType);
    }
    return systemTypeForExtension(extension);
}

}  // namespace quorvel::bridge
