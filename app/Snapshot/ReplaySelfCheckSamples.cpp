/*
 * Builds the fixed replay, meeting and viewer samples that the smoke run and the snapshots show.
 * The payload is assembled from small helpers: variants go into a segment, a segment into a tile,
 * and the tiles stand beside a timeline with the same participants and instants. Those instants
 * are literals around one zero, 1789000000000 ms, so a change to one of them usually has to be
 * repeated in the tile, the presence and the screen session. The list samples are tables of rows
 * expanded in a loop, and the meeting sample also fills the shared cover cache.
 */
#include "app/Shared/Cards/MeetingCoverCache.h"
#include "app/Snapshot/ReplaySelfCheck.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ReplaySelfCheck {

namespace {

const QString kMediaUrl = QStringLiteral("https://media.replay-preview.invalid/replay/preview.mp4?token=preview-token");
const QString kStudentName = QStringLiteral("林小雨");
const QString kSkuName = QStringLiteral("三年级数学 · 一对一");
constexpr std::int64_t kMinuteMs = 60000;

// Rows and cache seeds both take the address from here, since a seeded picture is found only under
// the identical address.
QString coverUrl(int n)
{
    return QStringLiteral("https://cover.replay-preview.invalid/meeting-cover-%1.jpg").arg(n);
}

// The kind decides the upload state: "full" is still uploading, at 38 with an expected size twice
// the present one, and every other kind is complete at 100. Only "annotated" has events.
ReplayVariant variant(const QString &kind, const QString &label)
{
    ReplayVariant v;
    v.kind = kind;
    v.label = label;
    v.viewUrl = kMediaUrl;
    v.size = 1024000;
    v.finalized = true;
    v.ready = true;
    v.events = kind == u"annotated" ? 12 : 0;
    v.urlSource = QStringLiteral("tos");
    if (kind == u"full") {
        v.uploadState = QStringLiteral("uploading");
        v.expectedSize = 2048000;
        v.progress = 38;
    } else {
        v.uploadState = QStringLiteral("complete");
        v.progress = 100;
    }
    return v;
}

// Takes the segment by value, stamps the fields the three tiles have in common and moves it into a
// list of one. The session id is the one the timeline's screen session names.
ReplayTile tile(const QString &role, const QString &label, ReplaySegment segment)
{
    segment.sessionId = QStringLiteral("r-preview-1");
    segment.mtimeMs = 1789000000000;
    segment.playable = true;
    return {role, label, {std::move(segment)}, 1};
}

// The end comes before the offset in the argument list. Both are plain 64-bit integers, so
// swapping them would compile without a word.
ReplaySegment segment(const QString &key, const QString &participant, std::int64_t endMs, std::int64_t offsetMs,
                      const QString &source, std::int64_t recStartMs, const QString &primary,
                      std::vector<ReplayVariant> variants)
{
    ReplaySegment s;
    s.key = key;
    s.participant = participant;
    s.endMs = endMs;
    s.offsetMs = offsetMs;
    s.source = source;
    s.recStartMs = recStartMs;
    s.primary = primary;
    s.variants = std::move(variants);
    return s;
}

// Counted from the zero, the host is present from 0 to 1800000 ms, the participant from 10000 to
// 900000 and the screen from 60000 to 1770000. The duration of 1830000 ms, 30:30, reaches 30 s
// past the last of them.
ReplayTimeline timeline()
{
    ReplayTimeline t;
    t.version = 1;
    t.zeroAtMs = 1789000000000;
    t.zeroSource = QStringLiteral("presence");
    t.durationMs = 1830000;
    t.minOffsetMs = -20000;
    t.presence = {
        {QStringLiteral("host_1"), QStringLiteral("host"), QStringLiteral("主持人"), 1001, 1789000000000, 1789001800000,
         false},
        {QStringLiteral("participant_1"), QStringLiteral("participant"), QStringLiteral("参会者"), 1002, 1789000010000,
         1789000900000, false},
        {QStringLiteral("screen"), QStringLiteral("screen"), QStringLiteral("投屏"), 0, 1789000060000, 1789001770000,
         false},
    };
    // Repeats the start and end of the screen's presence above, which the screen tile's segment
    // also uses.
    t.screenSessions = {{QStringLiteral("r-preview-1"), 1789000060000, 1789001770000, QStringLiteral("manifest")}};
    return t;
}

// Markdown with a heading, bold text, a list, inline code and a table. The pieces join into one
// narrow string that previewPayload() decodes as UTF-8.
const char kMinutes[] =
    "## 本节课要点\n\n这节课把「分数」从**生活里的平均分**推到符号表达,重点在**分母与分子的含义**。\n\n"
    "- **导入**:用一块蛋糕引出「平均分成几份」。\n- **新授**:认识 `3/4`,会读、会写、会比较。\n"
    "- 练习:`3/4 + 1/4 = 1`,注意**单位换算**。\n- 作业:完成练习册第 12~14 页。\n\n"
    "| 环节 | 时长 | 备注 |\n|---|---|---|\n| 导入 | 5 分钟 | 复习平均分 |\n| 新授 | 15 分钟 | 分数意义 |\n"
    "| 练习 | 10 分钟 | 同分母相加 |\n\n参会者在同分母加法上掌握得快,下节课可以进入异分母的比较。";

} // namespace

