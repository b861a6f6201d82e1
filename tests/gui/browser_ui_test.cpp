// The window's browser furniture on a display (run under Xvfb): the download list over a real
// download manager fed by a scripted engine, the outside-link and permission prompts, desktop
// notifications, popup windows. Buttons
// are pressed by emitting "clicked"; the desktop is a scripted launcher and, for Show in
// folder and notifications, a file manager and a notification service on a private session
// bus of the test's own.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "browser_ui/browser_keys.hpp"
#include "browser_ui/client_certificate_prompt.hpp"
#include "browser_ui/download_list.hpp"
#include "browser_ui/outside_link_prompt.hpp"
#include "browser_ui/page_features.hpp"
#include "browser_ui/permission_prompt.hpp"
#include "browser_ui/popup_window.hpp"
#include "browser_ui/script_dialog.hpp"
#include "gui_test_support.hpp"
#include "platform/gtk/dbus_file_manager.hpp"
#include "platform/gtk/gio_notifier.hpp"
#include "platform/loop.hpp"
#include "platform/scripted_services.hpp"
#include "program_words.hpp"
#include "theme/material_theme.hpp"
#include "unit/fake_web_view_engine.hpp"
#include "webview/client_certificate_choices.hpp"
#include "webview/download_manager.hpp"
#include "webview/user_decisions.hpp"
// Last: X11's headers define macros (None, Bool) that gtest and the program use as names.
#include <gdk/x11/gdkx.h>

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
using webview::DownloadItem;
using webview::OutsideLink;

fs::path gScratch;  // made in main(), removed at exit

// A folder of its own for each test, removed afterwards.
struct TempFolder {
    fs::path path;
    TempFolder() {
        // g_dir_make_tmp() replaces the X's with random characters and creates the folder, so two
        // tests cannot share one. The returned string belongs to the caller: g_autofree releases
        // it after `path` has copied it.
        g_autofree char* made = g_dir_make_tmp("quorvel-ui-XXXXXX", nullptr);
        path = made;
    }
    // Recursive, so whatever a test left inside goes too. Fixtures declare their TempFolder ahead
    // of the objects that write into it: members are destroyed in reverse order, so the folder
    // goes after its users.
    ~TempFolder() { fs::remove_all(path); }
};

// A missing widget yields "(none)", so a comparison fails with readable text and the test goes on
// to its other checks. The pointer returned for a real label belongs to the label and lasts only
// until its text changes.
const char* labelText(GtkWidget* label) { return label ? gtk_label_get_text(GTK_LABEL(label)) : "(none)"; }

// Runs the button's handlers before it returns, without a pointer event, so effects that need no
// further loop turn can be checked on the next line. The ASSERTs leave only this function, not the
// calling test: after a failed click the test carries on.
void click(GtkWidget* button) {
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(gtk_widget_get_visible(button));
    g_signal_emit_by_name(button, "clicked");
}

// A window whose page is a button (it holds the focus the way the web view would) under an
// overlay, like the program's window.
struct PageWindow {
    GtkWidget* window = gtk_window_new();
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* page = gtk_button_new_with_label("page");

    PageWindow() {
        gtk_window_set_title(GTK_WINDOW(window), "quorvel");
        gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
        gtk_overlay_set_child(GTK_OVERLAY(overlay), page);
        gtk_window_set_child(GTK_WINDOW(window), overlay);
        // GObject sets `window` to null when the window goes, whoever destroyed it. Tests rely on
        // this to destroy the window themselves, and the destructor to know whether there is still
        // one to destroy. The registered address is that of this member, so a PageWindow must stay
        // where it was built.
        g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    }
    void present() {
        gtk_window_present(GTK_WINDOW(window));
        // Presenting only asks for the window; it is mapped on a later turn of the main loop.
        // Focus and layout checks need it mapped, hence the wait here rather than in each test.
        EXPECT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(window); }));
    }
    ~PageWindow() {
        if (window) gtk_window_destroy(GTK_WINDOW(window));
        // Scripted launches finish on a later turn; let them, before the launcher goes.
        runFor(20);
    }
};

// --- The download list ---------------------------------------------------------------------

// The user closes every save dialog without choosing.
struct ClosedSaveDialog final : SaveDialog {
    Task<std::optional<std::string>> chooseSaveLocation(std::string, NativeView) override { co_return std::nullopt; }
};

// The member order matters. The launcher needs the loop, and the list is given the manager, the
// launcher and the file manager by address. Destruction runs backwards, so `w` takes the window
// and the list down, and runs its last loop turns, while all of these still exist.
struct Downloads {
    std::unique_ptr<Loop> loop = makeGlibLoop();
    ScriptedUrlLauncher launcher{*loop};
    TempFolder folder;
    ClosedSaveDialog saveDialog;
    webview::DownloadManager manager{folder.path.string(), &saveDialog};
    gtk::DbusFileManager fileManager;
    PageWindow w;
    // A plain pointer: once the constructor has added the list to the overlay, it lives and dies
    // with the window. A test that destroys the window must not use `list`, cards() or part()
    // afterwards.
    GtkWidget* list = createDownloadList(manager, &launcher, &fileManager, {});

    Downloads() {
        gtk_overlay_add_overlay(GTK_OVERLAY(w.overlay), list);
        w.present();
    }

    // A download that has its place in the folder and runs.
    std::shared_ptr<FakeTransfer> start(const std::string& name) {
        // The manager has to take the transfer before the transfer raises its first event, as it
        // is the manager that listens. destinationNeeded() then offers the suggested name, and the
        // manager's choice ends up in `destination`, which finish() writes to. The caller keeps
        // the shared pointer to raise further events.
        auto transfer = std::make_shared<FakeTransfer>();
        manager.take(transfer);
        transfer->events.destinationNeeded(name);
        return transfer;
    }
    void finish(FakeTransfer& transfer) {
        // The temporary stream is closed at the end of this statement, so the file is complete on
        // disk before finished() is raised.
        std::ofstream(transfer.destination) << "content";
        transfer.events.finished();
    }
    // Searched afresh on each call, since cards come and go. Indexes follow the order in which the
    // downloads started and close up after a removal: with a.csv at 0 and b.csv at 1, dismissing
    // the first puts b.csv at 0.
    std::vector<GtkWidget*> cards() const { return allNamed(list, kDownloadCardName); }
    GtkWidget* part(size_t card, const char* name) const {
        const std::vector<GtkWidget*> all = cards();
        // A card or part that does not exist gives null, which the helpers take: labelText() says
        // "(none)", click() fails its first check and shows() is false.
        return card < all.size() ? findNamed(all[card], name) : nullptr;
    }
    // False both for a part that is hidden and for one that was never built, so the tests do not
    // depend on which of the two the list does. Only the part's own visible flag is read, not that
    // of the widgets around it.
    bool shows(size_t card, const char* name) const {
        GtkWidget* widget = part(card, name);
        return widget && gtk_widget_get_visible(widget);
    }
};

TEST(DownloadList, HiddenUntilADownloadStartsThenShowsItsProgressInTheCorner) {
    Downloads d;
    EXPECT_STREQ(gtk_widget_get_name(d.list), kDownloadListName);
    EXPECT_FALSE(gtk_widget_get_visible(d.list));

    auto transfer = d.start("report.pdf");
    transfer->events.progress(0.456);
    ASSERT_TRUE(gtk_widget_get_visible(d.list));
    ASSERT_EQ(d.cards().size(), 1u);
    EXPECT_STREQ(labelText(d.part(0, kDownloadNameLabelName)), "report.pdf");
    // The percentage is cut, not rounded: 0.456 is 45.6 %, shown as 45. The bar below keeps the
    // exact fraction, 0.456.
    EXPECT_STREQ(labelText(d.part(0, kDownloadStatusLabelName)), said("Downloading… %d %%", 45).c_str());
    EXPECT_DOUBLE_EQ(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(d.part(0, kDownloadProgressName))), 0.456);
    EXPECT_TRUE(d.shows(0, kDownloadProgressName));
    EXPECT_TRUE(d.shows(0, kDownloadCancelName));
    for (const char* ended : {kDownloadOpenName, kDownloadShowName, kDownloadDismissName}) {
        EXPECT_FALSE(d.shows(0, ended)) << ended;
    }

    // Laid over the page in its bottom-right corner, 16 px in, leaving the rest of the page free.
    runFor(100);
    // The bounds are measured in the overlay's coordinates, after the loop has run long enough for
    // a layout. With an overlay 900 wide and 700 high, the list's right edge has to be at 884, its
    // bottom edge at 684, and its width below 450.
    graphene_rect_t bounds;
    ASSERT_TRUE(gtk_widget_compute_bounds(d.list, d.w.overlay, &bounds));
    EXPECT_EQ(bounds.origin.x + bounds.size.width, gtk_widget_get_width(d.w.overlay) - 16);
    EXPECT_EQ(bounds.origin.y + bounds.size.height, gtk_widget_get_height(d.w.overlay) - 16);
    EXPECT_LT(bounds.size.width, gtk_widget_get_width(d.w.overlay) / 2);
}

