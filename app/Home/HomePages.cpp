#include "app/Home/HomePages.h"

HomePages::HomePages(HomeJoinPart::Seams joinSeams)
    : join_(std::move(joinSeams))
{}

HomePages::~HomePages() = default;
