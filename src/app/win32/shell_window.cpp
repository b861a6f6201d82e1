/*
 * Shows the web application in one Win32 window, with a spinner while a view starts and an overlay
 * with a Retry button when a page fails. State holds everything, and the window procedures find it
 * through the main window's user data. Reports from the web view change error, from which layout()
 * derives, with the view's readiness, what is visible. newWebView() makes a view at the start, on
 * Retry, or when an address is opened while none is usable. The constructor makes the windows,
 * then start() supplies process and engine; open() has to wait for that.
 */
#include "app/win32/shell_window.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <utility>

#include "app/win32/window_placement.hpp"
#include "platform/i18n.hpp"
#include "platform/win32/wide_text.hpp"
#include "theme/material_color.hpp"
#include "webview/webview_navigation_policy.hpp"

namespace quorvel::win32 {

namespace {

using material::Role;

constexpr UINT_PTR kSpinnerTimer = 1;
constexpr int kDefaultWidth = 1280;  // logical pixels, before anything was remembered
constexpr int kDefaultHeight = 800;
// The seed colour of the program's Material scheme.
constexpr material::Argb kSeedColour = 0xFF1E3A5F;

// An Argb has red in bits 16 to 23 and blue in the lowest byte; a COLORREF has them the other way
// round, so the bytes are taken out and packed again.
COLORREF colourOf(material::Argb argb) { return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF); }

// Black at 55 % over `below`: the scrim is painted opaque, the view being a window of its own
// that nothing can be blended with.
COLORREF scrimOver(material::Argb below) {
    // Under 55 % black, 45 % of each channel is left: 255 becomes 114.75, rounded to 115.
    auto part = [](unsigned value) { return static_cast<BYTE>(std::lround(value * 0.45)); };
    return RGB(part((below >> 16) & 0xFF), part((below >> 8) & 0xFF), part(below & 0xFF));
}

// The negative height asks GDI for a character height rather than a cell height; 14 logical pixels
// at 144 dpi give -21. The caller owns the font and has to delete it.
HFONT makeFont(int logicalPixels, int weight, UINT dpi) {
    return ::CreateFontW(-MulDiv(logicalPixels, static_cast<int>(dpi), 96), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                         DEFAULT_PITCH | FF_SWISS, L"Segoe UI");
}

}  // namespace

// Everything the window keeps. Its address has to stay the same for as long as the window lives:
// the window's user data and the view's callbacks hold a plain pointer to it.
struct ShellWindow::State {
    State(MainLoop& l, webview::WebviewShellChannel& c, ShellWindowOptions o)
        : loop(l), channel(c), options(std::move(o)), scheme(material::tonalSpotScheme(kSeedColour)) {}

    MainLoop& loop;
    webview::WebviewShellChannel& channel;
    const ShellWindowOptions options;
    // Declared before the brushes below, whose initialisers read it: members are initialised in
    // the order of their declaration.
    const material::ColorScheme scheme;
    UINT reloadMessage = ::RegisterWindowMessageW(kReloadMessageName);

    HWND window = nullptr;
    HWND overlay = nullptr;
    HWND spinner = nullptr;
    HWND title = nullptr;
    HWND text = nullptr;
    HWND address = nullptr;
    HWND retry = nullptr;
    // The button class's own procedure, to which retryProc passes on what it does not handle
    // itself.
    WNDPROC buttonProc = nullptr;

    UINT dpi = 96;
    HFONT titleFont = nullptr;
    HFONT bodyFont = nullptr;
    HFONT labelFont = nullptr;
    HFONT buttonFont = nullptr;
    HBRUSH surfaceBrush = ::CreateSolidBrush(colourOf(scheme[Role::surface]));
    HBRUSH cardBrush = ::CreateSolidBrush(colourOf(scheme[Role::surfaceContainerLow]));
    HBRUSH scrimBrush = ::CreateSolidBrush(scrimOver(scheme[Role::surface]));
    // The card's place in the overlay, set by layout() and read by paintOverlay(). The overlay
    // starts at the client area's corner, so both share their coordinates.
    RECT card{};
    // A fraction of a full turn, from 0 up to but not including 1.
    double spinnerTurn = 0;
    // It was maximised when it was closed last.
    bool maximizeOnShow = false;

