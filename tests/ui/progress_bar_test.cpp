/*
 * Tests the progress bar widget and the task bar mirror it reports to. The fixture builds a bar
 * 301 pixels wide whose mirror is a RecordingTaskbar, so each test can check both the widget's
 * split and pictures and every (visible, progress) pair the task bar was told. The tests cover the
 * fraction-to-pixel split, the painting on each side of the split, the timing of the busy
 * animation and how a progress report ends it, and Reset. Two further tests cover a desktop that
 * refuses the first report and the real LauncherEntry signal on a private dbus-daemon.
 */
#include "ui/progress_bar.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QSet>
#include <QTimer>

#include "tests/support/scoped_env.h"
#include "tests/support/test_support.h"
#include "tests/ui/ui_test_app.h"
#include "ui/skin.h"

namespace orvel::ui {
namespace {

// Records what the task bar would be told; can play a desktop without the protocol.
class RecordingTaskbar : public TaskbarProgress {
public:
    // One report as the bar handed it over; progress is the fraction, 0.25 for one of four.
    struct Update {
        bool visible;
        double progress;
    };
    explicit RecordingTaskbar(std::vector<Update>* log, bool available = true)
        : log_(log), available_(available) {}

protected:
    // Logs the report before answering, so refused reports are recorded too; returning false plays
    // a desktop without the protocol, after which the bar is expected to send nothing more.
    bool Send(bool visible, double progress) override {
        log_->push_back({visible, progress});
        return available_;
    }

private:
    // Not owned: it points into the caller's vector, which must outlive the bar.
    std::vector<Update>* log_;
    bool available_;
};

class ProgressBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application object has to exist before any widget is made.
        test::TestApp();
        bar_ = std::make_unique<COrvelProgressBar>(nullptr,
                                                   std::make_unique<RecordingTaskbar>(&sent_));
        // 301 is chosen so a quarter is 75.25 and a half 150.5, which exercises the truncation of
        // the split.
        bar_->resize(301, 16);
    }
    // Declared before bar_, so it is destroyed after the bar, which still holds a pointer to it.
    std::vector<RecordingTaskbar::Update> sent_;
    std::unique_ptr<COrvelProgressBar> bar_;
};

TEST_F(ProgressBarTest, FillsTheFractionOfTheWidth) {
    // split is the expected pixel column where the fill ends, and left the picture expected on
    // that side; recognition selects a different fill picture.
    struct Case {
        int done, total;
        bool recognition;
        int split;
        const char* left;
    } cases[] = {
        {1, 4, false, 75, "fill"},  // 301 / 4 = 75.25, truncated
        {1, 4, true, 75, "recognition"}, {4, 4, false, 301, "fill"},
        {0, 4, false, 0, "fill"},        {9, 4, false, 301, "fill"},  // more than the total: full
        {3, 0, false, 0, "fill"},                                     // no total: empty
    };
    // One bar serves every case, so each SetProgress must fully replace the previous state.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.done << "/" << c.total);
        bar_->SetProgress(c.done, c.total, c.recognition);
        EXPECT_EQ(bar_->split(), c.split);
        EXPECT_EQ(bar_->leftPicture(), QString::fromLatin1(c.left));
        EXPECT_EQ(bar_->rightPicture(), QStringLiteral("empty"));
    }
    // The first report comes from the first case, 1/4, so it is visible with progress 0.25.
    ASSERT_FALSE(sent_.empty());
    EXPECT_TRUE(sent_[0].visible);
    EXPECT_DOUBLE_EQ(sent_[0].progress, 0.25);
}

TEST_F(ProgressBarTest, PaintsTheFillLeftAndTheTrackRightOfTheSplit) {
    bar_->SetProgress(1, 4, false);
    // Row 8 is the middle of the 16-pixel-high bar; with the split at 75, columns 10 and 74 must
    // show the fill and 75 and 200 the track.
    const QImage shown = bar_->grab().toImage();
    const QImage fill = SkinPicture(QStringLiteral("progress_fill")).toImage();
    const QImage empty = SkinPicture(QStringLiteral("progress_empty")).toImage();
    ASSERT_FALSE(fill.isNull());
    for (int x : {10, 74})
        EXPECT_EQ(shown.pixel(x, 8), fill.pixel(x, 8)) << x;
    for (int x : {75, 200})
        EXPECT_EQ(shown.pixel(x, 8), empty.pixel(x, 8)) << x;
    // Guards against a vacuous pass: if both pictures were the same at these columns, the checks
    // above would prove nothing.
    EXPECT_NE(fill.pixel(100, 8), empty.pixel(100, 8));
}

