#pragma once
// How a web view drawn on the CPU reaches the screen without redrawing all of it for every
// change.
//
// Without GPU compositing, WebKitGTK hands GTK each new frame of the page as one Cairo node the
// size of the view, whatever changed in it: a scroll bar fading, a caret blinking, a toast
// sliding in. GTK cannot compare Cairo nodes, so each such frame damages the whole view, and
// the window is redrawn and sent to the display server whole (on this program's software path,
// about 15 ms of CPU for a 1280x800 view, tens of times a second while an overlay scroll bar
// fades). Drawn as a grid of textures instead, of which only the tiles that changed are new,
// GTK's own comparison of frames finds what changed and redraws only that.
// (The tiles are Cairo nodes: GTK 4.8 converts a memory texture through floats at every draw.)
//
// That Cairo node is a recording of one copy of WebKit's backing store, an image of the view,
// and recording it costs more than the copy: Cairo keeps a copy-on-write snapshot of the store,
// which it copies whole the next time WebKit writes to it, and drawing the node replays the copy
// into a temporary image. So the program takes the store itself out of WebKit's copy
// (EngineCopyCapture) and compares it with the last frame directly, only where WebKit said it
// wrote into the store since (StoreDamage).

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

namespace quorvel::webview {

// The last frame of one view as tiles. Every new frame is compared with it tile by tile; an
// unchanged tile keeps its node (so GTK sees nothing new there), a changed one gets a new one.
class ViewTiles {
public:
    // Side of a tile in device pixels: small enough that a scroll bar or a caret damages a
    // narrow strip, large enough that a view is a few hundred nodes.
    static constexpr int kTileSize = 64;

    ViewTiles() = default;
    ~ViewTiles();
    ViewTiles(const ViewTiles&) = delete;
    ViewTiles& operator=(const ViewTiles&) = delete;

    // Whether `node` is drawn on the CPU from Cairo alone (the engine's frames without GPU
    // compositing), so that drawing it into an image and back costs no GPU download.
    static bool isCpuDrawn(GskRenderNode* node);

    // Draws `node` at `scale` into an image of `width` x `height` logical pixels and returns the
    // frame as tiles (a new reference); null when the size is empty.
    GskRenderNode* update(GskRenderNode* node, int width, int height, int scale);

    // The same for a frame that is an ARGB32 image of `width` x `height` logical pixels at
    // `scale` (the engine's backing store, see EngineCopyCapture). Only the tiles that what was
    // written into the image since its last update touches are compared (see StoreDamage); the
    // first time, or for another image, all of them.
    GskRenderNode* updateFrom(cairo_surface_t* image, int width, int height, int scale);

    // Forgets the last frame (the view is drawn another way now).
    void clear();

    // Tiles made new by the last update (for tests and the benchmark's counters).
    size_t changedTiles() const { return changed_; }

private:
    // A tile's node paints its pixels, which are kept beside it to compare the next frame with.
    struct Tile {
        GskRenderNode* node = nullptr;
        cairo_surface_t* pixels = nullptr;
    };
    static void release(Tile& tile);

    // Sizes the grid for a frame; false when it is empty.
    bool prepare(int width, int height, int scale);
    // A new tile from what `source` holds at (`x`, `sourceY`), for the frame's row `y`.
    Tile tileFrom(cairo_surface_t* source, int x, int sourceY, int y, int w, int h) const;
    // Whether `tile` holds what `source` holds at (`x`, `sourceY`).
    static bool holds(const Tile& tile, cairo_surface_t* source, int x, int sourceY, int w, int h);
    // The row of tiles at `y`, renewed where `source`, from its line `sourceY`, differs. Only
    // tiles that `damage` touches can differ (every tile when it is null).
    void renewRow(cairo_surface_t* source, int sourceY, int y, const cairo_region_t* damage,
                  std::vector<GskRenderNode*>& nodes);

    int width_ = 0;  // device pixels
    int height_ = 0;
    int scale_ = 0;
    int columns_ = 0;
    cairo_surface_t* band_ = nullptr;   // one row of tiles of a node's frame, drawn before comparing
    cairo_surface_t* store_ = nullptr;  // the image of the last updateFrom, only compared by address
    bool trustsDamage_ = true;          // false once a change outside the reported damage was seen
    std::vector<Tile> tiles_;           // without a node where there is none yet
    size_t changed_ = 0;
};

// What was written into an engine's backing store since a view last compared it with its tiles,
// in device pixels, from what the engine tells Cairo: WebKit writes an update into its store
// with its own 2D library through the image's data and then marks that rectangle dirty
// (cairo_surface_mark_dirty_rectangle), and it scrolls the store with Cairo fills. The program
// exports those Cairo calls (see the end of webkit_view_tiles.cpp), which note them here for the
// images a view watches. Without it every frame, of which a fading scroll bar changes a strip,
// would be compared whole: 8 MB read for a 1280x800 view, 60 times a second.
class StoreDamage {
public:
    // The damage noted for `image`, or null while no view watches it.
    static StoreDamage* of(cairo_surface_t* image);
    // Watches `image` from now on, for as long as it lives; all of it counts as written.
    static StoreDamage* watch(cairo_surface_t* image);

    void add(const cairo_rectangle_int_t& rect);
    void addWhole() { whole_ = true; }
    // What was written since the last forget(), null for all of it.
    const cairo_region_t* written() const { return whole_ ? nullptr : region_; }
    // Starts over once a view has compared what was written.
    void forget();

    StoreDamage(const StoreDamage&) = delete;
    StoreDamage& operator=(const StoreDamage&) = delete;

private:
    StoreDamage();
    ~StoreDamage();
    static void destroy(void* damage);

    cairo_region_t* region_;
    bool whole_ = true;
};

// While one is alive (one at a time, on the thread that draws), the engine's copy of its whole
// backing store into a frame's Cairo node, one SOURCE fill of an ARGB32 image the size of the
// view into a node that holds nothing yet, is left out of that node, and the image is kept here:
// ViewTiles compares with it directly, and Cairo neither records the copy nor keeps a
// copy-on-write snapshot of the backing store (see cairo_fill in webkit_view_tiles.cpp). Any
// other drawing is left to Cairo.
class EngineCopyCapture {
public:
    EngineCopyCapture(int width, int height, int scale);
    ~EngineCopyCapture();
    EngineCopyCapture(const EngineCopyCapture&) = delete;
    EngineCopyCapture& operator=(const EngineCopyCapture&) = delete;

    static EngineCopyCapture* active();
    // Takes the fill `cr` is about to make when it is that copy; false, leaving `cr` as it was,
    // otherwise.
    bool take(cairo_t* cr);

    bool taken() const { return store_ != nullptr; }
    // When the frame in `node` (taken) is the copy alone, its now empty node left out: the
    // backing store (the capture's own reference), and in `node` whatever the engine drew besides
    // (or null). Null, with `node` as it was, when something else was drawn into the copy's node.
    cairo_surface_t* storeOnly(GskRenderNode*& node);

private:
    int width_, height_, scale_;
    cairo_surface_t* store_ = nullptr;
    cairo_surface_t* recording_ = nullptr;  // the node's recording the copy was kept out of
};

// The GType of the program's web views: WebKit's web view, whose frames, when drawn on the CPU,
// go to GTK as ViewTiles. Create views with g_object_new(quorvelWebViewType(), ...).
GType quorvelWebViewType();

}  // namespace quorvel::webview
