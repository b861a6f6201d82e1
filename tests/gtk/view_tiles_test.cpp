// The web view's frames as tiles: drawn the same as the engine's own node, pixel for pixel,
// and only the tiles a change touches are new nodes (an unchanged tile is the very node of the
// last frame, which GTK's frame comparison takes as no damage).
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "webview/webkit/webkit_view_tiles.hpp"

namespace {

using quorvel::webview::EngineCopyCapture;
using quorvel::webview::ViewTiles;

#ifdef NDEBUG
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

// A frame as the engine hands it over: one Cairo node over the view, here a pattern with
// translucent parts and no two neighbouring pixels alike, plus `marks` (x, y, size) in red.
GskRenderNode* engineFrame(int width, int height, const std::vector<std::array<int, 3>>& marks = {}) {
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0, 0, static_cast<float>(width), static_cast<float>(height));
    GskRenderNode* node = gsk_cairo_node_new(&bounds);
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, width, height);
    cairo_pattern_add_color_stop_rgba(gradient, 0, 0.1, 0.5, 0.9, 1.0);
    cairo_pattern_add_color_stop_rgba(gradient, 1, 0.9, 0.2, 0.1, 0.6);
    cairo_set_source(cr, gradient);
    cairo_paint(cr);
    cairo_pattern_destroy(gradient);
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_arc(cr, width / 3.0, height / 2.0, height / 3.0, 0, 6.3);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 0, 0);
    for (const auto& [x, y, size] : marks) {
        cairo_rectangle(cr, x, y, size, size);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return node;
}

// `node` drawn at `scale` over an opaque background, as a window draws it.
std::vector<unsigned char> pixelsOf(GskRenderNode* node, int width, int height, int scale) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.95, 0.95, 0.9);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    gsk_render_node_draw(node, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const auto size =
        static_cast<size_t>(cairo_image_surface_get_stride(surface)) * static_cast<size_t>(height * scale);
    std::vector<unsigned char> pixels(data, data + size);
    cairo_surface_destroy(surface);
    return pixels;
}

std::vector<GskRenderNode*> tilesOf(GskRenderNode* container) {
    std::vector<GskRenderNode*> tiles;
    const guint count = gsk_container_node_get_n_children(container);
    tiles.reserve(count);
    for (guint i = 0; i < count; ++i) {
        tiles.push_back(gsk_container_node_get_child(container, i));
    }
    return tiles;
}

GskRenderNode* greySquare(int side) {
    const GdkRGBA grey = {0.5F, 0.5F, 0.5F, 1.0F};
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0, 0, static_cast<float>(side), static_cast<float>(side));
    return gsk_color_node_new(&grey, &bounds);
}

// The engine's backing store: an image of the view in device pixels at `scale`, holding
// engineFrame's picture.
cairo_surface_t* backingStore(int width, int height, int scale) {
    cairo_surface_t* store = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width * scale, height * scale);
    cairo_surface_set_device_scale(store, scale, scale);
    cairo_t* cr = cairo_create(store);
    GskRenderNode* picture = engineFrame(width, height, {{{5, 7, 3}}});
    gsk_render_node_draw(picture, cr);
    gsk_render_node_unref(picture);
    cairo_destroy(cr);
    return store;
}

// How the engine draws a frame without GPU compositing: a Cairo node over the view, into which
// it copies its backing store with one fill; `before` and `after` draw around that copy, and the
// copy may be of another operator or rectangle.
struct EngineDrawing {
    cairo_operator_t op = CAIRO_OPERATOR_SOURCE;
    int copyWidth = 0;  // 0: the view's
    bool before = false;
    bool after = false;
};

GskRenderNode* engineCopy(cairo_surface_t* store, int width, int height, const EngineDrawing& how = {}) {
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0, 0, static_cast<float>(width), static_cast<float>(height));
    GskRenderNode* node = gsk_cairo_node_new(&bounds);
    cairo_t* cr = gsk_cairo_node_get_draw_context(node);
    if (how.before) {
        cairo_set_source_rgba(cr, 0, 0.4, 0, 0.5);
        cairo_paint(cr);
    }
    cairo_save(cr);
    cairo_set_operator(cr, how.op);
    cairo_set_source_surface(cr, store, 0, 0);
    cairo_rectangle(cr, 0, 0, how.copyWidth ? how.copyWidth : width, height);
    cairo_fill(cr);
    cairo_restore(cr);
    if (how.after) {
        cairo_set_source_rgba(cr, 0, 0, 0.4, 0.5);
        cairo_rectangle(cr, 1, 1, 4, 4);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    return node;
}

class ViewTilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Render node types are registered with their base type; no display is needed.
        g_type_ensure(GSK_TYPE_CAIRO_NODE);
        g_type_ensure(GSK_TYPE_CONTAINER_NODE);
        g_type_ensure(GSK_TYPE_TEXTURE_NODE);
    }

    void SetUp() override {
        handler_ = g_log_set_handler(G_LOG_DOMAIN, G_LOG_LEVEL_CRITICAL, countCritical, &criticals_);
    }
    void TearDown() override { g_log_remove_handler(G_LOG_DOMAIN, handler_); }

    int criticals_ = 0;

private:
    static void countCritical(const gchar*, GLogLevelFlags, const gchar*, gpointer count) {
        ++*static_cast<int*>(count);
    }
    guint handler_ = 0;
};

// Sizes that are and are not whole tiles, at scale 1 and 2.
TEST_F(ViewTilesTest, TilesDrawTheFrameExactly) {
    struct Case {
        int width, height, scale;
    };
    for (const Case c : {Case{150, 100, 1}, Case{128, 64, 1}, Case{75, 41, 2}, Case{1, 1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale);
        ViewTiles tiles;
        GskRenderNode* frame = engineFrame(c.width, c.height, {{{5, 7, 3}}});
        GskRenderNode* tiled = tiles.update(frame, c.width, c.height, c.scale);
        ASSERT_NE(tiled, nullptr);
        const int side = ViewTiles::kTileSize;
        const auto columns = static_cast<size_t>((c.width * c.scale + side - 1) / side);
        const auto rows = static_cast<size_t>((c.height * c.scale + side - 1) / side);
        const size_t expectedTiles = columns * rows;
        EXPECT_EQ(tilesOf(tiled).size(), expectedTiles);
        EXPECT_EQ(tiles.changedTiles(), expectedTiles);
        EXPECT_EQ(pixelsOf(tiled, c.width, c.height, c.scale), pixelsOf(frame, c.width, c.height, c.scale));
        gsk_render_node_unref(tiled);
        gsk_render_node_unref(frame);
    }
}

TEST_F(ViewTilesTest, OnlyTheTilesAChangeTouchesAreNew) {
    ViewTiles tiles;
    GskRenderNode* first = engineFrame(200, 150);
    GskRenderNode* before = tiles.update(first, 200, 150, 1);
    const std::vector<GskRenderNode*> old = tilesOf(before);

    // The same picture again (the engine redraws the whole view for any change): nothing new.
    GskRenderNode* same = engineFrame(200, 150);
    GskRenderNode* unchanged = tiles.update(same, 200, 150, 1);
    EXPECT_EQ(tiles.changedTiles(), 0U);
    EXPECT_EQ(tilesOf(unchanged), old);

    // A mark inside the tile at column 2, row 1, and one across the corner of four tiles.
    GskRenderNode* marked = engineFrame(200, 150, {{{140, 70, 4}}, {{62, 62, 4}}});
    GskRenderNode* after = tiles.update(marked, 200, 150, 1);
    const std::vector<GskRenderNode*> now = tilesOf(after);
    ASSERT_EQ(now.size(), old.size());
    std::vector<size_t> renewed;
    for (size_t i = 0; i < now.size(); ++i) {
        if (now[i] != old[i]) renewed.push_back(i);
    }
    // Four columns (200 / 64, rounded up): tiles 0, 1, 4, 5 for the corner, 6 for the other.
    EXPECT_EQ(renewed, (std::vector<size_t>{0, 1, 4, 5, 6}));
    EXPECT_EQ(tiles.changedTiles(), 5U);
    EXPECT_EQ(pixelsOf(after, 200, 150, 1), pixelsOf(marked, 200, 150, 1));

    // A new size is a new grid.
    GskRenderNode* wider = engineFrame(260, 150, {{{140, 70, 4}}});
    GskRenderNode* resized = tiles.update(wider, 260, 150, 1);
    EXPECT_EQ(tiles.changedTiles(), tilesOf(resized).size());
    EXPECT_EQ(pixelsOf(resized, 260, 150, 1), pixelsOf(wider, 260, 150, 1));

    for (GskRenderNode* node : {first, before, same, unchanged, marked, after, wider, resized}) {
        gsk_render_node_unref(node);
    }
}

TEST_F(ViewTilesTest, OnlyFramesDrawnWithCairoAreTiled) {
    GskRenderNode* cairoFrame = engineFrame(10, 10);
    EXPECT_TRUE(ViewTiles::isCpuDrawn(cairoFrame));

    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0, 0, 10, 10);
    GskRenderNode* colour = greySquare(10);
    GskRenderNode* parts[] = {colour, cairoFrame};
    GskRenderNode* container = gsk_container_node_new(parts, 2);
    EXPECT_TRUE(ViewTiles::isCpuDrawn(container));

    // A GPU frame comes as a texture: tiling it would read it back from the GPU.
    std::vector<unsigned char> pixel(size_t{4} * 10 * 10, 0xff);
    GBytes* bytes = g_bytes_new(pixel.data(), pixel.size());
    GdkTexture* texture = gdk_memory_texture_new(10, 10, GDK_MEMORY_DEFAULT, bytes, 40);
    GskRenderNode* textured = gsk_texture_node_new(texture, &bounds);
    GskRenderNode* mixed[] = {cairoFrame, textured};
    GskRenderNode* withTexture = gsk_container_node_new(mixed, 2);
    EXPECT_FALSE(ViewTiles::isCpuDrawn(textured));
    EXPECT_FALSE(ViewTiles::isCpuDrawn(withTexture));

    // An empty view has no tiles.
    ViewTiles tiles;
    EXPECT_EQ(tiles.update(cairoFrame, 0, 10, 1), nullptr);

    for (GskRenderNode* node : {cairoFrame, colour, container, textured, withTexture}) gsk_render_node_unref(node);
    g_object_unref(texture);
    g_bytes_unref(bytes);
}

