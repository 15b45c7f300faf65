#pragma once

#include "app/Shared/HomeKit/HomeTheme.h"

#include <QColor>
#include <QFont>

// Fonts and colours of the card rows. The colours other than cardFill are the HomeTheme objects
// themselves, so a card and the rest of the home look can never drift apart.
namespace HomeCardTokens {
const QFont &actionFont(); // 12, semibold
const QFont &titleFont();  // 15, semibold
const QFont &metaFont();   // 12.5, regular
const QFont &chipFont();   // 11, semibold
const QFont &timeFont();   // 15, bold
const QFont &dayFont();    // 10.5, medium

inline const QColor cardFill {Qt::white};
inline const QColor &cardHoverFill = HomeTheme::brandTint2;
inline const QColor &cardPressFill = HomeTheme::brandSoft2;
inline const QColor &cardBorder = HomeTheme::lineStrong;
inline const QColor &titleColor = HomeTheme::navy;
inline const QColor &metaTextColor = HomeTheme::mutedSoft;
inline const QColor &metaMutedColor = HomeTheme::faint;
inline const QColor &timeBlockFill = HomeTheme::brandSoft2;
inline const QColor &timeBlockText = HomeTheme::brandDeep;
inline const QColor &primaryBG = HomeTheme::brandSoft2;
inline const QColor &primaryText = HomeTheme::brandDeep;
inline const QColor &ghostBG = HomeTheme::surface2;
inline const QColor &ghostText = HomeTheme::body;
inline const QColor &ghostBorder = HomeTheme::lineStrong;
inline const QColor &dangerBG = HomeTheme::dangerSoftRed;
inline const QColor &dangerText = HomeTheme::dangerRed;
inline const QColor &chipNormalBG = HomeTheme::brandSoft2;
inline const QColor &chipNormalText = HomeTheme::brandDeep;
inline const QColor &chipLiveBG = HomeTheme::successSoftGreen;
inline const QColor &chipLiveText = HomeTheme::successDeepGreen;
inline const QColor &chipDoneBG = HomeTheme::surface2;
inline const QColor &chipDoneText = HomeTheme::mutedSoft;
inline const QColor &chipDoneBorder = HomeTheme::lineStrong;
} // namespace HomeCardTokens
