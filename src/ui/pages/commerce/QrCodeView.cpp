#include "ui/pages/commerce/QrCodeView.h"

#include <QPainter>
#include <qrencode.h>

namespace tarnwick {

namespace {
// White border around the symbol, in modules: the four the QR standard asks for, which phone scanners
// rely on to find the symbol.
constexpr int kQuietZone = 4;
} // namespace

QrCodeView::QrCodeView(QWidget* parent, int side)
    : QWidget(parent) {
    setFixedSize(side, side);
    setAccessibleName(QStringLiteral("支付二维码"));
}

void QrCodeView::setText(const QString& text) {
    if (text == m_text)
        return;
    m_text = text;
    m_dark.clear();
    m_modules = 0;
    const QByteArray utf8 = text.toUtf8();
    if (QRcode* code = QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1)) {
        m_modules = code->width;
        m_dark.resize(m_modules * m_modules);
        for (int i = 0; i < m_modules * m_modules; ++i)
            m_dark[i] = code->data[i] & 1;
        QRcode_free(code);
    }
    update();
}

void QrCodeView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_modules == 0)
        return;
    // Lay the symbol out in device pixels: whole pixels per module, centred.
    const qreal dpr = devicePixelRatioF();
    const int sidePx = int(std::floor(std::min(width(), height()) * dpr));
    const int total = m_modules + 2 * kQuietZone;
    const int modulePx = std::max(1, sidePx / total);
    const int symbolPx = modulePx * m_modules;
    const int offsetPx = (sidePx - symbolPx) / 2;

    QImage image(sidePx, sidePx, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter imagePainter(&image);
    for (int y = 0; y < m_modules; ++y)
        for (int x = 0; x < m_modules; ++x)
            if (m_dark[y * m_modules + x])
                imagePainter.fillRect(offsetPx + x * modulePx, offsetPx + y * modulePx, modulePx, modulePx,
                                      Qt::black);
    imagePainter.end();
    image.setDevicePixelRatio(dpr);
    painter.drawImage(QPointF(0, 0), image);
}

} // namespace tarnwick
