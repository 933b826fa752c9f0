/*
 * Each check runs its tests from the most basic to the most specific and returns at the first that
 * fails, so the user gets one message at a time. Nothing is kept between calls except the compiled
 * username pattern.
 */
#include "core/Validators.h"

#include <QRegularExpression>

namespace tarnwick {

ValidationResult Validators::validateUsername(const QString& username) {
    // Anchored on the whole text: a plain "$" would also accept a trailing line break.
    static const QRegularExpression lettersAndDigits(
        QRegularExpression::anchoredPattern(QStringLiteral("[a-zA-Z0-9]+")));
    if (username.isEmpty())
        return ValidationResult::invalid(QStringLiteral("请输入用户名"));
    // Length is judged before characters: "ab_" gets the too-short message, not the one about
    // letters and digits.
    if (username.size() < kUsernameMinLength)
        return ValidationResult::invalid(QStringLiteral("用户名至少需要6个字符"));
    if (username.size() > kUsernameMaxLength)
        return ValidationResult::invalid(QStringLiteral("用户名不能超过16个字符"));
    if (!lettersAndDigits.match(username).hasMatch())
        return ValidationResult::invalid(QStringLiteral("用户名只能包含字母和数字"));
    return ValidationResult::valid();
}

ValidationResult Validators::validatePassword(const QString& password) {
    if (password.isEmpty())
        return ValidationResult::invalid(QStringLiteral("请输入密码"));
    if (password.size() < kPasswordMinLength)
        return ValidationResult::invalid(QStringLiteral("密码至少需要6个字符"));
    return ValidationResult::valid();
}

} // namespace tarnwick
