// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The version the executable was built as, kept in the file itself: a user's
// copy of the program (see stayput.sh) tells which package it came from with
// `strings stayput | grep '^stayput '`.
extern const char kStayputVersion[];
[[gnu::used]] const char kStayputVersion[] = "stayput " STAYPUT_VERSION;
