#include "webview/gtk/gtk_shell.hpp"

#include <glib-unix.h>
#include <keybinder.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "webview/gtk/display_loss.hpp"
#include "webview/gtk/gtk_shell_impl.hpp"

namespace quellmark {

using json = PageJson;

// ---------------------------------------------------------------- the page's files and calls

namespace {

// The web context is one per process and a scheme can be registered with it only once, so
// the handler finds the shell of the moment here (main thread only).
GtkShell::Impl* g_scheme_owner = nullptr;

// The shell whose display it is, for the handler of a lost display connection.
std::atomic<GtkShell::Impl*> g_display_owner = nullptr;

// Answers a request of the page's scheme with a copy of `body`.
void respond(WebKitURISchemeRequest* request, const void* body, gsize size, const char* mime,
             int status = 200) {
  GBytesRef bytes(g_bytes_new(body, size));
  GObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectRef<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), mime);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
  GtkShell::Impl* impl = g_scheme_owner;
  if (!impl) {
    GErrorRef error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the application is closing"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && std::string_view(path) == kCallPath) return impl->on_call(request);
  if (std::optional<Asset> asset = find_asset(impl->context.files, path ? path : "/")) {
    respond(request, asset->bytes.data(), asset->bytes.size(), asset->mime.c_str());
  } else {
    static constexpr std::string_view kNotFound = "Not found";
    respond(request, kNotFound.data(), kNotFound.size(), "text/plain", 404);
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* req = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(req);
    std::string_view u = uri ? uri : "";
    // The views never leave the embedded page.
    if (!u.starts_with(std::string(kPageOrigin) + "/") && u != "about:blank") {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    win->has_press = true;
    win->press_button = event->button;
    win->press_x = event->x_root;
    win->press_y = event->y_root;
    win->press_time = event->time;
  }
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  if (event->button == 1) win->has_press = false;
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  win->impl->self->request_close(win->label);
  return TRUE;  // request_close destroys the window itself when nobody vetoes
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  win->minimized = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* win = static_cast<GtkWin*>(data);
  if (event == WEBKIT_LOAD_FINISHED && !win->impl->pending.empty() &&
      win->impl->order.front() == win->label) {
    win->impl->settle_first_window();
  }
  if (debug_enabled() && event == WEBKIT_LOAD_FINISHED) {
    std::cerr << "quellmark: page loaded in " << win->label << "\n";
  }
}

// Calls larger than this are not the page's: it sends a command name and a small argument object.
constexpr gsize kCallCapBytes = 1 << 20;

void answer_call(WebKitURISchemeRequest* request, const std::string& envelope) {
  respond(request, envelope.data(), envelope.size(), "application/json");
}

// The body of a call, or none when it is missing or too large.
std::optional<std::string> call_body(WebKitURISchemeRequest* request) {
  GObjectRef<GInputStream> body(webkit_uri_scheme_request_get_http_body(request));
  if (!body) return std::nullopt;
  std::string text;
  char buf[16384];
  for (;;) {
    const gssize n = g_input_stream_read(body.get(), buf, sizeof buf, nullptr, nullptr);
    if (n <= 0 || text.size() + static_cast<gsize>(n) > kCallCapBytes) {
      return n == 0 ? std::optional<std::string>(std::move(text)) : std::nullopt;
    }
    text.append(buf, static_cast<std::size_t>(n));
  }
}

}  // namespace

// A page's call arrives as a request on its own scheme, answered with the reply envelope. A
// message-handler channel would hand every call and answer through a JavaScript engine in this
// process, which costs it megabytes and a collector waking several times a second.
void GtkShell::Impl::on_call(WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GtkWin* win = nullptr;
  for (auto& [label, w] : windows)
    if (w->view == view) win = w.get();
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!win || !uri || !std::string_view(uri).starts_with(std::string(kPageOrigin) + "/") || !method ||
      std::string_view(method) != "POST") {
    return answer_call(request,
                       reply_envelope(false, json("Calls are accepted only from the application's page")));
  }
  std::optional<std::string> text = call_body(request);
  std::optional<BridgeMessage> message = text ? parse_bridge_message(*text) : std::nullopt;
  if (!message || message->key != key)
    return answer_call(request, reply_envelope(false, json("Malformed call")));

