// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// The unprivileged user the tests hand files and children to, and the one
// way a forked child becomes that user.
#pragma once

#include <sys/types.h>

namespace testsupport {

// nobody / nogroup.
inline constexpr uid_t kNobodyUid = 65534;
inline constexpr gid_t kNobodyGid = 65534;

// A user and group a child may run as.
struct User {
    uid_t uid;
    gid_t gid;
};
inline constexpr User kNobody{kNobodyUid, kNobodyGid};

// In a forked child: drops every supplementary group and takes `gid`, then
// `uid`, for real, effective and saved ids. Only async-signal-safe calls;
// false when one of them fails.
bool BecomeUser(uid_t uid, gid_t gid) noexcept;

}  // namespace testsupport
