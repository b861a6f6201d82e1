/*
 * Each conversion calls the system twice, first without a buffer to learn the length, then to fill
 * a string of exactly that size.
 */
#include "platform/win32/wide_text.hpp"

#include <limits>
#include <system_error>

namespace quorvel::win32 {

std::wstring toWide(std::string_view text) {
    // The system call fails on a zero length, so empty text is answered before it.
    if (text.empty()) return {};
    // The call takes its length as an int, which a larger size would not fit.
    if (text.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        throwWin32(ERROR_INVALID_PARAMETER, "text too long");
    const int size = static_cast<int>(text.size());
    // With an explicit size, embedded NULs are converted too and no terminator is counted: the
    // bytes C3 A9 give 1.
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) throwLastError("not UTF-8 text");
    std::wstring out(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, out.data(), length);
    return out;
}

std::string toUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // The length here is in bytes: the single unit 00E9 gives 2.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    if (length <= 0) throwLastError("cannot encode text as UTF-8");
    std::string out(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), length, nullptr, nullptr);
    return out;
}

void throwWin32(DWORD code, const std::string& what) {
    throw std::system_error(static_cast<int>(code), std::system_category(), what);
}

void throwLastError(const std::string& what) { throwWin32(::GetLastError(), what); }

}  // namespace quorvel::win32
