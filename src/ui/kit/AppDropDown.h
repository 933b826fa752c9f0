#pragma once

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QVariantAnimation;

namespace tarnwick {

struct DropdownItem {
    QVariant value;
    QString label;
    friend bool operator==(const DropdownItem&, const DropdownItem&) = default;
};

// A drop-down selector: the closed field shows the selected item's label (or the placeholder), a tap
// opens a list 4 pixels below the field, as wide as the field and at most 300 pixels high.
class AppDropDown : public QWidget {
    Q_OBJECT
public:
    explicit AppDropDown(QWidget* parent = nullptr);

    void setItems(QList<DropdownItem> items);
    void setSelectedValue(std::optional<QVariant> value);
    std::optional<QVariant> selectedValue() const { return m_selected; }
    void setPlaceholder(const QString& placeholder);
    void setOnChanged(std::function<void(const QVariant&)> onChanged) { m_onChanged = std::move(onChanged); }
    void setLeading(QWidget* leading);

    // The text the closed field shows.
    QString displayText() const;
    bool isOpen() const { return m_popup != nullptr; }
    QWidget* popup() const { return m_popup.data(); }

    void open();
    void close();

signals:
    void valueChosen(const QVariant& value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const DropdownItem* selectedItem() const;
    void choose(const QVariant& value);
    // Arrows move through the open list, Enter chooses, Esc closes it; true when the key was used.
    bool itemKey(int index, QKeyEvent* event);
    void refresh();

    QList<DropdownItem> m_items;
    std::optional<QVariant> m_selected;
    QString m_placeholder;
    std::function<void(const QVariant&)> m_onChanged;
    QLabel* m_text;
    QLabel* m_arrow;
    QPointer<QFrame> m_popup;
    QList<QPointer<QPushButton>> m_itemButtons;
    QVariantAnimation* m_rotation;
    qreal m_angle = 0;
};

} // namespace tarnwick