// The engine's copy of its whole backing store is taken from the node it makes, and the tiles
// made straight from the store draw the very pixels the node would have.
TEST_F(ViewTilesTest, TheEnginesCopyOfItsStoreIsTakenAndTiledExactly) {
    struct Case {
        int width, height, scale;
    };
    for (const Case c : {Case{150, 100, 1}, Case{75, 41, 2}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale);
        cairo_surface_t* store = backingStore(c.width, c.height, c.scale);
        GskRenderNode* reference = engineCopy(store, c.width, c.height);
        ViewTiles tiles;
        GskRenderNode* frame = nullptr;
        GskRenderNode* tiled = nullptr;
        {
            EngineCopyCapture capture(c.width, c.height, c.scale);
            frame = engineCopy(store, c.width, c.height);
            ASSERT_TRUE(capture.taken());
            EXPECT_EQ(capture.storeOnly(frame), store);
            EXPECT_EQ(frame, nullptr);  // the engine's node held nothing else
            tiled = tiles.updateFrom(store, c.width, c.height, c.scale);
        }
        EXPECT_EQ(pixelsOf(tiled, c.width, c.height, c.scale), pixelsOf(reference, c.width, c.height, c.scale));

        // The same store again: no new tile; a changed pixel: one.
        GskRenderNode* again = tiles.updateFrom(store, c.width, c.height, c.scale);
        EXPECT_EQ(tiles.changedTiles(), 0U);
        EXPECT_EQ(tilesOf(again), tilesOf(tiled));
        cairo_surface_flush(store);
        cairo_image_surface_get_data(store)[cairo_image_surface_get_stride(store) * 3 + 70 * 4] ^= 0xff;
        cairo_surface_mark_dirty(store);
        GskRenderNode* changed = tiles.updateFrom(store, c.width, c.height, c.scale);
        EXPECT_EQ(tiles.changedTiles(), 1U);
        GskRenderNode* changedReference = engineCopy(store, c.width, c.height);
        EXPECT_EQ(pixelsOf(changed, c.width, c.height, c.scale),
                  pixelsOf(changedReference, c.width, c.height, c.scale));

        for (GskRenderNode* node : {reference, tiled, again, changed, changedReference}) gsk_render_node_unref(node);
        cairo_surface_destroy(store);
    }
}

