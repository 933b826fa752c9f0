#pragma once

#include <QByteArray>
#include <QString>

namespace tarnwick::devserver {

// Draws captcha digits with noise into a 120 x 48 RGB picture and encodes it as PNG, without a GUI
// library (a 5 x 7 digit font, zlib from qCompress, CRC-32 computed here).
class CaptchaImage {
public:
    static QByteArray png(const QString& digits);
};

} // namespace tarnwick::devserver