  // The reply may come from any thread; it is handed back to the page on the main thread.
  g_object_ref(request);
  Reply answer([this, request](bool ok, json value_or_error) {
    auto deliver = [request, envelope = reply_envelope(ok, value_or_error)] {
      answer_call(request, envelope);
      g_object_unref(request);
    };
    self->run_on_main(std::move(deliver));
  });
  Call call{win->label, std::move(message->command), std::move(message->args), std::move(answer)};
  if (debug_enabled()) std::cerr << "quellmark: " << call.window_label << " invokes " << call.command << "\n";
  route_page_call(*self, context, hooks.on_command, std::move(call));
}

void GtkShell::Impl::dispatch_event(GtkWin& win, const std::string& event, const std::string& payload) {
  note_event_for_guard(win, event, payload);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(
      win.view, "if (window.__QUELLMARK_DISPATCH__) window.__QUELLMARK_DISPATCH__(event, payload);", -1,
      g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkShell::Impl::drain() {
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(post_mutex);
      if (posted.empty()) {
        drain_scheduled = false;
        drain_source = 0;
        return;
      }
      work = std::move(posted.front());
      posted.pop_front();
    }
    try {
      work();
    } catch (...) {
    }
  }
}

GtkWin* GtkShell::Impl::find(std::string_view label) {
  if (GtkWin* win = existing(label)) return win;
  auto it =
      std::find_if(pending.begin(), pending.end(), [&](const WindowSpec& s) { return s.label == label; });
  if (it == pending.end()) return nullptr;
  self->create_window(WindowSpec(*it));  // a copy: making the window takes it off the list
  return existing(label);
}

namespace {

// The first window's page goes on drawing for a while after it has loaded, as its data
// arrives; the other windows are made once it has drawn nothing for this long, or at the
// latest after the limit.
constexpr guint kSettledMs = 400;
constexpr guint kSettleLimitMs = 3000;

gboolean on_first_window_draw(GtkWidget*, cairo_t*, gpointer data) {
  auto* impl = static_cast<GtkShell::Impl*>(data);
  if (impl->settle_source) {
    g_source_remove(impl->settle_source);
    impl->settle_source = g_timeout_add(kSettledMs, GtkShell::Impl::on_settled, impl);
  }
  return FALSE;
}

}  // namespace

void GtkShell::Impl::settle_first_window() {
  if (settle_source || settle_limit_source || pending_source) return;
  g_signal_connect_after(existing(order.front())->view, "draw", G_CALLBACK(on_first_window_draw), this);
  settle_source = g_timeout_add(kSettledMs, on_settled, this);
  settle_limit_source = g_timeout_add(kSettleLimitMs, on_settled, this);
}

gboolean GtkShell::Impl::on_settled(gpointer data) {
  auto* impl = static_cast<Impl*>(data);
  for (guint* source : {&impl->settle_source, &impl->settle_limit_source}) {
    if (*source) g_source_remove(*source);
    *source = 0;
  }
  if (GtkWin* first = impl->order.empty() ? nullptr : impl->existing(impl->order.front())) {
    g_signal_handlers_disconnect_by_func(first->view, reinterpret_cast<gpointer>(on_first_window_draw), impl);
  }
  impl->make_pending_soon();
  return G_SOURCE_REMOVE;
}

