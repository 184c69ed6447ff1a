#pragma once

// Chooses Qt's own event loop over GLib's for this process; call before the
// application object is made. Every request to the gateway is a socket
// write: on GLib's loop each one switches the socket's write notifier on and
// off, and each switch writes GLib's wake-up descriptor, three extra system
// calls per request on top of a costlier pass through the loop. An
// environment that sets QT_NO_GLIB itself keeps its choice.
void PreferQtEventLoop();
