// A stand-in for libcurl.so.4, found first through LD_LIBRARY_PATH, that forwards every call the
// HTTP client makes to the real library but refuses one option, as a libcurl too old to know
// it does: the option's number is in GD_REFUSED_CURL_OPTION.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdarg.h>
#include <stdlib.h>

static void* real(const char* name) {
  static void* library;
  if (!library) library = dlopen(GD_REAL_LIBCURL, RTLD_NOW | RTLD_LOCAL);
  if (!library) abort();
  void* fn = dlsym(library, name);
  if (!fn) abort();
  return fn;
}

#define FORWARD(ret, name, params, args)      \
  ret name params {                           \
    static ret(*fn) params;                   \
    if (!fn) fn = (ret(*) params)real(#name); \
    return fn args;                           \
  }

FORWARD(CURLcode, curl_global_init, (long flags), (flags))
FORWARD(const char*, curl_easy_strerror, (CURLcode code), (code))
FORWARD(CURL*, curl_easy_init, (void), ())
FORWARD(CURLM*, curl_multi_init, (void), ())
FORWARD(CURLMcode, curl_multi_cleanup, (CURLM * m), (m))
FORWARD(CURLMcode, curl_multi_add_handle, (CURLM * m, CURL* e), (m, e))
FORWARD(CURLMcode, curl_multi_remove_handle, (CURLM * m, CURL* e), (m, e))
FORWARD(CURLMcode, curl_multi_perform, (CURLM * m, int* running), (m, running))
FORWARD(CURLMcode, curl_multi_poll,
        (CURLM * m, struct curl_waitfd* fds, unsigned int n, int ms, int* ret),
        (m, fds, n, ms, ret))
FORWARD(CURLMsg*, curl_multi_info_read, (CURLM * m, int* queued), (m, queued))
FORWARD(struct curl_slist*, curl_slist_append, (struct curl_slist * list, const char* s), (list, s))

void curl_easy_cleanup(CURL* e) {
  static void (*fn)(CURL*);
  if (!fn) fn = (void (*)(CURL*))real("curl_easy_cleanup");
  fn(e);
}

void curl_slist_free_all(struct curl_slist* list) {
  static void (*fn)(struct curl_slist*);
  if (!fn) fn = (void (*)(struct curl_slist*))real("curl_slist_free_all");
  fn(list);
}

// Every option the client sets takes one argument of a pointer's size (a long, a curl_off_t, a
// pointer), passed on as it came.
CURLcode curl_easy_setopt(CURL* e, CURLoption option, ...) {
  static CURLcode (*fn)(CURL*, CURLoption, ...);
  if (!fn) fn = (CURLcode(*)(CURL*, CURLoption, ...))real("curl_easy_setopt");
  const char* refused = getenv("GD_REFUSED_CURL_OPTION");
  if (refused && atoi(refused) == (int)option) return CURLE_UNKNOWN_OPTION;
  va_list args;
  va_start(args, option);
  void* value = va_arg(args, void*);
  va_end(args);
  return fn(e, option, value);
}

CURLcode curl_easy_getinfo(CURL* e, CURLINFO info, ...) {
  static CURLcode (*fn)(CURL*, CURLINFO, ...);
  if (!fn) fn = (CURLcode(*)(CURL*, CURLINFO, ...))real("curl_easy_getinfo");
  va_list args;
  va_start(args, info);
  void* out = va_arg(args, void*);
  va_end(args);
  return fn(e, info, out);
}
