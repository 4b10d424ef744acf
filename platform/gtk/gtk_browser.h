#pragma once
// The web browser control of the desktop back end: OleCreate of
// CLSID_WebBrowser makes a WebKitGTK view, which in-place activation through
// the container's sites puts into the container's window (a window of the
// desktop window back end that holds children, such as the start window's
// browser area). Navigate2 loads the address; Close destroys the view.
#include "ole_api.h"

// Browser controls alive now (created and not yet released to 0).
int LiveGtkBrowsers();
