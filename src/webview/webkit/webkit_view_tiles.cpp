#include "webview/webkit/webkit_view_tiles.hpp"

#include <dlfcn.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace quorvel::webview {

namespace {

void releaseTile(GskRenderNode*& tile) {
    if (tile) gsk_render_node_unref(std::exchange(tile, nullptr));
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
    for (GskRenderNode*& tile : tiles_) releaseTile(tile);
    tiles_.clear();
    last_.clear();
    last_.shrink_to_fit();
    if (band_) cairo_surface_destroy(std::exchange(band_, nullptr));
    width_ = height_ = scale_ = columns_ = 0;
    changed_ = 0;
}

bool ViewTiles::prepare(int width, int height, int scale) {
    scale = std::max(scale, 1);
    const int deviceWidth = width * scale;
    const int deviceHeight = height * scale;
    if (deviceWidth <= 0 || deviceHeight <= 0) {
        clear();
        return false;
    }
    if (deviceWidth != width_ || deviceHeight != height_ || scale != scale_) {
        clear();
        width_ = deviceWidth;
        height_ = deviceHeight;
        scale_ = scale;
        columns_ = (deviceWidth + kTileSize - 1) / kTileSize;
        const int rows = (deviceHeight + kTileSize - 1) / kTileSize;
        tiles_.resize(static_cast<size_t>(columns_) * static_cast<size_t>(rows));
        last_.resize(static_cast<size_t>(deviceWidth) * 4 * static_cast<size_t>(deviceHeight));
    }
    changed_ = 0;
    return true;
}

// A tile is a Cairo node that paints a copy of its part of the frame. Cairo nodes, unlike
// GTK 4.8's memory textures, cost nothing to draw where they are clipped away, and GTK
// compares a node with itself for free: an unchanged tile, the same node, is no damage.
GskRenderNode* ViewTiles::tileFrom(cairo_surface_t* source, int x, int sourceY, int y, int w, int h) {
    cairo_surface_t* pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    const int stride = cairo_image_surface_get_stride(source);
    const int tileStride = cairo_image_surface_get_stride(pixels);
    const unsigned char* frame = pixelAt(source, x, sourceY);
    unsigned char* copy = pixelAt(pixels, 0, 0);
    const auto row = static_cast<size_t>(w) * 4;
    const auto lineBytes = static_cast<size_t>(width_) * 4;
    unsigned char* last = last_.data() + static_cast<size_t>(y) * lineBytes + static_cast<size_t>(x) * 4;
    for (int line = 0; line < h; ++line) {
        const unsigned char* from = frame + static_cast<ptrdiff_t>(line) * stride;
        std::memcpy(copy + static_cast<ptrdiff_t>(line) * tileStride, from, row);
        std::memcpy(last + static_cast<size_t>(line) * lineBytes, from, row);
    }
    cairo_surface_mark_dirty(pixels);
    const double unit = 1.0 / scale_;
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, static_cast<float>(x * unit), static_cast<float>(y * unit),
                       static_cast<float>(w * unit), static_cast<float>(h * unit));
    GskRenderNode* tile = gsk_cairo_node_new(&bounds);
    cairo_t* cr = gsk_cairo_node_get_draw_context(tile);
    cairo_translate(cr, x * unit, y * unit);
    cairo_scale(cr, unit, unit);
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The node's recording holds a copy-on-write snapshot of the pixels. Let go of them now,
    // while the node lives: Cairo then hands their memory to the snapshot as it is. Let go of
    // later, after the node, they would be copied into a snapshot no one needs any more.
    cairo_surface_destroy(pixels);
    return tile;
}

