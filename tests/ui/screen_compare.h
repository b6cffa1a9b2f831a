// Windows drawn by a real X server (Xvfb, started by CTest through xvfb-run for the whole
// test program) compared with stored reference pictures within a tolerance, so a regression
// in drawing shows. ORVEL_UPDATE_UI_REFERENCES=1 rewrites the references.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>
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

inline std::filesystem::path ReferenceDir() {
    return std::filesystem::path(ORVEL_SOURCE_DIR) / "tests" / "ui" / "reference";
}

inline void Settle(int ms = 150) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

inline QImage Shot(QWidget* w) {
    Settle();
    return w->screen()->grabWindow(w->winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// Compares with the reference of that name (or writes it when asked to).
inline void ExpectLooksLike(const QImage& shot, const char* name) {
    ASSERT_FALSE(shot.isNull()) << name;
    const std::filesystem::path ref = ReferenceDir() / (std::string(name) + ".png");
    if (std::getenv("ORVEL_UPDATE_UI_REFERENCES")) {
        ASSERT_TRUE(shot.save(QString::fromStdString(ref.string()), "PNG", 9)) << ref;
        return;
    }
    const QImage expected =
        QImage(QString::fromStdString(ref.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(expected.isNull()) << "no reference " << ref;
    ASSERT_EQ(shot.size(), expected.size()) << name;
    QImage diff(shot.size(), QImage::Format_RGB32);
    diff.fill(Qt::white);
    long different = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb a = shot.pixel(x, y), b = expected.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) > kChannelTolerance ||
                std::abs(qGreen(a) - qGreen(b)) > kChannelTolerance ||
                std::abs(qBlue(a) - qBlue(b)) > kChannelTolerance) {
                ++different;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    const double share = double(different) / (double(shot.width()) * shot.height());
    if (share > kMaxDifferentShare) {
        const std::string out = std::string(ORVEL_BINARY_DIR) + "/ui_screenshot_" + name;
        shot.save(QString::fromStdString(out + ".png"));
        diff.save(QString::fromStdString(out + "_diff.png"));
        ADD_FAILURE() << name << ": " << different << " pixels differ (" << share * 100
                      << "%); see " << out << ".png and _diff.png";
    }
}

}  // namespace orvel::test
