#pragma once

#include <QString>

namespace tarnwick {

// Line icons of the account screens, drawn like the UI kit's ("currentColor" strokes on a 24 grid).
class AccountIcons {
public:
    static QString phone(int size = 20);
    static QString mail(int size = 20);
    static QString logOut(int size = 20);
    static QString refresh(int size = 20);
    static QString hash(int size = 20);
    static QString arrowLeft(int size = 20);
    static QString receipt(int size = 20);
    static QString keyRound(int size = 20);
};

} // namespace tarnwick
