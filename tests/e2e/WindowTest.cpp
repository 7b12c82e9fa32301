// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// What the window shows of itself: its names (title bar "Form1", the
// application title as the icon and visible names a taskbar shows), its icon and class,
// and its layout at 96 DPI.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "E2eTestKit.h"
#include "support/RowName.h"

using namespace e2e;

namespace {

using testsupport::PrintTo;

struct TitleRow {
    const char* name;
    const char* file_name;       // the copy's name
    const char* title;           // the application title it gives
    const char* icon_name_type;  // WM_ICON_NAME's: STRING where the title fits Latin-1
};

class Title : public ::testing::TestWithParam<TitleRow> {};

// Every name a taskbar may read is the title, decoded by its type, and only
// the title bar's names say "Form1".
TEST_P(Title, IconNameIsTheTitleWindowNameIsForm1) {
    const auto& row = GetParam();
    Desktop desktop;
    App app(desktop, STAYPUT_EXE, row.file_name);
    app.Start();
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w) << app.StderrText();
    X11& x = desktop.X();
    // openbox writes a visible name of its own as it takes the window on,
    // before it maps it; once the program has answered a ping after the
    // mapping, it has put the title back.
    ASSERT_TRUE(x.Ping(w->client, Deadline(10s)));
    EXPECT_EQ(x.Text(w->client, "WM_NAME"), "Form1");
    EXPECT_EQ(x.Text(w->client, "_NET_WM_NAME"), "Form1");
    EXPECT_EQ(x.Text(w->client, "WM_ICON_NAME"), row.title);
    EXPECT_EQ(x.TypeOf(w->client, "WM_ICON_NAME"), row.icon_name_type);
    for (const char* property : {"_NET_WM_ICON_NAME", "_NET_WM_VISIBLE_NAME"}) {
        EXPECT_EQ(x.Text(w->client, property), row.title) << property;
        EXPECT_EQ(x.TypeOf(w->client, property), "UTF8_STRING") << property;
    }
    CloseWindow(desktop, *w, CloseBy::kDeleteWindow);
    const auto status = app.WaitExit();
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited && status->code == 0);
    // Copied alone under any name, it keeps its settings beside itself.
    EXPECT_FILE_EQ(app.IniBytes(), IniFileText(kDefaultPlace, kDefaultBoolean));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(E2e, Title,
                         ::testing::Values(TitleRow{"Plain", "stayput", "stayput", "STRING"},
                                           TitleRow{"CapitalsAndExtension", "STAYPUT.bin", "Stayput", "STRING"},
                                           TitleRow{"MixedCase", "StayPut", "Stayput", "STRING"},
                                           TitleRow{"SeveralDots", "my.stay.put", "my", "STRING"},
                                           TitleRow{"Latin1", "ÉTÉ.bin", "Été", "STRING"},
                                           TitleRow{"BeyondLatin1", "ŁÓDŹ.bin", "Łódź", "COMPOUND_TEXT"},
                                           // The empty title: empty names, never "Form1" or the file name.
                                           TitleRow{"DotFirst", ".hidden", "", "STRING"}),
                         testsupport::RowName<TitleRow>);
// clang-format on

// Client area 862x611; the box is the only thing drawn in it, inside its
// 97x17 rectangle at 408,264, on the button-face background; no scroll bars
// when the window is made smaller than the box's extent.
TEST(Layout, ClientAreaAndBoxAt96Dpi) {
    Desktop desktop;
    App app(desktop, STAYPUT_EXE);
    app.Start();
    const auto w = app.WaitWindow();
    ASSERT_TRUE(w) << app.StderrText();
    X11& x = desktop.X();
    const auto size = x.ClientSize(w->client);
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, kClientArea.width);
    EXPECT_EQ(size->height, kClientArea.height);

    const auto picture = PictureOf(desktop, w->client, FormPainted(1.0));
    ASSERT_TRUE(picture);
    KeepPicture(*picture, "layout-96dpi");
    const unsigned long background = picture->pixels[0];
    size_t outside = 0, inside = 0;
    for (int py = 0; py < picture->height; ++py) {
        for (int px = 0; px < picture->width; ++px) {
            const bool in_box = px >= kCheckBox.x && px < kCheckBox.x + kCheckBox.width &&
                                py >= kCheckBox.y && py < kCheckBox.y + kCheckBox.height;
            const bool drawn = picture->pixels[static_cast<size_t>(py * picture->width + px)] != background;
            if (drawn) ++(in_box ? inside : outside);
        }
    }
    EXPECT_EQ(outside, 0u) << "something is drawn outside the box's rectangle";
    EXPECT_GT(inside, 100u) << "the box and its caption are not drawn";
    // The square at the left of the box, the caption to its right.
    std::set<unsigned long> square, text;
    for (int py = kCheckBox.y; py < kCheckBox.y + kCheckBox.height; ++py) {
        for (int px = kCheckBox.x; px < kCheckBox.x + 15; ++px)
            square.insert(picture->pixels[static_cast<size_t>(py * picture->width + px)]);
        for (int px = kCheckBox.x + 20; px < kCheckBox.x + kCheckBox.width; ++px)
            text.insert(picture->pixels[static_cast<size_t>(py * picture->width + px)]);
    }
    EXPECT_GT(square.size(), 1u);
    EXPECT_GT(text.size(), 1u);

    // The icon built into the executable, and the class the .desktop file names.
    const auto icon = x.Cardinals(w->client, "_NET_WM_ICON");
    ASSERT_TRUE(icon);
    EXPECT_GT(icon->size(), 2u);
    std::ifstream desktop_file(STAYPUT_DESKTOP_FILE);
    std::string line, wm_class_name;
    while (std::getline(desktop_file, line))
        if (line.rfind("StartupWMClass=", 0) == 0) wm_class_name = line.substr(15);
    const auto wm_class = x.Text(w->client, "WM_CLASS");
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(std::string(wm_class->c_str()), wm_class_name) << "instance part of WM_CLASS";
    EXPECT_EQ(std::string(wm_class->c_str() + std::strlen(wm_class->c_str()) + 1), wm_class_name)
        << "class part of WM_CLASS";

    // Smaller than the box's extent: once redrawn at the new size the client
    // shows background only.
    desktop.Tool({"xdotool", "windowsize", std::to_string(w->client), "300", "200"});
    ASSERT_TRUE(x.WaitUntil(
        [&] {
            const auto now = x.ClientSize(w->client);
            return now && now->width == 300 && now->height == 200;
        },
        Deadline(10s)));
    bool plain = false;
    x.WaitUntil(
        [&] {
            const auto origin = x.RootPosition(w->client);
            if (!origin) return false;
            const auto pixels = x.Pixels({origin->x, origin->y, 300, 200});
            plain =
                std::set<unsigned long>(pixels.begin(), pixels.end()) == std::set<unsigned long>{background};
            return plain;
        },
        Deadline(10s), -1, 50ms);
    EXPECT_TRUE(plain) << "scroll bars or other drawing in a window smaller than the box's extent";
    CloseWindow(desktop, *w, CloseBy::kDeleteWindow);
    ASSERT_TRUE(app.WaitExit());
}

}  // namespace
