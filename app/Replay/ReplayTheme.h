#pragma once

#include <QColor>
#include <QStringList>

// The palette of the replay player and the replay list, each colour made once on first use.
namespace ReplayTheme {

const QColor &page();
const QColor &card();
const QColor &line();
const QColor &text();
const QColor &muted();
const QColor &primary();
const QColor &ok();
const QColor &warn();
const QColor &danger();
const QColor &stage();
const QColor &stageText();
const QColor &stageMuted();
const QColor &stageSoft();
const QColor &pipBg();
const QColor &pipHead();
const QColor &pipBorder();
const QColor &badgeBg();
const QColor &noticeBg();
const QColor &noticeText();
const QColor &noticeLine();
const QColor &shortBg();
const QColor &shortText();
const QColor &tableHeadBg();
const QColor &codeBg();
const QColor &rowHover();
const QColor &transcriptText();

// The playback-rate titles, index by index with the engine's rate list.
const QStringList &rateTitles();

} // namespace ReplayTheme
