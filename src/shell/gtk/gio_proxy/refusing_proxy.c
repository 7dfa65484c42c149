/* A GIO proxy resolver that names one proxy for every address: the refusing port the application
 * keeps bound on loopback, passed in the environment variable GLIMMERDECK_REFUSING_PROXY
 * ("http://127.0.0.1:PORT"). WebKit's network process asks the default resolver whether a proxy
 * is in use before it prefetches a name (rel="dns-prefetch"), and prefetches nothing while one
 * is; the web view's own requests go through the proxy settings of its data manager, not through
 * this resolver. Selected by GIO_USE_PROXY_RESOLVER and found through GIO_EXTRA_MODULES, which
 * the application keeps in its environment for its whole life, so that every network process
 * WebKit starts for it has them, one started again after a crash too. WebKit's web processes
 * start from the same environment and load the module as well, and the processes they start carry
 * its variables; a web process makes no network connection of its own. The children the
 * application starts itself get the user's values of the variables instead, and the
 * application's own process loads its GIO modules before it sets them: neither loads this one. */
#include <gio/gio.h>
#include <string.h>

#define GD_TYPE_REFUSING_RESOLVER (gd_refusing_resolver_get_type())
G_DECLARE_FINAL_TYPE(GdRefusingResolver, gd_refusing_resolver, GD, REFUSING_RESOLVER, GObject)

struct _GdRefusingResolver {
  GObject parent_instance;
  gchar* proxy;
};

static void gd_refusing_resolver_iface_init(GProxyResolverInterface* iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(GdRefusingResolver, gd_refusing_resolver, G_TYPE_OBJECT,
                               G_TYPE_FLAG_FINAL,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(G_TYPE_PROXY_RESOLVER,
                                                             gd_refusing_resolver_iface_init))

/* Only a loopback http proxy is taken from the environment; anything else becomes a port nothing
 * can listen on, so that a damaged value never sends a request somewhere real. */
static gchar* proxy_from_environment(void) {
  const gchar* value = g_getenv("GLIMMERDECK_REFUSING_PROXY");
  if (value && g_str_has_prefix(value, "http://127.0.0.1:")) {
    const gchar* port = value + strlen("http://127.0.0.1:");
    guint64 number = 0;
    if (g_ascii_string_to_unsigned(port, 10, 1, 65535, &number, NULL))
      return g_strdup_printf("http://127.0.0.1:%u", (guint)number);
  }
  return g_strdup("http://127.0.0.1:0");
}

static void gd_refusing_resolver_init(GdRefusingResolver* self) {
  self->proxy = proxy_from_environment();
}

static void gd_refusing_resolver_finalize(GObject* object) {
  g_free(GD_REFUSING_RESOLVER(object)->proxy);
  G_OBJECT_CLASS(gd_refusing_resolver_parent_class)->finalize(object);
}

static void gd_refusing_resolver_class_init(GdRefusingResolverClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = gd_refusing_resolver_finalize;
}

static void gd_refusing_resolver_class_finalize(GdRefusingResolverClass* klass) { (void)klass; }

static gboolean is_supported(GProxyResolver* resolver) {
  (void)resolver;
  return TRUE;
}

static gchar** lookup(GProxyResolver* resolver, const gchar* uri, GCancellable* cancellable,
                      GError** error) {
  (void)uri;
  if (g_cancellable_set_error_if_cancelled(cancellable, error)) return NULL;
  gchar** proxies = g_new0(gchar*, 2);
  proxies[0] = g_strdup(GD_REFUSING_RESOLVER(resolver)->proxy);
  return proxies;
}

static void lookup_async(GProxyResolver* resolver, const gchar* uri, GCancellable* cancellable,
                         GAsyncReadyCallback callback, gpointer user_data) {
  GTask* task = g_task_new(resolver, cancellable, callback, user_data);
  GError* error = NULL;
  gchar** proxies = lookup(resolver, uri, cancellable, &error);
  if (proxies)
    g_task_return_pointer(task, proxies, (GDestroyNotify)g_strfreev);
  else
    g_task_return_error(task, error);
  g_object_unref(task);
}

static gchar** lookup_finish(GProxyResolver* resolver, GAsyncResult* result, GError** error) {
  g_return_val_if_fail(g_task_is_valid(result, resolver), NULL);
  return g_task_propagate_pointer(G_TASK(result), error);
}

static void gd_refusing_resolver_iface_init(GProxyResolverInterface* iface) {
  iface->is_supported = is_supported;
  iface->lookup = lookup;
  iface->lookup_async = lookup_async;
  iface->lookup_finish = lookup_finish;
}

G_MODULE_EXPORT void g_io_module_load(GIOModule* module) {
  /* A type of a module must stay registered for the life of the process. */
  g_type_module_use(G_TYPE_MODULE(module));
  gd_refusing_resolver_register_type(G_TYPE_MODULE(module));
  g_io_extension_point_implement(G_PROXY_RESOLVER_EXTENSION_POINT_NAME, GD_TYPE_REFUSING_RESOLVER,
                                 "glimmerdeck-refusing", 0);
}

G_MODULE_EXPORT void g_io_module_unload(GIOModule* module) { (void)module; }

G_MODULE_EXPORT char** g_io_module_query(void) {
  char* points[] = {G_PROXY_RESOLVER_EXTENSION_POINT_NAME, NULL};
  return g_strdupv(points);
}
