#pragma once

#include <QStringList>
#include <QWidget>

namespace tarnwick {

// The store page's path strip: "辅助库 › 所有辅助"; the last item is the current one. Not clickable.
class BreadcrumbNav : public QWidget {
    Q_OBJECT
public:
    explicit BreadcrumbNav(QStringList labels = {QStringLiteral("辅助库"), QStringLiteral("所有辅助")},
                           QWidget* parent = nullptr);
};

} // namespace tarnwick
