// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
#include "Classes.h"

#include <algorithm>

namespace forms {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
    if (owner_ != nullptr) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
    DestroyComponents();
    if (owner_ != nullptr) std::erase(owner_->components_, this);
}

void TComponent::DestroyComponents() noexcept {
    // Free() removes each one from components_ through its own destructor.
    while (!components_.empty()) Free(components_.back());
}

void TComponent::Free(TComponent* Component) noexcept {
    if (Component == nullptr) return;
    Component->BeforeDestruction();
    delete Component;
}

}  // namespace forms
