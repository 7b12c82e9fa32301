// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// See FailAfterLoad.h. This file is compiled with that header forced in as
// well; here LoadSettings is the real load again.
#include "FailAfterLoad.h"

#undef LoadSettings

#include "SysUtils.h"

namespace settings {

void LoadSettingsThenFail(const std::string& path, WindowPosition& form, CheckMark& box) {
    LoadSettings(path, form, box);
    throw sysutils::Exception("Test build: FormCreate fails on purpose");
}

}  // namespace settings