TEST(DownloadList, ADoneDownloadOpensWithItsFileAddressAndGoesWhenDismissed) {
    Downloads d;
    // The space in the name is there for the address check below: it has to reach the launcher as
    // %20, while the file on disk keeps the plain space.
    auto transfer = d.start("my report.pdf");
    d.finish(*transfer);
    const fs::path file = d.folder.path / "my report.pdf";
    ASSERT_TRUE(fs::exists(file));

    EXPECT_STREQ(labelText(d.part(0, kDownloadStatusLabelName)), said("Done").c_str());
    EXPECT_FALSE(d.shows(0, kDownloadProgressName));
    EXPECT_FALSE(d.shows(0, kDownloadCancelName));
    click(d.part(0, kDownloadOpenName));
    // Only the file name is written in escaped form here; the folder's path is put in as it
    // stands. This holds as long as the temporary folder's path has no characters that a file
    // address must escape.
    EXPECT_EQ(d.launcher.launched, std::vector<std::string>{"file://" + d.folder.path.string() + "/my%20report.pdf"});

    // The manager is new in each test and numbers its first item 1. Dismissing has to remove the
    // item from the manager as well as its card from the list, so both are looked at.
    const int id = 1;
    ASSERT_NE(d.manager.find(id), nullptr);
    click(d.part(0, kDownloadDismissName));
    EXPECT_EQ(d.manager.find(id), nullptr);
    EXPECT_TRUE(d.cards().empty());
    EXPECT_FALSE(gtk_widget_get_visible(d.list));
    EXPECT_TRUE(fs::exists(file)) << "dismissing forgets the item, not the file";
}

TEST(DownloadList, FailedAndCancelledDownloadsSaySoAndCanBeDismissed) {
    Downloads d;
    auto failing = d.start("a.csv");
    auto cancelled = d.start("b.csv");
    // Both ways of ending are tried with two cards present: the failure comes from the transfer
    // itself, the cancel from the second card's button. `cancels` shows that the button reached
    // the transfer exactly once, and the status checks that each card changed only for its own
    // download.
    failing->events.failed("Connection lost");
    click(d.part(1, kDownloadCancelName));
    EXPECT_EQ(cancelled->cancels, 1);

    ASSERT_EQ(d.cards().size(), 2u);
    EXPECT_STREQ(labelText(d.part(0, kDownloadStatusLabelName)), said("Failed: %s", "Connection lost").c_str());
    EXPECT_STREQ(labelText(d.part(1, kDownloadStatusLabelName)), said("Cancelled").c_str());
    for (size_t card : {0u, 1u}) {
        EXPECT_TRUE(d.shows(card, kDownloadDismissName));
        for (const char* gone : {kDownloadProgressName, kDownloadCancelName, kDownloadOpenName, kDownloadShowName}) {
            EXPECT_FALSE(d.shows(card, gone)) << card << " " << gone;
        }
    }

    click(d.part(0, kDownloadDismissName));
    // The remaining card has moved from index 1 to 0, and the list stays visible while it has a
    // card left.
    ASSERT_EQ(d.cards().size(), 1u);
    EXPECT_STREQ(labelText(d.part(0, kDownloadNameLabelName)), "b.csv");
    EXPECT_TRUE(gtk_widget_get_visible(d.list));
}

TEST(DownloadList, ASaveTheUserRefusesDisappears) {
    Downloads d;
    auto transfer = std::make_shared<FakeTransfer>();
    // Makes this transfer one whose place the user chooses, so the manager turns to the save
    // dialog, and ClosedSaveDialog answers with no location. Until a destination is asked for, the
    // card says "Starting…" and can already be cancelled.
    transfer->choose = true;
    d.manager.take(transfer);
    ASSERT_EQ(d.cards().size(), 1u);
    EXPECT_STREQ(labelText(d.part(0, kDownloadStatusLabelName)), said("Starting…").c_str());
    EXPECT_TRUE(d.shows(0, kDownloadCancelName));

    transfer->events.destinationNeeded("picture.png");  // the dialog answers at once: closed
    EXPECT_TRUE(d.cards().empty());
    EXPECT_FALSE(gtk_widget_get_visible(d.list));
}

TEST(DownloadList, StopsListeningWhenDestroyed) {
    Downloads d;
    auto transfer = d.start("report.pdf");
    // Takes the list down with the window while the manager and the running transfer stay. From
    // here on the test may only ask the manager: the item still found at the end shows that the
    // download went on without its list.
    gtk_window_destroy(GTK_WINDOW(d.w.window));
    // Under the address sanitizer a list still listening would touch freed memory here.
    transfer->events.progress(0.5);
    d.finish(*transfer);
    EXPECT_NE(d.manager.find(1), nullptr);
}

// A service on the test's session bus: it owns `name` and exports the one interface `xml`
// describes at `path`; every method call goes to `onCall`. It leaves the bus when it goes.
class FakeBusService {
public:
    using OnCall = std::function<void(const char* method, GVariant* parameters, GDBusMethodInvocation*)>;

    // The constructor returns only once the name is owned, so a client that calls right after it
    // finds the service. It needs the private bus that main() starts, and it turns the main loop
    // while it waits.
    FakeBusService(const char* name, const char* path, const char* xml, OnCall onCall) : onCall_(std::move(onCall)) {
        static const GDBusInterfaceVTable kVTable = {dispatch, nullptr, nullptr, {}};
        // GIO hands out one shared session connection per process, so the service and the program
        // code under test talk over the same connection. The reference taken here is given back in
        // the destructor.
        bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        node_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        // The object is registered before the name is requested: whoever sees the name appear can
        // call it at once and finds the object in place. Only the first interface in the XML is
        // exported. `this` travels as user data, which is why the class cannot be copied.
        registration_ =
            g_dbus_connection_register_object(bus_, path, node_->interfaces[0], &kVTable, this, nullptr, nullptr);
        // Owning a name is asynchronous: the callback that sets `owned_` runs from the main loop.
        // The plus sign turns the captureless lambda into the plain function pointer that GLib's C
        // interface expects.
        owner_ = g_bus_own_name_on_connection(
            bus_, name, G_BUS_NAME_OWNER_FLAGS_NONE,
            +[](GDBusConnection*, const char*, gpointer self) { static_cast<FakeBusService*>(self)->owned_ = true; },
            nullptr, this, nullptr);
        EXPECT_TRUE(iterateUntil([&] { return owned_; }));
    }
    ~FakeBusService() {
        // The name is given up first, so that no new client is drawn here, then the object is
        // unregistered, and all of it before `onCall_` is destroyed. Dropping the reference to the
        // bus does not close the connection for its other users.
        g_bus_unown_name(owner_);
        g_dbus_connection_unregister_object(bus_, registration_);
        g_dbus_node_info_unref(node_);
        g_object_unref(bus_);
    }
    FakeBusService(const FakeBusService&) = delete;
    FakeBusService& operator=(const FakeBusService&) = delete;

    GDBusConnection* bus() const { return bus_; }

private:
    // GDBus calls a plain C function, so the object comes back through the user data. The handler
    // must complete the invocation in each of its branches; a caller left without a reply waits
    // until its call times out.
    static void dispatch(GDBusConnection*, const char*, const char*, const char*, const char* method,
                         GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
        static_cast<FakeBusService*>(self)->onCall_(method, parameters, invocation);
    }
    OnCall onCall_;
    GDBusConnection* bus_;
    GDBusNodeInfo* node_;
    guint registration_;
    guint owner_;
    bool owned_ = false;
};

// A file manager on the test's session bus that records what it was asked to show.
class FakeFileManager {
public:
    std::vector<std::string> shown;

private:
    void onCall(const char*, GVariant* parameters, GDBusMethodInvocation* invocation) {
        // In this format the array is newly allocated but its strings still belong to
        // `parameters`. So g_autofree frees the array alone, and each address is copied into
        // `shown` before the call is answered. The array ends with a null entry, which stops the
        // loop below.
        g_autofree const char** uris = nullptr;
        const char* startupId = nullptr;
        g_variant_get(parameters, "(^a&s&s)", &uris, &startupId);
        for (const char** uri = uris; *uri; ++uri) shown.emplace_back(*uri);
        // ShowItems returns no values, yet an empty reply must still be sent: it is how the caller
        // learns that the folder was shown and that it need not open the folder itself.
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
    // Last: it leaves the bus before what it records goes.
    FakeBusService service_{"org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                            "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
                            "<arg type='as' name='uris' direction='in'/><arg type='s' name='startupId' direction='in'/>"
                            "</method></interface></node>",
                            [this](const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                                onCall(method, parameters, invocation);
                            }};
};

TEST(DownloadList, ShowInFolderAsksTheFileManagerOrElseOpensTheFolder) {
    Downloads d;
    auto transfer = d.start("report.pdf");
    d.finish(*transfer);
    const std::string folderUri = "file://" + d.folder.path.string();
    {
        // Lives only inside this block. When the block ends the service gives up its name, which
        // sets up the second half of the test, where the same click finds no file manager.
        FakeFileManager fileManager;
        click(d.part(0, kDownloadShowName));
        ASSERT_TRUE(iterateUntil([&] { return !fileManager.shown.empty(); }));
        EXPECT_EQ(fileManager.shown, std::vector<std::string>{folderUri + "/report.pdf"});
        // Leaves time for a folder launch that should not come: without these turns an empty list
        // could just mean that the launch was still on its way.
        runFor(50);
        EXPECT_TRUE(d.launcher.launched.empty());
    }
    // Nobody on the bus answers now.
    click(d.part(0, kDownloadShowName));
    // The folder is opened only after the call on the bus has failed, so the launch comes some
    // turns after the click. It names the folder alone, while the file manager was given the
    // file's own address.
    ASSERT_TRUE(iterateUntil([&] { return !d.launcher.launched.empty(); }));
    EXPECT_EQ(d.launcher.launched, std::vector<std::string>{folderUri});
}

// --- The outside-link prompt -----------------------------------------------------------------

constexpr const char* kOrigin = "http://127.0.0.1:8765";

// Members are destroyed from the bottom up: the prompts first, then the window, then the decisions
// and the launcher that the prompts were given by reference and address.
struct Prompts {
    std::unique_ptr<Loop> loop = makeGlibLoop();
    ScriptedUrlLauncher launcher{*loop};
    TempFolder folder;
    webview::UserDecisions decisions{(folder.path / "decisions.json").string()};
    PageWindow w;
    // Optional so that a test can end the prompts before the window with reset(). It is built in
    // place after `w`, whose overlay it needs.
    std::optional<OutsideLinkPrompts> prompts{std::in_place, GTK_OVERLAY(w.overlay), decisions, &launcher};

