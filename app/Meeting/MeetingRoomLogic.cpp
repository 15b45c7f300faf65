// The meeting room's shared-video panel signature, device badges and the classroom's join notices.
#include "app/Meeting/MeetingNativeLogic.h"
#include "platform/base/Text.h"

namespace MeetingNativeLogic {

namespace ShareVideosPanel {

// Joins the panel's state into one string, people separated by ";" and fields by "|". Collapsed
// with mirror "x" and nobody present gives "false|x". The order of people counts, so a reordering
// changes the result.
QString signature(bool expanded, const QString &mirror, const std::vector<Person> &people)
{
    const auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    QStringList parts {flag(expanded) + u'|' + mirror};
    for (const Person &p : people)
        parts.append(QStringList {p.identity, p.name, p.role, flag(p.micMuted), flag(p.handRaised), flag(p.speaking),
                                  flag(p.camOn), flag(p.standby), flag(p.cameraMuted), flag(p.hasRenderableCamera),
                                  p.trackID}
                         .join(u'|'));
    return parts.join(u';');
}

} // namespace ShareVideosPanel

// Accepts the device either as an object or as a string holding JSON text for one; other types and
// unparsable text yield no badge.
std::optional<DeviceBadge> DeviceBadge::from(const MeetingNative::Json &metadata)
{
    const MeetingNative::Json &device = MeetingNative::member(metadata, "device");
    MeetingNative::Json parsed;
    if (device.is_object()) {
        parsed = device;
    } else if (device.is_string()) {
        const auto fromText = qv::json::parse(device.get_ref<const std::string &>());
        if (!fromText || !fromText->is_object())
            return std::nullopt;
        parsed = *fromText;
    } else {
        return std::nullopt;
    }
    const MeetingNative::Members d {parsed};
    const QString kind = MeetingNative::fullTrimmed(d.text("kind"));
    const QString label = MeetingNative::fullTrimmed(d.text("label"));
    // Kind and label are required after trimming, while platform and detail may be empty.
    if (kind.isEmpty() || label.isEmpty())
        return std::nullopt;
    // Trimming comes before clipping, so outer spaces do not use up the 12 characters of the label
    // or the 80 of the detail.
    return DeviceBadge {kind, MeetingNative::fullTrimmed(d.text("platform")), qv::text::clipGraphemes(label, 12),
                        qv::text::clipGraphemes(MeetingNative::fullTrimmed(d.text("detail")), 80)};
}

namespace ClassroomJoinNotice {

// A name of nothing but spaces counts as missing and gives way to a role word.
QString displayName(const QString &name, bool isHost)
{
    const QString trimmed = MeetingNative::fullTrimmed(name);
    if (!trimmed.isEmpty())
        return trimmed;
    return isHost ? QStringLiteral(u"主持人") : QStringLiteral(u"参会者");
}

} // namespace ClassroomJoinNotice

} // namespace MeetingNativeLogic