void ViewTiles::renewRow(cairo_surface_t* source, int sourceY, int y, std::vector<GskRenderNode*>& nodes) {
    const int h = std::min(kTileSize, height_ - y);
    GskRenderNode** row = &tiles_[static_cast<size_t>(y / kTileSize) * static_cast<size_t>(columns_)];
    differs_.assign(static_cast<size_t>(columns_), false);
    size_t left = 0;  // tiles of the row not found different yet
    for (int column = 0; column < columns_; ++column) {
        if (row[column]) {
            ++left;
        } else {
            differs_[static_cast<size_t>(column)] = true;
        }
    }
    // Line by line against the last frame as it lies in memory, a whole line at a time: the
    // processor reads both ahead, and only a line that differs is looked at tile by tile.
    const int stride = cairo_image_surface_get_stride(source);
    const auto lineBytes = static_cast<size_t>(width_) * 4;
    const unsigned char* now = pixelAt(source, 0, sourceY);
    const unsigned char* before = last_.data() + static_cast<size_t>(y) * lineBytes;
    for (int line = 0; line < h && left > 0; ++line, now += stride, before += lineBytes) {
        if (std::memcmp(now, before, lineBytes) == 0) continue;
        for (int column = 0; column < columns_; ++column) {
            if (differs_[static_cast<size_t>(column)]) continue;
            const auto from = static_cast<size_t>(column) * kTileSize * 4;
            if (std::memcmp(now + from, before + from, std::min(lineBytes - from, size_t{kTileSize} * 4)) != 0) {
                differs_[static_cast<size_t>(column)] = true;
                --left;
            }
        }
    }
    for (int column = 0; column < columns_; ++column) {
        GskRenderNode*& tile = row[column];
        if (differs_[static_cast<size_t>(column)]) {
            const int x = column * kTileSize;
            releaseTile(tile);
            tile = tileFrom(source, x, sourceY, y, std::min(kTileSize, width_ - x), h);
            ++changed_;
        }
        nodes.push_back(tile);
    }
}

GskRenderNode* ViewTiles::update(GskRenderNode* node, int width, int height, int scale) {
    if (!prepare(width, height, scale)) return nullptr;
    if (!band_) band_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, kTileSize);

    // Band by band, a row of tiles at a time: the band stays in the processor's cache while it
    // is drawn, compared and copied, and the whole frame is never held twice.
    const bool single = gsk_render_node_get_node_type(node) == GSK_CAIRO_NODE;
    std::vector<GskRenderNode*> nodes;
    nodes.reserve(tiles_.size());
    for (int y = 0; y < height_; y += kTileSize) {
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
        cairo_scale(cr, scale_, scale_);
        gsk_render_node_draw(node, cr);
        cairo_destroy(cr);
        cairo_surface_flush(band_);
        renewRow(band_, 0, y, nodes);
    }
    return gsk_container_node_new(nodes.data(), static_cast<guint>(nodes.size()));
}

GskRenderNode* ViewTiles::updateFrom(cairo_surface_t* image, int width, int height, int scale) {
    if (!prepare(width, height, scale)) return nullptr;
    cairo_surface_flush(image);
    std::vector<GskRenderNode*> nodes;
    nodes.reserve(tiles_.size());
    for (int y = 0; y < height_; y += kTileSize) renewRow(image, y, y, nodes);
    return gsk_container_node_new(nodes.data(), static_cast<guint>(nodes.size()));
}