    // Neither this nor engine is owned, and both are null until start(); newWebView() needs them
    // set.
    webview::WebViewProcessState* process = nullptr;
    webview::webview2::WebView2Engine* engine = nullptr;
    std::unique_ptr<webview::EmbeddedWindowsWebView> view;
    // Tied to the events of the current view's controller, so it is dropped before that view is
    // disposed.
    std::optional<webview::Subscription> titleSubscription;
    // The failure the overlay shows; while it is empty, layout() hides the overlay.
    std::optional<webview::PageFailure> error;
    // Raised each time Retry or open() replaces the view, so that a late ready report of an
    // earlier view can be told from the current one's.
    int generation = 0;
    // Cleared when the window goes: reports of a web view that outlives it find nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~State() {
        *alive = false;
        for (HFONT font : {titleFont, bodyFont, labelFont, buttonFont}) {
            if (font) ::DeleteObject(font);
        }
        for (HBRUSH brush : {surfaceBrush, cardBrush, scrimBrush}) ::DeleteObject(brush);
    }

    // 96 dpi is a scale of 100 %: at 144 dpi, 24 logical pixels become 36 physical ones.
    int scaled(int logical) const { return MulDiv(logical, static_cast<int>(dpi), 96); }

    // Makes the fonts again for the current dpi. The constructor calls it before the controls
    // exist and once more after, when they can be given their fonts; a change of dpi calls it
    // again.
    void makeFonts() {
        for (HFONT font : {titleFont, bodyFont, labelFont, buttonFont}) {
            if (font) ::DeleteObject(font);
        }
        // The Material type scale: title large, body medium, label small, label large.
        titleFont = makeFont(22, FW_NORMAL, dpi);
        bodyFont = makeFont(14, FW_NORMAL, dpi);
        labelFont = makeFont(11, FW_MEDIUM, dpi);
        buttonFont = makeFont(14, FW_MEDIUM, dpi);
        // The four controls are created one after the other with no call of this in between, so
        // title stands for them all.
        if (title) {
            ::SendMessageW(title, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont), FALSE);
            ::SendMessageW(text, WM_SETFONT, reinterpret_cast<WPARAM>(bodyFont), FALSE);
            ::SendMessageW(address, WM_SETFONT, reinterpret_cast<WPARAM>(labelFont), FALSE);
            ::SendMessageW(retry, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont), FALSE);
        }
    }

    // Height of `content` in `font` when wrapped to `width`.
    int textHeight(const std::wstring& content, HFONT font, int width, UINT format) const {
        // DT_CALCRECT measures without drawing and moves the rectangle's bottom to fit. The font
        // has to be selected for that, and the old one goes back before the DC is released. Empty
        // content is measured as a space, which gives the height of one line.
        HDC dc = ::GetDC(window);
        HGDIOBJ old = ::SelectObject(dc, font);
        RECT r{0, 0, width, 0};
        ::DrawTextW(dc, content.empty() ? L" " : content.c_str(), -1, &r, format | DT_CALCRECT);
        ::SelectObject(dc, old);
        ::ReleaseDC(window, dc);
        return r.bottom - r.top;
    }

    // Places everything in the client area: the view, the spinner in the middle, and the
    // overlay's card (at most 420 logical pixels wide, 24 of margin and 24 of padding).
    void layout() {
        RECT client{};
        ::GetClientRect(window, &client);
        const int width = client.right - client.left;
        const int height = client.bottom - client.top;
        if (engine) engine->setBounds(client);

        // The spinner is shown only while a view exists that is neither ready nor failed;
        // otherwise the same call hides it.
        const int side = scaled(48);
        ::SetWindowPos(spinner, HWND_TOP, (width - side) / 2, (height - side) / 2, side, side,
                       SWP_NOACTIVATE | (view && !view->ready() && !error ? SWP_SHOWWINDOW : SWP_HIDEWINDOW));

        if (!error) {
            ::ShowWindow(overlay, SW_HIDE);
            return;
        }
        // The 420 include the margin on both sides: in a window 1280 wide at 96 dpi the card is
        // 372 wide and its content 324. The lower bound of 0 keeps a very narrow window from
        // giving negative widths.
        const int boxWidth = std::min(width, scaled(420));
        const int cardWidth = std::max(0, boxWidth - 2 * scaled(24));
        const int inner = std::max(0, cardWidth - 2 * scaled(24));
        const std::wstring message = toWide(error->text);
        const int titleHeight = textHeight(L"quorvel", titleFont, inner, DT_CENTER | DT_SINGLELINE);
        const int textH = textHeight(message, bodyFont, inner, DT_WORDBREAK);
        const int addressHeight = textHeight(L"Ag", labelFont, inner, DT_SINGLELINE) + scaled(4);
        const int buttonHeight = scaled(40);
        // These are the heights and gaps the placing below steps through with y, in the same
        // order; a change to one has to be made in the other.
        const int cardHeight = scaled(24) + titleHeight + scaled(12) + textH + scaled(8) + addressHeight + scaled(16) +
                               buttonHeight + scaled(24);
        const int left = (width - cardWidth) / 2;
        // Centred, but at least 24 from the top, however tall a long message makes the card.
        const int top = std::max(scaled(24), (height - cardHeight) / 2);
        card = RECT{left, top, left + cardWidth, top + cardHeight};

        int y = top + scaled(24);
        const int x = left + scaled(24);
        ::MoveWindow(title, x, y, inner, titleHeight, FALSE);
        y += titleHeight + scaled(12);
        ::MoveWindow(text, x, y, inner, textH, FALSE);
        y += textH + scaled(8);
        ::MoveWindow(address, x, y, inner, addressHeight, FALSE);
        y += addressHeight + scaled(16);
        ::MoveWindow(retry, x, y, inner, buttonHeight, FALSE);

        ::SetWindowPos(overlay, HWND_TOP, 0, 0, width, height, SWP_SHOWWINDOW);
        ::InvalidateRect(overlay, nullptr, TRUE);
    }

    // Takes a failure to show, or nothing to clear the last one. The error is stored before
    // layout() runs, which reads it to decide on the overlay and the spinner.
    void showError(std::optional<webview::PageFailure> failure) {
        // Every report replaces what the overlay showed.
        const bool wasShown = error.has_value();
        error = std::move(failure);
        if (error) {
            ::SetWindowTextW(text, toWide(error->text).c_str());
            ::SetWindowTextW(address, toWide(error->address.empty() ? options.entryUrl : error->address).c_str());
        }
        layout();
        // Focus moves only when the overlay appears or goes. A further failure while it is up
        // leaves the focus where the user has it, which may be the address field.
        if (error && !wasShown) ::SetFocus(retry);
        if (!error && wasShown && engine) engine->focusViews();
    }

    // Replaces the current view by a new one that loads firstLoad first when it is not empty.
    // Retry and open() clear error and raise generation before they call it; start() makes the
    // first view with generation still 0.
    void newWebView(const std::string& firstLoad = {}) {
        titleSubscription.reset();
        if (view) view->dispose();
        // The callbacks hold the flag weakly and test it before they touch this: the lock fails
        // once State is gone, and the value is false as soon as its destructor has begun.
        std::weak_ptr<bool> weak = alive;
        // A copy, so that the ready callback compares the number its own view was made with
        // against the current one.
        const int mine = generation;
        ::SetPropW(window, kGenerationProperty, reinterpret_cast<HANDLE>(static_cast<INT_PTR>(generation)));
        view = std::make_unique<webview::EmbeddedWindowsWebView>(
            *process, options.entryUrl,
            [this, weak](const webview::PageFailure& failure) {
                if (weak.lock() && *weak.lock()) showError(failure);
            },
            [this, weak] {
                if (weak.lock() && *weak.lock()) showError(std::nullopt);
            },
            [this, weak, mine] {
                if (!weak.lock() || !*weak.lock() || mine != generation) return;
                viewReady();
            },
            options.bootstrapScript, firstLoad);
        ::SetWindowTextW(window, L"quorvel");
        // Done before the view is started, so that its first reports find the window already laid
        // out for it.
        layout();
        view->initState();
    }

    // The view exists and asked for its first page: it replaces the spinner.
    void viewReady() {
        if (engine) engine->showViews(true);
        // The window's title follows the page for as long as this subscription lives; a page
        // without a title gets the program's name.
        titleSubscription = view->controller().events().titleChanged.add([this](const std::string& page) {
            ::SetWindowTextW(window, page.empty() ? L"quorvel" : toWide(page).c_str());
        });
        layout();
        // A failure may have been reported before the view was ready; the Retry button then keeps
        // the focus.
        if (!error && engine) engine->focusViews();
    }

    void retryNow() {
        // One step: the overlay goes, and a new web view starts again at the page that failed
        // when it is the application's (a link the user followed), else at the entry address.
        const std::string failed = error ? error->address : std::string();
        const auto origin = webview::webOriginOf(failed);
        error.reset();
        ++generation;
        newWebView(origin && origin == webview::webOriginOf(options.entryUrl) ? failed : std::string());
    }

    void open(const std::string& page) {
        // Without a usable view, because it failed, is missing or is still starting, a new one is
        // made that loads the page first. A view that is ready just navigates and keeps its
        // generation.
        if (error || !view || !view->ready()) {
            error.reset();
            ++generation;
            newWebView(page);
        } else {
            spawn(view->controller().loadUrl(page));
        }
        if (::IsIconic(window)) ::ShowWindow(window, SW_RESTORE);
        ::SetForegroundWindow(window);
    }

    bool reloadKey(UINT virtualKey, bool repeat) {
        // Only the first press of a held key counts. False tells the caller that the key was not
        // used here, so that it goes its usual way.
        if (virtualKey != 'R' || repeat) return false;
        // The high bit of GetKeyState says whether the key was down when the message now being
        // handled was made.
        if ((::GetKeyState(VK_CONTROL) & 0x8000) == 0) return false;
        const bool shift = (::GetKeyState(VK_SHIFT) & 0x8000) != 0;
        spawn(shift ? channel.hardReload() : channel.reload());
        return true;
    }

    void close() {
        // The placement is read from the window itself, so it has to be saved before the window is
        // destroyed.
        if (!options.placementFile.empty()) savePlacement(window, options.placementFile);
        // Releases the controller and its event registrations before the window goes.
        titleSubscription.reset();
        if (view) view->dispose();
        ::DestroyWindow(window);
    }

    void paintOverlay(HDC dc) const {
        RECT client{};
        ::GetClientRect(overlay, &client);
        ::FillRect(dc, &client, scrimBrush);
        HGDIOBJ oldBrush = ::SelectObject(dc, cardBrush);
        HGDIOBJ oldPen = ::SelectObject(dc, ::GetStockObject(NULL_PEN));
        // RoundRect takes the full width and height of the corner's ellipse, hence twice the
        // radius below. With the null pen it draws one pixel less at the right and the bottom,
        // which the + 1 makes up for.
        const int corner = scaled(12);
        ::RoundRect(dc, card.left, card.top, card.right + 1, card.bottom + 1, corner * 2, corner * 2);
        ::SelectObject(dc, oldPen);
        ::SelectObject(dc, oldBrush);
    }

    void paintSpinner(HDC dc) const {
        RECT r{};
        ::GetClientRect(spinner, &r);
        ::FillRect(dc, &r, surfaceBrush);
        const int stroke = scaled(4);
        HPEN pen = ::CreatePen(PS_SOLID, stroke, colourOf(scheme[Role::primary]));
        HGDIOBJ oldPen = ::SelectObject(dc, pen);
        HGDIOBJ oldBrush = ::SelectObject(dc, ::GetStockObject(NULL_BRUSH));
        const double pi = 3.14159265358979;
        const int cx = static_cast<int>(r.right) / 2, cy = static_cast<int>(r.bottom) / 2;
        // The pen lies half outside the circle's line, so the radius stays a whole stroke short of
        // the edge: in a spinner of 48 with a stroke of 4 it is 20, and the ring reaches 22 of the
        // 24 available.
        const int radius = std::max(1, cx - stroke);
        const double start = spinnerTurn * 2 * pi;
        // Arc draws counterclockwise from its first point, given by end, to its second, given by
        // start, so what shows is the remaining quarter. With spinnerTurn at 0 that is the piece
        // from the bottom (270 degrees) to the right (360). The sines are subtracted because y
        // grows downwards.
        const double end = start + pi * 1.5;
        ::Arc(dc, cx - radius, cy - radius, cx + radius, cy + radius, cx + int(radius * std::cos(end)),
              cy - int(radius * std::sin(end)), cx + int(radius * std::cos(start)), cy - int(radius * std::sin(start)));
        ::SelectObject(dc, oldBrush);
        ::SelectObject(dc, oldPen);
        ::DeleteObject(pen);
    }

    // An owner-drawn button leaves all its painting to its parent: first the card's colour, which
    // shows around the round ends, then the filled shape, with a ring while it has the focus, then
    // the label.
    void drawButton(const DRAWITEMSTRUCT& item) const {
        HDC dc = item.hDC;
        RECT r = item.rcItem;
        ::FillRect(dc, &r, cardBrush);
        HBRUSH fill = ::CreateSolidBrush(colourOf(scheme[Role::primary]));
        HGDIOBJ oldBrush = ::SelectObject(dc, fill);
        HPEN ring = ::CreatePen(PS_SOLID, scaled(2), colourOf(scheme[Role::onSurface]));
        HGDIOBJ oldPen = ::SelectObject(dc, (item.itemState & ODS_FOCUS) ? ring : ::GetStockObject(NULL_PEN));
        // Used as the size of the corner ellipse, the full height makes both ends round.
        const int height = r.bottom - r.top;
        ::RoundRect(dc, r.left + 1, r.top + 1, r.right - 1, r.bottom - 1, height, height);
        ::SelectObject(dc, oldPen);
        ::SelectObject(dc, oldBrush);
        ::DeleteObject(ring);
        ::DeleteObject(fill);
        // Room for 63 characters and the closing zero; a longer label is cut off.
        wchar_t label[64] = {};
        ::GetWindowTextW(item.hwndItem, label, 64);
        ::SetBkMode(dc, TRANSPARENT);
        ::SetTextColor(dc, colourOf(scheme[Role::onPrimary]));
        HGDIOBJ oldFont = ::SelectObject(dc, buttonFont);
        ::DrawTextW(dc, label, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        ::SelectObject(dc, oldFont);
    }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK overlayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK spinnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK retryProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

namespace {

// Gives null while the main window has no state yet and after ~ShellWindow has taken it away, so
// the procedures test the result.
ShellWindow::State* stateOf(HWND hwnd) {
    // The overlay's parts and the spinner carry the state of the main window they are in.
    HWND top = ::GetAncestor(hwnd, GA_ROOT);
    return reinterpret_cast<ShellWindow::State*>(::GetWindowLongPtrW(top ? top : hwnd, GWLP_USERDATA));
}

const wchar_t* const kOverlayClass = L"QuorvelFailureOverlay";
const wchar_t* const kSpinnerClass = L"QuorvelSpinner";

void registerClasses(HINSTANCE instance) {
    // Window classes belong to the process, so a second ShellWindow uses those the first one
    // registered.
    static bool done = false;
    if (done) return;
    done = true;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpfnWndProc = ShellWindow::State::windowProc;
    wc.lpszClassName = kShellWindowClass;
    // The program's own icon is resource 1; without it the system's standard icon is used.
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    if (!wc.hIcon) wc.hIcon = ::LoadIconW(nullptr, IDI_APPLICATION);
    ::RegisterClassExW(&wc);
    wc.hIcon = nullptr;
    wc.lpfnWndProc = ShellWindow::State::overlayProc;
    wc.lpszClassName = kOverlayClass;
    ::RegisterClassExW(&wc);
    wc.lpfnWndProc = ShellWindow::State::spinnerProc;
    wc.lpszClassName = kSpinnerClass;
    ::RegisterClassExW(&wc);
}

}  // namespace

LRESULT CALLBACK ShellWindow::State::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE brings the State that CreateWindowExW got as its last argument. Messages sent
    // before it, such as the first WM_GETMINMAXINFO, find no state and get the default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    State* s = reinterpret_cast<State*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!s) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    // A failed registration leaves 0, which is also the value of WM_NULL; the second test keeps
    // that message from counting as a reload.
    if (message == s->reloadMessage && message != 0) {
        // The lambda captures nothing and takes its values as parameters. Those live in the
        // coroutine's own frame, while captures would go with the closure at the end of this
        // statement, perhaps before the reload has finished.
        spawn([](webview::WebviewShellChannel& shell, bool hard) -> Task<void> {
            if (hard) {
                co_await shell.hardReload();
            } else {
                co_await shell.reload();
            }
        }(s->channel, wParam == 1));
        return 0;
    }
    switch (message) {
        case WM_SIZE:
            // A size can arrive while the constructor is still inside CreateWindowExW, before
            // there are child windows to place.
            if (s->spinner) s->layout();
            return 0;
        case WM_DPICHANGED: {
            // The window moved to a monitor of another scale: the size Windows proposes keeps its
            // logical size, and the fonts follow.
            s->dpi = HIWORD(wParam);
            s->makeFonts();
            const RECT* proposed = reinterpret_cast<const RECT*>(lParam);
            ::SetWindowPos(hwnd, nullptr, proposed->left, proposed->top, proposed->right - proposed->left,
                           proposed->bottom - proposed->top, SWP_NOZORDER | SWP_NOACTIVATE);
            // Needed even when the proposed size equals the present one, as no WM_SIZE comes then
            // and the new fonts still change the card.
            s->layout();
            return 0;
        }
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // The smallest size the user can drag the window to, frame included: 540 by 480
            // physical pixels at 144 dpi.
            info->ptMinTrackSize = POINT{s->scaled(360), s->scaled(320)};
            return 0;
        }
        case WM_ERASEBKGND: {
            RECT r{};
            ::GetClientRect(hwnd, &r);
            ::FillRect(reinterpret_cast<HDC>(wParam), &r, s->surfaceBrush);
            return 1;
        }
        case WM_KEYDOWN:
            // The window itself has the focus (no view yet): the same keys as in the page.
            if (s->reloadKey(static_cast<UINT>(wParam), (lParam & (1 << 30)) != 0)) return 0;
            break;
        case WM_SETFOCUS:
            // The main window passes the focus on: to the Retry button under a failure, otherwise
            // to the view.
            if (s->error) {
                ::SetFocus(s->retry);
            } else if (s->engine) {
                s->engine->focusViews();
            }
            return 0;
        case WM_COPYDATA: {
            const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
            // FALSE tells the sender that the data was not taken.
            if (data->dwData != kOpenAddressesData || !s->options.onAddressesHandedOver) return FALSE;
            // The addresses are copied out here, since the sender's memory may be read only until
            // this message returns.
            std::vector<std::string> addresses;
            const auto* text = static_cast<const wchar_t*>(data->lpData);
            // cbData counts bytes, and a wchar_t has two on Windows. Eight bytes holding a, zero,
            // b, zero make a length of 4 and give two addresses. Each address has to end in a
            // zero; characters after the last zero are not taken.
            const size_t length = data->cbData / sizeof(wchar_t);
            for (size_t start = 0, i = 0; i < length; ++i) {
                if (text[i] != L'\0') continue;
                addresses.push_back(toUtf8(std::wstring_view(text + start, i - start)));
                start = i + 1;
            }
            // Not while the sender waits: opening may start a new view or another program.
            s->loop.post([s, addresses = std::move(addresses)]() mutable {
                s->options.onAddressesHandedOver(std::move(addresses));
            });
            return TRUE;
        }
        // close() destroys the window itself, so the message does not go on to the default
        // handling, which would destroy it too.
        case WM_CLOSE: s->close(); return 0;
        case WM_DESTROY:
            s->loop.quit();
            // Wakes the loop, which may be waiting for a message, so that it sees it should end.
            ::PostMessageW(nullptr, WM_NULL, 0, 0);
            return 0;
        default: break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ShellWindow::State::overlayProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State* s = stateOf(hwnd);
    if (!s) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(hwnd, &ps);
            s->paintOverlay(dc);
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        // Painting covers the whole client area, so erasing first would only make it flicker.
        case WM_ERASEBKGND: return 1;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            ::SetBkColor(dc, colourOf(s->scheme[Role::surfaceContainerLow]));
            // A read-only edit control asks for its colours with this message as well, so the
            // address field is told from the static texts by its handle.
            const bool isAddress = reinterpret_cast<HWND>(lParam) == s->address;
            ::SetTextColor(dc, colourOf(s->scheme[isAddress ? Role::onSurfaceVariant : Role::onSurface]));
            // Windows fills the control's background with this brush but does not take it over;
            // State still deletes it.
            return reinterpret_cast<LRESULT>(s->cardBrush);
        }
        case WM_DRAWITEM: s->drawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == kOverlayRetry && HIWORD(wParam) == BN_CLICKED) {
                // Posted, so that the button is done with its click before the overlay is hidden
                // and the view replaced.
                s->loop.post([s] { s->retryNow(); });
                return 0;
            }
            break;
        default: break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK ShellWindow::State::spinnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State* s = stateOf(hwnd);
    if (!s) return ::DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = ::BeginPaint(hwnd, &ps);
            s->paintSpinner(dc);
            ::EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 1;
        case WM_SHOWWINDOW:
            // The timer runs only while the spinner is shown, so a hidden one causes no
            // repainting.
            if (wParam) {
                ::SetTimer(hwnd, kSpinnerTimer, 33, nullptr);
            } else {
                ::KillTimer(hwnd, kSpinnerTimer);
            }
            break;
        case WM_TIMER:
            // A fortieth of a turn every 33 ms makes a full turn in about 1.3 seconds; fmod wraps
            // the value back below 1.
            s->spinnerTurn = std::fmod(s->spinnerTurn + 0.025, 1.0);
            ::InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        default: break;
    }
    return ::DefWindowProcW(hwnd, message, wParam, lParam);
}

