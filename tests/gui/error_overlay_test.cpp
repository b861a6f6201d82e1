// The error overlay laid out by GTK in real windows (needs a display; run under Xvfb).
// Sizes are measured on the laid-out widgets.
//
// With --hold SECONDS the last window stays on screen that long after the tests, for a
// screenshot.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "browser_ui/failure_overlay.hpp"
#include "gui_test_support.hpp"
#include "program_words.hpp"
#include "theme/material_theme.hpp"

namespace quorvel {
namespace {

// Puts the error overlay into a real GTK window for each overlay test, waits until layout is done,
// and then compares measured rectangles, picked widgets, texts and colours with the expected
// values. The fixture OverlayWindow does the building and waiting in its constructor, so a test
// can measure as soon as it holds one. The main function has to start GTK and install the theme
// before the tests run. It also sets the hold time here, which the fixture reads when it opens and
// closes windows.
double holdSeconds = 0;

const char* kError = "The page failed to load. The server app.quorvel.example refused the connection.";
const char* kAddress = "https://app.quorvel.example/notes/7";

using testing::iterateUntil;
using testing::said;

// Lets the loop run a little longer so that a pending relayout settles.
void settle() { testing::runFor(200); }

graphene_rect_t boundsIn(GtkWidget* widget, GtkWidget* ancestor) {
    graphene_rect_t bounds;
    // A non-void function can't use the ASSERT macros, so a failed measurement is recorded and the
    // test goes on.
    EXPECT_TRUE(gtk_widget_compute_bounds(widget, ancestor, &bounds));
    return bounds;
}

// A window showing a stand-in page (a button the overlay must shield) with the overlay on top.
struct OverlayWindow {
    GtkWidget* window;
    GtkWidget* page;
    ErrorOverlay overlay;
    int retries = 0;

