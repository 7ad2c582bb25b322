// The yardstick for the start-up measurements: the least a WebKitGTK program can be — one
// window, one web view, one page served from a folder through a custom scheme (module scripts
// need one) — with none of the application around it.
//
//   bare_window <folder>     serves <folder>/index.html and what it loads
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>
#include <string>

// Set once in main before the main loop starts; serve joins each request path onto it.
static std::string g_root;

// Matched on the path's suffix: "/app.js" gets text/javascript, which module scripts need, and
// anything unmatched is served as application/octet-stream.
static const char* mime_for(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::string e(ext);
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".json")) return "application/json";
  if (ends(".png")) return "image/png";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

static void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  // An empty path or "/" maps to the folder's index.html.
  if (path.empty() || path == "/") path = "/index.html";
  std::ifstream in(g_root + path, std::ios::binary);
  // A file that cannot be opened, or any path containing "..", is answered with a not-found error
  // instead of a body.
  if (!in || path.find("..") != std::string::npos) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  std::ostringstream body;
  // The whole file is read into memory and copied into GBytes, so the stream does not depend on
  // the local string.
  body << in.rdbuf();
  std::string bytes = body.str();
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), mime_for(path));
  // The stream holds its own reference to the bytes and the request to the stream, so both local
  // references are dropped here.
  g_object_unref(stream);
  g_bytes_unref(data);
}

int main(int argc, char** argv) {
  // Exactly one argument, the folder, is required; otherwise the program exits with 2 before GTK
  // starts.
  if (argc != 2) return 2;
  g_root = argv[1];
  // Must come before gtk_init to take effect; it restricts GDK to the X11 backend.
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "bare");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "bare");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Bare");
  gtk_window_set_role(GTK_WINDOW(window), "bare");
  gtk_window_set_default_size(GTK_WINDOW(window), 880, 620);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  gtk_container_add(GTK_CONTAINER(window), view);
  // Closing the window ends gtk_main, so the program then returns 0.
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "bare://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
