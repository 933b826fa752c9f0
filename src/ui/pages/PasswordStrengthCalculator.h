#pragma once

#include <QColor>
#include <QString>

namespace tarnwick {

struct PasswordStrength {
    int level = 0; // 0 (empty) to 3
    QString label; // "", "弱", "中", "强"
    QColor color;
    friend bool operator==(const PasswordStrength&, const PasswordStrength&) = default;
};

class PasswordStrengthCalculator {
public:
    // One point each for a length of at least 6, at least 10, an ASCII letter, a digit and any other
    // character; 2 or less is weak, 3 medium, 4 or more strong.
    static int score(const QString& password);
    static PasswordStrength calculate(const QString& password);
};

} // namespace tarnwick