    Prompts() {
        w.present();
        // Gives the page the focus before any prompt opens, so that the tests can tell whether a
        // closing prompt hands it back.
        gtk_widget_grab_focus(w.page);
    }
    // Every prompt on the overlay.
    size_t shown() const { return allNamed(w.overlay, kOutsideLinkPromptName).size(); }
    // Null when no prompt is open and also when the open prompt lacks the part, as with the
    // "always" box for a page without an origin.
    GtkWidget* part(const char* name) const {
        GtkWidget* prompt = prompts->prompt();
        return prompt ? findNamed(prompt, name) : nullptr;
    }
};

// The final `false` marks a link that needs a question, unless a remembered decision already
// allows it. The two https links in OpensAtOnceWhenThereIsNothingToAsk carry `true` and are opened
// without one.
OutsideLink askedLink(std::string url, std::string scheme, std::optional<std::string> origin = kOrigin) {
    return OutsideLink{std::move(url), std::move(scheme), std::move(origin), false};
}

TEST(OutsideLinkPrompt, AsksOnceNamesTheHandlerAndOpenRemembersWhenAllowedAlways) {
    Prompts p;
    p.prompts->request(askedLink("quorvel-mail:someone@example.com", "quorvel-mail"));
    p.prompts->request(askedLink("tel:+15550100", "tel"));  // while the first is open: dropped
    ASSERT_EQ(p.shown(), 1u);
    EXPECT_STREQ(labelText(p.part(kOutsideLinkTitleName)), said("Open %s link?", "quorvel-mail").c_str());
    // "Quorvel Mail" is the Name in the desktop entry that registerMailHandler() writes. Without
    // that entry being the scheme's default handler, the prompt would have no application to name.
    EXPECT_STREQ(labelText(p.part(kOutsideLinkMessageName)),
                 said("%s wants to open this link with %s.", kOrigin, "Quorvel Mail").c_str());
    EXPECT_STREQ(labelText(p.part(kOutsideLinkAddressName)), "quorvel-mail:someone@example.com");
    GtkWidget* always = p.part(kOutsideLinkAlwaysName);
    ASSERT_NE(always, nullptr);
    EXPECT_STREQ(gtk_check_button_get_label(GTK_CHECK_BUTTON(always)),
                 said("Always allow %s to open %s links", kOrigin, "quorvel-mail").c_str());
    EXPECT_FALSE(gtk_check_button_get_active(GTK_CHECK_BUTTON(always)));
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(p.w.window)), p.part(kOutsideLinkCancelName)) << "the safe answer first";
    EXPECT_TRUE(p.launcher.launched.empty());

    // Ticking the box decides nothing by itself; the choice is stored when Open is pressed. The
    // next test ticks it as well and presses Cancel, after which nothing may be remembered.
    gtk_check_button_set_active(GTK_CHECK_BUTTON(always), TRUE);
    click(p.part(kOutsideLinkOpenName));
    EXPECT_EQ(p.prompts->prompt(), nullptr);
    EXPECT_EQ(p.shown(), 0u);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(p.w.window)), p.w.page) << "the focus goes back to the page";
    EXPECT_EQ(p.launcher.launched, std::vector<std::string>{"quorvel-mail:someone@example.com"});
    // A decision belongs to one origin and one scheme together. The "tel" request was dropped
    // while the prompt was open, so the tick must not have covered it.
    EXPECT_TRUE(p.decisions.allowsScheme(kOrigin, "quorvel-mail"));
    EXPECT_FALSE(p.decisions.allowsScheme(kOrigin, "tel"));

    // Allowed now: no question.
    p.prompts->request(askedLink("quorvel-mail:other@example.com", "quorvel-mail"));
    EXPECT_EQ(p.shown(), 0u);
    EXPECT_EQ(p.launcher.launched.back(), "quorvel-mail:other@example.com");
    // The same scheme from another origin still asks.
    p.prompts->request(askedLink("quorvel-mail:x@example.com", "quorvel-mail", "http://127.0.0.1:9999"));
    EXPECT_EQ(p.shown(), 1u);
}

TEST(OutsideLinkPrompt, CancelOpensNothingAndRemembersNothing) {
    Prompts p;
    p.prompts->request(askedLink("mailto:someone@example.com", "mailto"));
    gtk_check_button_set_active(GTK_CHECK_BUTTON(p.part(kOutsideLinkAlwaysName)), TRUE);
    click(p.part(kOutsideLinkCancelName));
    EXPECT_EQ(p.shown(), 0u);
    // Gives a launch that should not happen the time to show up, so that the empty list below
    // means something.
    runFor(20);
    EXPECT_TRUE(p.launcher.launched.empty());
    EXPECT_FALSE(p.decisions.allowsScheme(kOrigin, "mailto"));

    // The next request asks again.
    p.prompts->request(askedLink("mailto:someone@example.com", "mailto"));
    EXPECT_EQ(p.shown(), 1u);
}

// The Escape key, typed on the X server, wherever the focus is.
TEST(OutsideLinkPrompt, EscapeClosesIt) {
    Prompts p;
    p.prompts->request(askedLink("mailto:someone@example.com", "mailto"));
    gtk_widget_grab_focus(p.w.page);  // even with the focus on the page behind the scrim
    // The key is typed by xdotool, which speaks to an X server, so the window must have an X11
    // surface. Unlike click(), this sends a real key event through the server, and the test has to
    // wait for its effect.
    ASSERT_TRUE(GDK_IS_X11_SURFACE(gtk_native_get_surface(GTK_NATIVE(p.w.window))));
    g_autoptr(GError) error = nullptr;
    ASSERT_TRUE(typeIntoWindow(GTK_NATIVE(p.w.window), "xdotool key Escape\n", "", &error))
        << (error ? error->message : "");
    ASSERT_TRUE(iterateUntil([&] { return p.shown() == 0; }));
    runFor(20);
    EXPECT_TRUE(p.launcher.launched.empty());
}

TEST(OutsideLinkPrompt, APageWithoutAnOriginIsThisPageAndCannotBeAllowedAlways) {
    Prompts p;
    // A 4000-character address with no place to break it would widen a dialog that followed its
    // text. The checks below hold the Open button inside the window and the dialog's box to its
    // maximum width, and the launcher must still get the address uncut.
    const std::string longUrl = "quorvel-nobody:" + std::string(4000, 'x');
    p.prompts->request(askedLink(longUrl, "quorvel-nobody", std::nullopt));
    ASSERT_EQ(p.shown(), 1u);
    EXPECT_STREQ(labelText(p.part(kOutsideLinkMessageName)),
                 said("%s wants to open this link with another application.", said("This page").c_str()).c_str());
    // Decisions are kept by origin. A page without one has nothing to file the decision under, so
    // the box is left out altogether.
    EXPECT_EQ(p.part(kOutsideLinkAlwaysName), nullptr);

    // However long the address, the dialog keeps its width and its buttons on screen.
    runFor(100);
    graphene_rect_t open;
    ASSERT_TRUE(gtk_widget_compute_bounds(p.part(kOutsideLinkOpenName), p.w.window, &open));
    EXPECT_LE(open.origin.x + open.size.width, gtk_widget_get_width(p.w.window));
    // The prompt itself is the scrim over the whole window; its first child is the box that holds
    // the dialog, and that is the width to limit.
    EXPECT_LE(gtk_widget_get_width(gtk_widget_get_first_child(p.prompts->prompt())), kOutsideLinkPromptMaxWidth);

    click(p.part(kOutsideLinkOpenName));
    EXPECT_EQ(p.launcher.launched, std::vector<std::string>{longUrl});
}

TEST(OutsideLinkPrompt, OpensAtOnceWhenThereIsNothingToAsk) {
    Prompts p;
    p.decisions.allowScheme(kOrigin, "tel");
    p.prompts->request(askedLink("mailto:someone@example.com", "mailto"));  // a prompt is open meanwhile
    // Two reasons not to ask are mixed here: the https links say themselves that they need no
    // question, and the "tel" link is covered by the decision stored above. An open prompt drops
    // only requests that would need a question, so all three are launched, in order, while the
    // mailto prompt stays.
    const OutsideLink atOnce[] = {
        {"https://example.com/", "https", kOrigin, true},
        {"https://example.com/other", "https", std::nullopt, true},
        askedLink("tel:+15550100", "tel"),
    };
    for (const OutsideLink& link : atOnce) p.prompts->request(link);
    EXPECT_EQ(p.shown(), 1u);
    EXPECT_EQ(p.launcher.launched,
              (std::vector<std::string>{"https://example.com/", "https://example.com/other", "tel:+15550100"}));
}

TEST(OutsideLinkPrompt, EitherSideMayGoFirst) {
    {
        Prompts p;  // the prompts go before the window: the open prompt goes with them
        p.prompts->request(askedLink("mailto:a@example.com", "mailto"));
        // Destroys the prompts while the window lives on, so they have to take their open prompt
        // off the overlay. A prompt left behind would have buttons that lead to a destroyed
        // object.
        p.prompts.reset();
        EXPECT_EQ(p.shown(), 0u);
    }
    {
        Prompts p;  // the window goes first, the open prompt with it
        p.prompts->request(askedLink("mailto:a@example.com", "mailto"));
        // Now the widgets go first. The prompts must notice and forget their prompt, and a request
        // made afterwards has to do nothing rather than reach for the overlay that is gone.
        gtk_window_destroy(GTK_WINDOW(p.w.window));
        EXPECT_EQ(p.prompts->prompt(), nullptr);
        p.prompts->request(askedLink("mailto:b@example.com", "mailto"));
        p.prompts.reset();
        EXPECT_TRUE(p.launcher.launched.empty());
    }
}