// Any other drawing is the engine's own, and stays in its node: another operator or rectangle,
// something drawn before the copy, a store of another size; something drawn after it makes the
// taken copy unusable, and whatever else the engine adds to the frame is given back.
TEST_F(ViewTilesTest, OnlyTheCopyAloneIsTaken) {
    cairo_surface_t* store = backingStore(100, 80, 1);
    struct Case {
        const char* what;
        EngineDrawing how;
        int width;
    };
    for (const Case& c : {Case{"over", {CAIRO_OPERATOR_OVER}, 100}, Case{"narrower", {.copyWidth = 60}, 100},
                          Case{"drawn before", {.before = true}, 100}, Case{"another size", {}, 90}}) {
        SCOPED_TRACE(c.what);
        GskRenderNode* reference = engineCopy(store, c.width, 80, c.how);
        EngineCopyCapture capture(c.width, 80, 1);
        GskRenderNode* frame = engineCopy(store, c.width, 80, c.how);
        EXPECT_FALSE(capture.taken());
        EXPECT_EQ(pixelsOf(frame, c.width, 80, 1), pixelsOf(reference, c.width, 80, 1));
        gsk_render_node_unref(frame);
        gsk_render_node_unref(reference);
    }
    {
        EngineCopyCapture capture(100, 80, 1);
        GskRenderNode* frame = engineCopy(store, 100, 80, {.after = true});
        EXPECT_TRUE(capture.taken());
        GskRenderNode* before = frame;
        EXPECT_EQ(capture.storeOnly(frame), nullptr);
        EXPECT_EQ(frame, before);
        gsk_render_node_unref(frame);
    }
    {
        EngineCopyCapture capture(100, 80, 1);
        GskRenderNode* copy = engineCopy(store, 100, 80);
        GskRenderNode* inspector = greySquare(10);
        GskRenderNode* parts[] = {copy, inspector};
        GskRenderNode* frame = gsk_container_node_new(parts, 2);
        gsk_render_node_unref(copy);
        EXPECT_EQ(capture.storeOnly(frame), store);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(gsk_render_node_get_node_type(frame), GSK_CONTAINER_NODE);
        ASSERT_EQ(gsk_container_node_get_n_children(frame), 1U);
        EXPECT_EQ(gsk_container_node_get_child(frame, 0), inspector);
        gsk_render_node_unref(frame);
        gsk_render_node_unref(inspector);
    }
    cairo_surface_destroy(store);
}

// The engine writes into its store with its own 2D library through the image's data, then marks
// the rectangle dirty; it scrolls the store with a Cairo fill of the store's own pixels, moved.
// Only what it reports that way is compared, and what it reports is what the tiles show.
void overwrite(cairo_surface_t* store, int x, int y, int w, int h, unsigned char value) {
    cairo_surface_flush(store);
    for (int line = y; line < y + h; ++line) {
        std::memset(cairo_image_surface_get_data(store) +
                        static_cast<ptrdiff_t>(line) * cairo_image_surface_get_stride(store) +
                        static_cast<ptrdiff_t>(x) * 4,
                    value, static_cast<size_t>(w) * 4);
    }
}

// An update written and reported as the engine does it.
void update(cairo_surface_t* store, int x, int y, int w, int h, unsigned char value = 0x40) {
    overwrite(store, x, y, w, h, value);
    cairo_surface_mark_dirty_rectangle(store, x, y, w, h);
}

void scrollStore(cairo_surface_t* store, int width, int height, int by) {
    cairo_surface_t* moved = cairo_surface_create_similar_image(
        store, CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(store), cairo_image_surface_get_height(store));
    double scaleX = 1, scaleY = 1;
    cairo_surface_get_device_scale(store, &scaleX, &scaleY);
    cairo_surface_set_device_scale(moved, scaleX, scaleY);
    cairo_t* cr = cairo_create(moved);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, store, 0, 0);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_destroy(cr);
    cr = cairo_create(store);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, moved, 0, -by);
    cairo_rectangle(cr, 0, 0, width, height - by);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(moved);
}

