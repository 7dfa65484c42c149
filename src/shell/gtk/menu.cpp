// The application menu bar: the application's four items with their shortcuts, which become
// menu events for the page, and the platform's standard items.
#include "shell/gtk/glib_handle.h"
#include "shell/gtk/gtk_shell.h"

namespace gd {
namespace {

// One application item: `id` names its action (as "app." plus the id) and is what `on_menu_event`
// receives, `accel` is the shortcut bound to that action, and `event` is the name sent to the main
// window's page.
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

// A linear search of `kItems`; an id that is not in the table yields the first entry, "new-video".
const AppItem& item(const char* id) {
  for (const auto& i : kItems)
    if (std::string(i.id) == id) return i;
  return kItems[0];
}

// Only items given `shown_accel` carry an accel attribute; the application's own items get their
// shortcuts from the bindings in `add_item_actions` instead.
GMenuItem* menu_item(const char* label, const char* action, const char* shown_accel = nullptr) {
  GMenuItem* mi = g_menu_item_new(label, action);
  // Shortcuts the web view handles itself are shown but not bound, so the page keeps them.
  if (shown_accel) g_menu_item_set_attribute(mi, "accel", "s", shown_accel);
  return mi;
}

// Appends the item, whose reference the caller hands over.
void append(GMenu* menu, GMenuItem* mi) {
  // The item arrives from `menu_item` with its one reference, which the wrapper takes, so no
  // caller has to release it.
  g_menu_append_item(menu, GObjectRef<GMenuItem>::adopt(mi).get());
}

// Appends a section of items to a menu.
void append_section(GMenu* menu, std::initializer_list<GMenuItem*> items) {
  auto section = GObjectRef<GMenu>::adopt(g_menu_new());
  for (GMenuItem* mi : items) append(section.get(), mi);
  // A null label makes an unnamed section, which the bar draws as a group set off from its
  // neighbours.
  g_menu_append_section(menu, nullptr, G_MENU_MODEL(section.get()));
}

GMenuItem* app_item(const char* id) {
  const auto& i = item(id);
  // The temporary "app."-prefixed string lives until the end of this statement, so it is still
  // valid while `menu_item` uses it.
  return menu_item(i.label, (std::string("app.") + i.id).c_str());
}

GMenu* application_menu() {
  GMenu* menu = g_menu_new();
  append_section(menu, {menu_item("About Glimmerdeck", "app.about")});
  // The same "app.settings" action as in the File menu, so both entries run one handler and show
  // one shortcut.
  append_section(menu, {app_item("settings")});
  append_section(menu, {menu_item("Hide Glimmerdeck", "app.hide")});
  append_section(menu, {menu_item("Quit Glimmerdeck", "app.quit")});
  return menu;
}

GMenu* file_menu() {
  GMenu* menu = g_menu_new();
  append_section(menu, {app_item("new-video")});
  append_section(menu, {app_item("render"), app_item("show-in-folder")});
  append_section(menu, {app_item("settings")});
  return menu;
}

// The editing items act on the web view; their shortcuts are shown but left to it.
GMenu* edit_menu() {
  GMenu* menu = g_menu_new();
  append_section(menu, {menu_item("Undo", "app.undo", "<Primary>z"),
                        menu_item("Redo", "app.redo", "<Primary><Shift>z")});
  append_section(
      menu, {menu_item("Cut", "app.cut", "<Primary>x"), menu_item("Copy", "app.copy", "<Primary>c"),
             menu_item("Paste", "app.paste", "<Primary>v"),
             menu_item("Select All", "app.select-all", "<Primary>a")});
  return menu;
}

// Builds the View and Window submenus, each holding a single action.
GMenu* single_item_menu(const char* label, const char* action) {
  GMenu* menu = g_menu_new();
  append(menu, menu_item(label, action));
  return menu;
}

// A no-op while there is no web view, so the editing actions may fire before the page exists.
void edit_command(GtkShell* shell, const char* command) {
  if (shell->view()) webkit_web_view_execute_editing_command(shell->view(), command);
}

}  // namespace

// The action name is matched against `kItems`; names not in the table are ignored. A matched item
// is dropped when no main window exists, and otherwise its event goes to the page with no payload:
// for example, "render" emits "menu-render".
void GtkShell::on_menu_event(const std::string& id) {
  for (const auto& i : kItems) {
    if (id != i.id) continue;
    if (!main_window_exists()) return;
    emit_to_main(i.event, nullptr);
    return;
  }
}

void GtkShell::install_menu(GtkApplication* gtk_app) {
  // Actions are added before the bar is set, so every "app." name in the menus already has an
  // action behind it.
  add_item_actions(gtk_app);
  add_standard_actions(gtk_app);
  auto bar = GObjectRef<GMenu>::adopt(menu_bar());
  gtk_application_set_menubar(gtk_app, G_MENU_MODEL(bar.get()));
}

void GtkShell::add_item_actions(GtkApplication* gtk_app) {
  auto* map = G_ACTION_MAP(gtk_app);
  for (const auto& i : kItems) {
    auto action = GObjectRef<GSimpleAction>::adopt(g_simple_action_new(i.id, nullptr));
    // The shell is passed as the signal's data, so it must outlive the application's actions.
    g_signal_connect(action.get(), "activate",
                     G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer d) {
                       static_cast<GtkShell*>(d)->on_menu_event(g_action_get_name(G_ACTION(a)));
                     }),
                     this);
    g_action_map_add_action(map, G_ACTION(action.get()));
    // GTK expects a list of shortcuts ending in null.
    const char* accels[] = {i.accel, nullptr};
    gtk_application_set_accels_for_action(gtk_app, (std::string("app.") + i.id).c_str(), accels);
  }
}

