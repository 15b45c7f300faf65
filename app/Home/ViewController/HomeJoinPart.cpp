/*
 * Turns what the user types, scans or is handed into an open meeting window or a classroom in the
 * home window. Text goes first to the meeting-link parser and then to the short-code one; a short
 * code is resolved into a seat, the seat is checked with the server, and an accepted answer
 * becomes a launch for presentClassroom. A conflict answer asks the user once about kicking the
 * other device and then repeats the request with the confirmation set. The joiningInFlight_ flag
 * and the disabled join button mark a running seat join or share resume, so each road that sets
 * them must release them when it ends. Work that needs an account is queued or held until login
 * and then re-enters the same method. Callbacks test their weak controller pointer before touching
 * anything else.
 */
#include "app/Home/ViewController/HomeJoinPart.h"

#include "app/Classroom/ShareResumeStore.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Diagnostics/PrivacyConsentStore.h"
#include "app/Home/ClassroomHandOver.h"
#include "app/Home/HomeJoinBarView.h"
#include "app/Home/HomeMeetingName.h"
#include "app/Home/HomeParticipantIds.h"
#include "app/Home/HomeQRCodeImport.h"
#include "app/Home/HomeResolvedLink.h"
#include "app/Home/HomeRoutes.h"
#include "app/Home/HomeShortCode.h"
#include "app/Home/HomeViewController.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingLink.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/Replay/ReplayIdentityStore.h"
#include "app/Shared/WindowPlacement.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/UserDefaults.h"
#include "sdk/DeviceMeta.h"
#include "sdk/KeyCenter.h"

#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

namespace {

// The seat a resolved link names, without the road's own code, names and deadline.
HomeJoinSeat seatOf(const HomeResolvedLink &link)
{
    // The short code, join deadline and participant name stay at their defaults here;
    // resolveAndJoin and enterWithResolved fill in what their own road knows.
    HomeJoinSeat seat;
    seat.roomId = link.roomId;
    seat.uid = link.uid();
    seat.role = link.role;
    seat.hostName = link.hostName;
    seat.participantId = link.participantId;
    seat.lessonId = link.lessonId;
    seat.classStartAt = link.startTime;
    // A link without an end time gives 0, so 0 in this field means that no end is scheduled.
    seat.classEndScheduledAt = link.endTime.value_or(0);
    seat.roomName = link.skuName;
    seat.classEndAt = link.classEndAt;
    return seat;
}

// Shared by onJoin and resolveAndJoin, the two places that refuse to go on while the consent is
// stale.
const QString kPolicyStale = QStringLiteral("请先阅读并同意更新后的《隐私政策》");
// A business error with this code is shown as a toast and clears the status line; joinAnswered
// compares both the kind and the code, so the same number under another error kind still goes to
// the status line.
constexpr std::int64_t kToastCode = 30011;

} // namespace

// One share resume attempt: the record and the role it re-joins as.
struct HomeJoinPart::Resume {
    ShareResumeInfo info;
    Quorvane::Role role = Quorvane::Role::participant;
};

HomeJoinPart::Seams HomeJoinPart::Seams::live()
{
    // The initialisers are matched to the fields of Seams by position: meeting window, classroom,
    // QR picture, identity. Reordering the struct means reordering this list.
    return {
        &quorvaneOpenMeetingWindow, &quorvanePresentClassroom,
        [](QWidget *parent) -> std::optional<QString> {
            QFileDialog dialog(parent, QStringLiteral("选择二维码图片"));
            // Must come before the layout is looked up: the grid exists only in Qt's own dialog.
            // Were the cast to fail, the picker would still work, just without the hint row.
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            // The dialog has no message of its own: the hint goes in a row under its controls.
            if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
                auto *message = new QLabel(QStringLiteral("选中会议二维码的截图或图片,识别后直接进入会议"), &dialog);
                message->setObjectName(QStringLiteral("qrPanelMessage"));
                grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
            }
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setNameFilter(QStringLiteral("图片 (*.png *.jpg *.jpeg *.tif *.tiff *.heic *.heif *.gif *.bmp)"));
            dialog.setWindowModality(Qt::ApplicationModal);
            // exec() runs a nested event loop, so other events are handled while the picker is
            // open and the home view can be gone when it returns; onScanEntry checks for that.
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().constFirst();
        },
        [](const ReplayJoinIdentity &identity) {
            return saveReplayJoinIdentity(ReplayIdentityStore::shared(), identity).has_value();
        }};
}

