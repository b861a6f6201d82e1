#include "webview/webkit/webkit_view_tiles.hpp"

#include <dlfcn.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace quorvel::webview {

namespace {

// The first byte of pixel (x, y) of an ARGB32 image.
unsigned char* pixelAt(cairo_surface_t* image, int x, int y) {
    return cairo_image_surface_get_data(image) + static_cast<ptrdiff_t>(y) * cairo_image_surface_get_stride(image) +
           static_cast<ptrdiff_t>(x) * 4;
}

// Debug builds check every tile that the damage says is unchanged, so that a way of writing into
// the store that the damage misses shows in the tests with the real engine.
#ifdef NDEBUG
constexpr bool kCheckDamage = false;
#else
constexpr bool kCheckDamage = true;
#endif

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

// The node may live on in GTK's last frame, holding Cairo's snapshot of the pixels; Cairo hands
// the pixels' memory to that snapshot as it is when they go, rather than copying it.
void ViewTiles::release(Tile& tile) {
    if (tile.pixels) cairo_surface_destroy(std::exchange(tile.pixels, nullptr));
    if (tile.node) gsk_render_node_unref(std::exchange(tile.node, nullptr));
}

void ViewTiles::clear() {
    for (Tile& tile : tiles_) release(tile);
    tiles_.clear();
    if (band_) cairo_surface_destroy(std::exchange(band_, nullptr));
    store_ = nullptr;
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
    }
    changed_ = 0;
    return true;
}

// A tile is a Cairo node that paints a copy of its part of the frame. Cairo nodes, unlike
// GTK 4.8's memory textures, cost nothing to draw where they are clipped away, and GTK
// compares a node with itself for free: an unchanged tile, the same node, is no damage.
ViewTiles::Tile ViewTiles::tileFrom(cairo_surface_t* source, int x, int sourceY, int y, int w, int h) const {
    Tile tile;
    tile.pixels = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    const int stride = cairo_image_surface_get_stride(source);
    const int tileStride = cairo_image_surface_get_stride(tile.pixels);
    const unsigned char* frame = pixelAt(source, x, sourceY);
    unsigned char* copy = pixelAt(tile.pixels, 0, 0);
    const auto row = static_cast<size_t>(w) * 4;
    for (int line = 0; line < h; ++line) {
        std::memcpy(copy + static_cast<ptrdiff_t>(line) * tileStride, frame + static_cast<ptrdiff_t>(line) * stride,
                    row);
    }
    cairo_surface_mark_dirty(tile.pixels);
    const double unit = 1.0 / scale_;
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

bool ViewTiles::holds(const Tile& tile, cairo_surface_t* source, int x, int sourceY, int w, int h) {
    const int stride = cairo_image_surface_get_stride(source);
    const int tileStride = cairo_image_surface_get_stride(tile.pixels);
    const unsigned char* now = pixelAt(source, x, sourceY);
    const unsigned char* before = pixelAt(tile.pixels, 0, 0);
    const auto row = static_cast<size_t>(w) * 4;
    for (int line = 0; line < h; ++line) {
        if (std::memcmp(now + static_cast<ptrdiff_t>(line) * stride, before + static_cast<ptrdiff_t>(line) * tileStride,
                        row) != 0) {
            return false;
        }
    }
    return true;
}

void ViewTiles::renewRow(cairo_surface_t* source, int sourceY, int y, const cairo_region_t* damage,
                         std::vector<GskRenderNode*>& nodes) {
    const int h = std::min(kTileSize, height_ - y);
    Tile* row = &tiles_[static_cast<size_t>(y / kTileSize) * static_cast<size_t>(columns_)];
    for (int column = 0; column < columns_; ++column) {
        Tile& tile = row[column];
        const int x = column * kTileSize;
        const int w = std::min(kTileSize, width_ - x);
        bool renew = !tile.node;
        if (!renew) {
            const cairo_rectangle_int_t area = {x, y, w, h};
            const bool touched = !damage || cairo_region_contains_rectangle(damage, &area) != CAIRO_REGION_OVERLAP_OUT;
            if (touched || kCheckDamage) renew = !holds(tile, source, x, sourceY, w, h);
            if (renew && !touched) {
                g_critical(
                    "QuorvelWebView: the engine changed pixels at %d,%d that it did not report as written; "
                    "the view compares whole frames from now on",
                    x, y);
                trustsDamage_ = false;
            }
        }
        if (renew) {
            release(tile);
            tile = tileFrom(source, x, sourceY, y, w, h);
            ++changed_;
        }
        nodes.push_back(tile.node);
    }
}

GskRenderNode* ViewTiles::update(GskRenderNode* node, int width, int height, int scale) {
    if (!prepare(width, height, scale)) return nullptr;
    if (!band_) band_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width_, kTileSize);
    store_ = nullptr;  // the next store's frame is compared whole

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
        renewRow(band_, 0, y, nullptr, nodes);
    }
    return gsk_container_node_new(nodes.data(), static_cast<guint>(nodes.size()));
}

