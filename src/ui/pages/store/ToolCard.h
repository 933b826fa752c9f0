#pragma once

#include "ui/pages/store/AssistCardBase.h"

class QMenu;

namespace tarnwick {

class CardButton;
class ElidedLabel;

// The store card: an assistant with its description, creator, update time and price, and one action —
// "添加到我的辅助" or, once the assistant is in the user's list, "查看我的辅助" — with "购买" beside it
// while the user cannot use a paid assistant.
class ToolCard : public AssistCardBase {
    Q_OBJECT
public:
    explicit ToolCard(QWidget* parent = nullptr);

    // `canBuy`: a paid assistant the user cannot use yet, offered "购买" beside the action.
    void bind(const ScriptModel& script, bool inMyList, bool canBuy = false);
    bool isInMyList() const { return m_inMyList; }
    CardButton* actionButton() const { return m_action; }
    CardButton* buyButton() const { return m_buy; }
    QLabel* priceLabel() const { return m_price; }

    // "免费", "查看详情" (a paid assistant without a price) or "¥" and the lowest price.
    static QString priceText(const ScriptModel& script);
    // The secondary-click menu: "下载辅助", "收藏辅助", "分享辅助", a divider and "举报辅助" in red.
    QMenu* buildContextMenu();

signals:
    void tapped(const tarnwick::ScriptModel& script);
    void addRequested(const tarnwick::ScriptModel& script);
    void showMineRequested();
    void downloadRequested(const tarnwick::ScriptModel& script);
    void favouriteRequested(const tarnwick::ScriptModel& script);
    void shareRequested(const tarnwick::ScriptModel& script);
    void reportRequested(const tarnwick::ScriptModel& script);
    void purchaseRequested(const tarnwick::ScriptModel& script);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void applyTheme() override;

private:
    ElidedLabel* m_description = nullptr;
    ElidedLabel* m_creator = nullptr;
    QLabel* m_updated = nullptr;
    QLabel* m_price = nullptr;
    CardButton* m_action = nullptr;
    CardButton* m_buy = nullptr;
    bool m_inMyList = false;
};

} // namespace tarnwick
