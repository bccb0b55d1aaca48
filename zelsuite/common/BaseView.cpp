#include "zelsuite/common/BaseView.h"

BaseView::BaseView() = default;

BaseView::~BaseView() = default;

std::vector<QAction*> BaseView::getActions() {
    return actions;
}
