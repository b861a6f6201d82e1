#include "webview/webkit/webkit_view_tiles.hpp"

#include <webkit/webkit.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvel::webview {

namespace {

void releaseTile(cairo_surface_t*& pixels, GskRenderNode*& node) {
    if (node) gsk_render_node_unref(std::exchange(node, nullptr));
    if (pixels) cairo_surface_destroy(std::exchange(pixels, nullptr));
}

// The first byte of pixel (x, y) of an ARGB32 image.
unsigned char* pixelAt(cairo_surface_t* image, int x, int y) {
    return cairo_image_surface_get_data(image) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(image) +
           static_cast<ptrdiff_t>(x) * 4;
}

}  // namespace

ViewTiles::~ViewTiles() { clear(); }

bool ViewTiles::isCpuDrawn(GskRenderNode* node) {
    switch (gsk_render_node_get_node_type(node)) {
        case GSK_CAIRO_NODE:
        case GSK_COLOR_NODE: return true;
        case GSK_CLIP_NODE: return isCpuDrawn(gsk_clip_node_get_child(node));
        case GSK_CONTAINER_NODE:
            for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) {
                if (!isCpuDrawn(gsk_container_node_get_child(node, i))) return false;
            }
            return true;
        default: return false;  // textures (GPU frames), text, widgets: passed on as they are
    }
}

void ViewTiles::clear() {
    for (Tile& tile : tiles_) releaseTile(tile.pixels, tile.node);
    tiles_.clear();
    if (band_) cairo_surface_destroy(std::exchange(band_, nullptr));
    width_ = height_ = scale_ = columns_ = 0;
    changed_ = 0;
}

void ViewTiles::reset(int width, int height, int scale) {
    clear();
    width_ = width;
    height_ = height;
    scale_ = scale;
    columns_ = (width + kTileSize - 1) / kTileSize;
    const int rows = (height + kTileSize - 1) / kTileSize;
    tiles_.resize(static_cast<size_t>(columns_) * static_cast<size_t>(rows));
    band_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, kTileSize);
}

bool ViewTiles::sameAsBand(const Tile& tile, int x, int w, int h) const {
    if (!tile.pixels) return false;
    const int stride = cairo_image_surface_get_stride(band_);
    const int tileStride = cairo_image_surface_get_stride(tile.pixels);
    const unsigned char* frame = pixelAt(band_, x, 0);
    const unsigned char* old = pixelAt(tile.pixels, 0, 0);
    const auto row = static_cast<size_t>(w) * 4;
    for (int line = 0; line < h; ++line) {
        if (std::memcmp(frame + static_cast<ptrdiff_t>(line) * stride, old + static_cast<ptrdiff_t>(line) * tileStride,
                        row) != 0) {
            return false;
        }
    }
    return true;
}

// A tile is a Cairo node that paints a copy of its part of the frame. Cairo nodes, unlike
// GTK 4.8's memory textures, cost nothing to draw where they are clipped away, and GTK
// compares a node with itself for free: an unchanged tile, the same node, is no damage.
ViewTiles::Tile ViewTiles::tileFromBand(int x, int y, int w, int h, int scale) const {
    Tile tile;
    tile.pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    const int stride = cairo_image_surface_get_stride(band_);
    const int tileStride = cairo_image_surface_get_stride(tile.pixels);
    const unsigned char* frame = pixelAt(band_, x, 0);
    unsigned char* copy = pixelAt(tile.pixels, 0, 0);
    const auto row = static_cast<size_t>(w) * 4;
    for (int line = 0; line < h; ++line) {
        std::memcpy(copy + static_cast<ptrdiff_t>(line) * tileStride, frame + static_cast<ptrdiff_t>(line) * stride,
                    row);
    }
    cairo_surface_mark_dirty(tile.pixels);
    const double unit = 1.0 / scale;
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, static_cast<float>(x * unit), static_cast<float>(y * unit),
                       static_cast<float>(w * unit), static_cast<float>(h * unit));
    tile.node = gsk_cairo_node_new(&bounds);
    cairo_t* cr = gsk_cairo_node_get_draw_context(tile.node);
    cairo_translate(cr, x * unit, y * unit);
    cairo_scale(cr, unit, unit);
    cairo_set_source_surface(cr, tile.pixels, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    return tile;
}