HomeJoinPart::HomeJoinPart(Seams seams)
    : seams_(std::move(seams))
{}

HomeJoinPart::~HomeJoinPart() = default;

QString HomeJoinPart::invalidLinkText()
{
    return QStringLiteral("链接无效:会议短链 https://…/s/XXXXXXXX(或 8 位短码)、会议链接 https://…/m/XXXXXXXXX");
}

// Order matters: consent first, then the meeting-link parse, then the short code. Text that both
// parsers would accept is therefore taken as a meeting. Only the short-code branch enters the
// one-at-a-time join; the meeting branch leaves joiningInFlight_ alone.
void HomeJoinPart::onJoin(HomeViewController &home)
{
    if (home.environment().consent.policyStale()) {
        home.showStatus(kPolicyStale, true);
        return;
    }
    const QString text = home.joinBar()->field()->text().trimmed();
    if (text.isEmpty()) {
        home.showStatus(QStringLiteral("请粘贴课堂链接或会议邀请"), true);
        return;
    }
    if (const auto meeting = MeetingLink::parse(text, KeyCenter::MeetingWebURL())) {
        // A pending forced update ends the meeting road here, before the status line is changed or
        // a request is sent.
        if (home.forcedUpdatePending())
            return;
        home.showStatus(QStringLiteral("正在打开…"), false);
        openMeetingOrClass(home, meeting->meetingNo);
        quorvaneDebugLog(QStringLiteral("meeting link opened natively: ") + meeting->url);
        return;
    }
    if (const auto code = HomeShortCode::extract(text)) {
        resolveAndJoin(home, *code);
        return;
    }
    home.showStatus(invalidLinkText(), true);
}

void HomeJoinPart::handleShortCode(HomeViewController &home, const QString &code)
{
    // The work may run after this call has returned, so the controller is held weakly and the code
    // by value. The field is filled before the login check, which lets the user see the code while
    // the login is still open.
    qv::onMain(&home, [this, guard = QPointer<HomeViewController>(&home), code] {
        if (!guard)
            return;
        guard->joinBar()->setText(code);
        if (guard->loggedIn()) {
            resolveAndJoin(*guard, code);
            return;
        }
        // After login the code goes straight to resolveAndJoin, not through the field, so editing
        // the field in the meantime doesn't change which class is joined. The consent is tested
        // there again, at the time the action really runs.
        guard->addPendingLoginAction([this, guard, code] {
            if (guard)
                resolveAndJoin(*guard, code);
        });
        guard->presentEntryLoginGateIfNeeded(false);
        guard->scheduleGateConfigGraceIfNeeded();
    });
}

// A QR code on the clipboard wins and the file picker is never opened. Otherwise the picture comes
// from the seam; an unset seam, a cancelled dialog and an empty path all end in the same hint.
void HomeJoinPart::onScanEntry(HomeViewController &home)
{
    if (const auto payload = HomeQRCodeImport::detectFromPasteboard()) {
        handleScannedPayload(home, *payload, QStringLiteral("剪贴板"));
        return;
    }
    QPointer<HomeViewController> guard(&home);
    const auto file = seams_.chooseQrImage ? seams_.chooseQrImage(home.homeWindow()) : std::nullopt;
    // The picker may have processed the deletion of the home view, so the reference is used again
    // only after this test.
    if (!guard)
        return;
    if (!file || file->isEmpty()) {
        home.showStatus(QStringLiteral("没有可识别的二维码:先截图二维码再点「扫码」,或直接粘贴链接"), false);
        return;
    }
    QImageReader reader(*file);
    // A file that cannot be decoded gives a null image, which is treated like a picture without a
    // QR code: both show the same message.
    const QImage image = reader.read();
    const auto payload = image.isNull() ? std::nullopt : HomeQRCodeImport::payload(image);
    if (!payload) {
        home.showStatus(QStringLiteral("这张图片里没有识别到二维码"), true);
        return;
    }
    handleScannedPayload(home, *payload, QFileInfo(*file).fileName());
}

