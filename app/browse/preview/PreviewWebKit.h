// What the message preview sets up in the web view's engine (WebKitGTK) beyond what the window kit
// offers: scripts, windows opened by scripts and plugins turned off; and the preview's scheme
// answered for each view by that view's own handler. The engine's functions are looked up at run
// time in the engine that the window kit has loaded (its development headers are not installed).
//
// The window kit's own RegisterHandler is not used: it registers the scheme with the engine's
// shared context and the calling view as the answerer, and the engine keeps the first
// registration of a scheme for the life of the process, so a later view's requests would go to a
// view that may have been destroyed.
#pragma once

class wxWebView;
class wxWebViewHandler;

// Turns off scripts for the view, and, where the engine has those settings, windows opened by
// scripts and plugins. False when scripts could not be turned off (the engine's functions are
// not there), in which case the view must not be given outside HTML.
bool TurnOffScripts(wxWebView* view);

// The view's requests of the handler's scheme are answered by handler->GetFile (no file: a
// not-found error) until StopServing. The scheme is registered with the engine once for the
// process. False when the engine's functions are not there.
bool ServeScheme(wxWebView* view, wxWebViewHandler* handler);
// Forgets the view's handler: its requests fail from now on. Call before the view is destroyed.
void StopServing(wxWebView* view);