void GtkShell::Impl::make_pending_soon() {
  if (pending.empty() || pending_source) return;
  pending_source = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* impl = static_cast<Impl*>(data);
        if (!impl->pending.empty()) impl->find(impl->pending.front().label);
        if (!impl->pending.empty()) return G_SOURCE_CONTINUE;
        impl->pending_source = 0;
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShell::Impl::forget(const std::string& label) {
  auto it = windows.find(label);
  if (it == windows.end()) return;
  GtkWin* win = it->second.get();
  g_signal_handlers_disconnect_by_data(win->ucm.get(), win);
  g_signal_handlers_disconnect_by_data(win->window, win);
  g_signal_handlers_disconnect_by_data(win->view, win);
  gtk_widget_destroy(win->window);
  windows.erase(it);
  std::erase(order, label);
}

// ---------------------------------------------------------------- construction and loop

std::unique_ptr<GtkShell> GtkShell::create(GtkShellOptions options, std::string& error) {
  // The engine's memory-pressure monitor wakes every few seconds for the whole run to read
  // /proc/meminfo, a good part of what this process costs at rest, so that big pages can drop
  // their caches; our few small pages have next to nothing to give back. Set before GTK and the
  // engine start threads that read the environment.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  // Window placement and the global shortcut need X11 (Wayland ignores moves).
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return nullptr;
  }
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->main_thread = std::this_thread::get_id();
  impl->pool = std::make_unique<ThreadPool>(impl->options.async_threads);
  std::error_code ec;
  impl->program_path = std::filesystem::read_symlink("/proc/self/exe", ec).string();

  impl->web_context = webkit_web_context_get_default();
  webkit_web_context_set_cache_model(impl->web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  static bool registered = false;
  if (!registered) {
    registered = true;
    webkit_web_context_register_uri_scheme(impl->web_context, std::string(kScheme).c_str(), on_scheme_request,
                                           nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl->web_context);
    // Module scripts with crossorigin load only from a secure, CORS-enabled scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kScheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kScheme).c_str());
  }
  g_scheme_owner = impl.get();

  std::unique_ptr<GtkShell> shell(new GtkShell(std::move(impl)));
  shell->impl_->self = shell.get();
  // A display that goes away (its server killed, or ended first at log-out) ends the process
  // as an exit request does, the running session first.
  g_display_owner = shell->impl_.get();
  on_display_loss([] {
    if (GtkShell::Impl* owner = g_display_owner.load()) owner->lose_display();
  });
  // Logging out or a plain `kill` is an exit request like any other: the running session
  // ends (and the desktop is put back) before the process goes.
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    shell->impl_->signal_sources.push_back(g_unix_signal_add(
        signal,
        [](gpointer data) -> gboolean {
          static_cast<GtkShell*>(data)->request_exit(0);
          return G_SOURCE_CONTINUE;
        },
        shell.get()));
  }
  return shell;
}

GtkShell::GtkShell(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GtkShell::~GtkShell() {
  {
    std::lock_guard lock(impl_->post_mutex);
    impl_->loop_ended = true;
    impl_->posted.clear();
    if (impl_->drain_source) g_source_remove(impl_->drain_source);
    impl_->drain_source = 0;
  }
  for (guint source : impl_->signal_sources) g_source_remove(source);
  for (guint source : {impl_->pending_source, impl_->settle_source, impl_->settle_limit_source}) {
    if (source) g_source_remove(source);
  }
  impl_->pending.clear();
  impl_->icons.reset();
  while (!impl_->order.empty()) impl_->forget(impl_->order.back());
  impl_->tray.destroy();
  if (impl_->keybinder_ready && impl_->shortcut_handler) {
    keybinder_unbind_all(accelerator_text(impl_->shortcut).c_str());
  }
  if (g_scheme_owner == impl_.get()) g_scheme_owner = nullptr;
  GtkShell::Impl* mine = impl_.get();
  g_display_owner.compare_exchange_strong(mine, nullptr);
}

void GtkShell::set_hooks(ShellHooks hooks) {
  impl_->hooks = std::move(hooks);
}

int GtkShell::run(const AppContext& context) {
  impl_->context = context;
  // The icon of the framed windows, from the built-in icons. Only a window with a frame
  // shows one (the companions and covers have none), and 32 and 128 pixels serve window
  // lists and switchers: the 256-pixel one would cost the process half a megabyte for each
  // window that carried it, on its way to the display.
  GObjectList icons;
  for (const char* name : {"32x32.png", "128x128.png"}) {
    std::vector<std::uint8_t> png = app_icon_png(context, name);
    if (png.empty()) continue;
    GObjectRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (loader && gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
        icons.reset(g_list_append(icons.release(), g_object_ref(pixbuf)));
    }
  }
  impl_->icons = std::move(icons);
  // The first declared window (`main`) is made now, the others once its page has settled
  // (or sooner, when something needs one of them).
  for (WindowSpec window : context.windows) {
    window.visible = false;
    if (impl_->windows.empty()) {
      create_window(window);
    } else {
      impl_->pending.push_back(std::move(window));
    }
  }
  if (impl_->hooks.setup) {
    if (auto done = impl_->hooks.setup(); !done) {
      std::cerr << "Failed to setup app: " << done.error() << std::endl;
      impl_->tray.remove_icon_folder();
      return 101;
    }
  }
  if (!impl_->exit_requested) gtk_main();
  {
    std::lock_guard lock(impl_->post_mutex);
    impl_->loop_ended = true;
  }
  // The process ends without tearing the shell down: the icon's folder goes now.
  impl_->tray.remove_icon_folder();
  // A restart is the caller's to carry out (restart_requested): it owns the single instance,
  // which must be let go of before the new process starts.
  return impl_->exit_code;
}

bool GtkShell::restart_requested() const {
  return impl_->restart;
}

bool GtkShell::is_main_thread() const {
  return std::this_thread::get_id() == impl_->main_thread;
}

bool GtkShell::run_on_main(std::function<void()> fn) {
  if (is_main_thread()) {
    if (impl_->loop_ended) return false;
    fn();
    return true;
  }
  bool schedule = false;
  {
    std::lock_guard lock(impl_->post_mutex);
    if (impl_->loop_ended) return false;
    impl_->posted.push_back(std::move(fn));
    if (!impl_->drain_scheduled) {
      impl_->drain_scheduled = true;
      schedule = true;
    }
  }
  if (schedule) {
    // Always through the loop: g_main_context_invoke would run the work right here, on this
    // thread, whenever the main thread happens not to hold the context (before the loop
    // starts, for one).
    std::lock_guard lock(impl_->post_mutex);
    impl_->drain_source = g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          static_cast<Impl*>(data)->drain();
          return G_SOURCE_REMOVE;
        },
        impl_.get(), nullptr);
  }
  return true;
}