void HomeJoinPart::handleScannedPayload(HomeViewController &home, const QString &payload, const QString &source)
{
    const QString text = payload.trimmed();
    if (text.isEmpty()) {
        home.showStatus(QStringLiteral("二维码里没有内容"), true);
        return;
    }
    // The field has to be filled first, because onJoin takes its input from there and not from an
    // argument. A scan thus follows the same checks as typed text.
    home.joinBar()->setText(text);
    // Logs the source and the length of the payload, not its text.
    quorvaneDebugLog(QStringLiteral("scan: 二维码命中(") + source + QStringLiteral(") len=") +
                     QString::number(text.size()));
    onJoin(home);
}

// Fills the field but does not join; the user still has to confirm. Text already in the field is
// never replaced.
void HomeJoinPart::pasteClipboardLinkIfEmpty(HomeViewController &home)
{
    if (!home.joinBar()->field()->text().trimmed().isEmpty())
        return;
    const QString text = QGuiApplication::clipboard()->text().trimmed();
    if (text.isEmpty())
        return;
    // A meeting number alone is not enough to fill the field: the text must hold "://" or the word
    // 会议号, so that an unrelated number on the clipboard is left out. A bare short code is skipped
    // for the same reason.
    const bool linkLike = text.contains(QStringLiteral("://"));
    if (const auto meeting = MeetingLink::parse(text, KeyCenter::MeetingWebURL());
        meeting && (linkLike || text.contains(QStringLiteral("会议号")))) {
        // Only the parsed number goes into the field here, while a short link below is kept as
        // whole text and parsed again by onJoin.
        home.joinBar()->setText(meeting->meetingNo);
        quorvaneDebugLog(QStringLiteral("clipboard auto-fill meeting no=") + meeting->meetingNo);
        return;
    }
    if (linkLike && HomeShortCode::extract(text))
        home.joinBar()->setText(text);
}

void HomeJoinPart::resolveAndJoin(HomeViewController &home, const QString &code)
{
    // Tested here as well as in onJoin, since handleShortCode arrives without passing through
    // onJoin.
    if (home.environment().consent.policyStale()) {
        home.showStatus(kPolicyStale, true);
        return;
    }
    if (joiningInFlight_)
        return;
    // Taken before the request goes out, so a second click or deep link returns at the test above.
    // From here each failure branch calls endJoin, while success passes the held flag on to
    // attemptJoin.
    joiningInFlight_ = true;
    home.joinBar()->goButton()->setEnabled(false);
    home.joinBar()->goButton()->update();
    home.showStatus(QStringLiteral("解析中…"), false);
    quorvaneDebugLog(QStringLiteral("resolveAndJoin code=") + code);
    QPointer<HomeViewController> guard(&home);
    // Percent-encoding keeps the code within one path segment: a "/" in it is sent as "%2F". The
    // encoded bytes are plain ASCII, so the Latin-1 conversion loses nothing.
    home.getJSON(QStringLiteral("/rtc/s/") + QString::fromLatin1(QUrl::toPercentEncoding(code)),
                 [this, guard, code](qv::Result<qv::json::Json, HomeApiError> answer) {
                     if (!guard)
                         return;
                     HomeViewController &home = *guard;
                     if (!answer) {
                         endJoin(home);
                         home.showStatus(answer.error().text, true);
                         home.calls().reportFailure(answer.error(), ErrorCategory::join, QStringLiteral("home_join"),
                                                    {{"op", "resolve_link"}});
                         return;
                     }
                     // A reply without `data` and one whose `data` does not parse are handled
                     // alike, as an abnormal response.
                     const auto data = answer->find("data");
                     const auto link = data == answer->end()
                                           ? std::nullopt
                                           : HomeResolvedLink::parse(*data, home.environment().bizBase);
                     if (!link) {
                         endJoin(home);
                         home.showStatus(QStringLiteral("解析响应异常"), true);
                         return;
                     }
                     HomeJoinSeat seat = seatOf(*link);
                     seat.shortCode = code;
                     seat.joinDeadline = link->joinDeadline;
                     attemptJoin(home, seat);
                 });
}

