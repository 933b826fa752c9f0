#include "core/Md5.h"

#include <QCryptographicHash>

namespace tarnwick {

QString md5Hash(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

} // namespace tarnwick