ReplayPayload previewPayload()
{
    ReplayPayload p;
    p.roomId = QStringLiteral("r-preview");
    p.lessonId = QStringLiteral("9001");
    p.skuName = kSkuName;
    p.roomName = kSkuName;
    // In seconds, unlike the millisecond instants around it: 500000 s after the timeline's zero.
    p.tokenExp = 1789500000;
    p.timeline = timeline();
    // Each segment's second argument is a participant listed in the timeline's presence, and its
    // primary kind is one of the variants given with it. The host's recording starts 5 s after the
    // host's presence does; the other two start together with theirs.
    p.tiles = {
        tile(QStringLiteral("screen"), QStringLiteral("投屏画面"),
             segment(QStringLiteral("s1"), QStringLiteral("screen"), 1789001770000, 1789000060000,
                     QStringLiteral("manifest"), 1789000060000, QStringLiteral("annotated"),
                     {variant(QStringLiteral("annotated"), QStringLiteral("含标注")),
                      variant(QStringLiteral("video"), QStringLiteral("原始版"))})),
        tile(QStringLiteral("host"), QStringLiteral("主持人画面"),
             segment(QStringLiteral("t1"), QStringLiteral("host_1"), 1789001800000, 1789000000000,
                     QStringLiteral("presence"), 1789000005000, QStringLiteral("video"),
                     {variant(QStringLiteral("video"), QStringLiteral("纯画面")),
                      variant(QStringLiteral("audio"), QStringLiteral("纯声音"))})),
        tile(QStringLiteral("participant"), QStringLiteral("参会者画面"),
             segment(QStringLiteral("u1"), QStringLiteral("participant_1"), 1789000900000, 1789000010000,
                     QStringLiteral("presence"), 1789000010000, QStringLiteral("full"),
                     {variant(QStringLiteral("full"), QStringLiteral("音视频"))})),
    };
    p.minutes = ReplayMinutes {QString::fromUtf8(kMinutes), QStringLiteral("2026-10-07 10:40"),
                               QStringLiteral("preview-minutes-model")};
    p.minutesStatus = QStringLiteral("ready");
    const QString host = QStringLiteral("host"), zid = QStringLiteral("zid");
    // The offsets follow the clock times from a zero at 10:12:00: 10:13:02 is 62000 ms and
    // 10:15:41 is 221000 ms. The last line has no offset, the case of a sentence that can be read
    // but has no place on the timeline.
    p.transcript = ReplayTranscript {
        QStringLiteral("r-preview"),
        {
            {QStringLiteral("2026-10-07 10:12:05"), 5000, QStringLiteral("10:12:05"), host, zid,
             QStringLiteral("同学们好,今天我们继续学习分数。"), QStringLiteral("m1")},
            {QStringLiteral("2026-10-07 10:13:02"), 62000, QStringLiteral("10:13:02"), QStringLiteral("participant"),
             kStudentName, QStringLiteral("主持人,分母表示平均分成几份,对吗?"), QStringLiteral("m2")},
            {QStringLiteral("2026-10-07 10:15:41"), 221000, QStringLiteral("10:15:41"), host, zid,
             QStringLiteral("对。分子表示取了几份,所以 3/4 就是取其中三份。"), QStringLiteral("m3")},
            {QStringLiteral("2026-10-07 10:21:10"), std::nullopt, QStringLiteral("10:21:10"), host, zid,
             QStringLiteral("这一段转写没有对上时间轴,只能阅读。"), QStringLiteral("m4")},
        },
        4,
        96,
    };
    return p;
}