void HomeJoinPart::enterWithResolved(HomeViewController &home, const qv::json::Json &data, const QString &hostName,
                                     const QString &participantName, const QString &roomName)
{
    const std::optional<HomeResolvedLink> link = HomeResolvedLink::parse(data, home.environment().bizBase);
    if (!link) {
        home.showStatus(QStringLiteral("解析响应异常"), true);
        return;
    }
    HomeJoinSeat seat = seatOf(*link);
    // Host and room names from the list replace the link's own only when they are not empty. The
    // participant name is taken as it is, because seatOf has no value for it to fall back on.
    if (!hostName.isEmpty())
        seat.hostName = hostName;
    seat.participantName = participantName;
    if (!roomName.isEmpty())
        seat.roomName = roomName;
    seat.shortCode = link->code;
    // A lesson entered from the list is not held to the link's join deadline.
    attemptJoin(home, seat);
}

void HomeJoinPart::attemptJoin(HomeViewController &home, const HomeJoinSeat &seat)
{
    // A seat from the to-do list arrives without a resolution: it holds the one join too.
    joiningInFlight_ = true;
    home.showStatus(QStringLiteral("链接有效，验证中（") +
                        (seat.role == Quorvane::Role::host ? QStringLiteral("主持人") : QStringLiteral("参会者")) +
                        QStringLiteral("）…"),
                    false);
    // The seat is copied into shared, constant storage, as it has to outlive this call through the
    // login, the request and the kick question.
    join(home, std::make_shared<const HomeJoinSeat>(seat));
}

// Also re-entered after a login and after a kick was confirmed with the login gone. Each entry
// starts with confirmKick false, so in the latter case a conflict is put to the user again.
void HomeJoinPart::join(HomeViewController &home, const std::shared_ptr<const HomeJoinSeat> &seat)
{
    home.joinBar()->goButton()->setEnabled(false);
    home.joinBar()->goButton()->update();
    quorvaneDebugLog(QStringLiteral("attemptJoin roomId=") + seat->roomId + QStringLiteral(" uid=") +
                     QString::number(seat->uid) + QStringLiteral(" role=") + HomeClassJoin::roleText(seat->role));
    QPointer<HomeViewController> guard(&home);
    if (!home.loggedIn()) {
        // Waiting for a login keeps the join; a login that cannot follow ends it as declined.
        home.presentMeetingLogin(
            [this, guard, seat] {
                // The whole method runs again instead of sending the request directly, so the
                // login state is checked once more and the request reads the token of that moment.
                if (guard)
                    join(*guard, seat);
            },
            [this, guard] {
                if (!guard)
                    return;
                endJoin(*guard);
                guard->showStatus(QStringLiteral("已取消"), false);
            });
        return;
    }
    validateJoin(home, *seat, false, [this, guard, seat](qv::Result<HomeJoinOutcome, HomeApiError> answer) {
        if (guard)
            joinAnswered(*guard, seat, false, std::move(answer));
    });
}

