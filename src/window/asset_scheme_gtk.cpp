/*
 * Answers WebKit's requests for our own scheme from the embedded assets. serve_assets registers
 * the callback with the configuration as its data; each request then has its host checked, its
 * path looked up, and its bytes sent back with their content type and policy, or ends in a
 * not-found error.
 */
#include "window/asset_scheme_gtk.hpp"

#include <libsoup/soup.h>

#include <string>

#include "config/serve.hpp"
#include "platform/glib_handle.hpp"
#include "window/glib_owned.hpp"
#include "window/own_page_gtk.hpp"

namespace tovenal_desktop_lib::shell {
namespace {

using platform::GErrorHandle;
using platform::GHandle;
using platform::GObjectHandle;

void finish_not_found(WebKitURISchemeRequest* req, const std::string& why) {
  GErrorHandle err(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why.c_str()));
  webkit_uri_scheme_request_finish_error(req, err.get());
}

void on_scheme_request(WebKitURISchemeRequest* req, gpointer data) {
  const auto& ctx = *static_cast<const config::AppContext*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(req);
  // The encoded flag leaves percent escapes in the path as they are, so serve_asset receives it
  // undecoded.
  GHandle<GUri, g_uri_unref> parsed(g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr));
  // g_strcmp0 accepts a null host, so an address without one is refused here too.
  if (!parsed || g_strcmp0(g_uri_get_host(parsed.get()), "localhost") != 0)
    return finish_not_found(req, "unknown host");
  std::string path = g_uri_get_path(parsed.get());
  auto served = config::serve_asset(ctx.assets, path, &ctx.csp_production);
  if (!served) return finish_not_found(req, served.error());

  // The body is moved out, so its length is taken from the bytes from here on; the other fields of
  // `served` stay usable.
  auto bytes = bytes_taking(std::move(served->body));
  GObjectHandle<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectHandle<WebKitURISchemeResponse> resp(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes.get()))));
  webkit_uri_scheme_response_set_status(resp.get(), 200, nullptr);
  webkit_uri_scheme_response_set_content_type(resp.get(), served->content_type.c_str());
  // The response takes the headers over.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
  // The policy is sent only for assets that serve_asset gives one.
  if (served->csp) soup_message_headers_append(headers, "Content-Security-Policy", served->csp->c_str());
  webkit_uri_scheme_response_set_http_headers(resp.get(), headers);
  webkit_uri_scheme_request_finish_with_response(req, resp.get());
}

}  // namespace

void serve_assets(WebKitWebContext* web_context, const config::AppContext& app) {
  // The callback gets the address of `app` and reads it as const; the cast only satisfies the C
  // signature. With no destroy function, ownership stays with the caller.
  webkit_web_context_register_uri_scheme(web_context, kScheme, on_scheme_request, const_cast<config::AppContext*>(&app),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Secure, so the interface runs as a secure context; CORS-enabled, so fetch() of its payloads works.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace tovenal_desktop_lib::shell