// --- The permission prompt -------------------------------------------------------------------

using webview::PermissionKind;

// A request that records its answer: "allowed", "denied", or "" while unanswered.
class FakePermissionRequest final : public webview::PermissionRequest {
public:
    FakePermissionRequest(PermissionKind kind, std::optional<std::string> origin)
        : kind_(kind), origin_(std::move(origin)) {}
    PermissionKind kind() const override { return kind_; }
    std::optional<std::string> origin() const override { return origin_; }
    void allow() override { answer("allowed"); }
    void deny() override { answer("denied"); }
    // Shared, because the request itself is handed over to the prompts: the test keeps this string
    // and can read the answer after the request has been destroyed.
    std::shared_ptr<std::string> answered = std::make_shared<std::string>();

private:
    // Only the first answer counts, so a later call, such as a refusal while things are taken
    // down, cannot overwrite what the user chose.
    void answer(const char* what) {
        if (answered->empty()) *answered = what;
    }
    PermissionKind kind_;
    std::optional<std::string> origin_;
};

// As in Prompts, the order lets the prompts go before the window and the window before the
// decisions. The folder comes first because the decisions file lives in it.
struct Permissions {
    TempFolder folder;
    webview::UserDecisions decisions{(folder.path / "decisions.json").string()};
    PageWindow w;
    std::optional<PermissionPrompts> prompts{std::in_place, GTK_OVERLAY(w.overlay), decisions};

    Permissions() {
        w.present();
        gtk_widget_grab_focus(w.page);
    }
    // Asks, and returns where the answer will be.
    std::shared_ptr<std::string> ask(PermissionKind kind, std::optional<std::string> origin = kOrigin) {
        auto request = std::make_shared<FakePermissionRequest>(kind, std::move(origin));
        // Copied before the request is moved away in the next line. The string may be filled
        // already when ask() returns: a remembered decision answers at once, while an empty string
        // means that the user is being asked or will be.
        auto answered = request->answered;
        prompts->request(std::move(request));
        return answered;
    }
    GtkWidget* part(const char* name) const {
        GtkWidget* prompt = prompts->prompt();
        return prompt ? findNamed(prompt, name) : nullptr;
    }
};

TEST(PermissionPrompt, OneQuestionAtATimeTheSameOneAnsweredTogetherAndRemembered) {
    Permissions p;
    // The first request opens the prompt, the second waits, and the third repeats the first. One
    // click on Allow must answer the first and the third together, leave the location request
    // unanswered, and bring up its prompt next.
    auto first = p.ask(PermissionKind::CameraAndMicrophone);
    auto location = p.ask(PermissionKind::Geolocation);
    auto again = p.ask(PermissionKind::CameraAndMicrophone);
    EXPECT_EQ(allNamed(p.w.overlay, kPermissionPromptName).size(), 1u);
    EXPECT_STREQ(labelText(p.part(kPermissionTitleName)), said("Use your camera and microphone?").c_str());
    EXPECT_STREQ(labelText(p.part(kPermissionMessageName)),
                 said("%s wants to use your camera and microphone.", kOrigin).c_str());
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(p.w.window)), p.part(kPermissionBlockName)) << "the safe answer first";

    click(p.part(kPermissionAllowName));
    EXPECT_EQ(*first, "allowed");
    EXPECT_EQ(*again, "allowed");
    EXPECT_EQ(*location, "");
    EXPECT_STREQ(labelText(p.part(kPermissionTitleName)), said("Know your location?").c_str());
    // Both parts are remembered: each alone is allowed from now on.
    EXPECT_EQ(*p.ask(PermissionKind::Camera), "allowed");
    EXPECT_EQ(*p.ask(PermissionKind::Microphone), "allowed");

    click(p.part(kPermissionBlockName));
    EXPECT_EQ(*location, "denied");
    EXPECT_EQ(p.prompts->prompt(), nullptr);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(p.w.window)), p.w.page) << "the focus goes back to the page";

    // Read back from the file, as after a restart; forgetting keeps nothing.
    webview::UserDecisions reread{(p.folder.path / "decisions.json").string()};
    // The answer is an optional bool: `false` is a stored refusal, while nullopt, as for the other
    // origin below, means that nothing was decided and the user would be asked.
    EXPECT_EQ(reread.permission(kOrigin, PermissionKind::Geolocation), false);
    EXPECT_EQ(reread.permission(kOrigin, PermissionKind::CameraAndMicrophone), true);
    EXPECT_EQ(reread.permission("http://127.0.0.1:9999", PermissionKind::Geolocation), std::nullopt);
    // The next check builds a new UserDecisions from the same file, so it shows that the
    // forgetting reached the disk and not only this object. The request after it goes unanswered
    // again, as a prompt is open for it.
    p.decisions.forgetPermissions();
    EXPECT_EQ(
        webview::UserDecisions{(p.folder.path / "decisions.json").string()}.permissions(PermissionKind::Geolocation),
        (std::map<std::string, bool>{}));
    EXPECT_EQ(*p.ask(PermissionKind::Geolocation), "");
}

TEST(PermissionPrompt, AnswersThatAreNotKeptAskAgain) {
    Permissions p;
    struct Case {
        const char* name;
        PermissionKind kind;
        std::optional<std::string> origin;
        const char* button;  // null: closed with Escape
        const char* answer;
        std::string message;
    };
    const Case cases[] = {
        {"screen sharing is asked every time", PermissionKind::ScreenSharing, kOrigin, kPermissionAllowName, "allowed",
         said("%s wants to see your screen.", kOrigin)},
        {"a page without an origin", PermissionKind::Notifications, std::nullopt, kPermissionAllowName, "allowed",
         said("%s wants to show notifications.", said("This page").c_str())},
        {"closing blocks this once", PermissionKind::ClipboardRead, kOrigin, nullptr, "denied",
         said("%s wants to see text and images you copied to the clipboard.", kOrigin)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two rounds with the same question: if the first answer were kept, the second request
        // would be answered without a prompt and the check for one would fail.
        for (int round = 0; round < 2; ++round) {
            auto answered = p.ask(c.kind, c.origin);
            ASSERT_NE(p.prompts->prompt(), nullptr) << "asked again in round " << round;
            EXPECT_STREQ(labelText(p.part(kPermissionMessageName)), c.message.c_str());
            if (c.button) {
                click(p.part(c.button));
            } else {
                g_autoptr(GError) error = nullptr;
                ASSERT_TRUE(typeIntoWindow(GTK_NATIVE(p.w.window), "xdotool key Escape\n", "", &error))
                    << (error ? error->message : "");
                // The key comes back through the X server, so closing takes some loop turns; a
                // click through click() closes the prompt before it returns.
                ASSERT_TRUE(iterateUntil([&] { return p.prompts->prompt() == nullptr; }));
            }
            EXPECT_EQ(*answered, c.answer);
        }
    }
}

TEST(PermissionPrompt, WaitingRequestsAreRefusedWhenThePromptsGoOrTooManyWait) {
    Permissions p;
    std::vector<std::shared_ptr<std::string>> answers;
    answers.reserve(20);
    // Each request has an origin of its own. With a single origin they would all be the same
    // question and be answered together, and the limit would never be reached.
    for (int i = 0; i < 20; ++i)
        answers.push_back(p.ask(PermissionKind::Notifications, "http://site" + std::to_string(i)));
    int refused = 0;
    // A true comparison adds 1. Of the 20 requests, 16 stay unanswered, counting the one on
    // screen, and the other 4 are refused at once. After the reset below, those 16 have to be
    // refused as well, so no page is left waiting.
    for (const auto& answer : answers) refused += *answer == "denied";
    EXPECT_EQ(refused, 4) << "beyond 16 waiting, a page asking in a loop is refused";
    p.prompts.reset();
    for (const auto& answer : answers) EXPECT_EQ(*answer, "denied");
    EXPECT_EQ(allNamed(p.w.overlay, kPermissionPromptName).size(), 0u);
}

// --- The client certificate prompt -----------------------------------------------------------

using webview::ClientCertificateSource;

// Keeps the location it was loaded from, so that the request can later record which certificate it
// was given.
struct LoadedCertificate final : webview::ClientCertificate {
    std::string location;
    explicit LoadedCertificate(std::string l) : location(std::move(l)) {}
};

// A server's request that records its answer: "presented LOCATION", "none", or "" while
// unanswered. A file loads with the password "right" only.
class FakeCertificateRequest final : public webview::ClientCertificateRequest {
public:
    explicit FakeCertificateRequest(std::string host) : host_(std::move(host)) {}
    std::string host() const override { return host_; }
    std::shared_ptr<webview::ClientCertificate> load(const ClientCertificateSource& source,
                                                     const std::string& password) override {
        // Counted before the password is checked, so failed attempts count too. A count of 0
        // therefore proves that a certificate was presented without load() being called on this
        // request.
        ++*loads;
        // The password matters only for a file; a certificate from a token loads with whatever is
        // given. The exception is how the prompt learns that the password was wrong.
        if (source.kind == ClientCertificateSource::Kind::File && password != "right")
            throw PlatformError("certificate", "the password is not right");
        return std::make_shared<LoadedCertificate>(source.location);
    }
    void present(std::shared_ptr<webview::ClientCertificate> certificate) override {
        // The cast relies on certificates here having come from a load() of this class. That
        // includes a remembered one, which another FakeCertificateRequest may have loaded.
        answer("presented " + static_cast<LoadedCertificate&>(*certificate).location);
    }
    void presentNone() override { answer("none"); }
    webview::Subscription onWithdrawn(std::function<void()> listener) override {
        return withdrawn.add(std::move(listener));
    }
    std::shared_ptr<std::string> answered = std::make_shared<std::string>();
    std::shared_ptr<int> loads = std::make_shared<int>(0);
    webview::ListenerList<> withdrawn;

private:
    void answer(const std::string& what) {
        if (answered->empty()) *answered = what;
    }
    std::string host_;
};

struct Certificates {
    TempFolder folder;
    std::unique_ptr<Loop> loop = makeGlibLoop();
    webview::UserDecisions decisions{(folder.path / "decisions.json").string()};
    webview::ClientCertificateChoices choices{decisions};
    ScriptedClientCertificateStore store;
    ScriptedFileDialog fileDialog{*loop};
    PageWindow w;
    // Filled in the constructor body and declared last, so that it is destroyed before the window,
    // the store, the file dialog and the choices it was given. A test can end it earlier with
    // reset().
    std::optional<ClientCertificatePrompts> prompts;

    explicit Certificates(std::vector<TokenCertificate> tokens) : store(std::move(tokens)) {
        prompts.emplace(GTK_OVERLAY(w.overlay), choices, &store, &fileDialog);
        w.present();
        gtk_widget_grab_focus(w.page);
    }
    std::shared_ptr<FakeCertificateRequest> ask(const std::string& host) {
        auto request = std::make_shared<FakeCertificateRequest>(host);
        // The prompts share the request with the test, which goes on reading `answered` and
        // `loads` from it.
        prompts->request(request, nullptr);
        return request;
    }
    GtkWidget* card() const { return findNamed(w.overlay, kCertificatePromptName); }
    // The card is not there yet when ask() returns. Tests wait for it before they look for parts,
    // since part() gives null without a card.
    bool waitForCard() const {
        return iterateUntil([&] { return card() != nullptr; });
    }
    GtkWidget* part(const char* name) const { return card() ? findNamed(card(), name) : nullptr; }
    // Counts the list's direct children, one for each certificate offered. Call it only while the
    // card is up, as it needs the list to be there.
    int rows() const {
        int count = 0;
        for (GtkWidget* row = gtk_widget_get_first_child(part(kCertificateListName)); row;
             row = gtk_widget_get_next_sibling(row))
            ++count;
        return count;
    }
};

TEST(ClientCertificatePrompt, TheFirstTokenCertificateIsSelectedChosenAndRememberedForItsServerOnly) {
    // Each token entry has one address for the certificate and one for its private key. The checks
    // below expect the certificate's address to be the one that is loaded and presented.
    Certificates c({{"Alice", "token - CN=Alice", "pkcs11:id=%01;type=cert", "pkcs11:id=%01;type=private"},
                    {"Work", "token - CN=Work", "pkcs11:id=%02;type=cert", "pkcs11:id=%02;type=private"}});
    auto first = c.ask("app.example:8443");
    ASSERT_TRUE(c.waitForCard());
    EXPECT_STREQ(labelText(c.part(kCertificateMessageName)),
                 said("%s asks for a certificate to identify you.", "app.example:8443").c_str());
    EXPECT_EQ(c.rows(), 2);
    // The first row is selected and also holds the focus, so that Enter alone picks it. The test
    // sends "row-activated", the signal a list box emits when Enter is pressed on a row.
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(GTK_LIST_BOX(c.part(kCertificateListName)));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(gtk_list_box_row_get_index(selected), 0);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(c.w.window)), GTK_WIDGET(selected)) << "Enter chooses it";
    EXPECT_FALSE(gtk_widget_get_visible(c.part(kCertificatePasswordName)));
    EXPECT_NE(c.part(kCertificateFileName), nullptr);

    // Enter on the selected row.
    g_signal_emit_by_name(c.part(kCertificateListName), "row-activated", selected);
    ASSERT_TRUE(iterateUntil([&] { return c.card() == nullptr; }));
    EXPECT_EQ(*first->answered, "presented pkcs11:id=%01;type=cert");

    // The same server again: no question. Another one (another port): asked.
    EXPECT_EQ(*c.ask("app.example:8443")->answered, "presented pkcs11:id=%01;type=cert");
    // The server is told apart by the whole string, port included: the choice made for
    // "app.example:8443" says nothing about "app.example". The first is answered before ask()
    // returns, the second waits for the user.
    auto other = c.ask("app.example");
    EXPECT_EQ(*other->answered, "");
    ASSERT_TRUE(c.waitForCard());
    click(c.part(kCertificateCancelName));
    EXPECT_EQ(*other->answered, "none");
    // A Cancel is not remembered.
    auto again = c.ask("app.example");
    ASSERT_TRUE(c.waitForCard());
    EXPECT_EQ(*again->answered, "");
    // Ending the prompts with a question open has to answer it with no certificate, or the
    // server's request would stay pending.
    c.prompts.reset();
    EXPECT_EQ(*again->answered, "none") << "the window went";
}

