/*
 * Carries messages from the page to a handler and events from the shell to the page. A posted
 * message is wrapped with its reply, checked for origin and for being a string, then handed on;
 * the answer may come later from another thread and is brought back to the main thread before
 * WebKit is touched. Events go the other way as a script call, after the same origin check on the
 * view's current address.
 */
#include "bridge.h"

#include <memory>

#include <webkit2/webkit2.h>

#include "config.h"

namespace lf::app {

bool is_app_page(std::string_view uri) {
  const std::string prefix = std::string(PAGE_ORIGIN) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

namespace {

// One pending reply: finished on the main thread whichever thread answers.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  Answer answer;
};

// Runs once per answer and gives back both references taken in reply_for; the unique_ptr frees the
// record itself.
gboolean finish_on_main(gpointer data) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(data));
  if (pending->answer.ok) {
    JSCValue* value = jsc_value_new_string(pending->context, pending->answer.text.c_str());
    webkit_script_message_reply_return_value(pending->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(pending->reply, pending->answer.text.c_str());
  }
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->context);
  return G_SOURCE_REMOVE;
}

// WebKit lends both objects for the length of the signal, so a later answer needs its own
// references.
Reply reply_for(WebKitScriptMessageReply* reply, JSCContext* context) {
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  return Reply([reply, context](Answer answer) {
    // A null context means the default one: on the main thread this normally runs at once, from
    // elsewhere it is queued there.
    g_main_context_invoke(nullptr, finish_on_main, new PendingReply{reply, context, std::move(answer)});
  });
}

struct HandlerData {
  WebKitWebView* view;
  MessageHandler handler;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* h = static_cast<HandlerData*>(data);
  Reply answer = reply_for(reply, jsc_value_get_context(value));
  const gchar* uri = webkit_web_view_get_uri(h->view);
  if (uri == nullptr || !is_app_page(uri)) {
    answer.send(Answer::failure("This page may not use the app."));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    answer.send(Answer::failure("The page sent a message the app cannot read."));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string message(text != nullptr ? text : "");
  g_free(text);
  h->handler(message, std::move(answer));
  // TRUE tells WebKit the reply is taken care of, even if the answer is still to come.
  return TRUE;
}

void free_handler(gpointer data, GClosure*) { delete static_cast<HandlerData*>(data); }

void on_event_delivered(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value != nullptr) g_object_unref(value);
  if (error != nullptr) g_error_free(error);  // a page without listeners drops the event
}

}  // namespace

void install_message_handler(WebKitWebView* view, const char* name, MessageHandler handler) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  std::string signal = std::string("script-message-with-reply-received::") + name;
  // The name is the signal's detail, so handlers under different names don't get each other's
  // messages. Connecting comes before registering, so no message can arrive unheard. The closure
  // owns the HandlerData and frees it on disconnect; the view in it is borrowed.
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), new HandlerData{view, std::move(handler)},
                        free_handler, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name, nullptr);
}

void deliver_event(WebKitWebView* view, const std::string& name, const std::string& payload_text) {
  const gchar* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || !is_app_page(uri)) return;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
  // These keys become the parameter names used in the script body below, so both must change
  // together. The strings must be valid UTF-8.
  g_variant_builder_add(&args, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_text.c_str()));
  const std::string body = std::string("if (typeof window.") + EVENT_FUNCTION + " === 'function') window." +
                           EVENT_FUNCTION + "(name, payload);";
  // The null world is the page's own, where its event function lives. The call takes over the
  // floating arguments variant.
  webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, g_variant_builder_end(&args), nullptr, nullptr,
                                                 nullptr, on_event_delivered, nullptr);
}

}  // namespace lf::app
