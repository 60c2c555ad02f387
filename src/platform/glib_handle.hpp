#pragma once
// Owned GLib and GObject handles: a unique_ptr that hands its pointer back with the function
// that releases that kind of handle, so that no early return leaks one.
#include <glib-object.h>

#include <memory>

namespace tovenal_desktop_lib::platform {

template <auto Release>
struct ReleaseWith {
  template <class T>
  void operator()(T* p) const {
    Release(p);
  }
};

// GHandle<GBytes, g_bytes_unref>, GHandle<WebKitUserScript, webkit_user_script_unref>, ...
template <class T, auto Release>
using GHandle = std::unique_ptr<T, ReleaseWith<Release>>;

template <class T>
using GObjectHandle = GHandle<T, g_object_unref>;
using GErrorHandle = GHandle<GError, g_error_free>;
using GCharHandle = GHandle<gchar, g_free>;

}  // namespace tovenal_desktop_lib::platform
