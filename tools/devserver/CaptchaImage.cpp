#include "devserver/CaptchaImage.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <array>

namespace tarnwick::devserver {

namespace {

constexpr int kWidth = 120;
constexpr int kHeight = 48;
constexpr int kScale = 4;

// Rows of a 5 x 7 font, most significant of the low five bits is the leftmost pixel.
constexpr std::array<std::array<quint8, 7>, 10> kDigits{{
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E},
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F},
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02},
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E},
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E},
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
}};

quint32 crc32(const QByteArray& data) {
    static const auto table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

QByteArray chunk(const char* type, const QByteArray& payload) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), out.data());
    const QByteArray typed = QByteArray(type, 4) + payload;
    out += typed;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(crc32(typed), crc.data());
    return out + crc;
}

} // namespace

QByteArray CaptchaImage::png(const QString& digits) {
    QRandomGenerator* random = QRandomGenerator::global();
    QByteArray pixels(kWidth * kHeight * 3, char(0));
    auto put = [&](int x, int y, quint8 r, quint8 g, quint8 b) {
        if (x < 0 || y < 0 || x >= kWidth || y >= kHeight)
            return;
        const int i = (y * kWidth + x) * 3;
        pixels[i] = char(r);
        pixels[i + 1] = char(g);
        pixels[i + 2] = char(b);
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            put(x, y, quint8(235 + random->bounded(20)), quint8(235 + random->bounded(20)), 245);
    for (int line = 0; line < 4; ++line) {
        const int y0 = random->bounded(kHeight);
        const int y1 = random->bounded(kHeight);
        for (int x = 0; x < kWidth; ++x)
            put(x, y0 + (y1 - y0) * x / kWidth, 150, 170, 200);
    }
    const int cellWidth = kWidth / qMax(1, int(digits.size()));
    for (int index = 0; index < digits.size(); ++index) {
        const int digit = digits.at(index).digitValue();
        if (digit < 0)
            continue;
        const int left = index * cellWidth + (cellWidth - 5 * kScale) / 2 + random->bounded(-3, 4);
        const int top = (kHeight - 7 * kScale) / 2 + random->bounded(-4, 5);
        const quint8 r = quint8(20 + random->bounded(80));
        const quint8 g = quint8(20 + random->bounded(60));
        const quint8 b = quint8(60 + random->bounded(120));
        for (int row = 0; row < 7; ++row)
            for (int column = 0; column < 5; ++column)
                if (kDigits[digit][row] & (0x10 >> column))
                    for (int dy = 0; dy < kScale; ++dy)
                        for (int dx = 0; dx < kScale; ++dx)
                            put(left + column * kScale + dx + row / 3, top + row * kScale + dy, r, g, b);
    }
    for (int speck = 0; speck < 160; ++speck)
        put(random->bounded(kWidth), random->bounded(kHeight), 120, 120, 120);

    QByteArray raw;
    raw.reserve(kHeight * (kWidth * 3 + 1));
    for (int y = 0; y < kHeight; ++y) {
        raw.append(char(0));
        raw.append(pixels.constData() + y * kWidth * 3, kWidth * 3);
    }
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(kWidth, header.data());
    qToBigEndian<quint32>(kHeight, header.data() + 4);
    header[8] = 8;                                    // bit depth
    header[9] = 2;                                    // RGB
    const QByteArray zlib = qCompress(raw, 6).mid(4); // qCompress prefixes the plain length
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
           chunk("IEND", QByteArray());
}

} // namespace tarnwick::devserver
