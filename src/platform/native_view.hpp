// The toolkit's own object for a view on screen, where the program's windows need it (to put
// the view in a window, to lay a question over the window it shows in, to give a dialog its
// parent): a GtkWidget* with GTK, a window handle on Windows. Typed rather than void*, so the
// compiler sees the toolkit code that takes it, and nothing needs a cast.
#pragma once

#ifdef _WIN32
struct HWND__;
namespace quorvel {
using NativeView = HWND__*;
}  // namespace quorvel
#else
// As GTK itself declares it, so that code without GTK's headers can hold one.
typedef struct _GtkWidget GtkWidget;  // NOLINT(modernize-use-using,bugprone-reserved-identifier)
namespace quorvel {
using NativeView = GtkWidget*;
}  // namespace quorvel
#endif
