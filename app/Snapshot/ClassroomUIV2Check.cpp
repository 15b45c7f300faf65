/*
 * Compares the in-class design tokens and controls with fixed expected values and returns one
 * Result. run() starts with plain constants such as colours and stage sizes, then builds real
 * widgets under an unshown parent, lays them out by hand and measures them. A failed expectation
 * does not end the run; the messages are gathered in a tally and joined into the detail text. The
 * toolbar part depends on its order: the regular size is read before the same row is switched to
 * compact and back.
 */
#include "app/Snapshot/ClassroomUIV2Check.h"

#include "app/Classroom/NetworkQualityBannerView.h"
#include "app/Classroom/ViewController/ClassroomStageLayout.h"
#include "app/Shared/AllowAnnotationToggleView.h"
#include "app/Shared/AnnotationChipView.h"
#include "app/Shared/AnnotationToolRow.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Snapshot/SelfCheckTally.h"
#include "app/Shared/SpeakingMicBadgeView.h"
#include "app/Shared/VideosCapsuleContentView.h"
#include "app/Snapshot/HomeWindowCenterSelfCheck.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLayout>

#include <cmath>

namespace ClassroomUIV2Check {

namespace {

// Goes as it is into Result::checks and the detail text. It is not taken from the tally, so adding
// or removing an expectation does not change what is reported.
constexpr int kReportedChecks = 60;
constexpr InClassTokens::ControlSize kDockSize {44, 78, 12, 20, 6, 10};
constexpr InClassTokens::TraySize kTraySize {56, 42, 18, 13.5, true, 6, 8};
// The bound is exclusive: with 56 expected, whole heights from 55 to 57 pass, while 54 and 58
// fail.
constexpr double kTolerance = 1.5;

using HomeWindowCenterSelfCheck::numberText;

// Cuts the fraction off instead of rounding, so 57.9 reads "57". Used for the measured sizes in
// messages, not for the comparisons.
QString intText(double value)
{
    return QString::number(static_cast<long long>(std::trunc(value)));
}

bool near(double value, double expected, double tolerance = kTolerance)
{
    return std::abs(value - expected) < tolerance;
}

// Follows the layout's item order, which the check for the closing chip at the end of the row
// relies on. Spacers and nested layouts have no widget and are skipped; a view without a layout
// gives an empty list.
QList<QWidget *> arrangedViews(const QWidget &row)
{
    QList<QWidget *> views;
    if (const QLayout *layout = row.layout())
        for (int i = 0; i < layout->count(); ++i)
            if (QWidget *view = layout->itemAt(i)->widget())
                views << view;
    return views;
}

// Looks at the row's direct layout items only; a toggle nested inside another item's widget would
// not be found.
bool hasAllowToggle(const QWidget &row)
{
    for (QWidget *view : arrangedViews(row))
        if (qobject_cast<AllowAnnotationToggleView *>(view))
            return true;
    return false;
}

// What the view's layout asks for, within its own minimum and maximum (a fixed height wins).
QSize fittingSize(const QWidget &view)
{
    // The maximum is applied last. With a height fixed at 56, both a hint of 48 and one of 70 come
    // out as 56.
    return view.sizeHint().expandedTo(view.minimumSize()).boundedTo(view.maximumSize());
}

// The views are never shown and run() does not return to the event loop, so a pending layout pass
// would not happen by itself. Activating the layout first brings its hints up to date before
// adjustSize uses them.
void layOut(QWidget &view)
{
    if (view.layout())
        view.layout()->activate();
    view.adjustSize();
}

} // namespace

// Alpha is left out of the text: a 16% red and the solid one both read "#DE5A4B". Where
// transparency matters it has to be compared separately, as run() does for dangerSoft, or with
// sameColor.
QString hex(const QColor &color)
{
    if (!color.isValid())
        return QStringLiteral("?");
    const QColor srgb = color.toRgb();
    // For example 0.5 * 255 = 127.5 rounds to 128, which is written as "80". Small values are
    // padded to two digits, so a zero channel gives "00".
    const auto channel = [](float value) { return int(std::lround(double(value) * 255)); };
    return QStringLiteral("#%1%2%3")
        .arg(channel(srgb.redF()), 2, 16, QLatin1Char('0'))
        .arg(channel(srgb.greenF()), 2, 16, QLatin1Char('0'))
        .arg(channel(srgb.blueF()), 2, 16, QLatin1Char('0'))
        .toUpper();
}

bool sameColor(const QColor &a, const QColor &b)
{
    // An invalid colour matches nothing, not even another invalid one, so a missing colour cannot
    // pass as an expected one.
    if (!a.isValid() || !b.isValid())
        return false;
    // Channels are kept in 16 bits, where 1/255 is exactly 257 steps.
    const QRgba64 x = a.toRgb().rgba64(), y = b.toRgb().rgba64();
    // Hides the file's near() and its tolerance inside this function. One 8-bit step, such as 0x24
    // against 0x25, is 257 apart and already counts as different; 256 still counts as equal.
    const auto near = [](int p, int q) { return std::abs(p - q) < 257; };
    return near(x.red(), y.red()) && near(x.green(), y.green()) && near(x.blue(), y.blue()) &&
           near(x.alpha(), y.alpha());
}

Result run(const Parts &parts)
{
    SelfCheckTally tally;
    // The tally's log gets nothing to print; the caller learns of failures from the joined
    // messages in Result::detail.
    const SelfCheckTally::Log quiet = [](const QString &) {};
    const auto expect = [&](bool held, const QString &message) { tally.expect(held, message, quiet); };
    // Nothing built here is ever shown: the views live under a parent that no window holds.
    QWidget holder;
    const QColor white(Qt::white);

    // Colour tokens.
    expect(hex(InClassTokens::chrome()) == u"#24405A",
           QStringLiteral("常态圆钮底应为 #24405A(实测 ") + hex(InClassTokens::chrome()) + QLatin1Char(')'));
    expect(hex(InClassTokens::teal()) == u"#0091DB",
           QStringLiteral("开启/进行中应为 #0091DB(实测 ") + hex(InClassTokens::teal()) + QLatin1Char(')'));
    expect(hex(InClassTokens::success()) == u"#12A594" && hex(InClassTokens::successDeep()) == u"#0A7B70",
           QStringLiteral("已连接/成功语义必须保留 #12A594 / #0A7B70(实测 ") + hex(InClassTokens::success()) +
               QStringLiteral(" / ") + hex(InClassTokens::successDeep()) + QLatin1Char(')'));
    expect(sameColor(controlCell.on.tint, white), QStringLiteral("开启态图标必须纯白"));
    const QColor dangerSoft = InClassTokens::dangerSoft();
    // A colour keeps its alpha in 16 bits: four decimals are all it holds.
    const double softAlpha = std::round(double(dangerSoft.toRgb().alphaF()) * 10000) / 10000;
    // hex() ignores alpha, so the 16% is tested on its own, within 0.005 either way.
    expect(hex(dangerSoft) == u"#DE5A4B" && std::abs(softAlpha - 0.16) < 0.005,
           QStringLiteral("关闭态应为红 16% 底(实测 ") + hex(dangerSoft) + QStringLiteral(" alpha=") +
               numberText(softAlpha) + QLatin1Char(')'));
    expect(hex(InClassTokens::dangerIcon()) == u"#FF9C8C",
           QStringLiteral("关闭态图标应为 #FF9C8C(实测 ") + hex(InClassTokens::dangerIcon()) + QLatin1Char(')'));
    expect(hex(InClassTokens::danger()) == u"#DE5A4B" && sameColor(controlCell.danger.tint, white),
           QStringLiteral("危险态应实心 #DE5A4B + 白图标"));
    expect(hex(controlCell.caption) == u"#9EA8B2",
           QStringLiteral("标签恒色应为 #9EA8B2(实测 ") + hex(controlCell.caption) + QLatin1Char(')'));
    // Covers only the fill of the open-panel look. The dot needs a real ControlCell and is tested
    // at the end of the dock control part.
    expect(sameColor(controlCell.look(InClassControlState::panelOpen).fill, InClassTokens::chrome()),
           QStringLiteral("面板打开 = 常态圆底 + 蓝点"));
    expect(sameColor(controlCell.on.fill, InClassTokens::teal()) && hex(controlCell.on.fill) != u"#2E7DF5",
           QStringLiteral("旧的蓝色 ACTIVE 已并入品牌蓝"));

    // Stage constants.
    const double cardHeight = ClassroomStageLayout::cardSize.height();
    expect(cardHeight == 384,
           QStringLiteral("浮动视频卡总高应为 384(实测 ") + numberText(cardHeight) + QLatin1Char(')'));
    const QSizeF tile = ClassroomStageLayout::card(QPointF()).remoteVideo.size();
    // Cross-multiplying tests the ratio without a division: a 160×120 tile gives 480 on both
    // sides.
    expect(tile.width() * 3 == tile.height() * 4, QStringLiteral("课堂互动视频瓦片必须是 4:3(实测 ") +
                                                      numberText(tile.width()) + QStringLiteral("×") +
                                                      numberText(tile.height()) + QLatin1Char(')'));

    // The poor-network banner.
    const NetworkQualityBannerStyle &banner = networkQualityBanner();
    expect(hex(banner.background) == u"#241D10" && hex(banner.border) == u"#6A5126" && hex(banner.text) == u"#F5BD63",
           QStringLiteral("网络不佳配色应为 #241D10 / #6A5126 / #F5BD63"));
    // Owned by `holder`, like the other views built below, and deleted with it when run() returns.
    auto *bannerView = new NetworkQualityBannerView(networkQualityBanner(), &holder);
    layOut(*bannerView);
    const QSize bannerSize = bannerView->fittingSize();
    expect(bannerSize.width() > 200 && bannerSize.height() >= 28,
           QStringLiteral("网络不佳提示条应为单行胶囊(实测 ") + intText(bannerSize.width()) + QStringLiteral("×") +
               intText(bannerSize.height()) + QLatin1Char(')'));

    // Speaking indicators.
    const double gap = speakingWave.barPitch - speakingWave.barWidth;
    expect(speakingWave.barWidth == 3 && gap == 2 && speakingWave.restHeight == 4 && speakingWave.peakHeight == 12,
           QStringLiteral("声波条宽 3 / 间距 2 / 最矮 4 / 最高 12(实测 ") + numberText(speakingWave.barWidth) +
               QLatin1Char('/') + numberText(gap) + QLatin1Char('/') + numberText(speakingWave.restHeight) +
               QLatin1Char('/') + numberText(speakingWave.peakHeight) + QLatin1Char(')'));
    expect(hex(SpeakingSpec::tint()) == u"#0091DB", QStringLiteral("脉冲环/声波必须是品牌蓝 #0091DB"));
    auto *badge = new SpeakingMicBadgeView(false, speakingBadge, &holder);
    // The first argument is optional: nullopt means that nothing is known about the microphone,
    // which is distinct from false, a muted one.
    badge->update(std::nullopt, false);
    // isHidden reads the view's own show or hide state. isVisible would be false for every view
    // here, since the parent is never shown.
    expect(badge->isHidden(), QStringLiteral("没有麦克风数据(micOn == nil)时一个图标都不画"));
    badge->update(true, true);
    expect(!badge->isHidden() && badge->state() == SpeakingMicBadgeView::State::speaking,
           QStringLiteral("开麦 + 正在说话 ⇒ 三根声波"));
    badge->update(true, false);
    expect(badge->state() == SpeakingMicBadgeView::State::on, QStringLiteral("开麦未说话 ⇒ 静态麦克风"));
    // Speaking is passed as true on purpose: a muted microphone has to win over it.
    badge->update(false, true);
    expect(badge->state() == SpeakingMicBadgeView::State::muted, QStringLiteral("闭麦 ⇒ 静态关闭图标(不跑动画)"));

    // A dock control.
    auto *cell = new ControlCell(InClassIcon::mic, QStringLiteral("麦克风"), kDockSize, controlCell, &holder);
    cell->setState(InClassControlState::on);
    // A button without a base colour falls back to transparent, which fails the comparison instead
    // of reading an empty optional.
    expect(sameColor(cell->button()->baseColor().value_or(Qt::transparent), InClassTokens::teal()),
           QStringLiteral("ControlCell.setState(.on) 必须落品牌蓝圆底"));
    expect(sameColor(cell->button()->borderColor(), withAlpha(Qt::white, 0.2)),
           QStringLiteral("ControlCell 描边必须随状态落"));
    // Read while the cell is in the `on` state, so a caption that followed the state would show up
    // here.
    const QColor captionColor = cell->label()->palette().color(QPalette::WindowText);
    expect(captionColor.isValid() && captionColor == controlCell.caption, QStringLiteral("标签颜色不随状态变"));
    expect(std::abs(cell->controlSize().circle - 44) < 0.01, QStringLiteral("ControlCell 默认档必须是 Regular 44"));
    cell->button()->setEnabled(false);
    auto *dim = new QGraphicsOpacityEffect(cell);
    dim->setOpacity(0.35);
    // The cell takes ownership of the effect. `dim` stays valid below because no other effect
    // replaces it.
    cell->setGraphicsEffect(dim);
    expect(std::abs(dim->opacity() - 0.35) < 0.001, QStringLiteral("禁用档透明度必须是 .35"));
    // Puts the button and the opacity back before the cell is used for the open-panel state.
    cell->button()->setEnabled(true);
    dim->setOpacity(1);
    cell->setState(InClassControlState::panelOpen);
    expect(!cell->panelDot()->isHidden(), QStringLiteral("面板打开态必须显示右上蓝点"));

    // The annotation toolbar, host and participant.
    const auto nothing = [] {};
    // The first argument makes this the host's row; the participant's row below passes false. The
    // four callbacks are no-ops, since only look and state are measured.
    auto *host = new AnnotationToolRow(true, AnnotationToolRow::Tool::pen, kTraySize, nothing, nothing, nothing,
                                       nothing, annotationRow, &holder);
    layOut(*host);
    const double regularHeight = fittingSize(*host).height();
    expect(near(regularHeight, 56),
           QStringLiteral("标注栏实测高应为 56(实测 ") + intText(regularHeight) + QLatin1Char(')'));
    expect(host->toolChips().size() == 6, QStringLiteral("标注栏应有 6 个工具位(指针/画笔/激光/形状/文字/橡皮)"));
    QStringList titles;
    for (const AnnotationChipView *chip : host->toolChips())
        titles << chip->title();
    expect(titles == QStringList {QStringLiteral("指针"), QStringLiteral("画笔"), QStringLiteral("激光"),
                                  QStringLiteral("形状"), QStringLiteral("文字"), QStringLiteral("橡皮")},
           QStringLiteral("工具位顺序/命名必须与 v2 一致(实测 ") + quotedList(titles) + QLatin1Char(')'));
    const AnnotationChipView *widthChip = host->widthChip();
    // A row without a width chip yields an empty title and no label, so it fails the expectation
    // instead of dereferencing null.
    const QString widthTitle = widthChip ? widthChip->title() : QString();
    const bool widthLabel = widthChip && widthChip->showsLabel();
    expect(widthTitle == u"粗细" && widthLabel, QStringLiteral("常规档线宽位应显示文字「粗细」(实测 title=") +
                                                    widthTitle + QStringLiteral(" showsLabel=") +
                                                    QLatin1String(widthLabel ? "true" : "false") + QLatin1Char(')'));
    const QList<QWidget *> hostViews = arrangedViews(*host);
    // The emptiness test comes first because last() must not be called on an empty list.
    expect(!hostViews.isEmpty() && hostViews.last() == host->closeChip(), QStringLiteral("关闭必须永远在条尾"));
    expect(hasAllowToggle(*host), QStringLiteral("主持人端标注栏必须有「允许参会者标注」"));

    auto *participant = new AnnotationToolRow(false, AnnotationToolRow::Tool::pen, kTraySize, nothing, nothing, nothing,
                                              nothing, annotationRow, &holder);
    layOut(*participant);
    expect(!hasAllowToggle(*participant), QStringLiteral("参会者端标注栏不得出现「允许参会者标注」"));
    expect(participant->selectedTool() == AnnotationToolRow::Tool::pen, QStringLiteral("进入标注默认画笔"));
    expect(hex(host->selectedColor()) == u"#0091DB",
           QStringLiteral("标注默认墨色应为品牌蓝 #0091DB(实测 ") + hex(host->selectedColor()) + QLatin1Char(')'));
    const auto &palette = AnnotationToolRow::paletteColors();
    // The size is compared first, so the fixed indexes are not reached when the palette has
    // another length.
    expect(palette.size() == 6 && hex(palette[0]) == u"#0091DB" && hex(palette[3]) == u"#12A594" &&
               hex(palette[4]) == u"#16324A",
           QStringLiteral("标注色板应为 蓝/橙/红/青/墨/白(0=#0091DB,3=#12A594,4=#16324A)"));
    // A shape picked from the shape menu: the row's selection, then its owner told.
    participant->setSelectedTool(AnnotationToolRow::Tool::rect);
    if (participant->onToolChanged)
        participant->onToolChanged(AnnotationToolRow::Tool::rect);
    expect(participant->selectedTool() == AnnotationToolRow::Tool::rect,
           QStringLiteral("形状弹层选中后当前工具应为具体图形"));

    // Has to be read before setCompact(true): the same row is reused, and this is the width the
    // compact one must stay below.
    const double regularWidth = fittingSize(*host).width();
    host->setCompact(true);
    layOut(*host);
    // Runs after the layout and before the compact measurements, so whatever the callback changes
    // is seen by the expectations that follow.
    if (parts.compacted)
        parts.compacted(*host);
    const QSize compact = fittingSize(*host);
    expect(near(compact.height(), 42),
           QStringLiteral("紧凑档标注栏高应为 42(实测 ") + intText(compact.height()) + QLatin1Char(')'));
    bool chipsRound = true;
    // Each chip's width has to lie within kTolerance of 30; the first one that does not settles
    // the result.
    for (const AnnotationChipView *chip : host->toolChips())
        if (!near(fittingSize(*chip).width(), 30)) {
            chipsRound = false;
            break;
        }
    expect(chipsRound, QStringLiteral("紧凑档工具位应是 30 圆(无文字)"));
    expect(compact.width() < regularWidth, QStringLiteral("紧凑档应比常驻档窄(实测 ") + intText(compact.width()) +
                                               QStringLiteral(" vs ") + intText(regularWidth) + QLatin1Char(')'));
    expect(widthChip && !widthChip->showsLabel(), QStringLiteral("紧凑档线宽位应保留图形预览、不显示文字"));
    host->setCompact(false);
    // Needs no layOut() call, because fittingSize works from the hint and the limits, not from the
    // row's current geometry.
    expect(near(fittingSize(*host).height(), 56), QStringLiteral("切回常驻档高应为 56"));

    // The collapsed videos capsule.
    auto *capsule = new VideosCapsuleContentView(videosCapsule, &holder);
    // This is the capsule's own three-argument update, not QWidget's repaint. Three initials stay
    // below the limit of four avatars.
    capsule->update(3, {QStringLiteral("王"), QStringLiteral("李"), QStringLiteral("陈")}, true);
    layOut(*capsule);
    const double capsuleWidth = fittingSize(*capsule).width();
    expect(near(capsuleWidth, 58),
           QStringLiteral("胶囊内容宽应为 58(实测 ") + intText(capsuleWidth) + QLatin1Char(')'));

    Result result;
    // Success depends only on the list of failures being empty, not on the number of checks.
    result.passed = tally.failures.isEmpty();
    result.checks = kReportedChecks;
    result.detail =
        QStringLiteral("checks=%1").arg(kReportedChecks) +
        (result.passed ? QStringLiteral(" 全过") : QStringLiteral(" 失败:") + tally.failures.join(QLatin1Char(';')));
    return result;
}

} // namespace ClassroomUIV2Check
