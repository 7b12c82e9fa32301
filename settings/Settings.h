// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The three values that carry over from one run to the next: the window's
// left and top edges and CheckedValue. Loaded when the window is created,
// saved when it is destroyed; nothing in between touches the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace settings {

// Mirrors the check box: 1 ticked, 0 clear, any other number only as read
// from the file (kDefaultCheckedValue when nothing usable is stored).
extern std::int32_t CheckedValue;

// A place on the screen: the outer frame's top-left corner, in pixels.
struct Place {
    std::int32_t left;
    std::int32_t top;
};

// Where the window opens when Ini.ini does not say; each edge on its own,
// so a file with X alone opens at that X and this top.
inline constexpr Place kDefaultPlace{.left = 10, .top = 10};

// CheckedValue when Ini.ini holds no usable Boolean. Neither 1 nor 0: the box
// starts clear, and a run without a click writes this number back.
inline constexpr std::int32_t kDefaultCheckedValue = 10;

// What the load and the save need of the window: its outer frame's top-left
// corner in screen pixels. Setting either moves the window at once.
class WindowPosition {
public:
    virtual ~WindowPosition() = default;
    [[nodiscard]] virtual std::int32_t Left() const = 0;
    [[nodiscard]] virtual std::int32_t Top() const = 0;
    virtual void SetLeft(std::int32_t value) = 0;
    virtual void SetTop(std::int32_t value) = 0;
};

// What the load needs of the check box: its mark. Setting a different state
// runs its click handler; setting the state it already has does nothing.
class CheckMark {
public:
    virtual ~CheckMark() = default;
    [[nodiscard]] virtual bool Checked() const = 0;
    virtual void SetChecked(bool value) = 0;
};

// "Ini.ini" in the folder of the executable at `exe_path`.
[[nodiscard]] std::string SettingsPathFor(std::string_view exe_path);

// "Ini.ini" beside the running executable's real path.
[[nodiscard]] std::string SettingsPath();

// Reads X, Y (into `form` at once, each as soon as it is read) and Boolean
// (into CheckedValue) from the file at `path`, the defaults above for
// anything unusable, then ticks `box` for 1 or clears it for 0. Remembers
// which of the three could not be read (the file there, its reads failing
// on every try) for the next SaveSettings of the same path. Never throws.
void LoadSettings(const std::string& path, WindowPosition& form, CheckMark& box);

// Writes X, Y and Boolean in that order. A value that the last load of
// `path` could not read, and that still is the default that load fell back
// to, is not written: the file keeps what it stores, and standard error
// gets one line that names it and the reason. A value the user changed
// this run is written as usual: an edge that is no longer the default (the
// window was moved, or placed elsewhere by the window manager), a
// CheckedValue that is (a click makes it 1 or 0, never the default).
// Throws inifiles::EIniFileException at the first refused write; earlier
// writes stay in the file.
void SaveSettings(const std::string& path, const WindowPosition& form);

}  // namespace settings