TEST(ClientCertificatePrompt, WithoutTokensAFileIsChosenAndAWrongPasswordAsksAgain) {
    Certificates c({});
    c.fileDialog.answers.push_back(DialogAnswer::path("/home/u/bob.p12"));
    c.fileDialog.answers.push_back(DialogAnswer::path("/home/u/bob.p12"));
    auto request = c.ask("app.example");
    ASSERT_TRUE(c.waitForCard());
    EXPECT_NE(c.part("certificate-none"), nullptr);
    EXPECT_EQ(c.rows(), 0);
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(c.w.window)), c.part(kCertificateFileName));

    click(c.part(kCertificateFileName));
    // The file dialog answers through the loop, so the row for the chosen file appears some turns
    // after the click. Only then are the password field shown and the "remember" box disabled.
    ASSERT_TRUE(iterateUntil([&] { return c.rows() == 1; }));
    EXPECT_TRUE(gtk_widget_get_visible(c.part(kCertificatePasswordName)));
    EXPECT_FALSE(gtk_widget_get_sensitive(c.part(kCertificateRememberName))) << "a file is not kept across runs";
    // load() throws for this password. The prompt has to catch that, leave the request unanswered
    // and ask again with the file still listed, so that the user need not choose it a second time.
    gtk_editable_set_text(GTK_EDITABLE(c.part(kCertificatePasswordName)), "wrong");
    click(c.part(kCertificateChooseName));
    // Asked again, saying why, with the file selected for another password.
    ASSERT_TRUE(iterateUntil([&] { return c.part("certificate-problem") != nullptr; }));
    EXPECT_EQ(*request->answered, "");
    EXPECT_EQ(c.rows(), 1);
    EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(c.part(kCertificatePasswordName))), "");
    // In GTK 4 the focus is held by the text widget inside a password entry, not by the entry.
    // Going up to the ancestor of that type gives the entry, which can then be compared.
    EXPECT_EQ(gtk_widget_get_ancestor(gtk_root_get_focus(GTK_ROOT(c.w.window)), GTK_TYPE_PASSWORD_ENTRY),
              c.part(kCertificatePasswordName));
    gtk_editable_set_text(GTK_EDITABLE(c.part(kCertificatePasswordName)), "right");
    click(c.part(kCertificateChooseName));
    EXPECT_EQ(*request->answered, "presented /home/u/bob.p12");
    // Remembered for the run as loaded: no password needed again, nothing on disk.
    auto next = c.ask("app.example");
    EXPECT_EQ(*next->answered, "presented /home/u/bob.p12");
    // This second request never had load() called, so the certificate loaded for the first one was
    // used again, and with it no password was needed.
    EXPECT_EQ(*next->loads, 0);
    // Holds in two cases: no decisions file was written, or there is one but it names no
    // certificate for this server.
    EXPECT_FALSE(fs::exists(c.folder.path / "decisions.json") &&
                 webview::UserDecisions((c.folder.path / "decisions.json").string()).clientCertificate("app.example"));
}

TEST(ClientCertificatePrompt, TheTokensPinIsAskedInAPasswordFieldAndNotKept) {
    Certificates c({});
    // Two levels: the outer optional tells whether the callback ran at all, the inner one what it
    // was given. An inner nullopt is a cancelled question, which a single optional could not tell
    // from an unanswered one.
    std::optional<std::optional<std::string>> answered;
    webview::CertificatePinRequest pin;
    pin.host = "app.example";
    // Marks a repeated question, which is why the expected message begins by saying that the PIN
    // was not right.
    pin.retry = true;
    pin.answer = [&answered](std::optional<std::string> given) { answered = std::move(given); };
    c.prompts->requestPin(pin, c.w.page);
    GtkWidget* card = findNamed(c.w.overlay, kCertificatePinPromptName);
    ASSERT_NE(card, nullptr);
    EXPECT_STREQ(labelText(findNamed(card, kCertificatePinMessageName)),
                 "The PIN was not right. app.example asks for your certificate: enter the PIN of the smart card or "
                 "token that holds it.");
    GtkWidget* entry = findNamed(card, kCertificatePinEntryName);
    EXPECT_EQ(gtk_widget_get_ancestor(gtk_root_get_focus(GTK_ROOT(c.w.window)), GTK_TYPE_PASSWORD_ENTRY), entry);
    gtk_editable_set_text(GTK_EDITABLE(entry), "1234");
    click(findNamed(card, kCertificatePinOkName));
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, "1234");
    EXPECT_EQ(findNamed(c.w.overlay, kCertificatePinPromptName), nullptr);

    // Cancel: no PIN; and a view in no window: cancelled at once.
    answered.reset();
    c.prompts->requestPin(pin, c.w.page);
    click(findNamed(findNamed(c.w.overlay, kCertificatePinPromptName), kCertificatePinCancelName));
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, std::nullopt);
    answered.reset();
    c.prompts->requestPin(pin, nullptr);
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, std::nullopt);
}

// --- Questions of different prompts in one window ----------------------------------------------

// The dialog card inside a question's scrim (scrim > box > card).
GtkWidget* dialogCard(GtkWidget* question) { return gtk_widget_get_first_child(gtk_widget_get_first_child(question)); }

