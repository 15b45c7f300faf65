#pragma once

#include "app/Shared/PassThroughViews.h"

// An icon image view that never takes mouse events, for the home views.
class HomePassthroughImageView : public PassThroughImageView {
    Q_OBJECT
public:
    using PassThroughImageView::PassThroughImageView;
};
