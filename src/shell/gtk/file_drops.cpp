// Files dropped on the web view reach the page as the shell's drag events
// ("gd://drag-enter" and "gd://drag-drop" with the paths, "gd://drag-over", "gd://drag-leave")
// instead of WebKit's own handling, which would open the file in the web view.
#include "shell/gtk/glib_handle.h"
#include "shell/gtk/gtk_shell.h"

namespace gd {
namespace {

// Which request the next "drag-data-received" answers: the data asked for on entering, or the data
// of a drop; none means the data belongs to WebKit.
enum class Pending { none, enter, drop };

// `inside` runs from the first motion of a file drag until its leave or drop is settled;
// `dropping` is set between a drop and its data, so the deferred leave check lets a leave that
// precedes a drop pass.
struct DropState {
  GtkShell* shell = nullptr;
  bool inside = false;
  bool dropping = false;
  Pending pending = Pending::none;
};

GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }

Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, int x, int y, guint time,
                   gpointer d) {
  auto* s = static_cast<DropState*>(d);
  // A drag without a URI list is left to WebKit.
  if (!g_list_find(gdk_drag_context_list_targets(context), uri_list())) return FALSE;
  if (!s->inside) {
    s->inside = true;
    s->dropping = false;
    s->pending = Pending::enter;
    gtk_drag_get_data(widget, context, uri_list(), time);
  } else {
    s->shell->emit_to_main("gd://drag-over", Json{{"position", position(x, y)}});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer d) {
  auto* s = static_cast<DropState*>(d);
  if (!s->inside) return;
  // Stops the leave from reaching WebKit's own handlers.
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK reports a leave just before a drop; only a leave that no drop follows is one.
  g_idle_add(
      +[](gpointer data) -> gboolean {
        auto* st = static_cast<DropState*>(data);
        if (st->inside && !st->dropping) {
          st->inside = false;
          st->shell->emit_to_main("gd://drag-leave", nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      s);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, int, int, guint time, gpointer d) {
  auto* s = static_cast<DropState*>(d);
  if (!g_list_find(gdk_drag_context_list_targets(context), uri_list())) return FALSE;
  s->dropping = true;
  s->pending = Pending::drop;
  gtk_drag_get_data(widget, context, uri_list(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, int x, int y, GtkSelectionData* data,
             guint, guint time, gpointer d) {
  auto* s = static_cast<DropState*>(d);
  // Data not asked for by these handlers goes on to WebKit untouched.
  if (s->pending == Pending::none) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  Json paths = Json::array();
  // A URI with no local file name is skipped, so "paths" may be empty.
  if (GStrv uris{gtk_selection_data_get_uris(data)}) {
    for (char** u = uris.get(); *u; ++u)
      if (GChars path{g_filename_from_uri(*u, nullptr, nullptr)}) paths.push_back(path.get());
  }
  Json payload{{"paths", paths}, {"position", position(x, y)}};
  if (s->pending == Pending::enter) {
    s->shell->emit_to_main("gd://drag-enter", payload);
  } else {
    s->shell->emit_to_main("gd://drag-drop", payload);
    // Reports success without deleting the source, and clears the state so that the next drag
    // starts with an enter again.
    gtk_drag_finish(context, TRUE, FALSE, time);
    s->inside = false;
    s->dropping = false;
  }
  s->pending = Pending::none;
}

}  // namespace

void install_file_drops(GtkShell& shell, GtkWidget* view) {
  auto* state = new DropState{&shell};  // lives as long as the web view
  g_object_set_data_full(G_OBJECT(view), "gd-drops", state,
                         [](gpointer p) { delete static_cast<DropState*>(p); });
  // Each handler gets the same state, which the view's data destructor frees with the view.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace gd