TEST(PageQuestion, OneAtATimeInAWindowInTheOrderAskedAndAnsweredWhenTheWindowGoes) {
    std::unique_ptr<Loop> loop = makeGlibLoop();
    ScriptedUrlLauncher launcher{*loop};
    Permissions p;
    // Uses the same overlay and decisions as the permission prompts, so both kinds of question
    // compete for one window. Declared after `p`, it is destroyed before the overlay and decisions
    // it refers to.
    OutsideLinkPrompts links{GTK_OVERLAY(p.w.overlay), p.decisions, &launcher};
    auto location = p.ask(PermissionKind::Geolocation);
    ASSERT_NE(p.prompts->prompt(), nullptr);
    GtkWidget* card = dialogCard(p.prompts->prompt());
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(card)), GTK_ACCESSIBLE_ROLE_DIALOG);

    // A page's confirm() waits its turn; an outside link is dropped while the window asks.
    std::vector<std::string> confirms;
    // Asks the way a page's confirm() would and records each answer with its message, so that both
    // the answers and their order can be compared. The message is captured as a pointer, which is
    // fine for the string literals used here.
    auto confirm = [&](const char* message) {
        webview::ScriptDialogRequest request;
        request.kind = webview::ScriptDialogKind::Confirm;
        request.message = message;
        request.origin = kOrigin;
        request.answer = [&confirms, message](bool accepted, const std::string&) {
            confirms.push_back(std::string(message) + (accepted ? ": ok" : ": cancel"));
        };
        showScriptDialog(std::move(request), p.w.page);
    };
    confirm("Delete the draft?");
    links.request(askedLink("mailto:someone@example.com", "mailto"));
    // Neither shows while the permission prompt is up, but for different reasons: the confirm
    // waits in the queue and the link is gone for good. The launcher check at the end confirms
    // that the link does not come back.
    EXPECT_EQ(allNamed(p.w.overlay, kScriptDialogName).size(), 0u);
    EXPECT_EQ(allNamed(p.w.overlay, kOutsideLinkPromptName).size(), 0u);

    click(p.part(kPermissionBlockName));
    EXPECT_EQ(*location, "denied");
    const std::vector<GtkWidget*> dialogs = allNamed(p.w.overlay, kScriptDialogName);
    ASSERT_EQ(dialogs.size(), 1u) << "the confirm's turn";
    EXPECT_STREQ(labelText(findNamed(dialogs[0], kScriptDialogMessageName)), "Delete the draft?");
    EXPECT_EQ(gtk_root_get_focus(GTK_ROOT(p.w.window)), findNamed(dialogs[0], kScriptDialogOkName));
    // The two questions have different accessible roles: the permission card is a dialog, the
    // confirm an alert dialog.
    EXPECT_EQ(gtk_accessible_get_accessible_role(GTK_ACCESSIBLE(dialogCard(dialogs[0]))),
              GTK_ACCESSIBLE_ROLE_ALERT_DIALOG);
    EXPECT_TRUE(confirms.empty());

    // The window goes with the confirm on screen and more waiting: each gets its Escape answer.
    confirm("Leave?");
    auto notifications = p.ask(PermissionKind::Notifications);
    // At this point one confirm is on screen, and a second one and a permission request wait
    // behind it. Destroying the window has to answer all three, the confirms in the order asked,
    // while `confirms` is still there to be written to.
    gtk_window_destroy(GTK_WINDOW(p.w.window));
    EXPECT_EQ(confirms, (std::vector<std::string>{"Delete the draft?: cancel", "Leave?: cancel"}));
    EXPECT_EQ(*notifications, "denied");
    // The request was denied because the window went, not because the user said so. Nothing may be
    // stored, or the page would stay blocked from then on.
    EXPECT_EQ(p.decisions.permission(kOrigin, PermissionKind::Notifications), std::nullopt);
    runFor(20);
    EXPECT_TRUE(launcher.launched.empty());
}

// --- Desktop notifications --------------------------------------------------------------------

// The desktop's notification service on the test's session bus: it records what it is asked
// to show and close, and its user clicks on command.
class FakeNotificationService {
public:
    // The user clicks notification `id`.
    void click(guint32 id) {
        // Sends the signal a notification service emits when the user clicks. It has no
        // destination, so whoever listens on the bus hears it, and "default" names the action of
        // the notification as a whole rather than of a button.
        g_dbus_connection_emit_signal(service_.bus(), nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", "ActionInvoked",
                                      g_variant_new("(us)", id, "default"), nullptr);
    }

    struct Shown {
        guint32 id;
        std::string summary;
        std::string body;
        bool clickable;  // it has a default action
    };
    std::vector<Shown> shown;
    // The ids in the order the closing was asked for; nothing is taken out of `shown` when a
    // notification is closed.
    std::vector<guint32> closed;

private:
    void onCall(const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
        // The interface below has two methods, so whatever is not CloseNotification is read as
        // Notify. The early return keeps its single number from being unpacked with the long
        // format further down.
        if (g_str_equal(method, "CloseNotification")) {
            guint32 id = 0;
            g_variant_get(parameters, "(u)", &id);
            closed.push_back(id);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
        const char *summary = nullptr, *body = nullptr;
        // Only the array is allocated; its strings, like `summary` and `body`, still belong to
        // `parameters`. They are copied into a Shown before the call is answered. The null places
        // in the unpacking skip the arguments the tests do not use.
        g_autofree const char** actions = nullptr;
        g_variant_get(parameters, "(&su&s&s&s^a&s@a{sv}i)", nullptr, nullptr, nullptr, &summary, &body, &actions,
                      nullptr, nullptr);
        bool clickable = false;
        // Actions come in pairs of a key and its label, so steps of two look at the keys alone.
        // For {"default", "", "reply", "Reply"} the loop compares "default" and "reply", and a
        // label that reads "default" would not count.
        for (const char** action = actions; action && *action; action += 2)
            clickable |= g_str_equal(*action, "default");
        // Taken before the entry is added, so ids start at 1 and run with the list: shown[0] has
        // id 1 and shown[1] has id 2. The reply carries the id, which the sender needs to close
        // the notification later.
        const auto id = static_cast<guint32>(shown.size() + 1);
        shown.push_back({id, summary, body, clickable});
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    }
    // Last: it leaves the bus before what it records goes.
    FakeBusService service_{"org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                            "<node><interface name='org.freedesktop.Notifications'>"
                            "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
                            "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                            "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
                            "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
                            "<method name='CloseNotification'><arg type='u' direction='in'/></method>"
                            "</interface></node>",
                            [this](const char* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
                                onCall(method, parameters, invocation);
                            }};
};

TEST(DesktopNotifier, ShowsThroughTheDesktopAndAClickComesBackOnce) {
    // Comes first so that the name on the bus has an owner before the notifier sends anything.
    // Being declared first, it also outlives the application and the notifier.
    FakeNotificationService service;
    g_autoptr(GApplication) app = g_application_new("org.quorvel.NotifierTest", G_APPLICATION_NON_UNIQUE);
    // A GApplication can send notifications only once it is registered. NON_UNIQUE keeps it from
    // claiming its id on the bus or handing over to another instance.
    ASSERT_TRUE(g_application_register(app, nullptr, nullptr));
    gtk::GioNotifier notifier(app);
    int clicks = 0;
    notifier.show("page-1", "Hello", "from the page", [&clicks] { ++clicks; });
    ASSERT_TRUE(iterateUntil([&] { return service.shown.size() == 1; }));
    EXPECT_EQ(service.shown[0].summary, "Hello");
    EXPECT_EQ(service.shown[0].body, "from the page");
    EXPECT_TRUE(service.shown[0].clickable);

    service.click(service.shown[0].id);
    ASSERT_TRUE(iterateUntil([&] { return clicks == 1; }));
    // The same click a second time. The signal does arrive, so the wait gives a callback that was
    // wrongly kept the chance to run before the count is checked.
    service.click(service.shown[0].id);
    runFor(100);
    EXPECT_EQ(clicks, 1) << "a notification is clicked once";

    notifier.show("page-2", "Later", "", [&clicks] { ++clicks; });
    ASSERT_TRUE(iterateUntil([&] { return service.shown.size() == 2; }));
    runFor(100);  // GIO closes only a notification whose id the service has answered
    notifier.withdraw("page-2");
    ASSERT_TRUE(iterateUntil([&] { return !service.closed.empty(); }));
    EXPECT_EQ(service.closed, std::vector<guint32>{service.shown[1].id});
    // The service sends the click although it was asked to close this notification, which stands
    // for a click that crosses with the withdrawal. The callback has to be gone by then, so the
    // count stays at 1.
    service.click(service.shown[1].id);
    runFor(100);
    EXPECT_EQ(clicks, 1) << "a withdrawn notification's click does nothing";
}

// --- The window's keys -----------------------------------------------------------------------

// The one table of the window's keys, case by case as the README lists them.
TEST(WindowKeys, EachKeyHasOneCommandAndOneTurn) {
    constexpr auto C = GDK_CONTROL_MASK;
    constexpr auto S = GDK_SHIFT_MASK;
    constexpr auto A = GDK_ALT_MASK;
    constexpr auto M = GDK_SUPER_MASK;
    using W = WindowCommand;
    // No command (X11's headers, included here, take the enumerator's own name for a macro).
    constexpr W N{};
    // One key press and what the window should make of it. `turn` tells whether the program or the
    // page gets the key first, and `repeats` whether holding it down may trigger the command
    // again.
    struct Case {
        guint key;
        int mods;
        WindowCommand command;
        KeyTurn turn;
        bool repeats;
    };
    const auto P = KeyTurn::Program;
    const auto F = KeyTurn::PageFirst;
    // Letters appear as the key values GDK reports, so a shifted letter is usually the capital.
    // Rows whose command is N also carry F and true, but these are placeholders that the loop
    // below does not check.
    const Case cases[] = {
        // Control with R reloads whatever else is held; Shift bypasses the cache; only once per press.
        {GDK_KEY_r, C, W::Reload, P, false},
        {GDK_KEY_R, C | S, W::HardReload, P, false},
        {GDK_KEY_r, C | A, W::Reload, P, false},
        {GDK_KEY_r, C | M, W::Reload, P, false},
        {GDK_KEY_R, C | A | S, W::HardReload, P, false},
        {GDK_KEY_r, 0, N, F, true},
        {GDK_KEY_R, S, N, F, true},
        {GDK_KEY_r, A, N, F, true},
        {GDK_KEY_r, M, N, F, true},
        {GDK_KEY_F5, 0, W::Reload, P, false},
        {GDK_KEY_F5, A, W::Reload, P, false},
        {GDK_KEY_F5, S, W::HardReload, P, false},
        {GDK_KEY_F5, C, W::HardReload, P, false},
        {GDK_KEY_F5, C | S, W::HardReload, P, false},
        // Closing, the program's too, once per press.
        {GDK_KEY_w, C, W::CloseWindow, P, false},
        {GDK_KEY_q, C, W::Quit, P, false},
        {GDK_KEY_w, C | S, N, F, true},
        // The page's first.
        {GDK_KEY_f, C, W::Find, F, true},
        {GDK_KEY_F3, 0, W::FindNext, F, true},
        {GDK_KEY_F3, S, W::FindPrevious, F, true},
        {GDK_KEY_g, C, W::FindNext, F, true},
        {GDK_KEY_G, C | S, W::FindPrevious, F, true},
        {GDK_KEY_plus, C | S, W::ZoomIn, F, true},
        {GDK_KEY_equal, C, W::ZoomIn, F, true},
        {GDK_KEY_KP_Add, C, W::ZoomIn, F, true},
        {GDK_KEY_minus, C, W::ZoomOut, F, true},
        {GDK_KEY_KP_Subtract, C, W::ZoomOut, F, true},
        {GDK_KEY_0, C, W::ZoomReset, F, true},
        {GDK_KEY_p, C, W::Print, F, true},
        {GDK_KEY_I, C | S, W::Swallow, F, true},
        {GDK_KEY_D, C | S, W::Swallow, F, true},
        // The history, the program's.
        {GDK_KEY_Left, A, W::Back, P, true},
        {GDK_KEY_Right, A, W::Forward, P, true},
        {GDK_KEY_Back, 0, W::Back, P, true},
        {GDK_KEY_Forward, 0, W::Forward, P, true},
        {GDK_KEY_Left, 0, N, F, true},
        {GDK_KEY_Left, C | A, N, F, true},
        // Moving between the page and the parts around it, the program's.
        {GDK_KEY_F6, 0, W::NextPane, P, true},
        {GDK_KEY_F6, S, W::PreviousPane, P, true},
        {GDK_KEY_F6, C, N, F, true},
        // Not the window's.
        {GDK_KEY_t, C, N, F, true},
        {GDK_KEY_f, C | A, N, F, true},
    };
    for (const Case& c : cases) {
        const WindowKey key = windowKeyOf(c.key, static_cast<GdkModifierType>(c.mods), false);
        const std::string name = std::string(gdk_keyval_name(c.key)) + " with " + std::to_string(c.mods);
        EXPECT_EQ(key.command, c.command) << name;
        // A key without a command has no turn or repetition worth comparing.
        if (c.command == N) continue;
        EXPECT_EQ(key.turn, c.turn) << name;
        EXPECT_EQ(key.repeats, c.repeats) << name;
    }
    // Debug builds leave GTK's inspector keys to GTK.
    EXPECT_EQ(windowKeyOf(GDK_KEY_I, static_cast<GdkModifierType>(C | S), true).command, N);
}

// --- Popup windows ----------------------------------------------------------------------------

class FakePopupPage final : public webview::PopupPage {
public:
    // A new GTK widget starts with a floating reference that its first container would take over.
    // Sinking it here makes the page an owner of the label, so nativeView() stays valid after the
    // window showing it is gone. The destructor gives that reference back.
    explicit FakePopupPage(std::string title = {}, std::optional<std::pair<int, int>> size = {})
        : title_(std::move(title)), size_(size), label_(GTK_WIDGET(g_object_ref_sink(gtk_label_new("popup")))) {}
    ~FakePopupPage() override { g_object_unref(label_); }