// Eight pictures of 41 ms make a 328 ms cycle: 287 = 7 × 41 gives picture 7, 328 wraps to 0, 369 =
// 328 + 41 gives 1, and 328'000'041 (a million cycles plus 41) checks that large times still wrap.
TEST_F(ProgressBarTest, AnimationCyclesEightPicturesOf41Milliseconds) {
    struct Case {
        qint64 ms;
        int frame;
    } cases[] = {{0, 0}, {40, 0}, {41, 1}, {287, 7}, {328, 0}, {369, 1}, {328'000'041, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(COrvelProgressBar::FrameAt(c.ms), c.frame) << c.ms;

    bar_->SetProgress(2, 4, false);
    bar_->StartAnimation();
    EXPECT_TRUE(bar_->animating());
    // The launcher protocol has no busy look, so starting the animation tells the task bar to hide
    // the progress.
    EXPECT_FALSE(sent_.back().visible);  // the launcher protocol has no "busy" look
    // 100 ms lies in the third picture, 82 to 122 ms, hence busy2.
    bar_->AdvanceAnimation(100);
    EXPECT_EQ(bar_->rightPicture(), QStringLiteral("busy2"));
    EXPECT_EQ(bar_->split(), 0);  // the picture fills the whole bar
    const QImage frame2 = bar_->grab().toImage();
    bar_->AdvanceAnimation(150);
    EXPECT_NE(bar_->grab().toImage(), frame2);

    // The real timer moves it on: several pictures show within 200 ms.
    QSet<QString> seen;
    // Twenty waits of about 10 ms span roughly five 41 ms pictures, so at least three distinct
    // names must appear.
    for (int i = 0; i < 20; ++i) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
        seen.insert(bar_->rightPicture());
    }
    EXPECT_GE(seen.size(), 3);

    // A progress report during the animation stops it and shows the fraction.
    bar_->SetProgress(1, 2, false);
    EXPECT_FALSE(bar_->animating());
    // Half of 301 is 150.5, truncated to 150.
    EXPECT_EQ(bar_->split(), 150);
    EXPECT_EQ(bar_->rightPicture(), QStringLiteral("empty"));
}

TEST_F(ProgressBarTest, ResetEmptiesTheBarAndTheTaskbar) {
    bar_->StartAnimation();
    bar_->SetProgress(3, 4, true);
    // Reset runs after both an animation and a recognition progress, and must clear both.
    bar_->Reset();
    EXPECT_FALSE(bar_->animating());
    EXPECT_EQ(bar_->split(), 0);
    EXPECT_EQ(bar_->leftPicture(), QStringLiteral("empty"));
    EXPECT_EQ(bar_->taskbar().state(), TaskbarProgress::State::NoProgress);
    EXPECT_FALSE(sent_.back().visible);
}

// With a refusing mirror, SetProgress, StartAnimation and Reset together cause exactly one Send:
// after the first refusal no further report is tried, yet the widget itself still resets.
TEST(TaskbarProgressTest, WithoutADesktopItIsTriedOnceAndTheBarStillWorks) {
    test::TestApp();
    std::vector<RecordingTaskbar::Update> sent;
    COrvelProgressBar bar(nullptr, std::make_unique<RecordingTaskbar>(&sent, false));
    bar.resize(301, 16);
    bar.SetProgress(1, 2, false);
    bar.StartAnimation();
    bar.Reset();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(bar.split(), 0);
}

// Keeps the arguments of the last Update signal (the application URI and the property map) and
// counts the signals so the test can poll.
class LauncherListener : public QObject {
    Q_OBJECT
public:
    QString uri;
    QVariantMap properties;
    int count = 0;
public slots:
    void OnUpdate(const QDBusMessage& m) {
        ++count;
        uri = m.arguments().value(0).toString();
        // The second argument arrives as a D-Bus a{sv} map and needs qdbus_cast to become a
        // QVariantMap.
        properties = qdbus_cast<QVariantMap>(m.arguments().value(1));
    }
};

// The default mirror sends the LauncherEntry signal on the session bus; here a private bus.
TEST(TaskbarProgressTest, SendsTheLauncherEntrySignal) {
    // Without the dbus-daemon program no private bus can be started.
    ASSERT_TRUE(test::HaveProgram("dbus-daemon"));
    test::TempDir dir;
    const std::string socket = (dir / "bus").string();
    const std::string config = (dir / "bus.conf").string();
    // The permissive policy lets any connection send, own names and eavesdrop, so the listener
    // sees the signal.
    test::WriteFileBytes(config,
                         "<busconfig><type>session</type><listen>unix:path=" + socket +
                             "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                             "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                             "</policy></busconfig>");
    const auto started =
        test::RunCommand({"dbus-daemon", "--config-file=" + config, "--fork", "--print-pid"});
    ASSERT_EQ(started.exitCode, 0) << started.output;
    // With --print-pid, the daemon's pid is the first output line.
    const std::string pid = started.output.substr(0, started.output.find('\n'));
    // Kills the daemon on every way out of the test, including a failed ASSERT that returns early.
    struct Stop {
        std::string pid;
        ~Stop() { test::RunCommand({"kill", pid}); }
    } stop{pid};
    const std::string address = "unix:path=" + socket;
    test::ScopedEnv env;
    // Pointed at the private daemon before the TaskbarProgress below is made, so the default
    // mirror's session bus is the private one.
    env.Set("DBUS_SESSION_BUS_ADDRESS", address);
    test::TestApp();

    // A second, named connection, so the listener is a different bus client from the sender.
    QDBusConnection listener =
        QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("listener"));
    ASSERT_TRUE(listener.isConnected());
    LauncherListener receiver;
    // The empty service and path match a signal from any sender and object.
    ASSERT_TRUE(
        listener.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                         QStringLiteral("Update"), &receiver, SLOT(OnUpdate(QDBusMessage))));

    TaskbarProgress taskbar;
    taskbar.SetValue(3, 4);
    // Polls for up to 200 × 10 ms, about two seconds, and stops as soon as one signal has arrived.
    for (int i = 0; i < 200 && receiver.count == 0; ++i) {
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    ASSERT_GE(receiver.count, 1);
    EXPECT_EQ(receiver.uri, QStringLiteral("application://orvel-pdf-creator-pro.desktop"));
    EXPECT_TRUE(receiver.properties.value(QStringLiteral("progress-visible")).toBool());
    // 3 of 4 gives 0.75.
    EXPECT_DOUBLE_EQ(receiver.properties.value(QStringLiteral("progress")).toDouble(), 0.75);
}

}  // namespace
}  // namespace orvel::ui

#include "progress_bar_test.moc"