// Derived from the full sample so that tiles, transcript and minutes stay identical. The link and
// the text are cleared here, so they stay empty whatever the full sample sets.
ReplayPayload previewPayloadNoTimeline()
{
    ReplayPayload p = previewPayload();
    p.timeline.reset();
    p.replayUrl.clear();
    p.shareText.clear();
    return p;
}

std::vector<ReplayItem> previewItems()
{
    struct Row {
        const char *roomId;
        const char *status;
        const char *message;
        std::int64_t playableTiles;
        // Absent, not zero, for the rows without a recording.
        std::optional<std::int64_t> durationMs;
        std::int64_t score;
        const char *scoreText;
        const char *skuName;
        std::int64_t startAt;
        bool link;
        bool canHide;
    };
    // The rows run from newest to oldest, 100000 s apart. Only the two "ok" rows have playable
    // tiles, a duration and a link; only the "error" row has a message and cannot be hidden.
    const Row rows[] {
        {"r-preview0000000001", "ok", "", 3, 1830000, 3, "非常满意", "三年级数学 · 一对一", 1789000000, true, true},
        {"r-preview0000000002", "ok", "", 2, 1830000, 0, "", "四年级语文 · 一对一", 1788900000, true, true},
        {"r-preview0000000003", "none", "", 0, std::nullopt, 0, "", "五年级英语 · 一对一", 1788800000, false, true},
        {"r-preview0000000004", "error", "回放服务暂时不可用", 0, std::nullopt, 0, "", "六年级物理 · 一对一",
         1788700000, false, false},
    };
    std::vector<ReplayItem> items;
    for (const Row &row : rows) {
        ReplayItem item;
        item.roomId = QString::fromUtf8(row.roomId);
        item.lessonId = item.roomId;
        item.status = QString::fromUtf8(row.status);
        item.message = QString::fromUtf8(row.message);
        item.playableTiles = row.playableTiles;
        item.durationMs = row.durationMs;
        item.score = row.score;
        item.scoreText = QString::fromUtf8(row.scoreText);
        item.skuName = QString::fromUtf8(row.skuName);
        item.role = QStringLiteral("PARTICIPANT");
        item.userId = QStringLiteral("st199");
        item.uid = 12345;
        item.startAt = row.startAt;
        item.lastJoinAt = row.startAt;
        // These times are in seconds, so each lesson lasts one hour.
        item.endAt = row.startAt + 3600;
        // Without a link the address keeps its default.
        if (row.link)
            item.replayUrl = QStringLiteral("https://replay-preview.invalid/replay/") + item.roomId +
                             QStringLiteral("?t=preview-token");
        item.canHide = row.canHide;
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<MeetingNative::PortalReplay> previewMeetingReplays()
{
    struct Row {
        const char *meetingNo;
        const char *title;
        std::int64_t startedAt;
        std::int64_t recordingCount;
        std::int64_t recordingDurationMs;
        int cover; // -1: none
    };
    // The third row repeats the first one's meeting number and start under another title and
    // without a cover: the duplicate case. As the replay address is built from the number, both
    // rows also share their link.
    const Row rows[] {
        {"386826860", "产品评审 · 周会", 1789298200, 2, 1830000, 0},
        {"172121557", "三年级数学 · 家长会", 1789198200, 1, 600000, 1},
        {"386826860", "产品评审 · 周会(重复)", 1789298200, 2, 1830000, -1},
        {"554807000", "教研组例会", 1789098200, 1, 1200000, -1},
    };
    std::vector<MeetingNative::PortalReplay> replays;
    for (const Row &row : rows) {
        MeetingNative::PortalReplay r;
        r.meetingNo = QString::fromUtf8(row.meetingNo);
        r.roomNo = r.meetingNo;
        r.title = QString::fromUtf8(row.title);
        r.status = QStringLiteral("ended");
        r.startedAt = row.startedAt;
        r.scheduledStart = row.startedAt;
        r.endedAt = row.startedAt + 1800;
        r.recordingCount = row.recordingCount;
        r.recordingDurationMs = row.recordingDurationMs;
        r.recordingHasVideo = true;
        r.replayUrl = QStringLiteral("https://replay-preview.invalid/replay/") + r.meetingNo;
        if (row.cover >= 0)
            r.replayCoverUrl = coverUrl(row.cover);
        replays.push_back(std::move(r));
    }
    // Painted once and stored under both addresses used above. A row with a further cover number
    // needs its own seed, or its picture will not be in the cache.
    const QImage cover = previewCoverImage();
    MeetingCoverCache::seed(coverUrl(0), cover);
    MeetingCoverCache::seed(coverUrl(1), cover);
    return replays;
}

// The id and the role match those written into each item of previewItems(), so the viewer is the
// participant of those lessons.
ReplayIdentity previewIdentity()
{
    return {
        QStringLiteral("st199"), QStringLiteral("PARTICIPANT"), QStringLiteral("preview-token"), 0, 0, kStudentName};
}

QImage previewCoverImage()
{
    // The new image's pixels are uninitialised; the gradient fill below covers them all before
    // anything else is drawn.
    QImage image(480, 270, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A gradient at -35 degrees (y up) across the whole picture, through its centre.
    const QPointF centre(240, 135);
    // Image coordinates grow downwards, hence the negated sine: the axis is about (0.819, 0.574),
    // towards the lower right.
    const double angle = -35.0 * M_PI / 180;
    const QPointF axis(std::cos(angle), -std::sin(angle));
    // Projects the half size onto the axis: 240 × 0.819 + 135 × 0.574 is about 274. The first
    // colour thus falls exactly on the top-left corner and the second on the bottom-right one.
    const double reach = std::abs(240 * axis.x()) + std::abs(135 * axis.y());
    QLinearGradient gradient(centre - axis * reach, centre + axis * reach);
    gradient.setColorAt(0, QColor::fromRgbF(0.02f, 0.36f, 0.57f));
    gradient.setColorAt(1, QColor::fromRgbF(0.0f, 0.10f, 0.22f));
    painter.fillRect(image.rect(), gradient);
    // The card is centred: 480 - 2 × 46 = 388 wide and 270 - 2 × 58 = 154 high.
    QPainterPath card;
    // x 46, y 58 from the bottom: top-left 270 - 58 - 154 from the top.
    card.addRoundedRect(QRectF(46, 270 - 58 - 154, 388, 154), 10, 10);
    painter.fillPath(card, QColor::fromRgbF(1, 1, 1, 0.16f));
    QFont font;
    font.setPixelSize(18);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The point is the left end of the baseline, at y 248, below the card's lower edge at 212.
    // Drawing text needs a running QGuiApplication.
    painter.drawText(QPointF(24, 270 - 22), QStringLiteral("会议投屏封面"));
    return image;
}

} // namespace ReplaySelfCheck
