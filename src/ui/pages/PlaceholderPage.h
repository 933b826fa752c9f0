#pragma once

#include <QWidget>

namespace tarnwick {

// A page whose screen is not part of the client yet: its title, a short line and an icon, centred.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(const QString& title, const QString& iconSvg, bool breadcrumb = false,
                    QWidget* parent = nullptr);
};

} // namespace tarnwick
