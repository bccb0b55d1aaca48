// The row placement of the flow layout: rows filled from the left at the items' size hints, the gap
// of the layout and the style, the measured height, the item list's bounds and the margins.
#include <QProxyStyle>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

#include "zelsuite/common/FlowLayout.h"

namespace {

// A style whose gap between push buttons is fixed; -1 is a style without a preference.
class GapStyle : public QProxyStyle {
public:
    // The style is based on Fusion and returns the same gap for every pair of controls and every
    // orientation, so only the gap differs between rows.
    explicit GapStyle(int spacing) : QProxyStyle("Fusion"), gap(spacing) {}
    int layoutSpacing(QSizePolicy::ControlType, QSizePolicy::ControlType, Qt::Orientation,
                      const QStyleOption*, const QWidget*) const override {
        return gap;
    }

private:
    int gap;
};

} // namespace

class FlowLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() {
        // The layout goes first because its items point at the widgets. The widgets go before the
        // host, which would otherwise delete its children a second time, and the style goes last
        // because the widgets use it.
        layout.reset();
        items.clear();
        host.reset();
        style.reset();
    }

    void rowsFillFromTheLeft_data() {
        QTest::addColumn<int>("layoutSpacing");
        QTest::addColumn<int>("styleGap");
        QTest::addColumn<QList<QSize>>("sizes");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<QPoint>>("places");
        QTest::addColumn<int>("height");
        // Trace: the first item is at 0 and the second at 40+10=50. The third would end at 140,
        // past 100, so it wraps to y 20+10=30, and the height is 30+20=50.
        const QList<QSize> three(3, QSize(40, 20));
        QTest::newRow("three of 40 at 100, gap 10 from the layout")
            << 10 << 0 << three << 100 << QList<QPoint>{{0, 0}, {50, 0}, {0, 30}} << 50;
        // Layout spacing 5 plus style gap 5 gives the same places as a gap of 10, so the two are
        // added.
        QTest::newRow("the same gap, half from the style")
            << 5 << 5 << three << 100 << QList<QPoint>{{0, 0}, {50, 0}, {0, 30}} << 50;
        // The style's -1 is not subtracted: items sit at 40 and 20 apart, and the height is
        // 20+20=40.
        QTest::newRow("a style without a preference adds nothing")
            << 0 << -1 << three << 100 << QList<QPoint>{{0, 0}, {40, 0}, {0, 20}} << 40;
        // The 150-wide item fills row 0 alone. The next row, at y 20, holds the 40×30 and 40×10
        // items at x 0 and 40; its height of 30 makes the total 50.
        QTest::newRow("an item wider than the rectangle stays alone on its row")
            << 0 << 0 << QList<QSize>{{150, 20}, {40, 30}, {40, 10}} << 100
            << QList<QPoint>{{0, 0}, {0, 20}, {40, 20}} << 50;
        // Even with a gap of 10, the lone oversized item stays at (0,0) and the height is its own
        // 20.
        QTest::newRow("the first item of a row is not moved down")
            << 10 << 0 << QList<QSize>{{150, 20}} << 100 << QList<QPoint>{{0, 0}} << 20;
        // 60+30 fits in 100. The second row starts at 25, the taller of 10 and 25, and the height
        // is 25+5=30.
        QTest::newRow("rows as high as their highest item")
            << 0 << 0 << QList<QSize>{{60, 10}, {30, 25}, {60, 5}} << 100
            << QList<QPoint>{{0, 0}, {60, 0}, {0, 25}} << 30;
    }

    void rowsFillFromTheLeft() {
        QFETCH(int, layoutSpacing);
        QFETCH(int, styleGap);
        QFETCH(QList<QSize>, sizes);
        QFETCH(int, width);
        QFETCH(QList<QPoint>, places);
        QFETCH(int, height);
        build(layoutSpacing, styleGap, sizes);

        // The height is asked before any geometry is set, so it depends only on the width.
        QCOMPARE(layout->heightForWidth(width), height);
        layout->setGeometry(QRect(0, 0, width, height));
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(items[static_cast<size_t>(i)]->geometry(), QRect(places[i], sizes[i]));
        }
        // A rectangle elsewhere moves the items with it.
        layout->setGeometry(QRect(7, 9, width, height));
        // Only the first item is checked: it is offset by exactly (7,9).
        QCOMPARE(items[0]->geometry().topLeft(), places[0] + QPoint(7, 9));
    }

    void heightForWidthOfFewItems() {
        // An empty layout measures 0 high and does not ask to expand in either direction.
        build(0, 0, {});
        QVERIFY(layout->hasHeightForWidth());
        QCOMPARE(layout->heightForWidth(100), 0);
        QCOMPARE(layout->expandingDirections(), Qt::Orientations());
        build(0, 0, {{30, 17}});
        QCOMPARE(layout->heightForWidth(100), 17);
        // At width 10 the 30-wide item still sits alone on one row, so the height stays 17.
        QCOMPARE(layout->heightForWidth(10), 17);
    }

    void indexesOutOfRangeChangeNothing() {
        build(0, 0, {{10, 10}, {20, 20}});
        QCOMPARE(layout->count(), 2);
        // Both -1 and the count are out of range; the count is checked afterwards to show nothing
        // was removed.
        for (int index : {-1, 2}) {
            QVERIFY(layout->itemAt(index) == nullptr);
            QVERIFY(layout->takeAt(index) == nullptr);
        }
        QCOMPARE(layout->count(), 2);
        QCOMPARE(layout->itemAt(1)->widget(), items[1].get());
        // takeAt hands the QWidgetItem to the caller, and unique_ptr deletes it; a QWidgetItem
        // does not delete its widget, which items still owns.
        std::unique_ptr<QLayoutItem> taken(layout->takeAt(0));
        QCOMPARE(taken->widget(), items[0].get());
        QCOMPARE(layout->count(), 1);
        QCOMPARE(layout->itemAt(0)->widget(), items[1].get());
    }

    void marginsOnlyEnlargeTheMinimumSize_data() {
        QTest::addColumn<QMargins>("margins");
        QTest::addColumn<QList<QSize>>("minimums");
        QTest::addColumn<QSize>("minimum");
        // An empty layout gives an invalid (-1,-1). Adding 4+4 per axis gives 7, not 8.
        QTest::newRow("empty, margin 0") << QMargins(0, 0, 0, 0) << QList<QSize>{} << QSize(-1, -1);
        QTest::newRow("empty, margin 4") << QMargins(4, 4, 4, 4) << QList<QSize>{} << QSize(7, 7);
        // build fixes each widget at its size, so minimum equals size: the widest 30+2+2=34, the
        // highest 12+2+2=16.
        QTest::newRow("the largest of each side")
            << QMargins(2, 2, 2, 2) << QList<QSize>{{30, 5}, {10, 12}} << QSize(34, 16);
        // Width 30+1+3=34 and height 5+2+4=11, so left and right add to the width and top and
        // bottom to the height.
        QTest::newRow("left and right, top and bottom")
            << QMargins(1, 2, 3, 4) << QList<QSize>{{30, 5}} << QSize(34, 11);
    }

    void marginsOnlyEnlargeTheMinimumSize() {
        QFETCH(QMargins, margins);
        QFETCH(QList<QSize>, minimums);
        QFETCH(QSize, minimum);
        build(0, 0, minimums);
        layout->setContentsMargins(margins);
        QCOMPARE(layout->minimumSize(), minimum);
        // In every row sizeHint is expected to equal minimumSize.
        QCOMPARE(layout->sizeHint(), minimum);
        if (!minimums.isEmpty()) {
            // The items use the whole rectangle: the margins do not shift them.
            layout->setGeometry(QRect(0, 0, 200, 100));
            QCOMPARE(items[0]->geometry().topLeft(), QPoint(0, 0));
        }
    }

    // Made on a widget with a margin, the layout is that widget's and deletes its items with it.
    void madeOnAParentWidget() {
        QWidget parent;
        // Margin 3 and spacing 2. The empty minimum of (5,5) follows the same rule as above:
        // -1+3+3.
        FlowLayout* onParent = new FlowLayout(&parent, 3, 2);
        QCOMPARE(parent.layout(), onParent);
        QCOMPARE(onParent->spacing(), 2);
        QCOMPARE(onParent->contentsMargins(), QMargins(3, 3, 3, 3));
        QCOMPARE(onParent->minimumSize(), QSize(5, 5));
        QWidget* child = new QWidget();
        child->setFixedSize(20, 20);
        onParent->addWidget(child);
        // addWidget reparents the child to the layout's widget, so the stack parent deletes both
        // the layout and the child.
        QCOMPARE(child->parentWidget(), &parent);
        QCOMPARE(onParent->count(), 1);
    }

