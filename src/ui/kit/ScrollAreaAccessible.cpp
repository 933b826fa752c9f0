#include "ui/kit/ScrollAreaAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace tarnwick {

namespace {
class GuardedScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit GuardedScrollAreaAccessible(QWidget* area)
        : QAccessibleWidget(area, QAccessible::Client) {}

    int childCount() const override { return static_cast<int>(parts().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList list = parts();
        if (index < 0 || index >= list.size())
            return nullptr;
        return QAccessible::queryAccessibleInterface(list.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(parts().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    // The parts not hidden on their own: hiding the area itself leaves the list as it is.
    QWidgetList parts() const {
        QWidgetList list;
        if (!widget())
            return list;
        for (QObject* object : widget()->children()) {
            auto* part = qobject_cast<QWidget*>(object);
            if (part && !part->isWindow() && !part->isHidden())
                list.append(part);
        }
        return list;
    }
};

// Asked with each class name of an object's ancestry, most derived first: widgets with an interface of
// their own (text edits, item views) are answered by Qt before their scroll-area base is reached.
QAccessibleInterface* scrollAreaAccessible(const QString& key, QObject* object) {
    if ((key != QLatin1String("QScrollArea") && key != QLatin1String("QAbstractScrollArea")) || !object ||
        !object->isWidgetType())
        return nullptr;
    return new GuardedScrollAreaAccessible(static_cast<QWidget*>(object));
}
} // namespace

void ScrollAreaAccessible::install() {
    static const bool installed = (QAccessible::installFactory(scrollAreaAccessible), true);
    Q_UNUSED(installed);
}

} // namespace tarnwick
