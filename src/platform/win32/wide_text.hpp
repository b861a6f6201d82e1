// UTF-8 text, as the rest of the program holds it, to and from the UTF-16 that Win32 takes,
// and Win32 failures as exceptions.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace quorvel::win32 {

// `text` in UTF-16. Throws std::system_error (ERROR_NO_UNICODE_TRANSLATION) when it is not
// valid UTF-8, so that no name is ever changed on its way to the system.
std::wstring toWide(std::string_view text);

// `text` in UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view text);

// Throws std::system_error for the Win32 error `code` (system category, so its value is
// the code the page sees) with `what` as its message.
[[noreturn]] void throwWin32(DWORD code, const std::string& what);

// The same for the calling thread's last error.
[[noreturn]] void throwLastError(const std::string& what);

// Owns a handle from CreateFileW (or any handle closed with CloseHandle).
class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE h = INVALID_HANDLE_VALUE) noexcept : h_(h) {}
    UniqueHandle(UniqueHandle&& other) noexcept : h_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    HANDLE get() const noexcept { return h_; }
    explicit operator bool() const noexcept { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    // Gives the handle up without closing it; for a close whose result matters.
    HANDLE release() noexcept {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) noexcept {
        if (*this) ::CloseHandle(h_);
        h_ = h;
    }

private:
    HANDLE h_;
};

}  // namespace quorvel::win32
