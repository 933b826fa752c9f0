#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

namespace tarnwick::test {

// Every visible text of `root` that does not fit the room it was given: a label narrower than its
// text (or, when it wraps, lower than its lines), a check box or push button narrower than its text.
inline QStringList clippedTexts(QWidget* root) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    QStringList clipped;
    const auto describe = [](QWidget* w, const QString& text, int has, int needs) {
        return QStringLiteral("%1 \"%2\": %3 < %4")
            .arg(QString::fromLatin1(w->metaObject()->className()), text)
            .arg(has)
            .arg(needs);
    };
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        if (label->wordWrap()) {
            const int needs = label->heightForWidth(label->width());
            if (label->height() + 1 < needs)
                clipped << describe(label, label->text(), label->height(), needs);
        } else if (label->width() + 1 < label->sizeHint().width()) {
            clipped << describe(label, label->text(), label->width(), label->sizeHint().width());
        }
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty())
            continue;
        if (!qobject_cast<QCheckBox*>(button) && !qobject_cast<QPushButton*>(button))
            continue;
        const int needs = button->fontMetrics().horizontalAdvance(button->text()) +
                          (qobject_cast<QCheckBox*>(button) ? 22 : 0);
        if (button->width() + 1 < needs)
            clipped << describe(button, button->text(), button->width(), needs);
        // A widget that sticks out of its parent is cut by it.
        QWidget* parent = button->parentWidget();
        if (parent && button->geometry().right() > parent->rect().right() + 1)
            clipped << describe(button, button->text(), parent->width(), button->geometry().right());
    }
    return clipped;
}

// Every visible picture of `root` that has fewer pixels than the screen shows it with, so that it is
// scaled up and blurry at this scale: a label's bitmap drawn for a lower device pixel ratio, or a
// button icon made of bitmaps all smaller (by more than a rounding pixel) than its icon size in device
// pixels. Icons drawn from SVG at the painter's ratio have no fixed sizes and always pass.
inline QStringList blurryPictures(QWidget* root) {
    QStringList blurry;
    const qreal ratio = root->devicePixelRatioF();
    for (QLabel* label : root->findChildren<QLabel*>()) {
        const QPixmap pixmap = label->pixmap();
        if (!label->isVisibleTo(root) || pixmap.isNull())
            continue;
        if (pixmap.devicePixelRatio() + 0.01 < ratio)
            blurry << QStringLiteral("%1 %2: bitmap for %3 shown at %4")
                          .arg(QString::fromLatin1(label->metaObject()->className()), label->objectName())
                          .arg(pixmap.devicePixelRatio())
                          .arg(ratio);
    }
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        const QList<QSize> sizes = button->icon().availableSizes();
        if (!button->isVisibleTo(root) || button->icon().isNull() || sizes.isEmpty())
            continue;
        int largest = 0;
        for (const QSize& size : sizes)
            largest = std::max(largest, size.width());
        if (largest + 1 < button->iconSize().width() * ratio)
            blurry << QStringLiteral("icon of %1 \"%2\": %3 px shown at %4 px")
                          .arg(QString::fromLatin1(button->metaObject()->className()),
                               button->accessibleName())
                          .arg(largest)
                          .arg(button->iconSize().width() * ratio);
    }
    return blurry;
}

} // namespace tarnwick::test
