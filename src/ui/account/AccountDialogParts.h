#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace tarnwick {

class Spinner;

// Small builders shared by the account dialogs and pages.
class AccountDialogParts {
public:
    // A round badge in the brand's light tint with the icon in the brand colour.
    static QLabel* badge(const QString& iconSvg, int diameter, QWidget* parent);
    static QLabel* secondaryText(const QString& text, QWidget* parent);
    static QPushButton* linkButton(const QString& text, QWidget* parent);
    // The primary button with a hidden white spinner centred in it.
    static QPushButton* primaryButton(const QString& text, QWidget* parent, Spinner** spinner);
    static QPushButton* outlinedButton(const QString& text, QWidget* parent);
    // The outlined red sign-out button with its icon.
    static QPushButton* logoutButton(QWidget* parent);
    // A running request: the text gives way to the spinner and the button is disabled.
    static void setBusy(QPushButton* button, Spinner* spinner, bool busy, const QString& text);
    // An information icon and a line of secondary text.
    static QWidget* tipLine(const QString& text, QWidget* parent);
};

} // namespace tarnwick