    NativeView nativeView() override { return label_; }
    std::string currentUrl() const override { return {}; }
    std::string title() const override { return title_; }
    std::optional<std::pair<int, int>> requestedSize() const override { return size_; }
    // Only counts and does not raise closedItself. The tests can thus tell a window closing its
    // page from a page closing itself.
    void close() override { ++closes; }
    void reloadPage(bool) override {}
    void goBack() override {}
    void goForward() override {}
    void print() override {}
    double zoomLevel() const override { return 1; }
    void setZoomLevel(double) override {}
    void find(std::string, bool) override {}
    void finishFind() override {}
    Task<bool> askToClose() override { co_return true; }
    void load(const std::string&) override {}

    // The title is stored before the signal goes out, so a listener that asks title() instead of
    // using the argument sees the new one.
    void setTitle(std::string title) {
        title_ = std::move(title);
        events().titleChanged.emit(title_);
    }
    void closeItself() { events().closedItself.emit(); }
    int closes = 0;

private:
    std::string title_;
    std::optional<std::pair<int, int>> size_;
    GtkWidget* label_;
};

struct Popup {
    PageWindow parent;
    // Weak on purpose: the window should hold the only lasting reference, and the test can then
    // see whether the page is freed with it. `pagePtr` is for calls while the window is open and
    // must not be used after that.
    std::weak_ptr<FakePopupPage> page;
    FakePopupPage* pagePtr;
    GtkWindow* window;

    explicit Popup(std::shared_ptr<FakePopupPage> shown = std::make_shared<FakePopupPage>()) {
        parent.present();
        page = shown;
        pagePtr = shown.get();
        // Moves the last strong reference of this constructor into the window. The weak pointer
        // set next turns `window` to null when it is destroyed, whichever side began it.
        window = openPopupWindow(nullptr, GTK_WINDOW(parent.window), std::move(shown), nullptr);
        g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&window));
    }
    ~Popup() {
        // Runs before the members are destroyed, so the popup goes ahead of its parent. If the
        // test ended the popup already, there is nothing left to do.
        if (window) gtk_window_destroy(window);
    }
};

TEST(PopupWindow, ShowsThePageAboveItsParentUnderThePagesTitle) {
    Popup p;
    GtkWidget* overlay = gtk_window_get_child(p.window);
    ASSERT_TRUE(GTK_IS_OVERLAY(overlay)) << "the page's script dialogs go over it";
    EXPECT_EQ(gtk_overlay_get_child(GTK_OVERLAY(overlay)), p.pagePtr->nativeView());
    EXPECT_EQ(gtk_window_get_transient_for(p.window), GTK_WINDOW(p.parent.window));
    EXPECT_TRUE(gtk_window_get_destroy_with_parent(p.window));
    EXPECT_STREQ(gtk_window_get_title(p.window), "quorvel") << "no title yet: the parent's";
    p.pagePtr->setTitle("Sign in");
    EXPECT_STREQ(gtk_window_get_title(p.window), "Sign in");
    // An empty title counts as none, so the window returns to its parent's title instead of
    // showing a blank one or keeping "Sign in".
    p.pagePtr->setTitle("");
    EXPECT_STREQ(gtk_window_get_title(p.window), "quorvel");

    Popup titled(std::make_shared<FakePopupPage>("Checkout"));
    EXPECT_STREQ(gtk_window_get_title(titled.window), "Checkout");
}

// A page's own size within the screen and above a floor; without one, the size of the window
// it came from, never tiny.
TEST(PopupWindow, OpensAtTheRequestedSizeOrTheOpenersWithinReason) {
    using Size = std::pair<int, int>;
    struct Case {
        std::optional<Size> requested;
        Size parent;
        Size screen;
        Size opens;
    };
    // The lower limit depends on who chose the size. An opener of 200 by 200 is raised to 400 by
    // 300, but a page asking for 150 by 120 gets it, and one asking for 50 by 700 is raised only
    // in width, to 100. The screen is the upper limit, and a screen of 0 by 0 sets none.
    const Case cases[] = {
        {std::nullopt, {1280, 820}, {1920, 1080}, {1280, 820}},  // a link: the opener's size
        {std::nullopt, {200, 200}, {1920, 1080}, {400, 300}},    // never tiny without asking
        {std::nullopt, {0, 0}, {1920, 1080}, {800, 600}},        // an opener not shown yet
        {std::nullopt, {3000, 2000}, {1920, 1080}, {1920, 1080}},
        {Size{640, 480}, {1280, 820}, {1920, 1080}, {640, 480}},
        {Size{150, 120}, {1280, 820}, {1920, 1080}, {150, 120}},  // small, but asked for
        {Size{50, 700}, {1280, 820}, {1920, 1080}, {100, 700}},
        {Size{5000, 5000}, {1280, 820}, {1920, 1080}, {1920, 1080}},
        {Size{5000, 300}, {1280, 820}, {0, 0}, {5000, 300}},  // no screen known
    };
    for (const Case& c : cases) {
        EXPECT_EQ(popupWindowSize(c.requested, c.parent, c.screen), c.opens)
            << (c.requested ? c.requested->first : -1) << " from " << c.parent.first;
    }
    // The window takes it.
    Popup p(std::make_shared<FakePopupPage>("", Size{640, 480}));
    int width = 0;
    int height = 0;
    // Reads the size the window was told to open at, not what the window manager gave it, so no
    // waiting is needed.
    gtk_window_get_default_size(p.window, &width, &height);
    EXPECT_EQ(Size(width, height), Size(640, 480));
}

