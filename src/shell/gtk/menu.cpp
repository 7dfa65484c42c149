// The application menu bar: the application's four items with their shortcuts, which become
// menu events for the page, and the platform's standard items.
#include "shell/gtk/gtk_shell.h"

namespace gd {
namespace {

struct AppItem {
  const char* id;
  const char* label;
  const char* accel;
  const char* event;
};

// The application's own items, by id; "settings" appears in two submenus.
constexpr AppItem kItems[] = {
    {"new-video", "New Video", "<Primary>n", "menu-new-video"},
    {"render", "Save to Publish", "<Primary>e", "menu-render"},
    {"show-in-folder", "Show Project in Folder", "<Primary><Shift>f", "menu-show-in-folder"},
    {"settings", "Settings...", "<Primary>comma", "menu-settings"},
};

const AppItem& item(const char* id) {
  for (const auto& i : kItems)
    if (std::string(i.id) == id) return i;
  return kItems[0];
}

GMenuItem* menu_item(const char* label, const char* action, const char* shown_accel = nullptr) {
  GMenuItem* mi = g_menu_item_new(label, action);
  // Shortcuts the web view handles itself are shown but not bound, so the page keeps them.
  if (shown_accel) g_menu_item_set_attribute(mi, "accel", "s", shown_accel);
  return mi;
}

void append(GMenu* menu, GMenuItem* mi) {
  g_menu_append_item(menu, mi);
  g_object_unref(mi);
}

void append_app_item(GMenu* menu, const char* id) {
  const auto& i = item(id);
  append(menu, menu_item(i.label, (std::string("app.") + i.id).c_str()));
}

void edit_command(GtkShell* shell, const char* command) {
  if (shell->view()) webkit_web_view_execute_editing_command(shell->view(), command);
}

}  // namespace

void GtkShell::on_menu_event(const std::string& id) {
  for (const auto& i : kItems) {
    if (id != i.id) continue;
    if (!main_window_exists()) return;
    emit_to_main(i.event, nullptr);
    return;
  }
}

void GtkShell::install_menu(GtkApplication* gtk_app) {
  auto* map = G_ACTION_MAP(gtk_app);
  for (const auto& i : kItems) {
    GSimpleAction* action = g_simple_action_new(i.id, nullptr);
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer d) {
                       static_cast<GtkShell*>(d)->on_menu_event(g_action_get_name(G_ACTION(a)));
                     }),
                     this);
    g_action_map_add_action(map, G_ACTION(action));
    g_object_unref(action);
    const char* accels[] = {i.accel, nullptr};
    gtk_application_set_accels_for_action(gtk_app, (std::string("app.") + i.id).c_str(), accels);
  }

  struct Standard {
    const char* name;
    const char* accel;
    void (*run)(GtkShell*);
  };
  static const Standard kStandard[] = {
      {"about", nullptr,
       [](GtkShell* s) {
         gtk_show_about_dialog(s->window(), "program-name", "Glimmerdeck", "version", "5.0.6",
                               "title", "About Glimmerdeck", nullptr);
       }},
      {"hide", "<Primary>h", [](GtkShell* s) { if (s->window()) gtk_window_iconify(s->window()); }},
      {"quit", "<Primary>q",
       [](GtkShell*) { g_application_quit(g_application_get_default()); }},
      {"undo", nullptr, [](GtkShell* s) { edit_command(s, WEBKIT_EDITING_COMMAND_UNDO); }},
      {"redo", nullptr, [](GtkShell* s) { edit_command(s, WEBKIT_EDITING_COMMAND_REDO); }},
      {"cut", nullptr, [](GtkShell* s) { edit_command(s, WEBKIT_EDITING_COMMAND_CUT); }},
      {"copy", nullptr, [](GtkShell* s) { edit_command(s, WEBKIT_EDITING_COMMAND_COPY); }},
      {"paste", nullptr, [](GtkShell* s) { edit_command(s, WEBKIT_EDITING_COMMAND_PASTE); }},
      {"select-all", nullptr,
       [](GtkShell* s) { edit_command(s, WEBKIT_EDITING_COMMAND_SELECT_ALL); }},
      {"fullscreen", "F11",
       [](GtkShell* s) {
         if (!s->window()) return;
         GdkWindow* w = gtk_widget_get_window(GTK_WIDGET(s->window()));
         if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN))
           gtk_window_unfullscreen(s->window());
         else
           gtk_window_fullscreen(s->window());
       }},
      {"minimize", "<Primary>m", [](GtkShell* s) { if (s->window()) gtk_window_iconify(s->window()); }},
  };
  for (const auto& s : kStandard) {
    GSimpleAction* action = g_simple_action_new(s.name, nullptr);
    g_object_set_data(G_OBJECT(action), "gd-run", reinterpret_cast<gpointer>(s.run));
    g_signal_connect(action, "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer d) {
                       auto run = reinterpret_cast<void (*)(GtkShell*)>(
                           g_object_get_data(G_OBJECT(a), "gd-run"));
                       run(static_cast<GtkShell*>(d));
                     }),
                     this);
    g_action_map_add_action(map, G_ACTION(action));
    g_object_unref(action);
    if (s.accel) {
      const char* accels[] = {s.accel, nullptr};
      gtk_application_set_accels_for_action(gtk_app, (std::string("app.") + s.name).c_str(), accels);
    }
  }

  // The application submenu.
  GMenu* app_menu = g_menu_new();
  GMenu* section = g_menu_new();
  append(section, menu_item("About Glimmerdeck", "app.about"));
  g_menu_append_section(app_menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
  section = g_menu_new();
  append_app_item(section, "settings");
  g_menu_append_section(app_menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
  section = g_menu_new();
  append(section, menu_item("Hide Glimmerdeck", "app.hide"));
  g_menu_append_section(app_menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
  section = g_menu_new();
  append(section, menu_item("Quit Glimmerdeck", "app.quit"));
  g_menu_append_section(app_menu, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);

  GMenu* file = g_menu_new();
  section = g_menu_new();
  append_app_item(section, "new-video");
  g_menu_append_section(file, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
  section = g_menu_new();
  append_app_item(section, "render");
  append_app_item(section, "show-in-folder");
  g_menu_append_section(file, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
  section = g_menu_new();
  append_app_item(section, "settings");
  g_menu_append_section(file, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);

  GMenu* edit = g_menu_new();
  section = g_menu_new();
  append(section, menu_item("Undo", "app.undo", "<Primary>z"));
  append(section, menu_item("Redo", "app.redo", "<Primary><Shift>z"));
  g_menu_append_section(edit, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);
  section = g_menu_new();
  append(section, menu_item("Cut", "app.cut", "<Primary>x"));
  append(section, menu_item("Copy", "app.copy", "<Primary>c"));
  append(section, menu_item("Paste", "app.paste", "<Primary>v"));
  append(section, menu_item("Select All", "app.select-all", "<Primary>a"));
  g_menu_append_section(edit, nullptr, G_MENU_MODEL(section));
  g_object_unref(section);

  GMenu* view = g_menu_new();
  append(view, menu_item("Toggle Full Screen", "app.fullscreen"));
  GMenu* window = g_menu_new();
  append(window, menu_item("Minimize", "app.minimize"));

  GMenu* bar = g_menu_new();
  g_menu_append_submenu(bar, "Glimmerdeck", G_MENU_MODEL(app_menu));
  g_menu_append_submenu(bar, "File", G_MENU_MODEL(file));
  g_menu_append_submenu(bar, "Edit", G_MENU_MODEL(edit));
  g_menu_append_submenu(bar, "View", G_MENU_MODEL(view));
  g_menu_append_submenu(bar, "Window", G_MENU_MODEL(window));
  gtk_application_set_menubar(gtk_app, G_MENU_MODEL(bar));
  for (GMenu* m : {app_menu, file, edit, view, window, bar}) g_object_unref(m);
}

}  // namespace gd
