/*
 * Loads skin pictures from compiled-in resources, taking a double-resolution file on scaled
 * screens, and derives tab backgrounds and window shapes from them. Every lookup first registers
 * the resources. ComposeTabBackground stacks three pictures in window units. WindowShape reduces a
 * high-ratio picture to one pixel per unit, and CreateRegionFromBitmap then turns each row's runs
 * of non-key pixels into rectangles.
 */
#include "ui/skin.h"

#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <cmath>

// The pictures live in orvel_ui, a static library: the linker keeps them only when they
// are initialised by name.
static void InitSkinResources() {
    // A function-local static is initialised once, so registration runs on the first call only.
    static const bool done = [] {
        Q_INIT_RESOURCE(orvel_skin);
        return true;
    }();
    (void)done;
}

namespace orvel::ui {

QPixmap SkinPicture(const QString& name) {
    InitSkinResources();
    // Where the @2x file is missing, the plain picture is returned at ratio 1.
    if (qGuiApp && qGuiApp->devicePixelRatio() > 1.0) {
        QPixmap sharp(QStringLiteral(":/skin/%1@2x.png").arg(name));
        if (!sharp.isNull()) {
            sharp.setDevicePixelRatio(2.0);
            return sharp;
        }
    }
    return QPixmap(QStringLiteral(":/skin/%1.png").arg(name));
}

QSize LogicalSize(const QPixmap& picture) {
    return picture.deviceIndependentSize().toSize();
}

QPixmap ComposeTabBackground(const QPixmap& header, const QPixmap& body, const QPixmap& footer) {
    const int width = LogicalSize(body).width();
    const int headerHeight = LogicalSize(header).height();
    const int footerHeight = LogicalSize(footer).height();
    // Example: a 300-row body gives 248 rows; a body shorter than the overlap gives 0, never a
    // negative height.
    const int bodyPart = std::max(0, LogicalSize(body).height() - kBodyFooterOverlap);
    const int height = headerHeight + bodyPart + footerHeight;
    if (width <= 0 || height <= 0)
        return {};
    const qreal ratio = body.devicePixelRatio();
    QPixmap result(QSize(width, height) * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    QPainter p(&result);
    // Targets in window units, sources in each picture's own pixels.
    auto part = [&p, width](const QPixmap& picture, int y, int h) {
        const qreal r = picture.devicePixelRatio();
        // Each source is scaled by its own ratio: a 20-unit header at ratio 2 is read as 40
        // pixels, so pictures of mixed ratios fill the same band.
        p.drawPixmap(QRectF(0, y, width, h), picture, QRectF(0, 0, width * r, h * r));
    };
    part(header, 0, headerHeight);
    part(body, headerHeight, bodyPart);
    part(footer, headerHeight + bodyPart, footerHeight);
    return result;
}

QRegion WindowShape(const QPixmap& background, QRgb key) {
    // The ratio is rounded and kept at least 1, so a ratio of 1.5 counts as 2.
    const int ratio = std::max(1, int(std::lround(background.devicePixelRatio())));
    const QImage pixels = background.toImage().convertToFormat(QImage::Format_RGB32);
    if (ratio == 1)
        return CreateRegionFromBitmap(pixels, key);
    // One pixel per window unit: the key colour where any pixel under the unit has it.
    const QSize units = LogicalSize(background);
    QImage marks(units, QImage::Format_RGB32);
    marks.fill(Qt::white);
    const QRgb wanted = key & 0xFFFFFF;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        // At ratio 2, pixels (4,6), (5,6), (4,7) and (5,7) all fall on unit (2,3), and any key
        // pixel among them marks that unit; pixels beyond the last whole unit are skipped.
        for (int x = 0; x < pixels.width(); ++x)
            if ((row[x] & 0xFFFFFF) == wanted && x / ratio < units.width() &&
                y / ratio < units.height())
                marks.setPixel(x / ratio, y / ratio, key);
    }
    return CreateRegionFromBitmap(marks, key);
}

QRegion CreateRegionFromBitmap(const QImage& image, QRgb key) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = key & 0xFFFFFF;
    QRegion region;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int x = 0;
        while (x < rgb.width()) {
            // A row K K A A K A yields rectangles at x 2 width 2 and x 5 width 1; key pixels only
            // separate runs.
            while (x < rgb.width() && (row[x] & 0xFFFFFF) == wanted)
                ++x;
            const int start = x;
            while (x < rgb.width() && (row[x] & 0xFFFFFF) != wanted)
                ++x;
            if (x > start)
                region += QRect(start, y, x - start, 1);
        }
    }
    return region;
}

}  // namespace orvel::ui