// Runs ahead of the button's own procedure to add Enter and the reload keys, which would otherwise
// not work while the Retry button has the focus.
LRESULT CALLBACK ShellWindow::State::retryProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    State* s = stateOf(hwnd);
    if (!s) return 0;
    // A button outside a dialog answers Space alone; Enter presses it too, as in a dialog.
    if (message == WM_KEYDOWN && (wParam == VK_RETURN)) {
        ::SendMessageW(hwnd, BM_CLICK, 0, 0);
        return 0;
    }
    // Bit 30 of lParam is set when the key was already down, which marks a repeat.
    if (message == WM_KEYDOWN && s->reloadKey(static_cast<UINT>(wParam), (lParam & (1 << 30)) != 0)) return 0;
    if (message == WM_GETDLGCODE)
        return DLGC_WANTALLKEYS | ::CallWindowProcW(s->buttonProc, hwnd, message, wParam, lParam);
    return ::CallWindowProcW(s->buttonProc, hwnd, message, wParam, lParam);
}

// Creates the main window and its children and gives it its size, but shows nothing and makes no
// view; that is left to start(). Throws when the main window cannot be created.
ShellWindow::ShellWindow(MainLoop& loop, webview::WebviewShellChannel& channel, ShellWindowOptions options)
    : state_(std::make_unique<State>(loop, channel, std::move(options))) {
    State& s = *state_;
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    registerClasses(instance);
    s.window = ::CreateWindowExW(0, kShellWindowClass, L"quorvel", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, &s);
    if (!s.window) throwLastError("CreateWindowExW");
    s.dpi = ::GetDpiForWindow(s.window);
    // With a dpi of 0, scaled() would turn every length into 0.
    if (s.dpi == 0) s.dpi = 96;
    s.makeFonts();

    const DWORD childStyle = WS_CHILD | WS_CLIPSIBLINGS;
    s.spinner = ::CreateWindowExW(0, kSpinnerClass, L"", childStyle, 0, 0, 0, 0, s.window, nullptr, instance, nullptr);
    s.overlay = ::CreateWindowExW(WS_EX_CONTROLPARENT, kOverlayClass, L"", childStyle | WS_CLIPCHILDREN, 0, 0, 0, 0,
                                  s.window, nullptr, instance, nullptr);
    // For a child window the menu parameter carries its id, which WM_COMMAND reports back to the
    // overlay.
    auto child = [&](const wchar_t* cls, const wchar_t* text, DWORD style, int id) {
        return ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, s.overlay,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    };
    s.title = child(L"STATIC", L"quorvel", SS_CENTER | SS_NOPREFIX, kOverlayTitle);
    s.text = child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kOverlayText);
    // Selectable, so the address can be copied.
    s.address = child(L"EDIT", L"", ES_READONLY | ES_AUTOHSCROLL | WS_TABSTOP, kOverlayAddress);
    s.retry = child(L"BUTTON", toWide(_("Retry")).c_str(), BS_OWNERDRAW | WS_TABSTOP, kOverlayRetry);
    s.buttonProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(s.retry, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&State::retryProc)));
    s.makeFonts();

    // The size it had when it was last closed, in logical pixels, on the monitor it opens on.
    const WindowPlacement placement =
        s.options.placementFile.empty() ? WindowPlacement{} : readPlacement(s.options.placementFile);
    // A width or height that is not above 0 means that none was remembered.
    const int width = s.scaled(placement.width > 0 ? placement.width : kDefaultWidth);
    const int height = s.scaled(placement.height > 0 ? placement.height : kDefaultHeight);
    MONITORINFO monitor{sizeof monitor};
    ::GetMonitorInfoW(::MonitorFromWindow(s.window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // The window is made to fit the work area. At 144 dpi the default 1280 by 800 becomes 1920 by
    // 1200; on a work area of 1920 by 1040 the height is cut to 1040.
    const int w = std::min<int>(width, work.right - work.left);
    const int h = std::min<int>(height, work.bottom - work.top);
    ::SetWindowPos(s.window, nullptr, work.left + (work.right - work.left - w) / 2,
                   work.top + (work.bottom - work.top - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
    // Only noted here, as maximising would also show the window; start() applies it.
    s.maximizeOnShow = placement.maximized;
}

ShellWindow::~ShellWindow() {
    State& s = *state_;
    s.titleSubscription.reset();
    if (s.view) s.view->dispose();
    // After close() the window is already gone. Otherwise the pointer to the state is cleared
    // first, so that the messages DestroyWindow sends get the default handling and neither reach
    // this object nor end the loop.
    if (::IsWindow(s.window)) {
        ::SetWindowLongPtrW(s.window, GWLP_USERDATA, 0);
        ::DestroyWindow(s.window);
    }
}

HWND ShellWindow::hwnd() const { return state_->window; }

void ShellWindow::start(webview::WebViewProcessState& process, webview::webview2::WebView2Engine& engine,
                        int showCommand) {
    State& s = *state_;
    // Both are set before the window is shown: showing it can bring a WM_SIZE, whose layout()
    // gives the engine its bounds, and newWebView() uses the process. Only the addresses are kept,
    // so both have to outlive their use here.
    s.process = &process;
    s.engine = &engine;
    ::ShowWindow(s.window, s.maximizeOnShow && showCommand == SW_SHOWNORMAL ? SW_SHOWMAXIMIZED : showCommand);
    ::UpdateWindow(s.window);
    s.newWebView(s.options.firstLoad);
}

void ShellWindow::open(const std::string& address) { state_->open(address); }

bool ShellWindow::reloadKey(UINT virtualKey, bool repeat) { return state_->reloadKey(virtualKey, repeat); }
const std::optional<webview::PageFailure>& ShellWindow::error() const { return state_->error; }
int ShellWindow::generation() const { return state_->generation; }
// IsWindowVisible takes the parents into account, so this is also false while the main window
// itself is hidden.
bool ShellWindow::spinnerShown() const { return ::IsWindowVisible(state_->spinner) != FALSE; }

}  // namespace quorvel::win32
