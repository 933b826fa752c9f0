#pragma once

#include <QAbstractScrollArea>
#include <QHash>
#include <QList>
#include <functional>

namespace tarnwick {

// The card grid of the store and my-assistants pages: fixed-height cards in columns with 24-pixel gaps
// inside a 24-pixel margin. Only the cards in sight exist: a small pool of card widgets is bound to the
// items that scroll into view and handed back when they leave, so a catalogue of any size costs the
// same few widgets.
class CardGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int kMargin = 24;
    static constexpr int kGap = 24;
    static constexpr int kMaxColumns = 10;

    // Makes a card widget (parented by the grid); binds a card to the item at an index.
    using CardFactory = std::function<QWidget*(QWidget* parent)>;
    using CardBinder = std::function<void(QWidget* card, int index)>;

    CardGrid(int cardHeight, CardFactory factory, CardBinder binder, QWidget* parent = nullptr);

    // floor((W − 48) ÷ 300) columns for the width W inside the margin, from 1 to 10.
    static int columnsFor(int innerWidth);
    static int cardWidthFor(int innerWidth, int columns);

    // The items changed: every card in sight is bound again.
    void setCount(int count);
    int count() const { return m_count; }
    // Binds the cards in sight again without changing the item count (live status changes).
    void rebindVisible();

    int columns() const { return m_columns; }
    int cardWidth() const { return m_cardWidth; }
    // The card bound to an item, when that item is in sight.
    QWidget* cardAt(int index) const { return m_bound.value(index); }
    QList<int> visibleIndices() const;
    int pooledCards() const { return static_cast<int>(m_bound.size() + m_free.size()); }
    void scrollToIndex(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;

private:
    void relayout(bool rebindAll);
    void updateScrollBar();

    const int m_cardHeight;
    CardFactory m_factory;
    CardBinder m_binder;
    int m_count = 0;
    int m_columns = 1;
    int m_cardWidth = 280;
    QHash<int, QWidget*> m_bound;
    QList<QWidget*> m_free;
};

} // namespace tarnwick
