/*
 * Keeps one Instance per thread in a thread-local pointer: the constructor sets it or throws if it
 * is already set, and the destructor clears it. Current and Require read that pointer, and
 * addWarning stores warnings on the registered instance.
 */
#include "platform/pdf/instance.h"

#include <utility>

#include "platform/pdf/error.h"

namespace orvel::pdf {

namespace {
thread_local Instance* t_current = nullptr;
}

Instance::Instance(InstanceOptions options) : options_(std::move(options)) {
    if (t_current != nullptr) {
        throw Error(ErrorCode::kGeneral, "this thread already has a PDF layer instance");
    }
    t_current = this;
}

Instance::~Instance() {
    if (t_current == this)
        t_current = nullptr;
}

Instance* Instance::Current() {
    return t_current;
}

Instance& Instance::Require() {
    if (t_current == nullptr) {
        throw Error(ErrorCode::kNoInstance, "no PDF layer instance on this thread");
    }
    return *t_current;
}

void Instance::addWarning(std::string text) {
    // Once kMaxWarnings entries are held, new text is dropped and the earlier warnings are kept.
    if (warnings_.size() < kMaxWarnings)
        warnings_.push_back(std::move(text));
}

}  // namespace orvel::pdf
