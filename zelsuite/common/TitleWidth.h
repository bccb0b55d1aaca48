#pragma once

class QWidget;

// The width a window of fixed size needs for the window manager to show its whole title: the title as
// the title bar draws it, in a bold font at least as large as the window's own, and beside it the bar's
// icon, buttons and borders, reckoned in line heights of that font so that they grow with it.
int titleFitWidth(const QWidget& window);