void GtkShell::spawn_async(std::function<void()> fn) {
  impl_->pool->post(std::move(fn));
}

bool GtkShell::Impl::run_exit_hook() {
  if (exit_requested.exchange(true)) return false;
  if (hooks.on_run_event) hooks.on_run_event(RunEvent::ExitRequested);
  return true;
}

void GtkShell::request_exit(int code) {
  run_on_main([this, code] {
    if (!impl_->run_exit_hook()) return;
    impl_->exit_code = code;
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void GtkShell::Impl::lose_display() {
  // Another thread's connection failing meanwhile waits here until this end is over (and
  // the process with it); Xlib reports a connection's loss once, so this thread is not back
  // here before then.
  static std::recursive_mutex ending;
  ending.lock();
  // Nothing may reach for the display again, and the loop will not run the work posted to
  // it: what was posted goes (a restore that another thread waits for runs as it goes) and
  // later posts are refused, so the end's window and tray steps are left out.
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(post_mutex);
    loop_ended = true;
    dropped.swap(posted);
  }
  dropped.clear();
  // The session ends as on an exit request. When the display went during an exit request's
  // own end, that end has done its records already (its window steps come last).
  run_exit_hook();
  tray.remove_icon_folder();
  std::cerr << "Quellmark lost its connection to the display, and ends." << std::endl;
  std::fflush(nullptr);
  ::_exit(1);
}

void GtkShell::restart() {
  run_on_main([this] { impl_->restart = true; });
  request_exit(0);
}

// ---------------------------------------------------------------- windows

namespace {

// A top-level window as described, not shown yet.
GtkWidget* new_toplevel(const WindowSpec& window, GList* icons) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(widget);
  gtk_window_set_title(w, window.title.c_str());
  // The role lets the desktop (and our own tests) tell the windows apart.
  gtk_window_set_role(w, window.label.c_str());
  gtk_window_set_default_size(w, px(window.size.width), px(window.size.height));
  gtk_window_set_resizable(w, window.resizable);
  gtk_window_set_decorated(w, window.decorations);
  gtk_window_set_keep_above(w, window.always_on_top);
  if (window.all_workspaces) gtk_window_stick(w);
  gtk_window_set_skip_taskbar_hint(w, window.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, window.skip_taskbar);
  gtk_window_set_focus_on_map(w, window.focus);
  if (window.decorations && icons) gtk_window_set_icon_list(w, icons);
  if (window.min_size) {
    GdkGeometry hints{};
    hints.min_width = px(window.min_size->width);
    hints.min_height = px(window.min_size->height);
    gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (window.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
      gtk_widget_set_visual(widget, rgba);
    }
    gtk_widget_set_app_paintable(widget, TRUE);
  }
  if (window.position) {
    gtk_window_move(w, px(window.position->x), px(window.position->y));
  } else if (window.centred) {
    gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  }
  return widget;
}

// The desktop's double-click time in milliseconds (0 when GTK has no settings): the page lets a control that
// took the place of one just pressed ignore the second click of a double click.
int double_click_ms() {
  gint ms = 0;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_get(settings, "gtk-double-click-time", &ms, nullptr);
  return ms;
}

// The window's web view, with the bridge script injected before the page's own.
WebKitWebView* new_view(const GtkShell::Impl& impl, const WindowSpec& window, WebKitUserContentManager* ucm) {
  std::unique_ptr<WebKitUserScript, ReleaseWith<webkit_user_script_unref>> script(webkit_user_script_new(
      bridge_script(window.label, impl.key, double_click_ms()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(ucm, script.get());

  // Companion views share the first view's web process.
  WebKitWebView* related = impl.any_view();
  GObject* view_object = related
                             ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                     "user-content-manager", ucm, nullptr))
                             : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", impl.web_context,
                                                     "user-content-manager", ucm, nullptr));
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_object);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, debug_enabled());
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, debug_enabled());
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  if (window.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  if (!window.resizable) {
    // GTK sizes a window that cannot be resized from its content's request.
    gtk_widget_set_size_request(GTK_WIDGET(view), px(window.size.width), px(window.size.height));
  }
  return view;
}

