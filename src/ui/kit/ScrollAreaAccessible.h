#pragma once

namespace tarnwick {

// What screen readers see of a scroll area (QScrollArea, and any QAbstractScrollArea without an
// interface of its own, such as the card grids): its parts are the viewport and the scroll bars' containers
// that are not hidden. Those come and go (a scroll bar hides once everything fits, a page hides behind a
// loading page), and a screen reader asks for a child by an index it read a moment before: an index
// outside the current list answers nothing. Qt's own scroll-area interface reads past its list there.
namespace ScrollAreaAccessible {
// Registers the interface for every scroll area made afterwards; once per process is enough, more is
// harmless.
void install();
} // namespace ScrollAreaAccessible

} // namespace tarnwick