    OverlayWindow(int width, int height) {
        window = gtk_window_new();
        gtk_window_set_title(GTK_WINDOW(window), "quorvel");
        gtk_window_set_default_size(GTK_WINDOW(window), width, height);
        page = gtk_button_new_with_label("page");
        // The lambda captures this, so a copied or moved OverlayWindow would not see the presses;
        // the count stays with the object that built the overlay.
        overlay = buildErrorOverlay(kError, kAddress, [this] { ++retries; });
        // On screen for a screenshot: as while the page is tried again on its own.
        if (holdSeconds > 0) {
            gtk_label_set_text(GTK_LABEL(overlay.status), "Trying again in 8 s");
            gtk_widget_set_visible(overlay.status, TRUE);
        }
        // The page is the main child and the error overlay is stacked above it, which makes this
        // GtkOverlay the parent of overlay.root. The pointer test relies on that parent to pick
        // across both layers.
        GtkWidget* stack = gtk_overlay_new();
        gtk_overlay_set_child(GTK_OVERLAY(stack), page);
        gtk_overlay_add_overlay(GTK_OVERLAY(stack), overlay.root);
        gtk_window_set_child(GTK_WINDOW(window), stack);
        gtk_window_present(GTK_WINDOW(window));
        // A widget's width is 0 until its first allocation, so measuring right after present would
        // compare zeros.
        EXPECT_TRUE(iterateUntil([&] { return gtk_widget_get_width(overlay.root) > 0; }));
        settle();
    }
    ~OverlayWindow() {
        if (holdSeconds > 0) return;  // left on screen for a screenshot
        gtk_window_destroy(GTK_WINDOW(window));
    }
};

TEST(ErrorOverlay, BoxIsAtMost420WideAndCentred) {
    struct Case {
        int windowWidth;
        bool clamped;  // the window leaves more than 420 px for the box
    };
    // 421 is the narrowest window in which the limit still applies: one pixel is left over. At 360
    // and 240 the box has to shrink with the window.
    for (const Case& c : {Case{1200, true}, Case{421, true}, Case{360, false}, Case{240, false}}) {
        SCOPED_TRACE(c.windowWidth);
        OverlayWindow w(c.windowWidth, 700);
        // The width is read back from the widget, so the expectations follow the size the window
        // really got.
        const int area = gtk_widget_get_width(w.overlay.root);
        const graphene_rect_t box = boundsIn(w.overlay.box, w.overlay.root);
        if (c.clamped) {
            EXPECT_GT(area, kErrorOverlayMaxWidth);
            EXPECT_EQ(box.size.width, kErrorOverlayMaxWidth);
        } else {
            EXPECT_LT(box.size.width, kErrorOverlayMaxWidth);
            EXPECT_EQ(box.size.width, area);
        }
        // Integer division drops the half pixel: with an area of 421 and a box of 420 the expected
        // left edge is 1 / 2 = 0. With 1200 it is 780 / 2 = 390.
        EXPECT_EQ(box.origin.x, (area - static_cast<int>(box.size.width)) / 2);

        // Card 24 px inside the box, column 24 px inside the card, items at full width.
        const graphene_rect_t card = boundsIn(w.overlay.card, w.overlay.box);
        EXPECT_EQ(card.origin.x, 24);
        EXPECT_EQ(card.origin.y, 24);
        // 48 is the 24 px margin on both sides. A 360 px box gives a 312 px card and, with the
        // same step again, a 264 px column.
        EXPECT_EQ(card.size.width, box.size.width - 48);
        EXPECT_EQ(card.size.height, box.size.height - 48);
        const graphene_rect_t column = boundsIn(w.overlay.column, w.overlay.card);
        EXPECT_EQ(column.origin.x, 24);
        EXPECT_EQ(column.size.width, card.size.width - 48);
        EXPECT_EQ(column.size.height, card.size.height - 48);
        EXPECT_EQ(boundsIn(w.overlay.retry, w.overlay.column).size.width, column.size.width);

        // The box takes only the height it needs and sits in the vertical middle.
        EXPECT_LT(box.size.height, gtk_widget_get_height(w.overlay.root));
        // This division is done in floating point and can end in .5, while widgets sit on whole
        // pixels, hence the tolerance of 1.
        EXPECT_NEAR(box.origin.y, (gtk_widget_get_height(w.overlay.root) - box.size.height) / 2, 1);
    }
}

TEST(ErrorOverlay, GapsBetweenTheItems) {
    OverlayWindow w(1000, 700);
    auto top = [&](GtkWidget* item) { return boundsIn(item, w.overlay.column).origin.y; };
    auto bottom = [&](GtkWidget* item) {
        const graphene_rect_t b = boundsIn(item, w.overlay.column);
        return b.origin.y + b.size.height;
    };
    // The title is found by position, so a widget inserted before it in the column would be
    // measured in its place.
    GtkWidget* title = gtk_widget_get_first_child(w.overlay.column);
    EXPECT_EQ(top(title), 0);
    EXPECT_EQ(top(w.overlay.message) - bottom(title), 12);
    EXPECT_EQ(top(w.overlay.address) - bottom(w.overlay.message), 8);
    EXPECT_EQ(top(w.overlay.retry) - bottom(w.overlay.address), 16);
    // Together with the title starting at 0, this shows that the column has no spare space above
    // its first item or below the button.
    EXPECT_EQ(bottom(w.overlay.retry), gtk_widget_get_height(w.overlay.column));
}

TEST(ErrorOverlay, ShowsTheTextsAndTheAddressCanBeCopied) {
    OverlayWindow w(800, 600);
    GtkWidget* title = gtk_widget_get_first_child(w.overlay.column);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(title)), "quorvel");
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w.overlay.message)), kError);
    EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(w.overlay.address)), kAddress);
    EXPECT_TRUE(gtk_label_get_selectable(GTK_LABEL(w.overlay.address)));
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(w.overlay.retry)), said("Retry").c_str());
}

