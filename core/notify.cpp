/*
 * Passes a sender's request code to its receiver; 0 when unbound.
 */
#include "core/notify.h"

namespace orvel {

int Sender::Notify(int code) {
    return receiver_ ? receiver_->OnSend(code, this) : 0;
}

}  // namespace orvel
