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

    // Forgets the last frame (the view is drawn another way now).
    void clear();

    // Tiles made new by the last update (for tests and the benchmark's counters).
    size_t changedTiles() const { return changed_; }

private:
    struct Tile {
        cairo_surface_t* pixels = nullptr;  // this tile's part of the frame, as it was drawn
        GskRenderNode* node = nullptr;
    };

    void reset(int width, int height, int scale);
    // Whether the tile is what the band now holds at `x`; a new tile of the band at `x`, for
    // the frame's row `y`.
    bool sameAsBand(const Tile& tile, int x, int w, int h) const;
    Tile tileFromBand(int x, int y, int w, int h, int scale) const;

    int width_ = 0;  // device pixels
    int height_ = 0;
    int scale_ = 0;
    int columns_ = 0;
    cairo_surface_t* band_ = nullptr;  // one row of tiles of the new frame, drawn before comparing
    std::vector<Tile> tiles_;
    size_t changed_ = 0;
};

// The GType of the program's web views: WebKit's web view, whose frames, when drawn on the CPU,
// go to GTK as ViewTiles. Create views with g_object_new(quorvelWebViewType(), ...).
GType quorvelWebViewType();

}  // namespace quorvel::webview
