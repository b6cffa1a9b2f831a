/*
 * Tests the Sender-to-Receiver notification path. A sender with no receiver returns 0 from Notify
 * and runs nothing. A receiver that carries out ExecuteFromMainThread senders in place hands
 * Execute's result back as Notify's result.
 */
#include "core/notify.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvel {
namespace {

// A receiver in the manner of the application in the command-line mode: requests are
// carried out in place.
class InPlaceReceiver : public Receiver {
public:
    int OnSend(int code, Sender* sender) override {
        codes.push_back(code);
        // Only senders derived from ExecuteFromMainThread are executed; a plain Sender still has
        // its code recorded but gets 0.
        if (auto* exec = dynamic_cast<ExecuteFromMainThread*>(sender))
            return exec->Execute(code);
        return 0;
    }
    std::vector<int> codes;
};

class GuiResource : public ExecuteFromMainThread {
public:
    using ExecuteFromMainThread::ExecuteFromMainThread;
    int Execute(int code) override {
        // Any code other than the start code clears the flag, so the end notification resets it.
        created = (code == kNotifyStart);
        return code == kNotifyStart ? 7 : 9;
    }
    bool created = false;
};

TEST(NotifyTest, SenderWithoutReceiverDoesNothing) {
    GuiResource r(nullptr);
    EXPECT_EQ(r.Notify(kNotifyStart), 0);
    EXPECT_FALSE(r.created);
}

TEST(NotifyTest, ReceiverRunsExecuteAndReturnsItsResult) {
    InPlaceReceiver receiver;
    GuiResource r(&receiver);
    EXPECT_EQ(r.Notify(kNotifyStart), 7);
    EXPECT_TRUE(r.created);
    EXPECT_EQ(r.Notify(kNotifyEnd), 9);
    EXPECT_FALSE(r.created);
    Sender plain(&receiver);
    EXPECT_EQ(plain.Notify(kNotifyStart), 0);
    // Codes are recorded in call order: start, end, then the plain sender's start.
    EXPECT_EQ(receiver.codes, (std::vector<int>{0, 1, 0}));
    // The base notifications do nothing.
    receiver.OnPageProgress(1, 2, false);
    receiver.OnStatusText("x");
    receiver.OnConvertListDone(nullptr);
}

}  // namespace
}  // namespace orvel