void connect_window_signals(GtkWin& win) {
  connect_press_guard(win);
  g_signal_connect(win.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(win.view, "button-press-event", G_CALLBACK(on_button_press), &win);
  g_signal_connect(win.view, "button-release-event", G_CALLBACK(on_button_release), &win);
  g_signal_connect(win.view, "load-changed", G_CALLBACK(on_load_changed), &win);
  g_signal_connect(win.window, "delete-event", G_CALLBACK(on_delete), &win);
  g_signal_connect(win.window, "window-state-event", G_CALLBACK(on_window_state), &win);
}

}  // namespace

bool GtkShell::create_window(const WindowSpec& window) {
  if (window.label.empty() || impl_->existing(window.label)) return false;
  std::erase_if(impl_->pending, [&](const WindowSpec& s) { return s.label == window.label; });
  auto win = std::make_unique<GtkWin>();
  win->impl = impl_.get();
  win->label = window.label;
  win->asked = window;
  win->window = new_toplevel(window, impl_->icons.get());
  win->ucm.reset(webkit_user_content_manager_new());
  win->view = new_view(*impl_, window, win->ucm.get());
  connect_window_signals(*win);
  gtk_container_add(GTK_CONTAINER(win->window), GTK_WIDGET(win->view));
  gtk_widget_show(GTK_WIDGET(win->view));
  // Realized while hidden, so that its monitor can be asked before it is first shown.
  gtk_widget_realize(win->window);
  const std::string page = window.page.empty() ? "index.html" : window.page;
  webkit_web_view_load_uri(win->view, (std::string(kPageOrigin) + "/" + page).c_str());

  GtkWidget* widget = win->window;
  impl_->order.push_back(window.label);
  impl_->windows.emplace(window.label, std::move(win));
  if (window.visible) gtk_widget_show(widget);
  return true;
}

bool GtkShell::has_window(std::string_view label) const {
  return impl_->existing(label) != nullptr || impl_->is_pending(label);
}

std::vector<std::string> GtkShell::window_labels() const {
  std::vector<std::string> labels = impl_->order;
  for (const WindowSpec& window : impl_->pending) labels.push_back(window.label);
  return labels;
}

std::optional<WindowState> GtkShell::window_state(std::string_view label) const {
  GtkWin* win = impl_->find(label);
  if (!win) return std::nullopt;
  WindowState state;
  state.visible = gtk_widget_get_visible(win->window);
  state.minimized = win->minimized;
  state.focused = gtk_window_is_active(GTK_WINDOW(win->window));
  int x = 0, y = 0, w = 0, h = 0;
  gtk_window_get_position(GTK_WINDOW(win->window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(win->window), &w, &h);
  state.position = {double(x), double(y)};
  state.size = {double(w), double(h)};
  return state;
}

bool GtkShell::show(std::string_view label) {
  GtkWin* win = impl_->find(label);
  if (!win) return false;
  gtk_widget_show(win->window);
  return true;
}

bool GtkShell::hide(std::string_view label) {
  if (impl_->is_pending(label)) return true;  // made hidden when it is made
  GtkWin* win = impl_->find(label);
  if (!win) return false;
  gtk_widget_hide(win->window);
  return true;
}

bool GtkShell::unminimize(std::string_view label) {
  GtkWin* win = impl_->find(label);
  if (!win) return false;
  gtk_window_deiconify(GTK_WINDOW(win->window));
  return true;
}

bool GtkShell::focus(std::string_view label) {
  GtkWin* win = impl_->find(label);
  if (!win) return false;
  gtk_window_present(GTK_WINDOW(win->window));
  gtk_widget_grab_focus(GTK_WIDGET(win->view));
  return true;
}

bool GtkShell::centre(std::string_view label) {
  GtkWin* win = impl_->find(label);
  if (!win) return false;
  GdkWindow* gdk_window = gtk_widget_get_window(win->window);
  GdkDisplay* display = gtk_widget_get_display(win->window);
  GdkMonitor* monitor = gdk_window ? gdk_display_get_monitor_at_window(display, gdk_window) : nullptr;
  if (!monitor) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return false;
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(win->window), &w, &h);
  gtk_window_move(GTK_WINDOW(win->window), area.x + (area.width - w) / 2, area.y + (area.height - h) / 2);
  return true;
}

