/*
 * Validates contact targets with patterns and masks them for display. Bound phone numbers are
 * first reduced to their 11 digits and masked in the middle; displayBoundPhone falls back to a
 * looser mask for numbers of another shape. The methods are static and keep no state besides their
 * compiled patterns.
 */
#include "accounts/ContactFormat.h"

#include <QRegularExpression>
#include <algorithm>

namespace tarnwick {

bool ContactFormat::isValidPhone(const QString& phone) {
    static const QRegularExpression pattern(QStringLiteral("^1[3-9]\\d{9}$"));
    return pattern.match(phone).hasMatch();
}

bool ContactFormat::isValidEmail(const QString& email) {
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    return pattern.match(email).hasMatch();
}

bool ContactFormat::isValid(VerificationType type, const QString& target) {
    return type == VerificationType::phone ? isValidPhone(target) : isValidEmail(target);
}

QString ContactFormat::maskTarget(VerificationType type, const QString& target) {
    if (type == VerificationType::email) {
        const QStringList parts = target.split(QLatin1Char('@'));
        // Shorter local parts and texts without exactly one "@" come back unmasked.
        if (parts.size() == 2 && parts.first().size() >= 3)
            return parts.first().left(2) + QStringLiteral("***@") + parts.last();
        return target;
    }
    if (target.size() == 11)
        return target.left(3) + QStringLiteral("****") + target.right(4);
    return target;
}

std::optional<QString> ContactFormat::maskBoundPhone(const QString& phone) {
    QString digits = phone;
    if (digits.startsWith(QLatin1Char('+')))
        digits.remove(0, 1);
    // The length test keeps an 11-digit number that itself starts with "86" whole. "+86" with 11
    // digits has 14 characters, 13 without the plus and 11 after this step.
    if (digits.startsWith(QLatin1String("86")) && digits.size() == 13)
        digits.remove(0, 2);
    static const QRegularExpression pattern(QStringLiteral("^(\\d{3})\\d{4}(\\d{4})$"));
    const QRegularExpressionMatch match = pattern.match(digits);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1) + QStringLiteral("****") + match.captured(2);
}

QString ContactFormat::maskOtherPhone(const QString& phone) {
    QString digits;
    for (const QChar c : phone)
        if (c.isDigit())
            digits.append(c);
    // Half the digit count, rounded down and capped at 4: 11 digits show 4, 7 show 3 and a single
    // digit shows none.
    const qsizetype shown = std::min<qsizetype>(4, digits.size() / 2);
    return QStringLiteral("****") + digits.right(shown);
}

QString ContactFormat::displayBoundPhone(const QString& phone) {
    return maskBoundPhone(phone).value_or(maskOtherPhone(phone));
}

std::optional<QString> ContactFormat::maskBoundEmail(const QString& email) {
    const QStringList parts = email.split(QLatin1Char('@'));
    if (parts.size() != 2)
        return std::nullopt;
    // Up to three leading characters stay: "abcd@domain" becomes "abc***@domain".
    return parts.first().left(3) + QStringLiteral("***@") + parts.last();
}

} // namespace tarnwick
