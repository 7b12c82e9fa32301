/*
 * Keeps callbacks in two lists, one for BeforeToolkit and one for any other stage, and runs a list
 * in the order added; a hook that throws skips the rest.
 */
#include "PlatformHooks.h"

#include <vector>

namespace forms {
namespace {

std::vector<std::function<void()>>& Hooks(TPlatformStage stage) {
    static std::vector<std::function<void()>> hooks[2];
    return hooks[stage == TPlatformStage::BeforeToolkit ? 0 : 1];
}

}  // namespace

void AddPlatformHook(TPlatformStage Stage, std::function<void()> Hook) {
    Hooks(Stage).push_back(std::move(Hook));
}

void RunPlatformHooks(TPlatformStage stage) {
    for (const auto& hook : Hooks(stage)) hook();
}

}  // namespace forms
