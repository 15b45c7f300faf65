#pragma once

#include "app/Shared/Cards/HomeCardChip.h"

#include <QString>

// One entry of a card's meta line: a text, a quieter (muted) text or a chip.
struct HomeCardMetaItem {
    enum class Kind { text, muted, chip };

    Kind kind = Kind::text;
    QString string;    // text and muted items
    HomeCardChip chip; // chip items

    static HomeCardMetaItem text(QString s) { return {Kind::text, std::move(s), {}}; }
    static HomeCardMetaItem muted(QString s) { return {Kind::muted, std::move(s), {}}; }
    static HomeCardMetaItem makeChip(HomeCardChip c) { return {Kind::chip, {}, std::move(c)}; }

    // The item's own words: the string of a text or muted item, a chip's text.
    const QString &displayText() const { return kind == Kind::chip ? chip.text : string; }

    bool operator==(const HomeCardMetaItem &) const = default;
};
