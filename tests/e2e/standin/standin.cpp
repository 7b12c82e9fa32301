// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// A plain Xlib window that asks for its outer frame's corner the way ICCCM
// says (USPosition, NorthWestGravity) and closes on WM_DELETE_WINDOW. The
// harness is proved on it, and it shows what each window manager does with a
// well-behaved client, apart from any toolkit.
// Usage: e2e_standin X Y   — prints the frame corner it had when asked to close.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s X Y\n", argv[0]);
        return 2;
    }
    const int x = std::atoi(argv[1]);
    const int y = std::atoi(argv[2]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "cannot open display\n");
        return 1;
    }
    const Window root = XDefaultRootWindow(d);
    XSetWindowAttributes a{};
    a.background_pixel = XWhitePixel(d, XDefaultScreen(d));
    a.event_mask = StructureNotifyMask;
    const Window w = XCreateWindow(d, root, x, y, 300, 200, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWEventMask, &a);
    XSizeHints hints{};
    hints.flags = USPosition | PWinGravity;
    hints.x = x;
    hints.y = y;
    hints.win_gravity = NorthWestGravity;
    XSetWMNormalHints(d, w, &hints);
    XStoreName(d, w, "Form1");
    XSetIconName(d, w, "standin");
    XClassHint cls{const_cast<char*>("standin"), const_cast<char*>("Standin")};
    XSetClassHint(d, w, &cls);
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &del, 1);
    XMapWindow(d, w);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ClientMessage && static_cast<Atom>(e.xclient.data.l[0]) == del) break;
    }
    // The frame corner: the client's root position less the frame extents.
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d, w, root, 0, 0, &rx, &ry, &child);
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL, &type,
                           &format, &n, &after, &data) == Success &&
        n == 4) {
        const long* e = reinterpret_cast<const long*>(data);
        rx -= static_cast<int>(e[0]);
        ry -= static_cast<int>(e[2]);
    }
    if (data) XFree(data);
    std::printf("%d %d\n", rx, ry);
    XCloseDisplay(d);
    return 0;
}
