/*
 * Keeps a per-thread stack of RequestScope objects linked through outer_: each constructor pushes
 * and each destructor pops, so scopes on one thread must end in the reverse order of their
 * creation.
 */
#include "service/request_scope.h"

namespace {

thread_local const RequestScope* t_scope = nullptr;

}  // namespace

RequestScope::RequestScope(std::function<bool()> cancelled, RequestLimits limits)
    : cancelled_(std::move(cancelled)), limits_(limits), outer_(t_scope) {
    t_scope = this;
}

RequestScope::~RequestScope() { t_scope = outer_; }

const RequestScope* RequestScope::Current() { return t_scope; }

bool RequestsCancelled() {
    const RequestScope* scope = t_scope;
    return scope != nullptr && scope->Cancelled();
}
