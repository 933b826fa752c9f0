/*
 * Lays cards out in a virtual grid in which widgets exist just for the rows in sight.
 * updateScrollBar derives columns, card width and scroll range from the viewport, and relayout
 * then uses them with the scroll position to decide which items need a card, so the first must run
 * before the second. Cards move between m_bound, keyed by item index, and m_free, from which they
 * are reused before the factory is asked for another.
 */
#include "ui/pages/store/CardGrid.h"

#include "ui/kit/ScrollAreaAccessible.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>

namespace tarnwick {

CardGrid::CardGrid(int cardHeight, CardFactory factory, CardBinder binder, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_cardHeight(cardHeight)
    , m_factory(std::move(factory))
    , m_binder(std::move(binder)) {
    // Its parts come and go (the scroll bar, the whole grid behind the loading page) while screen
    // readers walk it.
    ScrollAreaAccessible::install();
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);
}

int CardGrid::columnsFor(int innerWidth) {
    // An inner width of 1252 gives (1252 - 48) / 300 = 4 columns. Widths under 348 divide to 0 or
    // less and are raised to one column, which also keeps later divisions by the column count
    // valid.
    return std::clamp((innerWidth - 48) / 300, 1, kMaxColumns);
}

int CardGrid::cardWidthFor(int innerWidth, int columns) {
    // Takes the gaps between columns off first: 1252 with 4 columns gives (1252 - 72) / 4 = 295. A
    // remainder stays unused at the right.
    return std::max(0, (innerWidth - (columns - 1) * kGap) / columns);
}

void CardGrid::setCount(int count) {
    m_count = std::max(0, count);
    updateScrollBar();
    // Rebinding is needed even for cards that keep their index, since another item may now stand
    // there.
    relayout(true);
}

void CardGrid::rebindVisible() {
    relayout(true);
}

QList<int> CardGrid::visibleIndices() const {
    // The hash has no order, so the indices are sorted.
    QList<int> indices = m_bound.keys();
    std::sort(indices.begin(), indices.end());
    return indices;
}

void CardGrid::scrollToIndex(int index) {
    // Scrolls only as far as needed to show the whole card.
    const int row = index / std::max(1, m_columns);
    // With cards 230 high and 3 columns, index 5 is in row 1 and its top lies at 24 + 254 = 278.
    const int top = kMargin + row * (m_cardHeight + kGap);
    QScrollBar* bar = verticalScrollBar();
    if (top < bar->value())
        bar->setValue(top - kMargin);
    else if (top + m_cardHeight > bar->value() + viewport()->height())
        bar->setValue(top + m_cardHeight + kMargin - viewport()->height());
}

void CardGrid::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBar();
    // Indices still in sight keep their cards and contents; those cards just get new geometry.
    relayout(false);
}

void CardGrid::scrollContentsBy(int, int) {
    // The distances are not needed, because relayout places the cards from the scroll bar's
    // current value.
    relayout(false);
}

bool CardGrid::viewportEvent(QEvent* event) {
    // The cards paint themselves; the viewport has nothing of its own to draw.
    if (event->type() == QEvent::Paint)
        return true;
    return QAbstractScrollArea::viewportEvent(event);
}

void CardGrid::updateScrollBar() {
    const int inner = viewport()->width() - 2 * kMargin;
    m_columns = columnsFor(inner);
    m_cardWidth = cardWidthFor(inner, m_columns);
    // Rounds up: 7 items in 3 columns make 3 rows. With 230-pixel cards the content is 48 + 690 +
    // 48 = 786 high, so a 600-pixel viewport gets a range of 0 to 186.
    const int rows = (m_count + m_columns - 1) / m_columns;
    const int content = rows == 0 ? 0 : 2 * kMargin + rows * m_cardHeight + (rows - 1) * kGap;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    bar->setRange(0, std::max(0, content - viewport()->height()));
}

void CardGrid::relayout(bool rebindAll) {
    const int rowHeight = m_cardHeight + kGap;
    const int top = verticalScrollBar()->value();
    const int height = viewport()->height();
    // At scroll position 300 with a 600-pixel view and 254-pixel rows, rows 1 to 3 are covered;
    // with 3 columns and 20 items that is index 3 up to, not including, 12.
    const int firstRow = std::max(0, (top - kMargin) / rowHeight);
    const int lastRow = std::max(0, (top + height - kMargin) / rowHeight);
    const int first = firstRow * m_columns;
    const int last = std::min(m_count, (lastRow + 1) * m_columns); // exclusive

    // Hand back the cards whose items left the view.
    for (auto it = m_bound.begin(); it != m_bound.end();) {
        // Runs before cards are handed out, so those released here can be reused in the same pass.
        // The upper bound also releases cards of items beyond a reduced count.
        if (it.key() < first || it.key() >= last) {
            it.value()->hide();
            m_free.append(it.value());
            it = m_bound.erase(it);
        } else {
            ++it;
        }
    }
    for (int index = first; index < last; ++index) {
        QWidget* card = m_bound.value(index);
        const bool fresh = card == nullptr;
        if (fresh) {
            card = m_free.isEmpty() ? m_factory(viewport()) : m_free.takeLast();
            m_bound.insert(index, card);
        }
        // A card from the pool still shows its former item, so a newly assigned card is bound even
        // when rebindAll is false.
        if (fresh || rebindAll)
            m_binder(card, index);
        const int row = index / m_columns;
        const int column = index % m_columns;
        card->setGeometry(kMargin + column * (m_cardWidth + kGap), kMargin + row * rowHeight - top,
                          m_cardWidth, m_cardHeight);
        card->show();
    }
}

} // namespace tarnwick
