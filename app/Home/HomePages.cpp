#include "app/Home/HomePages.h"

HomePages::HomePages() = default;

HomePages::~HomePages() = default;