// Each standard action runs its table entry's function on the shell; a null `accel` binds no
// shortcut, which leaves the editing keys to the web view.
void GtkShell::add_standard_actions(GtkApplication* gtk_app) {
  struct Standard {
    const char* name;
    const char* accel;
    void (*run)(GtkShell*);
  };
  static const Standard kStandard[] = {
      {"about", nullptr,
       [](GtkShell* s) {
         gtk_show_about_dialog(s->window(), "program-name", s->config().product_name.c_str(),
                               "version", s->config().version.c_str(), "title", "About Glimmerdeck",
                               nullptr);
       }},
      {"hide", "<Primary>h",
       [](GtkShell* s) {
         if (s->window()) gtk_window_iconify(s->window());
       }},
      {"quit", "<Primary>q", [](GtkShell*) { g_application_quit(g_application_get_default()); }},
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
         // A window that is not yet realized has no GDK window and is always made fullscreen;
         // otherwise the current state decides the toggle.
         if (w && (gdk_window_get_state(w) & GDK_WINDOW_STATE_FULLSCREEN))
           gtk_window_unfullscreen(s->window());
         else
           gtk_window_fullscreen(s->window());
       }},
      {"minimize", "<Primary>m",
       [](GtkShell* s) {
         if (s->window()) gtk_window_iconify(s->window());
       }},
  };
  auto* map = G_ACTION_MAP(gtk_app);
  for (const auto& s : kStandard) {
    auto action = GObjectRef<GSimpleAction>::adopt(g_simple_action_new(s.name, nullptr));
    // The signal's one data slot carries the shell, so each action's function pointer rides on the
    // action object itself and is read back on activation.
    g_object_set_data(G_OBJECT(action.get()), "gd-run", reinterpret_cast<gpointer>(s.run));
    g_signal_connect(
        action.get(), "activate", G_CALLBACK(+[](GSimpleAction* a, GVariant*, gpointer d) {
          auto run =
              reinterpret_cast<void (*)(GtkShell*)>(g_object_get_data(G_OBJECT(a), "gd-run"));
          run(static_cast<GtkShell*>(d));
        }),
        this);
    g_action_map_add_action(map, G_ACTION(action.get()));
    // Only entries that have a shortcut get a binding.
    if (s.accel) {
      const char* accels[] = {s.accel, nullptr};
      gtk_application_set_accels_for_action(gtk_app, (std::string("app.") + s.name).c_str(),
                                            accels);
    }
  }
}

// Returns the bar with its creation reference, which `install_menu` adopts; its five submenus
// appear in the order of `submenus`.
GMenu* GtkShell::menu_bar() {
  GMenu* bar = g_menu_new();
  const std::pair<const char*, GMenu*> submenus[] = {
      {"Glimmerdeck", application_menu()},
      {"File", file_menu()},
      {"Edit", edit_menu()},
      {"View", single_item_menu("Toggle Full Screen", "app.fullscreen")},
      {"Window", single_item_menu("Minimize", "app.minimize")},
  };
  // Each submenu is adopted here, so its creation reference is released once the bar has appended
  // it.
  for (const auto& [label, submenu] : submenus)
    g_menu_append_submenu(bar, label, G_MENU_MODEL(GObjectRef<GMenu>::adopt(submenu).get()));
  return bar;
}

}  // namespace gd
