#include "ui/skin.h"

#include <QPainter>
#include <algorithm>

// The pictures live in orvel_ui, a static library: the linker keeps them only when they
// are initialised by name.
static void InitSkinResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(orvel_skin);
        return true;
    }();
    (void)done;
}

namespace orvel::ui {

QPixmap SkinPicture(const QString& name) {
    InitSkinResources();
    return QPixmap(QStringLiteral(":/skin/%1.png").arg(name));
}

QPixmap ComposeTabBackground(const QPixmap& header, const QPixmap& body, const QPixmap& footer) {
    const int width = body.width();
    const int bodyPart = std::max(0, body.height() - kBodyFooterOverlap);
    const int height = header.height() + bodyPart + footer.height();
    if (width <= 0 || height <= 0)
        return {};
    QPixmap result(width, height);
    result.fill(Qt::transparent);
    QPainter p(&result);
    p.drawPixmap(0, 0, header, 0, 0, width, header.height());
    p.drawPixmap(0, header.height(), body, 0, 0, width, bodyPart);
    p.drawPixmap(0, header.height() + bodyPart, footer, 0, 0, width, footer.height());
    return result;
}

QRegion CreateRegionFromBitmap(const QImage& image, QRgb key) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb wanted = key & 0xFFFFFF;
    QRegion region;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int x = 0;
        while (x < rgb.width()) {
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
