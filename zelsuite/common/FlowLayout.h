#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QSize>

class QLayoutItem;
class QWidget;

// Places its widgets in rows from left to right at their size hints and starts a new row where the
// next one would pass the right edge: a varying number of equal buttons fills the width and grows
// downwards. Every item must be a widget item. The margins only enlarge the minimum size; the items
// use the whole rectangle they are given.
class FlowLayout : public QLayout {
public:
    // Without a parent widget; the container that it is set on owns it.
    explicit FlowLayout(int spacing);
    // Installed on the parent widget with the margin on every side.
    FlowLayout(QWidget* parent, int margin, int spacing);
    // Deletes the items.
    ~FlowLayout() override;

    // The layout owns the item from now on.
    void addItem(QLayoutItem* item) override;
    Qt::Orientations expandingDirections() const override;
    // The largest minimum size of the items plus the margins.
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    // Null for an index out of range.
    QLayoutItem* itemAt(int index) const override;
    // The caller owns the item taken out; null for an index out of range.
    QLayoutItem* takeAt(int index) override;
    int count() const override;

    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // Places the items in rect, or only measures them with testOnly; returns the height used.
    int doLayout(const QRect& rect, bool testOnly) const;

private:
    QList<QLayoutItem*> items;
};
