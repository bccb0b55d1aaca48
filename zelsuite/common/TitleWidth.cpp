#include "zelsuite/common/TitleWidth.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QWidget>

namespace {

// The icon, up to three buttons, the borders and the space around the title: in line heights.
const int decorationLines = 6;

} // namespace

int titleFitWidth(const QWidget& window) {
    QFont font = window.font();
    const QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    if (QFontMetrics(titleFont).height() > QFontMetrics(font).height()) {
        font = titleFont;
    }
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(window.windowTitle()) + decorationLines * metrics.height();
}