namespace {

// GTK draws on one thread; a fill on any other is never the copy of a view being drawn.
thread_local EngineCopyCapture* watching = nullptr;

bool drewNothing(cairo_surface_t* recording) {
    double x = 0, y = 0, w = 0, h = 0;
    cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
    return w <= 0 || h <= 0;
}

bool isIdentity(const cairo_matrix_t& m) {
    return m.xx == 1 && m.yy == 1 && m.xy == 0 && m.yx == 0 && m.x0 == 0 && m.y0 == 0;
}

// Whether the current path is the one rectangle (0, 0) to (width, height), as cairo_rectangle
// makes it: a move, three lines and a close, corner after corner.
bool isWholeView(cairo_t* cr, int width, int height) {
    cairo_path_t* path = cairo_copy_path(cr);
    const double xs[] = {0, static_cast<double>(width), static_cast<double>(width), 0};
    const double ys[] = {0, 0, static_cast<double>(height), static_cast<double>(height)};
    const cairo_path_data_type_t kinds[] = {CAIRO_PATH_MOVE_TO, CAIRO_PATH_LINE_TO, CAIRO_PATH_LINE_TO,
                                            CAIRO_PATH_LINE_TO, CAIRO_PATH_CLOSE_PATH};
    bool whole = path->status == CAIRO_STATUS_SUCCESS;
    int at = 0;
    int part = 0;
    for (; whole && at < path->num_data && part < 5; at += path->data[at].header.length, ++part) {
        const cairo_path_data_t* data = &path->data[at];
        whole = data->header.type == kinds[part] &&
                (part == 4 || (data[1].point.x == xs[part] && data[1].point.y == ys[part]));
    }
    // After the close, cairo may add the move back to the start; nothing else.
    if (whole && at < path->num_data) {
        const cairo_path_data_t* data = &path->data[at];
        whole = at + data->header.length == path->num_data && data->header.type == CAIRO_PATH_MOVE_TO &&
                data[1].point.x == 0 && data[1].point.y == 0;
    }
    whole = whole && part == 5;
    cairo_path_destroy(path);
    return whole;
}

}  // namespace

EngineCopyCapture::EngineCopyCapture(int width, int height, int scale)
    : width_(width), height_(height), scale_(std::max(scale, 1)) {
    watching = this;
}

EngineCopyCapture::~EngineCopyCapture() {
    if (watching == this) watching = nullptr;
    if (store_) cairo_surface_destroy(store_);
    if (recording_) cairo_surface_destroy(recording_);
}

EngineCopyCapture* EngineCopyCapture::active() { return watching; }

bool EngineCopyCapture::take(cairo_t* cr) {
    if (store_ || cairo_get_operator(cr) != CAIRO_OPERATOR_SOURCE) return false;
    cairo_surface_t* target = cairo_get_target(cr);
    if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_RECORDING || !drewNothing(target)) return false;
    cairo_pattern_t* source = cairo_get_source(cr);
    cairo_surface_t* image = nullptr;
    if (cairo_pattern_get_type(source) != CAIRO_PATTERN_TYPE_SURFACE ||
        cairo_pattern_get_surface(source, &image) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32 ||
        cairo_image_surface_get_width(image) != width_ * scale_ ||
        cairo_image_surface_get_height(image) != height_ * scale_) {
        return false;
    }
    double scaleX = 0;
    double scaleY = 0;
    cairo_surface_get_device_scale(image, &scaleX, &scaleY);
    cairo_matrix_t pattern;
    cairo_matrix_t user;
    cairo_pattern_get_matrix(source, &pattern);
    cairo_get_matrix(cr, &user);
    if (scaleX != scale_ || scaleY != scale_ || !isIdentity(pattern) || !isIdentity(user) ||
        cairo_pattern_get_extend(source) != CAIRO_EXTEND_NONE || !isWholeView(cr, width_, height_)) {
        return false;
    }
    store_ = cairo_surface_reference(image);
    recording_ = cairo_surface_reference(target);
    cairo_new_path(cr);  // as the fill would have
    return true;
}

namespace {

bool isNodeOf(GskRenderNode* node, cairo_surface_t* recording) {
    return gsk_render_node_get_node_type(node) == GSK_CAIRO_NODE && gsk_cairo_node_get_surface(node) == recording;
}

}  // namespace

cairo_surface_t* EngineCopyCapture::storeOnly(GskRenderNode*& node) {
    if (!store_ || !node || !drewNothing(recording_)) return nullptr;
    if (isNodeOf(node, recording_)) {
        gsk_render_node_unref(std::exchange(node, nullptr));
        return store_;
    }
    if (gsk_render_node_get_node_type(node) != GSK_CONTAINER_NODE) return nullptr;
    std::vector<GskRenderNode*> others;
    bool found = false;
    for (guint i = 0; i < gsk_container_node_get_n_children(node); ++i) {
        GskRenderNode* child = gsk_container_node_get_child(node, i);
        if (!found && isNodeOf(child, recording_)) {
            found = true;
        } else {
            others.push_back(child);
        }
    }
    if (!found) return nullptr;
    GskRenderNode* rest = gsk_container_node_new(others.data(), static_cast<guint>(others.size()));
    gsk_render_node_unref(node);
    node = rest;
    return store_;
}

