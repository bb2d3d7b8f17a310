/*
 * Shows the native file dialog and passes addresses to the desktop's browser. The dialog call
 * returns at once: a small heap record carries the callback to the response handler, which frees
 * the record and reports the result. Checking an address and launching it are separate steps, and
 * the launch does not repeat the check, so a caller that needs it must run it first.
 */
#include "services.h"

#include <cctype>
#include <memory>

#include <gtk/gtk.h>

#include "config.h"
#include "lf/base/text.h"

namespace lf::app {

// Each letter becomes a bracket with both cases and other characters stay as they are, so "7z"
// gives "*.7[zZ]". The loop reads unsigned char because isalpha is undefined for negative values.
std::string extension_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (unsigned char c : extension) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // The bracket makes a glob character stand for itself: "a*" gives "*.[aA][*]".
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

namespace {

// Keeps the callback alive after show_open_dialog has returned; the response handler takes
// ownership of it.
struct DialogRun {
  GtkFileChooserNative* dialog;
  std::function<void(std::optional<std::string>)> done;
};

// Only an accepted response with a file name gives a path. Every other response leaves chosen
// empty, which the callback reads as cancelled.
void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<DialogRun> run(static_cast<DialogRun*>(data));
  std::optional<std::string> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = name;
      g_free(name);
    }
  }
  // Drops the reference that gtk_file_chooser_native_new gave; until here it kept the dialog alive
  // while it was on screen.
  g_object_unref(dialog);
  run->done(std::move(chosen));
}

}  // namespace

void show_open_dialog(GtkWindow* parent, const DialogRequest& request,
                      std::function<void(std::optional<std::string>)> done) {
  GtkFileChooserAction action = request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, parent, action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), FALSE);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  if (!request.directory) {
    for (const DialogFilter& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const std::string& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    }
  }
  if (request.default_path) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), request.default_path->c_str());
  auto* run = new DialogRun{dialog, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

Status check_open_address(std::string_view url) {
  const Error refused(ErrorKind::PermissionDenied, "Only pages of Lessonfair's web site can be opened from here.");
  std::string text(url);
  GError* error = nullptr;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &error);
  if (uri == nullptr) {
    g_error_free(error);
    return refused;
  }
  // Scheme and host are copied into strings because the pointers belong to uri, which is released
  // below.
  std::string scheme = g_uri_get_scheme(uri) ? g_uri_get_scheme(uri) : "";
  std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
  bool has_user = g_uri_get_userinfo(uri) != nullptr;
  int port = g_uri_get_port(uri);
  g_uri_unref(uri);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string site(MARKETPLACE_HOST);
  // The suffix includes the dot and needs at least one character before it. If the site were
  // a.org, shop.a.org would pass, but xa.org and .a.org would not.
  bool on_site = host == site || (host.size() > site.size() + 1 && host.ends_with("." + site));
  // A port of -1 means the address names none, so the https default applies; 443 written out is
  // the same port.
  if (scheme != "https" || !on_site || has_user || (port != -1 && port != 443)) return refused;
  return {};
}

Status launch_address(std::string_view url) {
  std::string text(url);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    std::string why = error != nullptr ? error->message : "no program opens web addresses";
    if (error != nullptr) g_error_free(error);
    return Error(why);
  }
  return {};
}

}  // namespace lf::app
