/*
 * Decides whether frames may use an alpha channel. An environment override is checked first. On
 * X11 the answer is whether a compositing manager owns the screen's selection, and on every other
 * platform it is true.
 */
#include "skin/frame_alpha.h"

#include <QByteArray>
#include <QGuiApplication>
#include <cstring>
#include <memory>

#ifdef QUARNEL_HAVE_XCB
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

namespace {

#ifdef QUARNEL_HAVE_XCB
// A compositing manager owns the selection _NET_WM_CM_S<screen> (EWMH).
bool x11_compositing() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        return false;
    }
    xcb_connection_t* connection = x11->connection();
    int screen = 0;
    // DISPLAY=":0.1" names screen 1; Qt opens the default one.
    const QByteArray display = qgetenv("DISPLAY");
    // A dot counts only after the last colon, so a dotted host name such as "box.lan:0" keeps
    // screen 0.
    if (const int dot = display.lastIndexOf('.'); dot > display.lastIndexOf(':')) {
        screen = display.mid(dot + 1).toInt();
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    // The only-if-exists flag of 1 looks the atom up without creating it.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(name.size()), name.constData());
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) {
        return false;  // no client ever named the selection: nobody owns it
    }
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}
#endif

}  // namespace

bool frame_alpha_available() {
    const QByteArray forced = qgetenv("QUARNEL_FRAME_ALPHA");
    // Any other value, including an unset variable, falls through to detection.
    if (forced == "1" || forced == "0") {
        return forced == "1";
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
#ifdef QUARNEL_HAVE_XCB
        return x11_compositing();
#else
        // When built without XCB support, X11 is assumed to composite.
        return true;
#endif
    }
    return true;
}
