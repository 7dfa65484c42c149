// Owning handles for what GLib and WebKit hand over: a reference to an object, a string, a string
// vector, a list of strings, bytes, a variant, a parsed address, an error, and WebKit's
// reference-counted boxes (a user script, an application's info). Each releases what it holds
// with the matching GLib or WebKit call when it goes, so no path through a function forgets a
// release or releases twice.
#pragma once

#include <glib-object.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <utility>

namespace gd {

// One reference to a GObject. A copy takes a reference of its own, so a handle can ride in a
// std::function to the UI thread.
template <class T>
class GObjectRef {
 public:
  GObjectRef() = default;
  // Takes over the reference the caller owns (what a _new function returns).
  static GObjectRef adopt(T* object) {
    GObjectRef r;
    r.p_ = object;
    return r;
  }
  // Takes a reference of its own to an object the caller only borrows.
  static GObjectRef share(T* object) {
    return adopt(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
  }

  GObjectRef(const GObjectRef& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GObjectRef(GObjectRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectRef& operator=(GObjectRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectRef() {
    if (p_) g_object_unref(p_);
  }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// The deleter that hands a pointer to a GLib release function.
template <auto Release>
struct GRelease {
  template <class T>
  void operator()(T* p) const {
    Release(p);
  }
};

using GChars = std::unique_ptr<char, GRelease<g_free>>;              // a string (g_free)
using GStrv = std::unique_ptr<char*, GRelease<g_strfreev>>;          // a string vector
using GBytesRef = std::unique_ptr<GBytes, GRelease<g_bytes_unref>>;  // bytes
using GVariantRef = std::unique_ptr<GVariant, GRelease<g_variant_unref>>;
using GUriRef = std::unique_ptr<GUri, GRelease<g_uri_unref>>;       // a parsed address
using GErrorRef = std::unique_ptr<GError, GRelease<g_error_free>>;  // an error

// A list whose items are strings, as file choosers hand them over: the strings and the list.
struct GStringListRelease {
  void operator()(GSList* list) const { g_slist_free_full(list, g_free); }
};
using GStringList = std::unique_ptr<GSList, GStringListRelease>;

using WebKitUserScriptRef = std::unique_ptr<WebKitUserScript, GRelease<webkit_user_script_unref>>;
using WebKitAppInfoRef =
    std::unique_ptr<WebKitApplicationInfo, GRelease<webkit_application_info_unref>>;

}  // namespace gd
