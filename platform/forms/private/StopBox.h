// The one kind of message box the layer shows: an error, with the stop icon.
#pragma once

#include <string>

class QWidget;

namespace forms {

// A modal box with the stop icon, one OK button and `text` as plain text;
// `parent` may be null. Never throws.
void ShowStopBox(const std::string& caption, const std::string& text, QWidget* parent) noexcept;

}  // namespace forms