GskRenderNode* ViewTiles::updateFrom(cairo_surface_t* image, int width, int height, int scale) {
    if (!prepare(width, height, scale)) return nullptr;
    cairo_surface_flush(image);
    StoreDamage* watched = StoreDamage::of(image);
    if (!watched) watched = StoreDamage::watch(image);
    // Damage is what was written since this view last compared that very image.
    const cairo_region_t* damage = watched && image == store_ && trustsDamage_ ? watched->written() : nullptr;
    store_ = image;
    std::vector<GskRenderNode*> nodes;
    nodes.reserve(tiles_.size());
    for (int y = 0; y < height_; y += kTileSize) renewRow(image, y, y, damage, nodes);
    if (watched) watched->forget();
    return gsk_container_node_new(nodes.data(), static_cast<guint>(nodes.size()));
}

namespace {

cairo_user_data_key_t damageKey;

// Past this many rectangles the damage counts as everything: comparing a few tiles too many
// costs less than keeping a region of hundreds.
constexpr int kMostRectangles = 64;

}  // namespace

StoreDamage::StoreDamage() : region_(cairo_region_create()) {}

StoreDamage::~StoreDamage() { cairo_region_destroy(region_); }

void StoreDamage::destroy(void* damage) { delete static_cast<StoreDamage*>(damage); }

StoreDamage* StoreDamage::of(cairo_surface_t* image) {
    return static_cast<StoreDamage*>(cairo_surface_get_user_data(image, &damageKey));
}

StoreDamage* StoreDamage::watch(cairo_surface_t* image) {
    auto* damage = new StoreDamage();
    if (cairo_surface_set_user_data(image, &damageKey, damage, &StoreDamage::destroy) != CAIRO_STATUS_SUCCESS) {
        delete damage;  // out of memory: the image stays unwatched and compared whole
        return nullptr;
    }
    return damage;
}

void StoreDamage::add(const cairo_rectangle_int_t& rect) {
    if (whole_ || rect.width <= 0 || rect.height <= 0) return;
    cairo_region_union_rectangle(region_, &rect);
    if (cairo_region_num_rectangles(region_) > kMostRectangles) whole_ = true;
}

