#pragma once

#include "catalogue/ScriptModel.h"

#include <QFrame>

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace tarnwick {

class ElidedLabel;

// The frame shared by store cards and my-assistant cards: an icon box, the name with its version and a
// delisting badge, up to three tag chips, a divider, then the card's own content and action areas.
// Hovering draws the hovered border. Cards are reused for other assistants while the grid scrolls, so
// everything an assistant decides is set again by `bindScript`.
class AssistCardBase : public QFrame {
    Q_OBJECT
public:
    // `iconSvg` empty: the puzzle-piece icon.
    explicit AssistCardBase(QString iconSvg = {}, QWidget* parent = nullptr);

    void bindScript(const ScriptModel& script);
    const ScriptModel& script() const { return m_script; }
    bool isHovered() const { return m_hovered; }
    // Draws the card marked for a moment, to show the user where an assistant is.
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return m_highlighted; }

    QVBoxLayout* content() const { return m_content; }
    QVBoxLayout* actions() const { return m_actions; }
    QLabel* badge() const { return m_badge; }
    ElidedLabel* nameLabel() const { return m_name; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    virtual void applyTheme();

private:
    void updateIcon();
    void applyBadgeTone();

    QString m_iconSvg;
    ScriptModel m_script;
    bool m_hovered = false;
    bool m_highlighted = false;
    QString m_badgeTone;
    QLabel* m_icon;
    ElidedLabel* m_name;
    QLabel* m_version;
    QLabel* m_badge;
    QList<QLabel*> m_tags;
    QWidget* m_tagRow;
    QFrame* m_divider;
    QVBoxLayout* m_content;
    QVBoxLayout* m_actions;
};

} // namespace tarnwick