TEST(PopupWindow, ClosingEitherSideEndsTheOther) {
    enum class Ending { UserClosesWindow, PageClosesItself, ParentGoes };
    for (Ending ending : {Ending::UserClosesWindow, Ending::PageClosesItself, Ending::ParentGoes}) {
        SCOPED_TRACE(static_cast<int>(ending));
        Popup p;
        // A second reference for the length of this round, so that the page can still be looked at
        // after the window has let go of it.
        std::shared_ptr<FakePopupPage> page = p.page.lock();
        switch (ending) {
            case Ending::UserClosesWindow: gtk_window_close(p.window); break;
            case Ending::PageClosesItself: page->closeItself(); break;
            case Ending::ParentGoes: gtk_window_destroy(GTK_WINDOW(p.parent.window)); break;
        }
        EXPECT_EQ(p.window, nullptr);
        // A page that closed itself must not be told to close again, so 0 is expected there; in
        // the other two cases the window has to close its page exactly once.
        EXPECT_EQ(page->closes, ending == Ending::PageClosesItself ? 0 : 1);
        page->setTitle("after");  // no window listens any more
        // Gives up the test's own reference. If the weak pointer has not expired after this,
        // something else, such as a listener left connected, still holds the page.
        page.reset();
        EXPECT_TRUE(p.page.expired()) << "the window let go of its page";
    }
}

// --- Which window hears a page -------------------------------------------------------------

// A page's alert() as the engine reports it, answered into `answers`.
void pageAlert(webview::Page& page, const std::string& message, std::vector<std::string>& answers) {
    // The kind is left at its default, the plain alert. The answer callback writes into `answers`
    // by reference, possibly as late as the closing of the window, so the vector must outlive the
    // windows.
    webview::ScriptDialogRequest request;
    request.message = message;
    request.answer = [&answers, message](bool, const std::string&) { answers.push_back(message); };
    page.events().scriptDialog.emit(request);
}

// The main window and a popup with their surroundings, each following its own page.
struct TwoWindows {
    TempFolder folder;
    FakeEngine engine;
    ClosedSaveDialog saveDialog;
    webview::DownloadManager downloads{folder.path.string(), &saveDialog};
    webview::UserDecisions decisions{(folder.path / "decisions.json").string()};
    // Initialised after the three objects it bundles and before the windows, which are given it.
    // Moving it within the struct would break one side or the other.
    const PageFeatureServices services{engine, downloads, decisions};
    std::shared_ptr<FakePopupPage> mainPage = std::make_shared<FakePopupPage>();
    std::shared_ptr<FakePopupPage> popupPage = std::make_shared<FakePopupPage>();
    GtkWindow* main = GTK_WINDOW(gtk_window_new());
    GtkWindow* popup = GTK_WINDOW(gtk_window_new());
    // The lambda hands out a plain pointer and keeps nothing alive. The page must therefore last
    // as long as its window, which the member order and the destructor see to here.
    GtkOverlay* mainOverlay = attachPageFeatures(main, mainPage->nativeView(), services,
                                                 {[p = mainPage.get()]() -> webview::Page* { return p; }, true});
    GtkOverlay* popupOverlay = attachPageFeatures(popup, popupPage->nativeView(), services,
                                                  {[p = popupPage.get()]() -> webview::Page* { return p; }, false});

    TwoWindows() {
        // Only the popup gets a weak pointer, as it is the one a test destroys early. The main
        // window has to stay until the destructor, which destroys it unconditionally.
        g_object_add_weak_pointer(G_OBJECT(popup), reinterpret_cast<gpointer*>(&popup));
        followPage(main, mainPage.get());
        followPage(popup, popupPage.get());
        gtk_window_present(main);
        gtk_window_present(popup);
        EXPECT_TRUE(iterateUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(popup)); }));
    }
    ~TwoWindows() {
        // Both windows are destroyed here, before the members go, so their surroundings can still
        // reach the pages, the decisions and the downloads. The last turns let work that was put
        // off until later finish.
        if (popup) gtk_window_destroy(popup);
        gtk_window_destroy(main);
        runFor(20);
    }
    size_t shown(GtkOverlay* overlay, const char* name) const { return allNamed(GTK_WIDGET(overlay), name).size(); }
};

TEST(PageFeatures, AWindowHearsItsOwnPageOnlyAndTheNewOneAfterItChangesPages) {
    std::vector<std::string> answers;  // outlives the windows, whose questions are answered as they go
    TwoWindows w;
    pageAlert(*w.popupPage, "from the popup", answers);
    EXPECT_EQ(w.shown(w.mainOverlay, kScriptDialogName), 0u);
    ASSERT_EQ(w.shown(w.popupOverlay, kScriptDialogName), 1u);
    click(findNamed(GTK_WIDGET(w.popupOverlay), kScriptDialogOkName));
    EXPECT_EQ(answers, std::vector<std::string>{"from the popup"});

    // A new page in the main window (a Retry): the old one is no longer heard there.
    auto retried = std::make_shared<FakePopupPage>();
    // Swapping the widget changes only what is seen; followPage() is what moves the listening to
    // the new page. The old page is still alive in `mainPage`, so its alert really is sent and has
    // to find no window listening.
    gtk_overlay_set_child(w.mainOverlay, retried->nativeView());
    followPage(w.main, retried.get());
    pageAlert(*w.mainPage, "from the old page", answers);
    EXPECT_EQ(w.shown(w.mainOverlay, kScriptDialogName), 0u);
    pageAlert(*retried, "from the new page", answers);
    EXPECT_EQ(w.shown(w.mainOverlay, kScriptDialogName), 1u);
    EXPECT_EQ(w.shown(w.popupOverlay, kScriptDialogName), 0u);
}

TEST(PageFeatures, ADownloadShowsInItsPagesWindowAndInTheMainWindowOnceThatOneWent) {
    TwoWindows w;
    auto transfer = std::make_shared<FakeTransfer>();
    // Names the view the download came from, which decides whose window shows its card. It is set
    // before the download is announced.
    transfer->shownBy = w.popupPage->nativeView();
    w.popupPage->events().download.emit(transfer);
    transfer->events.destinationNeeded("report.csv");
    EXPECT_EQ(w.shown(w.popupOverlay, kDownloadCardName), 1u);
    EXPECT_EQ(w.shown(w.mainOverlay, kDownloadCardName), 0u);

    // The popup and its view go while the download runs (the engine's view is then gone).
    gtk_window_destroy(w.popup);
    // The window goes before its page, and then the transfer's view is cleared, because the label
    // it pointed to is freed with the page. The next progress event is what has to bring the card
    // up in the main window.
    w.popupPage.reset();
    transfer->shownBy = nullptr;
    transfer->events.progress(0.5);
    EXPECT_EQ(w.shown(w.mainOverlay, kDownloadCardName), 1u) << "nothing of it is lost";
}
// The default handler of a private scheme, so the prompt has an application name to show.
void registerMailHandler() {
    fs::create_directories(gScratch / "data" / "applications");
    fs::create_directories(gScratch / "config");
    // Each file is written by a temporary stream that closes at the end of its statement, so both
    // are complete before GIO reads them. The entry declares the scheme and mimeapps.list makes it
    // the default; its command, `true`, does nothing even if it is run.
    std::ofstream(gScratch / "data" / "applications" / "quorvel-mail.desktop")
        << "[Desktop Entry]\nType=Application\nName=Quorvel Mail\nExec=true %u\n"
           "MimeType=x-scheme-handler/quorvel-mail;\nNoDisplay=true\n";
    std::ofstream(gScratch / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/quorvel-mail=quorvel-mail.desktop\n";
    // TRUE overwrites values already set, so the lookup uses this run's scratch folder and the
    // user's own applications and settings stay out of the results.
    g_setenv("XDG_DATA_HOME", (gScratch / "data").c_str(), TRUE);
    g_setenv("XDG_CONFIG_HOME", (gScratch / "config").c_str(), TRUE);
}

}  // namespace
}  // namespace quorvel::testing

int main(int argc, char** argv) {
    using namespace quorvel::testing;
    g_autofree char* scratch = g_dir_make_tmp("quorvel-ui-tests-XXXXXX", nullptr);
    gScratch = scratch;
    // Before GTK or GIO look at the XDG folders or the session bus.
    registerMailHandler();
    // The private bus takes the display and the runtime folder out of the environment, so
    // that nothing finds the desktop's own bus; the test's X server is meant to stay.
    const std::string display = g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "";
    // Copied into strings before the bus starts, as the pointer from g_getenv() may not survive a
    // change to the environment.
    const std::string runtime = g_getenv("XDG_RUNTIME_DIR") ? g_getenv("XDG_RUNTIME_DIR") : "";
    GTestDBus* bus = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus);
    g_setenv("DISPLAY", display.c_str(), TRUE);
    // Put back only if it was set: an empty runtime folder would not mean the same to a program as
    // none at all.
    if (!runtime.empty()) g_setenv("XDG_RUNTIME_DIR", runtime.c_str(), TRUE);
    ::testing::InitGoogleTest(&argc, argv);
    // Must be set before gtk_init(), when GTK picks its accessibility backend.
    g_setenv("GTK_A11Y", "none", TRUE);  // no accessibility bus on the private one
    gtk_init();
    // Without animations, widgets reach their final state at once, so checks of visibility and
    // size do not depend on timing.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    quorvel::theme::installMaterialTheme(gdk_display_get_default());
    const int result = RUN_ALL_TESTS();
    // Stopped rather than taken down: the toolkit may still hold the bus connection.
    g_test_dbus_stop(bus);
    g_object_unref(bus);
    // The result is kept in a variable so that the bus and the scratch folder are cleared away
    // before main() returns it, whether or not tests failed.
    fs::remove_all(gScratch);
    return result;
}