TEST_F(ViewTilesTest, WhatTheEngineReportsWritingIsWhatTheTilesShow) {
    struct Case {
        const char* what;
        int scale;
        std::function<void(cairo_surface_t*)> write;
    };
    const int width = 200;
    const int height = 150;
    const std::vector<Case> cases = {
        {"a rectangle in one tile", 1, [](cairo_surface_t* s) { update(s, 70, 3, 5, 5); }},
        {"two updates before a frame, across tiles", 1,
         [](cairo_surface_t* s) {
             update(s, 60, 60, 8, 8);
             update(s, 190, 140, 10, 10, 0x80);
         }},
        {"a scroll and the strip it uncovers", 1,
         [](cairo_surface_t* s) {
             scrollStore(s, width, height, 20);
             update(s, 0, 130, 200, 20);
         }},
        {"all of it", 1,
         [](cairo_surface_t* s) {
             overwrite(s, 0, 0, 200, 150, 0x40);
             cairo_surface_mark_dirty(s);
         }},
        {"a paint", 1,
         [](cairo_surface_t* s) {
             cairo_t* cr = cairo_create(s);
             cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
             cairo_paint(cr);
             cairo_destroy(cr);
         }},
        {"a scaled store, in device pixels", 2, [](cairo_surface_t* s) { update(s, 300, 250, 20, 20); }},
        {"a scaled store, in logical pixels", 2,
         [](cairo_surface_t* s) {
             overwrite(s, 300, 250, 20, 20, 0x40);
             cairo_surface_mark_dirty_rectangle(s, 150, 125, 10, 10);
         }},
        {"a scaled store scrolled", 2,
         [](cairo_surface_t* s) {
             scrollStore(s, width, height, 30);
             update(s, 0, 240, 400, 60);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cairo_surface_t* store = backingStore(width, height, c.scale);
        ViewTiles tiles;
        GskRenderNode* first = tiles.updateFrom(store, width, height, c.scale);
        c.write(store);
        GskRenderNode* after = tiles.updateFrom(store, width, height, c.scale);
        GskRenderNode* reference = engineCopy(store, width, height);
        EXPECT_GT(tiles.changedTiles(), 0U);
        EXPECT_EQ(pixelsOf(after, width, height, c.scale), pixelsOf(reference, width, height, c.scale));
        // Nothing written since: nothing new.
        GskRenderNode* again = tiles.updateFrom(store, width, height, c.scale);
        EXPECT_EQ(tiles.changedTiles(), 0U);
        EXPECT_EQ(tilesOf(again), tilesOf(after));
        for (GskRenderNode* node : {first, after, reference, again}) gsk_render_node_unref(node);
        cairo_surface_destroy(store);
    }
    // Debug builds compare the tiles the damage leaves out as well, and say so if one differs.
    EXPECT_EQ(criticals_, 0);
}

// Another store of the same size (the engine made a new one) is compared whole, whatever was
// reported for it.
TEST_F(ViewTilesTest, AnotherStoreIsComparedWhole) {
    cairo_surface_t* store = backingStore(100, 80, 1);
    cairo_surface_t* other = backingStore(100, 80, 1);
    ViewTiles tiles;
    GskRenderNode* first = tiles.updateFrom(store, 100, 80, 1);
    GskRenderNode* watched = tiles.updateFrom(other, 100, 80, 1);  // same picture: nothing new
    EXPECT_EQ(tiles.changedTiles(), 0U);
    GskRenderNode* back = tiles.updateFrom(store, 100, 80, 1);
    overwrite(other, 10, 10, 4, 4, 0x40);  // unreported, but `other` is not the last store
    GskRenderNode* changed = tiles.updateFrom(other, 100, 80, 1);
    EXPECT_EQ(tiles.changedTiles(), 1U);
    GskRenderNode* reference = engineCopy(other, 100, 80);
    EXPECT_EQ(pixelsOf(changed, 100, 80, 1), pixelsOf(reference, 100, 80, 1));
    EXPECT_EQ(criticals_, 0);
    for (GskRenderNode* node : {first, watched, back, changed, reference}) gsk_render_node_unref(node);
    cairo_surface_destroy(store);
    cairo_surface_destroy(other);
}

// A write the engine does not report is a fault to find in the tests: debug builds check the
// tiles the damage leaves out, say which, show the write and compare whole frames from then on.
TEST_F(ViewTilesTest, AnUnreportedWriteIsFoundInDebugBuilds) {
    if (!kDebugBuild) GTEST_SKIP() << "release builds trust what the engine reports";
    cairo_surface_t* store = backingStore(100, 80, 1);
    ViewTiles tiles;
    GskRenderNode* first = tiles.updateFrom(store, 100, 80, 1);
    overwrite(store, 10, 10, 4, 4, 0x40);
    GskRenderNode* second = tiles.updateFrom(store, 100, 80, 1);
    EXPECT_EQ(criticals_, 1);
    EXPECT_EQ(tiles.changedTiles(), 1U);
    overwrite(store, 80, 70, 4, 4, 0x40);
    GskRenderNode* third = tiles.updateFrom(store, 100, 80, 1);
    EXPECT_EQ(criticals_, 1);  // compared whole now, without complaint
    EXPECT_EQ(tiles.changedTiles(), 1U);
    GskRenderNode* reference = engineCopy(store, 100, 80);
    EXPECT_EQ(pixelsOf(third, 100, 80, 1), pixelsOf(reference, 100, 80, 1));
    for (GskRenderNode* node : {first, second, third, reference}) gsk_render_node_unref(node);
    cairo_surface_destroy(store);
}

}  // namespace
