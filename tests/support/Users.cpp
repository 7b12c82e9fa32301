// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Users.h"

#include <grp.h>
#include <unistd.h>

namespace testsupport {

bool BecomeUser(uid_t uid, gid_t gid) noexcept {
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 && ::setresuid(uid, uid, uid) == 0;
}

}  // namespace testsupport
