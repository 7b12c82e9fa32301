// SPDX-FileCopyrightText: 2026 stayput maintainers
// SPDX-License-Identifier: MIT
// SessionEnd: the signal pipe (SignalPipe.cpp) and the session manager's
// client (XsmpClient.cpp) behind one owner.
#include "SessionEnd.h"

#include <memory>
#include <utility>

#include "SignalPipe.h"
#include "XsmpClient.h"

namespace session {

void PrepareBeforeToolkit() {
    static bool prepared = false;
    if (std::exchange(prepared, true)) {
        return;
    }
    PrepareXsmp();
    PrepareSignalPipe();
}

class SessionEnd::Impl {
public:
    explicit Impl(Handlers handlers)
        : handlers_(std::move(handlers)),
          signals_(std::make_unique<SignalReader>(handlers_)),
          client_(std::make_unique<XsmpClient>(handlers_)) {}

    ~Impl() {
        // Signals first: a signal read now would end the program half-way
        // through the goodbye.
        signals_.reset();
        client_.reset();
    }

    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    XsmpClient& Client() { return *client_; }

private:
    Handlers handlers_;
    std::unique_ptr<SignalReader> signals_;
    std::unique_ptr<XsmpClient> client_;
};

SessionEnd::SessionEnd(Handlers handlers) : impl_(std::make_unique<Impl>(std::move(handlers))) {}

SessionEnd::~SessionEnd() = default;

Registration SessionEnd::Registered() const noexcept { return impl_->Client().Registered(); }

std::string SessionEnd::ClientId() const { return impl_->Client().ClientId(); }

ErrorDialog SessionEnd::RequestErrorDialog() { return impl_->Client().RequestErrorDialog(); }

void SessionEnd::ErrorDialogClosed() { impl_->Client().ErrorDialogClosed(); }

}  // namespace session