GskRenderNode* ViewTiles::update(GskRenderNode* node, int width, int height, int scale) {
    scale = std::max(scale, 1);
    const int deviceWidth = width * scale;
    const int deviceHeight = height * scale;
    if (deviceWidth <= 0 || deviceHeight <= 0) {
        clear();
        return nullptr;
    }
    if (deviceWidth != width_ || deviceHeight != height_ || scale != scale_) reset(deviceWidth, deviceHeight, scale);

    // Band by band, a row of tiles at a time: the band stays in the processor's cache while it
    // is drawn, compared and copied, and the whole frame is never held twice.
    const bool single = gsk_render_node_get_node_type(node) == GSK_CAIRO_NODE;
    changed_ = 0;
    std::vector<GskRenderNode*> nodes;
    nodes.reserve(tiles_.size());
    for (int y = 0; y < height_; y += kTileSize) {
        const int h = std::min(kTileSize, height_ - y);
        cairo_t* cr = cairo_create(band_);
        // The engine's frame is most often one Cairo node over the whole view: with SOURCE it
        // replaces the band in one pass. Anything else is drawn over a cleared band.
        if (single) {
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        } else {
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
            cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        }
        cairo_translate(cr, 0, -y);
        cairo_scale(cr, scale, scale);
        gsk_render_node_draw(node, cr);
        cairo_destroy(cr);
        cairo_surface_flush(band_);
        for (int x = 0; x < width_; x += kTileSize) {
            const int w = std::min(kTileSize, width_ - x);
            Tile& tile = tiles_[static_cast<size_t>(y / kTileSize) * static_cast<size_t>(columns_) +
                                static_cast<size_t>(x / kTileSize)];
            if (!sameAsBand(tile, x, w, h)) {
                releaseTile(tile.pixels, tile.node);
                tile = tileFromBand(x, y, w, h, scale);
                ++changed_;
            }
            nodes.push_back(tile.node);
        }
    }
    return gsk_container_node_new(nodes.data(), static_cast<guint>(nodes.size()));
}

// The program's web view type: WebKit's own, drawn through ViewTiles while its frames are
// drawn on the CPU. Everything else is WebKit's.
namespace {

struct QuorvelWebView {
    WebKitWebView parent;
    ViewTiles* tiles;
};

struct QuorvelWebViewClass {
    WebKitWebViewClass parent;
};

gpointer quorvelWebViewParentClass = nullptr;

void quorvelWebViewSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* self = reinterpret_cast<QuorvelWebView*>(widget);
    GtkSnapshot* own = gtk_snapshot_new();
    GTK_WIDGET_CLASS(quorvelWebViewParentClass)->snapshot(widget, own);
    GskRenderNode* node = gtk_snapshot_free_to_node(own);
    if (!node) {
        self->tiles->clear();
        return;
    }
    if (!ViewTiles::isCpuDrawn(node)) {
        self->tiles->clear();
        gtk_snapshot_append_node(snapshot, node);
        gsk_render_node_unref(node);
        return;
    }
    GskRenderNode* tiled = self->tiles->update(node, gtk_widget_get_width(widget), gtk_widget_get_height(widget),
                                               gtk_widget_get_scale_factor(widget));
    gsk_render_node_unref(node);
    if (tiled) {
        gtk_snapshot_append_node(snapshot, tiled);
        gsk_render_node_unref(tiled);
    }
}

// Without a window the last frame is of no use: its memory goes with the mapping.
void quorvelWebViewUnmap(GtkWidget* widget) {
    reinterpret_cast<QuorvelWebView*>(widget)->tiles->clear();
    GTK_WIDGET_CLASS(quorvelWebViewParentClass)->unmap(widget);
}

void quorvelWebViewFinalize(GObject* object) {
    delete reinterpret_cast<QuorvelWebView*>(object)->tiles;
    G_OBJECT_CLASS(quorvelWebViewParentClass)->finalize(object);
}

void quorvelWebViewClassInit(gpointer klass, gpointer) {
    quorvelWebViewParentClass = g_type_class_peek_parent(klass);
    GTK_WIDGET_CLASS(klass)->snapshot = quorvelWebViewSnapshot;
    GTK_WIDGET_CLASS(klass)->unmap = quorvelWebViewUnmap;
    G_OBJECT_CLASS(klass)->finalize = quorvelWebViewFinalize;
}

void quorvelWebViewInit(GTypeInstance* instance, gpointer) {
    reinterpret_cast<QuorvelWebView*>(instance)->tiles = new ViewTiles();
}

}  // namespace

GType quorvelWebViewType() {
    static gsize type = 0;
    if (g_once_init_enter(&type)) {
        GType made = g_type_register_static_simple(WEBKIT_TYPE_WEB_VIEW, "QuorvelWebView", sizeof(QuorvelWebViewClass),
                                                   quorvelWebViewClassInit, sizeof(QuorvelWebView), quorvelWebViewInit,
                                                   static_cast<GTypeFlags>(0));
        g_once_init_leave(&type, made);
    }
    return static_cast<GType>(type);
}

}  // namespace quorvel::webview
