// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The picture of the window that README.md shows, taken on the window tests'
// own desktop (Xvfb, openbox): a first run, its frame with the title bar,
// focused and drawn. Written as a PNG to $STAYPUT_SCREENSHOT, else among the
// test's artifacts; scripts/screenshot.sh remakes the README's copy with it.
#include <QImage>
#include <X11/Xatom.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>

#include "E2eTestKit.h"

using namespace e2e;

namespace {

// True once the window manager has handled everything sent to it before:
// it answers a _NET_REQUEST_FRAME_EXTENTS for an unmapped window of ours,
// in order, by setting that window's _NET_FRAME_EXTENTS.
bool WindowManagerCaughtUp(X11& x, const Deadline& deadline) {
    Display* d = x.XDisplay();
    const Window probe =
        XCreateWindow(d, x.Root(), 0, 0, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(d, probe, PropertyChangeMask);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = probe;
    e.xclient.message_type = x.InternAtom("_NET_REQUEST_FRAME_EXTENTS");
    e.xclient.format = 32;
    XSendEvent(d, x.Root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(d);
    const bool answered =
        x.WaitUntil([&] { return x.Cardinals(probe, "_NET_FRAME_EXTENTS").has_value(); }, deadline);
    XDestroyWindow(d, probe);
    XFlush(d);
    return answered;
}

// The frame as drawn: no pixel of the root left in it, a title bar with
// text on it (more than two colours), and the form drawn in the client area.
bool FrameDrawn(const Picture& frame, Point client_at, const Rect& client) {
    std::set<unsigned long> title;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            if (frame.At(x, y) == kRootColour) return false;
            if (y < client_at.y) title.insert(frame.At(x, y));
        }
    Picture inside{0, 0, client.width, client.height, {}};
    for (int y = 0; y < client.height; ++y)
        for (int x = 0; x < client.width; ++x)
            inside.pixels.push_back(frame.At(client_at.x + x, client_at.y + y));
    return title.size() > 2 && FormPainted(1.0)(inside);
}

void WritePng(const Picture& p, const std::filesystem::path& to) {
    QImage image(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) image.setPixel(x, y, static_cast<QRgb>(0xff000000UL | p.At(x, y)));
    std::filesystem::create_directories(to.parent_path());
    if (!image.save(QString::fromStdString(to.string()), "PNG"))
        throw std::runtime_error("cannot write " + to.string());
}

TEST(Screenshot, WindowWithItsTitleBar) {
    Desktop desktop;
    X11& x = desktop.X();
    App app(desktop, STAYPUT_EXE);
    app.Start();
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w);
    ASSERT_TRUE(desktop.WaitFocus(w->client));
    // The title bar drawn as focused, and the program past its activation.
    ASSERT_TRUE(WindowManagerCaughtUp(x, Deadline(10s)));
    ASSERT_TRUE(x.Ping(w->client, Deadline(10s)));

    const auto frame = x.Geometry(w->frame);
    const auto client = x.ClientSize(w->client);
    const auto client_origin = x.RootPosition(w->client);
    ASSERT_TRUE(frame && client && client_origin);
    const Point client_at{client_origin->x - frame->x, client_origin->y - frame->y};
    EXPECT_GT(client_at.y, client_at.x) << "no title bar above the client area";
    EXPECT_EQ(frame->Corner(), kDefaultPlace);
    Picture shot{0, 0, frame->width, frame->height, {}};
    const bool drawn = x.WaitUntil(
        [&] {
            shot.pixels = x.Pixels(*frame);
            return shot.pixels.size() == static_cast<size_t>(shot.width) * static_cast<size_t>(shot.height) &&
                   FrameDrawn(shot, client_at, *client);
        },
        Deadline(10s), -1, 50ms);
    ASSERT_TRUE(drawn) << "never drawn; the last picture: " << KeepPicture(shot, "screenshot-never-drawn");

    const char* named = std::getenv("STAYPUT_SCREENSHOT");
    const std::filesystem::path to = named != nullptr && *named != '\0' ? named : SCREENSHOT_DEFAULT;
    WritePng(shot, to);
    std::cout << "[ screenshot ] " << to.string() << ": " << shot.width << "x" << shot.height << ", frame at "
              << ToString(frame->Corner()) << "\n";
    CloseWindow(desktop, *w, CloseBy::kDeleteWindow);
    EXPECT_TRUE(app.WaitExit());
}

}  // namespace