bool GtkShell::move(std::string_view label, LogicalPosition position) {
  GtkWin* win = impl_->find(label);
  if (!win) return false;
  gtk_window_move(GTK_WINDOW(win->window), px(position.x), px(position.y));
  return true;
}

bool GtkShell::resize(std::string_view label, LogicalSize size) {
  GtkWin* win = impl_->find(label);
  if (!win) return false;
  if (!win->asked.resizable)
    gtk_widget_set_size_request(GTK_WIDGET(win->view), px(size.width), px(size.height));
  gtk_window_resize(GTK_WINDOW(win->window), px(size.width), px(size.height));
  return true;
}

bool GtkShell::destroy(std::string_view label) {
  if (!impl_->find(label)) return false;
  std::string name(label);
  impl_->forget(name);
  if (impl_->hooks.on_window_event) impl_->hooks.on_window_event(name, WindowEvent::Destroyed);
  return true;
}

bool GtkShell::request_close(std::string_view label) {
  if (!impl_->find(label)) return false;
  std::string name(label);
  bool vetoed =
      impl_->hooks.on_window_event && impl_->hooks.on_window_event(name, WindowEvent::CloseRequested);
  if (!vetoed) destroy(name);
  return true;
}

namespace {

Monitor monitor_of(GdkMonitor* monitor) {
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  int scale = gdk_monitor_get_scale_factor(monitor);
  if (scale <= 0) scale = 1;
  const char* model = gdk_monitor_get_model(monitor);
  // GDK reports logical geometry; the physical frame is that times the scale.
  return Monitor{model ? model : "",         double(area.x) * scale,      double(area.y) * scale,
                 double(area.width) * scale, double(area.height) * scale, double(scale)};
}

}  // namespace

std::optional<std::vector<Monitor>> GtkShell::available_monitors(std::string_view label) {
  GtkWin* win = impl_->find(label);
  if (!win) return std::nullopt;
  GdkDisplay* display = gtk_widget_get_display(win->window);
  std::vector<Monitor> monitors;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (GdkMonitor* m = gdk_display_get_monitor(display, i)) monitors.push_back(monitor_of(m));
  }
  return monitors;
}

std::optional<Monitor> GtkShell::current_monitor(std::string_view label) {
  GtkWin* win = impl_->find(label);
  if (!win) return std::nullopt;
  GdkWindow* gdk_window = gtk_widget_get_window(win->window);
  if (!gdk_window) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(win->window), gdk_window);
  if (!m) return std::nullopt;
  return monitor_of(m);
}

bool GtkShell::start_dragging(std::string_view label) {
  GtkWin* win = impl_->find(label);
  if (!win || !win->has_press) return false;
  gtk_window_begin_move_drag(GTK_WINDOW(win->window), static_cast<gint>(win->press_button),
                             static_cast<gint>(win->press_x), static_cast<gint>(win->press_y),
                             win->press_time);
  win->has_press = false;
  return true;
}

// ---------------------------------------------------------------- events

bool GtkShell::emit_all(std::string_view event, const json& payload) {
  return run_on_main([this, event = std::string(event), text = safe_dump(payload)] {
    for (const auto& [_, win] : impl_->windows) impl_->dispatch_event(*win, event, text);
  });
}

bool GtkShell::emit_to(std::string_view label, std::string_view event, const json& payload) {
  if (is_main_thread() && !impl_->find(label)) return false;
  return run_on_main(
      [this, label = std::string(label), event = std::string(event), text = safe_dump(payload)] {
        if (GtkWin* win = impl_->find(label)) impl_->dispatch_event(*win, event, text);
      });
}

}  // namespace quellmark