TEST(ErrorOverlay, ScrimTakesThePointerEverywhereButTheCard) {
    OverlayWindow w(1000, 700);
    GtkWidget* root = gtk_widget_get_parent(w.overlay.root);  // the GtkOverlay
    auto pickAt = [&](double x, double y) { return gtk_widget_pick(root, x, y, GTK_PICK_DEFAULT); };
    const graphene_rect_t retry = boundsIn(w.overlay.retry, root);

    // Two opposite corners, and a point in the middle near the top edge, straight above the card.
    // The coordinates count on the overlay getting the full 1000 by 700.
    for (const auto& [x, y] : {std::pair{5.0, 5.0}, std::pair{995.0, 695.0}, std::pair{500.0, 10.0}}) {
        GtkWidget* hit = pickAt(x, y);
        EXPECT_EQ(hit, w.overlay.root) << x << "," << y;
    }
    GtkWidget* hit = pickAt(retry.origin.x + retry.size.width / 2, retry.origin.y + retry.size.height / 2);
    ASSERT_NE(hit, nullptr);
    // Picking returns the deepest widget at the point, which may be the label inside the button.
    EXPECT_TRUE(hit == w.overlay.retry || gtk_widget_is_ancestor(hit, w.overlay.retry));
}

TEST(ErrorOverlay, RetryRunsTheCallbackOncePerPress) {
    OverlayWindow w(800, 600);
    // Emitting the signal runs its handlers before it returns, so the count can be checked without
    // running the loop.
    g_signal_emit_by_name(w.overlay.retry, "clicked");
    EXPECT_EQ(w.retries, 1);
    g_signal_emit_by_name(w.overlay.retry, "clicked");
    EXPECT_EQ(w.retries, 2);
}

TEST(MaterialTheme, StyleSheetParsesWithoutErrors) {
    const std::string css = theme::materialThemeCss(material::tonalSpotScheme(theme::kSeedColor));
    g_autoptr(GtkCssProvider) provider = gtk_css_provider_new();
    std::string errors;
    // Parsing errors are emitted while the sheet loads, so the handler has to be connected first.
    // It collects each one with its place in the sheet, and the final comparison then prints them
    // all.
    g_signal_connect(provider, "parsing-error",
                     G_CALLBACK(+[](GtkCssProvider*, GtkCssSection* section, const GError* error, gpointer data) {
                         g_autofree char* where = gtk_css_section_to_string(section);
                         *static_cast<std::string*>(data) += std::string(where) + ": " + error->message + "\n";
                     }),
                     &errors);
    gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()));
    EXPECT_EQ(errors, "");
}

TEST(MaterialTheme, ScrimAndButtonTakeTheirColours) {
    OverlayWindow w(800, 600);
    GdkRGBA color;
    gtk_style_context_get_color(gtk_widget_get_style_context(w.overlay.retry), &color);
    const material::Argb onPrimary = material::tonalSpotScheme(theme::kSeedColor)[material::Role::onPrimary];
    // The scheme packs red, green and blue into bits 16, 8 and 0 upwards, while GTK gives each as
    // 0 to 1. For 0xff336699 red would be 0x33, or 51. The tolerance absorbs float rounding but is
    // less than one colour step.
    EXPECT_NEAR(color.red * 255, (onPrimary >> 16) & 0xff, 0.5);
    EXPECT_NEAR(color.green * 255, (onPrimary >> 8) & 0xff, 0.5);
    EXPECT_NEAR(color.blue * 255, onPrimary & 0xff, 0.5);
}

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The bound guarantees a value after the flag, so a trailing --hold is ignored. Text that is
    // not a number gives 0, which leaves holding off.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--hold") == 0) quorvel::holdSeconds = std::atof(argv[i + 1]);
    }
    gtk_init();
    // Without animations, sizes and colours have their final values when a test reads them, not
    // ones from midway through a transition.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    // The default display exists only after gtk_init, and the tests need the style sheet in place
    // before their windows are built.
    quorvel::theme::installMaterialTheme(gdk_display_get_default());
    const int result = RUN_ALL_TESTS();
    // The loop keeps running so that the window is still drawn; each iteration blocks until there
    // is an event, so waiting costs no CPU. A hold of 2.5 becomes 2500 ms.
    if (quorvel::holdSeconds > 0) {
        bool done = false;
        g_timeout_add(
            static_cast<guint>(quorvel::holdSeconds * 1000),
            +[](gpointer flag) {
                *static_cast<bool*>(flag) = true;
                // The timer fires once and is removed, so it doesn't touch the local flag again.
                return G_SOURCE_REMOVE;
            },
            &done);
        while (!done) g_main_context_iteration(nullptr, TRUE);
    }
    return result;
}