// The program's web view type: WebKit's own, drawn through ViewTiles while its frames are
// drawn on the CPU. Everything else is WebKit's.
namespace {

struct QuorvelWebView {
    WebKitWebView parent;
    ViewTiles* tiles;
    bool takesCopies;  // false once the engine drew a frame in a way EngineCopyCapture does not take
};

struct QuorvelWebViewClass {
    WebKitWebViewClass parent;
};

gpointer quorvelWebViewParentClass = nullptr;

void appendAndUnref(GtkSnapshot* snapshot, GskRenderNode* node) {
    if (!node) return;
    gtk_snapshot_append_node(snapshot, node);
    gsk_render_node_unref(node);
}

GskRenderNode* engineSnapshot(GtkWidget* widget) {
    GtkSnapshot* own = gtk_snapshot_new();
    GTK_WIDGET_CLASS(quorvelWebViewParentClass)->snapshot(widget, own);
    return gtk_snapshot_free_to_node(own);
}

void quorvelWebViewSnapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    auto* self = reinterpret_cast<QuorvelWebView*>(widget);
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    const int scale = gtk_widget_get_scale_factor(widget);
    GskRenderNode* node = nullptr;
    bool drawn = false;
    if (self->takesCopies) {
        EngineCopyCapture capture(width, height, scale);
        node = engineSnapshot(widget);
        drawn = true;
        if (capture.taken()) {
            if (cairo_surface_t* store = capture.storeOnly(node)) {
                appendAndUnref(snapshot, self->tiles->updateFrom(store, width, height, scale));
                // What the engine adds besides (an attached inspector) goes over the page.
                appendAndUnref(snapshot, node);
                return;
            }
            // The engine drew more into that node than its copy: draw the frame again its own
            // way, and from now on leave this view's copies alone.
            g_warning("QuorvelWebView: the engine's frame is more than a copy of its backing store");
            self->takesCopies = false;
            if (node) gsk_render_node_unref(node);
            drawn = false;
        }
    }
    if (!drawn) node = engineSnapshot(widget);
    if (!node) {
        self->tiles->clear();
        return;
    }
    if (!ViewTiles::isCpuDrawn(node)) {
        self->tiles->clear();
        appendAndUnref(snapshot, node);
        return;
    }
    GskRenderNode* tiled = self->tiles->update(node, width, height, scale);
    gsk_render_node_unref(node);
    appendAndUnref(snapshot, tiled);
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
    reinterpret_cast<QuorvelWebView*>(instance)->takesCopies = true;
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

// WebKit's frame drawn on the CPU is one copy of its backing store into a new Cairo node, which
// records the copy: Cairo then keeps a copy-on-write snapshot of the backing store, and the next
// time WebKit writes into it, Cairo first copies all of it (4 MB for a 1280x800 view), even once
// the node is gone; drawing the node replays the copy again. The program exports its own
// cairo_fill, which WebKit calls instead of Cairo's: while one of the program's views draws, the
// fill that is that copy is left out of the node and the view's tiles compare with the backing
// store itself (EngineCopyCapture). Every other fill is Cairo's.
extern "C" __attribute__((visibility("default"))) void cairo_fill(cairo_t* cr) {
    using Fill = void (*)(cairo_t*);
    static const auto cairoFill = reinterpret_cast<Fill>(dlsym(RTLD_NEXT, "cairo_fill"));
    if (quorvel::webview::EngineCopyCapture* capture = quorvel::webview::EngineCopyCapture::active()) {
        if (capture->take(cr)) return;
    }
    cairoFill(cr);
}
