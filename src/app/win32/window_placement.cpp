/*
 * Converts a window's restored rectangle to a DPI-independent JSON record and reads that record
 * back. Saving divides out the window's DPI; reading returns the 96-DPI numbers unscaled, so
 * scaling to the monitor is left to the caller. Standard exceptions from parsing or file access
 * stop here, not in the caller.
 */
#include "app/win32/window_placement.hpp"

#include <shlobj.h>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "platform/win32/wide_text.hpp"

namespace quorvel::win32 {

std::wstring defaultPlacementFile() {
    PWSTR base = nullptr;
    std::wstring file;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base)) && base) {
        file = std::wstring(base) + L"\\quorvel\\window-state.json";
    }
    ::CoTaskMemFree(base);
    // Still empty when the folder lookup failed.
    return file;
}

WindowPlacement readPlacement(const std::wstring& file) {
    try {
        const auto text = readRegularFile(toUtf8(file));
        if (!text) return {};
        const auto json = nlohmann::json::parse(*text);
        WindowPlacement placement;
        placement.width = json.at("width").get<int>();
        placement.height = json.at("height").get<int>();
        // Only an absent key gives false; a value of another type throws, and the sizes are
        // dropped with it.
        placement.maximized = json.value("maximized", false);
        if (placement.width <= 0 || placement.height <= 0) return {};
        return placement;
    } catch (const std::exception&) {
        return {};
    }
}

void savePlacement(HWND window, const std::wstring& file) {
    // GetWindowPlacement requires the length member to be set beforehand.
    WINDOWPLACEMENT placement{sizeof placement};
    if (!::GetWindowPlacement(window, &placement)) return;
    const UINT dpi = ::GetDpiForWindow(window) ? ::GetDpiForWindow(window) : 96;
    const RECT& normal = placement.rcNormalPosition;
    nlohmann::ordered_json json;
    // At 144 DPI, 1200 physical pixels are stored as 1200 * 96 / 144 = 800.
    json["width"] = MulDiv(normal.right - normal.left, 96, static_cast<int>(dpi));
    json["height"] = MulDiv(normal.bottom - normal.top, 96, static_cast<int>(dpi));
    json["maximized"] = placement.showCmd == SW_SHOWMAXIMIZED || ::IsZoomed(window);
    try {
        const std::string path = toUtf8(file);
        createParentFolders(path);
        replaceFileContent(path, json.dump() + "\n");
    } catch (const std::exception&) {
        // The next run opens at the size it had before; nothing else depends on the file.
    }
}

}  // namespace quorvel::win32
