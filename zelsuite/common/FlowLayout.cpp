#include "zelsuite/common/FlowLayout.h"

#include <QLayoutItem>
#include <QStyle>
#include <QWidget>
#include <algorithm>

FlowLayout::FlowLayout(int spacing) : QLayout() {
    setSpacing(spacing);
}

FlowLayout::FlowLayout(QWidget* parent, int margin, int spacing) : QLayout(parent) {
    setContentsMargins(margin, margin, margin, margin);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items.append(item);
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return Qt::Orientations();
}

QSize FlowLayout::minimumSize() const {
    QSize size(-1, -1);
    for (QLayoutItem* item : items) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    doLayout(rect, false);
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items.size() ? items.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
}

int FlowLayout::count() const {
    return static_cast<int>(items.size());
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    return doLayout(QRect(0, 0, width, 0), true);
}

QSize FlowLayout::sizeHint() const {
    return minimumSize();
}

namespace {

// The gap the widget's style wants between two push buttons. A style without a preference answers -1,
// which would let neighbours overlap by a pixel: it adds nothing.
int styleSpacing(QWidget* widget, Qt::Orientation orientation) {
    return std::max(0, widget->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                      orientation, nullptr, nullptr));
}

} // namespace

int FlowLayout::doLayout(const QRect& rect, bool testOnly) const {
    int x = rect.x();
    int y = rect.y();
    int lineHeight = 0;
    for (QLayoutItem* item : items) {
        QWidget* widget = item->widget();
        const int spaceX = spacing() + styleSpacing(widget, Qt::Horizontal);
        const int spaceY = spacing() + styleSpacing(widget, Qt::Vertical);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        // The first item of a row stays on it, however wide.
        if (x + hint.width() > rect.right() && lineHeight > 0) {
            x = rect.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!testOnly) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x = nextX;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y();
}