private:
    // A layout with spacing layoutSpacing over fixed-size widgets of a style with the gap. The widgets
    // are children of a host, as in a container: a window has no place in a layout.
    void build(int layoutSpacing, int styleGap, const QList<QSize>& sizes) {
        // The layout and widgets are released before the host and style are replaced, in the same
        // order as cleanup.
        layout.reset();
        items.clear();
        host = std::make_unique<QWidget>();
        style = std::make_unique<GapStyle>(styleGap);
        layout = std::make_unique<FlowLayout>(layoutSpacing);
        for (const QSize& size : sizes) {
            auto item = std::make_unique<QWidget>(host.get());
            // Each widget uses the test style, so spacing queries between neighbours return the
            // gap.
            item->setStyle(style.get());
            item->setFixedSize(size);
            // The explicit show keeps the widget from being hidden, because a QWidgetItem over a
            // hidden widget counts as empty and takes no place.
            item->show();
            // The layout owns the QWidgetItem, while the widget itself stays owned by items.
            layout->addItem(new QWidgetItem(item.get()));
            items.push_back(std::move(item));
        }
    }

    // Members are destroyed in reverse order, layout, items, host, style, which matches the order
    // cleanup uses.
    std::unique_ptr<GapStyle> style;
    std::unique_ptr<QWidget> host;
    std::vector<std::unique_ptr<QWidget>> items;
    std::unique_ptr<FlowLayout> layout;
};

QTEST_MAIN(FlowLayoutTest)
#include "FlowLayoutTest.moc"