// Sends the join request for both the seat road and the share resume. Its own callback does not
// touch this object or the controller; the completion given by the caller has to check that the
// controller still exists.
void HomeJoinPart::validateJoin(HomeViewController &home, const HomeJoinSeat &seat, bool confirmKick,
                                std::function<void(qv::Result<HomeJoinOutcome, HomeApiError>)> completion)
{
    // Worked out once and captured, so that the name sent in the request is also the one used when
    // reading the reply.
    const QString userName = DeviceMeta::userName(seat.role, seat.hostName, seat.participantName);
    const auto body =
        HomeClassJoin::requestBody(seat.roomId, seat.uid, seat.role, confirmKick,
                                   HomeJoinDevice::current(home.environment().defaults), userName, seat.shortCode);
    home.postJSON(QString::fromLatin1(HomeClassJoin::kPath), body, home.environment().account.account.token(),
                  [completion = std::move(completion), userName](qv::Result<qv::json::Json, HomeApiError> answer) {
                      if (!answer)
                          return completion(answer.error());
                      completion(HomeClassJoin::readReply(*answer, userName));
                  });
}

// Ends a seat join in one of five ways: error, failed kick, declined kick, a repeated request, or
// entry into the classroom. The flag stays held while the kick question is open, as the join is
// not over yet.
void HomeJoinPart::joinAnswered(HomeViewController &home, const std::shared_ptr<const HomeJoinSeat> &seat,
                                bool confirmKick, qv::Result<HomeJoinOutcome, HomeApiError> answer)
{
    if (!answer) {
        const HomeApiError &error = answer.error();
        // The join is released before anything is reported or shown, so both error displays below
        // leave the button usable.
        endJoin(home);
        home.calls().reportFailure(HomeBusinessCalls::JoinError {error}, ErrorCategory::join,
                                   QStringLiteral("home_join"),
                                   {{"op", "join"},
                                    {"roomId", qv::json::toStd(seat->roomId)},
                                    {"role", qv::json::toStd(HomeClassJoin::roleText(seat->role))}});
        if (error.kind == HomeApiError::Kind::biz && error.code == kToastCode) {
            home.showStatus(QString(), false);
            home.showHomeToast(error.text);
            return;
        }
        home.showStatus(error.text, true);
        return;
    }
    // A conflict after a confirmed kick ends the join; asking again could otherwise loop between
    // question and request.
    if (answer->conflict && confirmKick) {
        endJoin(home);
        home.showStatus(QStringLiteral("该身份存在活跃会话,踢出失败,请稍后再试"), true);
        return;
    }
    QPointer<HomeViewController> guard(&home);
    if (answer->conflict) {
        askToKick(home, [this, guard, seat](bool kick) {
            if (!guard)
                return;
            HomeViewController &home = *guard;
            if (!kick) {
                endJoin(home);
                home.showStatus(QStringLiteral("已取消"), false);
                return;
            }
            // The login can be lost while the alert is open. Starting over through join brings up
            // the login instead of sending a request without an account.
            if (!home.loggedIn())
                return join(home, seat);
            validateJoin(home, *seat, true, [this, guard, seat](qv::Result<HomeJoinOutcome, HomeApiError> again) {
                if (guard)
                    joinAnswered(*guard, seat, true, std::move(again));
            });
        });
        return;
    }
    if (answer->identity)
        saveIdentity(home, *answer->identity);
    // Only a participant seat with an id is remembered; the to-do parts are refreshed after the id
    // is stored, so that they can work with the new one.
    if (seat->role == Quorvane::Role::participant && !seat->participantId.isEmpty()) {
        HomeParticipantIds::store(home.environment().defaults, seat->participantId);
        home.hooks().updateTodoSection(home);
        home.hooks().refreshTodo(home);
        home.hooks().loadSideTodoItems(home);
    }
    home.joinBar()->goButton()->setEnabled(true);
    home.showStatus(QStringLiteral("验证通过,进入教室…"), false);
    // Read when the answer arrives and not when the join began, so a configuration that came in
    // meanwhile is used.
    const HomeViewController::ClientVideoConfig &video = home.videoConfig();
    const ClassroomLaunch launch =
        HomeClassJoin::launch(*seat, *answer, video.recordProfile, video.interactiveStreamProfile);
    joiningInFlight_ = false;
    presentClassroom(home, launch);
}

