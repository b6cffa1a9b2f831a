// Windows drawn by a real X server (Xvfb, started by CTest through xvfb-run for the whole
// test program) compared with stored reference pictures within a tolerance, so a regression
// in drawing shows. ORVEL_UPDATE_UI_REFERENCES=1 rewrites the references.
//
// The same tests run at twice the scale (QT_SCALE_FACTOR=2, see tests/ui/CMakeLists.txt);
// their pictures are compared with the references named "<name>@2x".
#pragma once

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvel::test {

// A pixel differs when one channel is off by more than this; a picture matches when at most
// kMaxDifferentShare of its pixels differ (font hinting and anti-aliasing may move a few).
inline constexpr int kChannelTolerance = 48;
inline constexpr double kMaxDifferentShare = 0.002;

// The program's QApplication on the X server, with a fixed style and font.
inline void StartXApplication(const char* programName) {
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static std::string name = programName;
    static char* argv[] = {name.data(), nullptr};
    static QApplication* app = new QApplication(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    QApplication::setFont(font);
    (void)app;
}

// Whether the root window names a running window manager (_NET_SUPPORTING_WM_CHECK).
inline bool WindowManagerRunning() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    static constexpr char kName[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
    if (!atom)
        return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_property_reply_t* prop = xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    const bool running = prop && xcb_get_property_value_length(prop) > 0;
    free(prop);
    free(atom);
    return running;
}

// Starts a window manager (openbox) on the program's X server, for tests of real window
// frames and placement; it runs until the program ends. Call after StartXApplication.
inline void StartWindowManager() {
    static QProcess* wm = nullptr;
    if (wm)
        return;
    wm = new QProcess(qApp);
    wm->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    wm->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    ASSERT_TRUE(wm->waitForStarted(10'000)) << "openbox could not be started";
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { wm->terminate(); });
    std::atexit([] {
        if (wm && wm->state() != QProcess::NotRunning) {
            wm->terminate();
            wm->waitForFinished(2'000);
        }
    });
    QElapsedTimer t;
    t.start();
    while (!WindowManagerRunning()) {
        ASSERT_LT(t.elapsed(), 10'000) << "openbox did not take the screen";
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

// Where the tests put their windows: away from the screen's corner, as on a user's desktop,
// so that a place counted from the window instead of the screen shows.
inline constexpr QPoint kAwayFromTheCorner{137, 91};

// The reference names of pictures taken at a scale other than 1 end in "@<scale>x".
inline std::string ScaleSuffix() {
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    return ratio > 1.0 ? "@" + std::to_string(std::lround(ratio)) + "x" : std::string();
}

inline std::filesystem::path ReferenceDir() {
    return std::filesystem::path(ORVEL_SOURCE_DIR) / "tests" / "ui" / "reference";
}

inline void Settle(int ms = 150) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The window as the X server shows it: once it is on the screen and has just been painted
// again (on a loaded machine the first paint may not have reached the server yet).
inline QImage Shot(QWidget* w) {
    Settle();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2'000 && !(w->windowHandle() && w->windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    w->repaint();
    Settle(50);
    return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// The share of pixels of shot that differ from expected (one channel off by more than the
// tolerance), with those pixels marked red in diff. 1 when the sizes differ.
inline double DifferentShare(const QImage& shot, const QImage& expected, QImage* diff = nullptr) {
    if (shot.size() != expected.size())
        return 1.0;
    if (diff) {
        *diff = QImage(shot.size(), QImage::Format_RGB32);
        diff->fill(Qt::white);
    }
    long different = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x)
            if (std::abs(qRed(a[x]) - qRed(b[x])) > kChannelTolerance ||
                std::abs(qGreen(a[x]) - qGreen(b[x])) > kChannelTolerance ||
                std::abs(qBlue(a[x]) - qBlue(b[x])) > kChannelTolerance) {
                ++different;
                if (diff)
                    diff->setPixel(x, y, qRgb(255, 0, 0));
            }
    }
    return double(different) / (double(shot.width()) * shot.height());
}

// Compares with the reference of that name. When asked to (ORVEL_UPDATE_UI_REFERENCES), writes
// the reference instead where it is missing or no longer matches, and leaves matching ones.
inline void ExpectLooksLike(const QImage& taken, const std::string& baseName) {
    const std::string name = baseName + ScaleSuffix();
    ASSERT_FALSE(taken.isNull()) << name;
    const QImage shot = taken.convertToFormat(QImage::Format_RGB32);
    const std::filesystem::path ref = ReferenceDir() / (name + ".png");
    const QImage expected =
        QImage(QString::fromStdString(ref.string())).convertToFormat(QImage::Format_RGB32);
    if (std::getenv("ORVEL_UPDATE_UI_REFERENCES")) {
        if (expected.isNull() || DifferentShare(shot, expected) > kMaxDifferentShare)
            ASSERT_TRUE(shot.save(QString::fromStdString(ref.string()), "PNG", 9)) << ref;
        return;
    }
    ASSERT_FALSE(expected.isNull()) << "no reference " << ref;
    ASSERT_EQ(shot.size(), expected.size()) << name;
    QImage diff;
    const double share = DifferentShare(shot, expected, &diff);
    if (share > kMaxDifferentShare) {
        const std::string out = std::string(ORVEL_BINARY_DIR) + "/ui_screenshot_" + name;
        shot.save(QString::fromStdString(out + ".png"));
        diff.save(QString::fromStdString(out + "_diff.png"));
        ADD_FAILURE() << name << ": " << share * 100 << "% of the pixels differ; see " << out
                      << ".png and _diff.png";
    }
}

}  // namespace orvel::test
