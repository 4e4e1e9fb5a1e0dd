/*
 * Drives the WebKitGTK engine through functions found by name at run time. ServeScheme registers
 * one common callback per engine context and scheme, and notes the handler under the view's native
 * pointer. When a page asks for a URL, AnswerRequest finds the handler by the asking view, reads
 * the file whole and finishes the request. StopServing removes only the view's entry; the
 * registration stays. TurnOffScripts is independent of this and works on the view's settings
 * object.
 */
#include "app/browse/preview/PreviewWebKit.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <wx/filesys.h>
#include <wx/webview.h>

#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

// Gives null when no loaded library exports the name, so callers test the result before use. The
// cast is unchecked: the Function type has to match the engine's C signature.
template <typename Function>
Function Lookup(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

using GetSettings = void* (*)(void*);
using SetFlag = void (*)(void*, int);
using GetFlag = int (*)(void*);
using SchemeCallback = void (*)(void*, void*);
using RegisterScheme = void (*)(void*, const char*, SchemeCallback, void*, void (*)(void*));
using RequestText = const char* (*)(void*);
using RequestView = void* (*)(void*);
using GetContext = void* (*)(void*);
using Finish = void (*)(void*, GInputStream*, gint64, const char*);
using FinishError = void (*)(void*, GError*);

// The engine's functions for answering a scheme's requests.
struct SchemeFunctions {
    GetContext context = Lookup<GetContext>("webkit_web_view_get_context");
    RegisterScheme registerScheme = Lookup<RegisterScheme>("webkit_web_context_register_uri_scheme");
    RequestText uri = Lookup<RequestText>("webkit_uri_scheme_request_get_uri");
    RequestView view = Lookup<RequestView>("webkit_uri_scheme_request_get_web_view");
    Finish finish = Lookup<Finish>("webkit_uri_scheme_request_finish");
    FinishError finishError = Lookup<FinishError>("webkit_uri_scheme_request_finish_error");

    bool Complete() const { return context && registerScheme && uri && view && finish && finishError; }
};

const SchemeFunctions& Engine() {
    // The names are looked up once, at the first call, and the results kept, nulls included. The
    // engine must therefore be loaded by then.
    static const SchemeFunctions functions;
    return functions;
}

// The handler of each served view, by the engine's view (GUI thread only).
std::unordered_map<void*, wxWebViewHandler*>& ServedViews() {
    static std::unordered_map<void*, wxWebViewHandler*> views;
    return views;
}

// The whole content of the handler's file for the URL; false when there is none.
bool ReadFile(wxWebViewHandler& handler, const char* uri, std::string& bytes, std::string& contentType) {
    // GetFile hands over ownership, so the file and its stream are released on every return.
    std::unique_ptr<wxFSFile> file(handler.GetFile(wxString::FromUTF8(uri)));
    if (!file || file->GetStream() == nullptr) return false;
    wxInputStream& stream = *file->GetStream();
    char buffer[64 * 1024];
    // Ends with the read that delivers nothing: a file of 100 KiB comes as 64 KiB, 36 KiB and 0.
    // An empty file still counts as read.
    do {
        stream.Read(buffer, sizeof buffer);
        bytes.append(buffer, stream.LastRead());
    } while (stream.LastRead() > 0);
    contentType = file->GetMimeType().utf8_string();
    return true;
}

// Called by the engine on the GUI thread for each request of a registered scheme.
void AnswerRequest(void* request, void*) {
    const SchemeFunctions& engine = Engine();
    // A view without an entry, for instance after StopServing, gets the not-found error below.
    const auto served = ServedViews().find(engine.view(request));
    const char* uri = engine.uri(request);
    std::string bytes;
    std::string contentType;
    if (served == ServedViews().end() || uri == nullptr ||
        !ReadFile(*served->second, uri, bytes, contentType)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
        engine.finishError(request, error);
        // The engine doesn't take over the error, so it is freed here.
        g_error_free(error);
        return;
    }
    const gsize size = bytes.size();
    // The engine may read the stream after this function has returned and bytes is gone. The
    // stream therefore gets its own copy, which it frees with g_free.
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), size), size, g_free);
    engine.finish(request, stream, static_cast<gint64>(size), contentType.c_str());
    // Drops only this function's reference; the engine holds its own for as long as it reads.
    g_object_unref(stream);
}

}  // namespace

bool TurnOffScripts(wxWebView* view) {
    const auto getSettings = Lookup<GetSettings>("webkit_web_view_get_settings");
    const auto setScripts = Lookup<SetFlag>("webkit_settings_set_enable_javascript");
    if (getSettings == nullptr || setScripts == nullptr || view->GetNativeBackend() == nullptr) return false;
    void* settings = getSettings(view->GetNativeBackend());
    if (settings == nullptr) return false;
    setScripts(settings, 0);
    for (const char* name : {"webkit_settings_set_javascript_can_open_windows_automatically",
                             "webkit_settings_set_enable_plugins"}) {
        // These settings are optional: a function the engine lacks is passed over and doesn't
        // change the result.
        if (const auto set = Lookup<SetFlag>(name)) set(settings, 0);
    }
    // Where the engine can say so, it must say that scripts are off.
    const auto getScripts = Lookup<GetFlag>("webkit_settings_get_enable_javascript");
    return getScripts == nullptr || getScripts(settings) == 0;
}

bool ServeScheme(wxWebView* view, wxWebViewHandler* handler) {
    const SchemeFunctions& engine = Engine();
    void* native = view->GetNativeBackend();
    if (!engine.Complete() || native == nullptr) return false;
    static std::set<std::pair<void*, std::string>> registered;  // context and scheme
    void* context = engine.context(native);
    const std::string scheme = handler->GetName().utf8_string();
    // insert reports true only for a new pair, so a second view in the same context skips the
    // registration. No user data is passed, as AnswerRequest finds the handler by view.
    if (registered.insert({context, scheme}).second)
        engine.registerScheme(context, scheme.c_str(), &AnswerRequest, nullptr, nullptr);
    // Serving a view again replaces its handler.
    ServedViews()[native] = handler;
    return true;
}

// The key is the native pointer, so the view must still have it. Erasing a view that was not
// served does nothing.
void StopServing(wxWebView* view) { ServedViews().erase(view->GetNativeBackend()); }
