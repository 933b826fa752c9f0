/*
 * Rates a password by adding up points for length and kinds of character, then maps the sum to a
 * level, a label and a colour.
 */
#include "ui/pages/PasswordStrengthCalculator.h"

namespace tarnwick {

// Upper and lower case count as one kind, so the sum is at most 5. "abc123" gets 1 + 2 = 3, and
// "abcdefgh1!" gets 2 + 3 = 5.
int PasswordStrengthCalculator::score(const QString& password) {
    int score = 0;
    if (password.size() >= 6)
        ++score;
    if (password.size() >= 10)
        ++score;
    bool letter = false;
    bool digit = false;
    bool other = false;
    for (const QChar c : password) {
        const char16_t u = c.unicode();
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z'))
            letter = true;
        else if (u >= '0' && u <= '9')
            digit = true;
        else
            other = true;
    }
    return score + int(letter) + int(digit) + int(other);
}

PasswordStrength PasswordStrengthCalculator::calculate(const QString& password) {
    // Empty input is kept apart from weak input: level 0 and no label.
    if (password.isEmpty())
        return {0, QString(), QColor(0x9C, 0xA3, 0xAF)};
    const int points = score(password);
    if (points <= 2)
        return {1, QStringLiteral("弱"), QColor(0xEF, 0x44, 0x44)};
    if (points == 3)
        return {2, QStringLiteral("中"), QColor(0xF5, 0x9E, 0x0B)};
    return {3, QStringLiteral("强"), QColor(0x00, 0xB8, 0x72)};
}

} // namespace tarnwick
