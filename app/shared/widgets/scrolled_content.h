#pragma once

class QScrollArea;
class QWidget;

// Shows `content` in `area` in place of the widget it showed (hidden at once, deleted at the next
// turn of the event loop), at the place the old one was scrolled to, so a list drawn anew stays
// where the person was looking. Widgets put into a shown layout show only at the next turn of the
// event loop, so a new content often reaches its height after this returns: the place is given back
// as the range grows, until something else scrolls the list.
void replaceScrolledContent(QScrollArea *area, QWidget *content);