void StoreDamage::forget() {
    whole_ = false;
    if (!cairo_region_is_empty(region_)) cairo_region_destroy(std::exchange(region_, cairo_region_create()));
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

// The program exports these Cairo functions, which WebKit and GTK then call instead of Cairo's
// own; each passes the call on to Cairo.
namespace {

template <typename Function>
Function cairoOwn(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The smallest rectangle of whole pixels of `image` that holds (`left`, `top`) to (`right`,
// `bottom`), given in device units: the image's device scale and offset make them pixels.
cairo_rectangle_int_t imagePixels(cairo_surface_t* image, double left, double top, double right, double bottom) {
    double scaleX = 1;
    double scaleY = 1;
    double offsetX = 0;
    double offsetY = 0;
    cairo_surface_get_device_scale(image, &scaleX, &scaleY);
    cairo_surface_get_device_offset(image, &offsetX, &offsetY);
    static constexpr double kLargest = 1 << 24;  // far beyond any view, and exact as an int
    const auto edge = [](double value) { return std::clamp(value, -kLargest, kLargest); };
    const double x0 = edge(std::floor(std::min(left, right) * scaleX + offsetX));
    const double y0 = edge(std::floor(std::min(top, bottom) * scaleY + offsetY));
    const double x1 = edge(std::ceil(std::max(left, right) * scaleX + offsetX));
    const double y1 = edge(std::ceil(std::max(top, bottom) * scaleY + offsetY));
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1 - x0), static_cast<int>(y1 - y0)};
}

// A fill or paint into an image a view watches is a write into the engine's backing store (its
// scroll moves the store's pixels with fills): noted as damage. A fill's extents ignore its
// clip, so the note may be larger than what changed, never smaller.
void noteDrawing(cairo_t* cr, bool fill) {
    cairo_surface_t* target = cairo_get_group_target(cr);
    quorvel::webview::StoreDamage* damage = quorvel::webview::StoreDamage::of(target);
    if (!damage) return;
    if (!fill) {
        damage->addWhole();
        return;
    }
    double left = 0, top = 0, right = 0, bottom = 0;
    cairo_fill_extents(cr, &left, &top, &right, &bottom);
    double xs[] = {left, right, left, right};
    double ys[] = {top, top, bottom, bottom};
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);  // device units, before the target's own scale
        minX = std::min(minX, xs[i]);
        maxX = std::max(maxX, xs[i]);
        minY = std::min(minY, ys[i]);
        maxY = std::max(maxY, ys[i]);
    }
    damage->add(imagePixels(target, minX, minY, maxX, maxY));
}

}  // namespace

// WebKit's frame drawn on the CPU is one copy of its backing store into a new Cairo node, which
// records the copy: Cairo then keeps a copy-on-write snapshot of the backing store, and the next
// time WebKit writes into it, Cairo first copies all of it (4 MB for a 1280x800 view), even once
// the node is gone; drawing the node replays the copy again. While one of the program's views
// draws, the fill that is that copy is left out of the node and the view's tiles compare with
// the backing store itself (EngineCopyCapture). Every other fill is Cairo's.
extern "C" __attribute__((visibility("default"))) void cairo_fill(cairo_t* cr) {
    static const auto cairoFill = cairoOwn<void (*)(cairo_t*)>("cairo_fill");
    if (quorvel::webview::EngineCopyCapture* capture = quorvel::webview::EngineCopyCapture::active()) {
        if (capture->take(cr)) return;
    }
    noteDrawing(cr, true);
    cairoFill(cr);
}

extern "C" __attribute__((visibility("default"))) void cairo_paint(cairo_t* cr) {
    static const auto cairoPaint = cairoOwn<void (*)(cairo_t*)>("cairo_paint");
    noteDrawing(cr, false);
    cairoPaint(cr);
}

// WebKit's own writes into its store: an update's rectangle, or all of it.
extern "C" __attribute__((visibility("default"))) void cairo_surface_mark_dirty_rectangle(cairo_surface_t* surface,
                                                                                          int x, int y, int width,
                                                                                          int height) {
    static const auto markDirty =
        cairoOwn<void (*)(cairo_surface_t*, int, int, int, int)>("cairo_surface_mark_dirty_rectangle");
    markDirty(surface, x, y, width, height);
    if (quorvel::webview::StoreDamage* damage = quorvel::webview::StoreDamage::of(surface)) {
        // Cairo takes the rectangle in the image's pixels, but a caller may well give it in the
        // units of a scaled image: both are noted.
        double scaleX = 1;
        double scaleY = 1;
        cairo_surface_get_device_scale(surface, &scaleX, &scaleY);
        damage->add(imagePixels(surface, x / scaleX, y / scaleY, (x + width) / scaleX, (y + height) / scaleY));
        if (scaleX != 1 || scaleY != 1) damage->add(imagePixels(surface, x, y, x + width, y + height));
    }
}

extern "C" __attribute__((visibility("default"))) void cairo_surface_mark_dirty(cairo_surface_t* surface) {
    static const auto markDirty = cairoOwn<void (*)(cairo_surface_t*)>("cairo_surface_mark_dirty");
    markDirty(surface);
    if (quorvel::webview::StoreDamage* damage = quorvel::webview::StoreDamage::of(surface)) damage->addWhole();
}