void HomeJoinPart::saveIdentity(HomeViewController &home, const ReplayJoinIdentity &identity)
{
    // The replays are refreshed only if the identity was really kept; an unset seam or a failed
    // save leaves them alone and does not stop the join.
    if (seams_.saveIdentity && seams_.saveIdentity(identity))
        home.hooks().refreshReplay(home);
}

// Returns at once; the answer comes later from the finished signal. The box lives on the heap for
// that reason and deletes itself on closing.
void HomeJoinPart::askToKick(HomeViewController &home, std::function<void(bool)> answer)
{
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("青岚书苑"),
                                QStringLiteral("已在其他设备进入教室,确认踢出前序设备?"), QMessageBox::NoButton,
                                home.homeWindow());
    box->setObjectName(QStringLiteral("kickAlert"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *kick = box->addButton(QStringLiteral("踢出并进入"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Return confirms nothing: no button is a default one.
    for (QPushButton *button : {kick, cancel})
        button->setAutoDefault(false);
    // Escape and the close button count as cancel, so the comparison with the kick button below
    // gives false for them.
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::ApplicationModal);
    QObject::connect(box, &QMessageBox::finished, box,
                     [box, kick, answer = std::move(answer)] { answer(box->clickedButton() == kick); });
    box->open();
    // The message box makes its first accepting button the default when it is shown.
    for (QPushButton *button : {kick, cancel})
        button->setDefault(false);
}

// Releases the flag and the button together. It sets no status text, so callers show their own
// message next to it.
void HomeJoinPart::endJoin(HomeViewController &home)
{
    joiningInFlight_ = false;
    home.joinBar()->goButton()->setEnabled(true);
    home.joinBar()->goButton()->update();
}

// Without a main window or a classroom seam nothing happens and the home view stays.
void HomeJoinPart::presentClassroom(HomeViewController &home, const ClassroomLaunch &launch)
{
    auto *window = qobject_cast<QMainWindow *>(home.homeWindow());
    if (!window || !seams_.presentClassroom)
        return;
    QScreen *screen = window->screen() ? window->screen() : quorvaneDesktopScreen();
    const std::optional<QRect> area = screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt;
    const QSize size = HomeClassJoin::classroomWindowSize(area);
    // Noted before the hand-over, which replaces the window's content and may change the parent.
    // Only a view that belonged to this window is deleted below.
    const bool ownedByWindow = home.parent() == window;
    seams_.presentClassroom(launch, window);
    // Qt does not resize a window below its minimum, so the home view's limit is lifted before the
    // classroom size is set; centring comes last because it depends on that size.
    window->setMinimumSize(0, 0);
    window->resize(size);
    quorvaneCenterWindowOnDesktop(window, screen);
    // The home view leaves the window; it goes once the current callback has returned.
    if (ownedByWindow)
        home.deleteLater();
}

// Asks for the kind of the number first. Only a successful answer of kind "class" leads to the
// classroom; another kind, or a failed lookup, opens the meeting window, so a lookup error is not
// shown here.
void HomeJoinPart::openMeetingOrClass(HomeViewController &home, const QString &meetingNo)
{
    QPointer<HomeViewController> guard(&home);
    if (!home.loggedIn()) {
        home.addPendingLoginAction([this, guard, meetingNo] {
            if (guard)
                openMeetingOrClass(*guard, meetingNo);
        });
        home.presentEntryLoginGateIfNeeded(false);
        home.scheduleGateConfigGraceIfNeeded();
        return;
    }
    home.environment().account.api.roomInfo(
        meetingNo, [this, guard, meetingNo](MeetingNativeApi::Result<MeetingNative::Info> info) {
            if (!guard)
                return;
            if (info && info->kind == QLatin1String("class")) {
                openClassConference(*guard, meetingNo, QString());
                return;
            }
            guard->showStatus(QString(), false);
            if (seams_.openMeetingWindow)
                seams_.openMeetingWindow(meetingNo, quorvaneDefaultMeetingName());
        });
}

void HomeJoinPart::openClassConference(HomeViewController &home, const QString &meetingNo, const QString &displayName)
{
    QPointer<HomeViewController> guard(&home);
    if (!home.loggedIn()) {
        home.addPendingLoginAction([this, guard, meetingNo, displayName] {
            if (guard)
                openClassConference(*guard, meetingNo, displayName);
        });
        home.presentEntryLoginGateIfNeeded(false);
        home.scheduleGateConfigGraceIfNeeded();
        return;
    }
    home.showStatus(QStringLiteral("正在进入课堂…"), false);
    MeetingAccountStore &account = home.environment().account.account;
    // An empty name, as passed by openMeetingOrClass, falls back to the account's display name.
    // The result serves both the request and the launch.
    const QString name = displayName.isEmpty() ? account.displayName() : displayName;
    home.environment().account.api.joinClass(
        meetingNo, name, account.token(),
        [this, guard, meetingNo, name](MeetingNativeApi::Result<MeetingNative::ClassJoinData> answer) {
            if (!guard)
                return;
            HomeViewController &home = *guard;
            if (!answer) {
                const MeetingNative::ApiError &error = answer.error();
                const QString shown = error.kind == MeetingNative::ApiError::Kind::classConference
                                          ? QStringLiteral("这是一节课,请进入课堂")
                                          : error.text;
                home.showStatus(shown, true);
                ErrorReporter &reporter = home.environment().account.reporter;
                const qv::json::Json context = {{"meetingNo", qv::json::toStd(meetingNo)}};
                // Business errors with a positive code are reported under that code, except those
                // that ask for a login, which are shown but not reported. Everything else, such as
                // a business error with code 0, is reported as a general ApiError with the
                // displayed text.
                if (error.kind == MeetingNative::ApiError::Kind::biz && error.code > 0) {
                    if (!error.requiresLogin())
                        reporter.reportBusinessFailure(error.code, error.text, ErrorCategory::join,
                                                       QStringLiteral("home_class"), context);
                    return;
                }
                reporter.report(ErrorCategory::join, shown, QStringLiteral("ApiError"), QStringLiteral("home_class"),
                                context);
                return;
            }
            // A join can succeed without media data; the classroom is then not opened and the home
            // view stays as it was.
            if (!answer->livekit) {
                home.showStatus(QStringLiteral("课堂音视频未就绪,请联系管理员或稍后重试"), true);
                return;
            }
            home.showStatus(QString(), false);
            const HomeViewController::ClientVideoConfig &video = home.videoConfig();
            presentClassroom(home, HomeClassJoin::launch(*answer, meetingNo, name, video.recordProfile,
                                                         video.interactiveStreamProfile));
        });
}

void HomeJoinPart::resumeShareIfStored(HomeViewController &home)
{
    if (const auto info = ShareResumeStore::load(home.environment().defaults))
        resumeShareAfterRelaunch(home, *info);
}

// The stored record is left in place while a login is awaited or another join is running, since
// both returns come before anything is removed. It is deleted only once the resume itself has
// ended, well or badly.
void HomeJoinPart::resumeShareAfterRelaunch(HomeViewController &home, const ShareResumeInfo &info)
{
    QPointer<HomeViewController> guard(&home);
    if (!home.loggedIn()) {
        home.addPendingLoginAction([this, guard, info] {
            if (guard)
                resumeShareAfterRelaunch(*guard, info);
        });
        home.presentEntryLoginGateIfNeeded(false);
        home.scheduleGateConfigGraceIfNeeded();
        return;
    }
    if (joiningInFlight_)
        return;
    joiningInFlight_ = true;
    home.joinBar()->goButton()->setEnabled(false);
    home.joinBar()->setText(QString());
    home.showStatus(QStringLiteral("正在恢复会议…"), false);
    quorvaneDebugLog(QStringLiteral("resume: 恢复课堂 roomId=") + info.roomId + QStringLiteral(" selection=") +
                     info.shareSelection);
    // The role is decoded once here and shared by the first request, the repeat after a kick and
    // the launch. Only the exact text "HOST" gives a host; any other value resumes as participant.
    auto resume = std::make_shared<Resume>();
    resume->info = info;
    resume->role = info.role == QLatin1String("HOST") ? Quorvane::Role::host : Quorvane::Role::participant;
    resumeJoin(home, resume, false);
}

void HomeJoinPart::resumeJoin(HomeViewController &home, const std::shared_ptr<const Resume> &resume, bool confirmKick)
{
    // The request carries 32 bits; a larger stored uid cannot name this seat.
    if (resume->info.uid > UINT32_MAX) {
        resumeFailed(home, *resume, HomeApiError::message(QStringLiteral("用户编号超出范围")));
        return;
    }
    HomeJoinSeat seat;
    seat.roomId = resume->info.roomId;
    seat.uid = std::uint32_t(resume->info.uid);
    seat.role = resume->role;
    seat.hostName = resume->info.hostName;
    seat.participantName = resume->info.participantName;
    QPointer<HomeViewController> guard(&home);
    validateJoin(home, seat, confirmKick,
                 [this, guard, resume, confirmKick](qv::Result<HomeJoinOutcome, HomeApiError> answer) {
                     if (guard)
                         resumeAnswered(*guard, resume, confirmKick, std::move(answer));
                 });
}

// Removes the record as well, so a resume that failed is not tried again at the next start.
void HomeJoinPart::resumeFailed(HomeViewController &home, const Resume &resume, const HomeApiError &error)
{
    endJoin(home);
    home.environment().defaults.remove(QString::fromLatin1(ShareResumeStore::kKey));
    home.showStatus(QStringLiteral("恢复会议失败: ") + error.text, true);
    home.calls().reportFailure(HomeBusinessCalls::JoinError {error}, ErrorCategory::join, QStringLiteral("home_join"),
                               {{"op", "resume_share"}, {"roomId", qv::json::toStd(resume.info.roomId)}});
}

// Follows the same pattern as joinAnswered, but each final outcome also removes the stored record:
// error, failed kick, declined kick and success. Only the open kick question keeps it.
void HomeJoinPart::resumeAnswered(HomeViewController &home, const std::shared_ptr<const Resume> &resume,
                                  bool confirmKick, qv::Result<HomeJoinOutcome, HomeApiError> answer)
{
    qv::UserDefaults &defaults = home.environment().defaults;
    const QString key = QString::fromLatin1(ShareResumeStore::kKey);
    if (!answer)
        return resumeFailed(home, *resume, answer.error());
    if (answer->conflict && confirmKick) {
        endJoin(home);
        defaults.remove(key);
        home.showStatus(QStringLiteral("该身份存在活跃会话,恢复会议失败"), true);
        return;
    }
    QPointer<HomeViewController> guard(&home);
    if (answer->conflict) {
        askToKick(home, [this, guard, resume](bool kick) {
            if (!guard)
                return;
            // Goes back through resumeJoin with the confirmation set; a second conflict then ends
            // at the branch above instead of asking again.
            if (kick)
                return resumeJoin(*guard, resume, true);
            endJoin(*guard);
            guard->environment().defaults.remove(QString::fromLatin1(ShareResumeStore::kKey));
            guard->showStatus(QStringLiteral("已取消恢复会议"), false);
        });
        return;
    }
    endJoin(home);
    home.showStatus(QStringLiteral("已恢复会议"), false);
    if (answer->identity)
        saveIdentity(home, *answer->identity);
    const HomeViewController::ClientVideoConfig &video = home.videoConfig();
    const ClassroomLaunch launch =
        HomeClassJoin::launch(resume->info, resume->role, *answer, video.recordProfile, video.interactiveStreamProfile);
    // Removed before the hand-over, so the record is already gone when the classroom starts. The
    // launch was built from the copy in resume and doesn't need it.
    defaults.remove(key);
    presentClassroom(home, launch);
}
