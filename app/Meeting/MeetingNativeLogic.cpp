#include "app/Meeting/MeetingNativeLogic.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace MeetingNativeLogic {
namespace {

// One side of a card: what is left after the outer inset and the gaps, shared evenly.
double cardSide(double available, int count, int minCount, int maxCount, bool compact, double gap, double compactGap)
{
    const int n = std::clamp(count, minCount, maxCount);
    const double inset = compact ? 16 : 32;
    const double g = compact ? compactGap : gap;
    return std::max(1.0, (available - inset - (n - 1) * g) / n);
}

// Rounded down to even, at least 2; checked before narrowing, as a negative maximum can reach
// past the range of int.
int evenSide(double side)
{
    if (!(side >= 3))
        return 2;
    const auto whole = static_cast<int>(side);
    return whole - whole % 2;
}

double clampedAspect(double aspect)
{
    // A missing or broken ratio (NaN) takes the narrow bound rather than poisoning the geometry.
    return std::isnan(aspect) ? 0.2 : std::clamp(aspect, 0.2, 5.0);
}

} // namespace

namespace MemberWall {

QStringList order(const std::vector<MemberWallOrderItem> &items)
{
    const auto group = [](const MemberWallOrderItem &item) {
        return item.isHost ? 0 : item.isAdmin ? 1 : item.isLocal ? 2 : 3;
    };
    std::vector<std::size_t> positions(items.size());
    std::iota(positions.begin(), positions.end(), 0);
    std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
        const int groupA = group(items[a]);
        const int groupB = group(items[b]);
        if (groupA != groupB)
            return groupA < groupB;
        return items[a].lastSpokeAt > items[b].lastSpokeAt;
    });
    QStringList identities;
    for (const std::size_t position : positions)
        identities.append(items[position].identity);
    return identities;
}

double cardWidth(double availableWidth, int columns, bool compact)
{
    return cardSide(availableWidth, columns, 1, 2, compact, 20, 14);
}

double cardHeight(double availableHeight, int rows, bool compact)
{
    return cardSide(availableHeight, rows, 1, 3, compact, 24, 18);
}

} // namespace MemberWall

QSize fitSize(double aspect, int maxWidth, int maxHeight)
{
    const double a = clampedAspect(aspect);
    if (maxHeight < maxWidth / a)
        return {evenSide(std::floor(a * maxHeight)), evenSide(maxHeight)};
    return {evenSide(maxWidth), evenSide(std::floor(maxWidth / a))};
}

QString clockText(std::int64_t seconds)
{
    const long long s = std::max<std::int64_t>(0, seconds);
    if (seconds < 3600)
        return QString::asprintf("%02lld:%02lld", s % 3600 / 60, s % 60);
    return QString::asprintf("%02lld:%02lld:%02lld", s / 3600, s % 3600 / 60, s % 60);
}

QString meetingNoDisplay(const QString &meetingNo)
{
    QString digits = meetingNo;
    digits.remove(u' ');
    const bool nineDigits =
        digits.size() == 9 && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!nineDigits)
        return meetingNo;
    return digits.left(3) + u' ' + digits.mid(3, 3) + u' ' + digits.mid(6);
}

QRectF shareCropRect(const QRectF &window, const QRectF &display, double aspect)
{
    const double a = clampedAspect(aspect);
    const double w = std::max(1.0, window.width());
    const double h = std::max(1.0, window.height());
    const bool wider = w / h > a;
    double t = wider ? w : a * h;
    double u = 0;
    if (display.width() < t) {
        t = display.width();
        u = t / a;
    } else {
        u = wider ? w / a : h;
    }
    if (u > display.height()) {
        u = display.height();
        t = u * a;
    }
    double x = std::max(window.center().x() - t / 2, display.left());
    double y = std::max(window.center().y() - u / 2, display.top());
    // The far edge wins when the crop is larger than the room left on the display.
    x = std::min(x, display.left() + display.width() - t);
    y = std::min(y, display.top() + display.height() - u);
    return {x - display.left(), y - display.top(), t, u};
}

} // namespace MeetingNativeLogic
