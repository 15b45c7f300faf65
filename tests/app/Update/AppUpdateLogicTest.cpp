/*
 * Checks the update rules that need no network or window, mostly as tables of input and expected
 * result. They follow an offer from the request address through the reply's envelope and payload
 * to the decisions made on it: whether to check at all, what text to show, whether to download
 * ahead and whether the program can be replaced in place. The payload tests parse their JSON
 * through payloadOf(), and the tests share no state. Digests are the one rule here that reads real
 * files, from a temporary folder.
 */
#include "app/Update/AppUpdateLogic.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

using qv::json::Json;

// Keeps two failures apart: text that is not JSON is a mistake in the test and fails it, while a
// payload that the rules refuse comes back as nullopt for the caller to judge.
std::optional<AppUpdatePayload> payloadOf(const char *json)
{
    const auto document = qv::json::parse(std::string_view(json));
    EXPECT_TRUE(document.ok()) << json;
    return document ? AppUpdatePayload::parse(*document) : std::nullopt;
}

TEST(AppUpdateLogicTest, RequestAddressTrimsTheBaseAndOrdersTheQuery)
{
    // Blanks around the base and the slashes at its end go before the path is added, so
    // biz.example// does not yield a double slash. A base of just blanks and slashes trims to
    // nothing and gives no address.
    struct Case {
        QString base;
        QString platform;
        QString version;
        std::optional<QString> address;
    } cases[] = {
        {QStringLiteral("  https://biz.example//  "), QStringLiteral("linux"), QStringLiteral("0.4.52"),
         QStringLiteral("https://biz.example/api/v1/app/update?platform=linux&version=0.4.52")},
        {QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("macos"), QStringLiteral("1.0 beta&x"),
         QStringLiteral("http://127.0.0.1:8080/api/v1/app/update?platform=macos&version=1.0%20beta%26x")},
        {QStringLiteral(" / // "), QStringLiteral("linux"), QStringLiteral("1"), std::nullopt},
        {QString(), QStringLiteral("linux"), QStringLiteral("1"), std::nullopt},
    };
    for (const auto &c : cases) {
        const auto url = AppUpdateLogic::requestURL(c.base, c.platform, c.version);
        // Stops on a mismatch, so reading the expected address below is valid whenever url has a
        // value.
        ASSERT_EQ(url.has_value(), c.address.has_value()) << c.base.toStdString();
        if (url) {
            // Compared in encoded form, as the default text of a QUrl would show %20 as a blank.
            // The & in the version has to be %26, or it would start another query item.
            EXPECT_EQ(url->toString(QUrl::FullyEncoded), *c.address);
        }
    }
}

TEST(AppUpdateLogicTest, EnvelopeNeedsCodeZeroAndADataObject)
{
    // The least a payload needs, so in the table below the envelope alone decides.
    const char *data = R"({"platform":"linux","currentVersion":"1","latestVersion":"2"})";
    // The code may be the number 0 or the text "0"; a missing code or other text is refused. data
    // has to be an object, and a top level that is an array, broken text or an empty body yields
    // nullopt as well.
    struct Case {
        std::string body;
        bool accepted;
    } cases[] = {
        {std::string(R"({"code":0,"data":)") + data + "}", true},
        {std::string(R"({"code":"0","data":)") + data + "}", true},
        {std::string(R"({"code":1,"data":)") + data + "}", false},
        {std::string(R"({"data":)") + data + "}", false},
        {std::string(R"({"code":"zero","data":)") + data + "}", false},
        {std::string(R"({"code":0,"data":"text"})"), false},
        {std::string(R"({"code":0,"data":[1]})"), false},
        {std::string(R"([{"code":0}])"), false},
        {std::string("not json"), false},
        {std::string(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateLogic::parseResponse(QByteArray::fromStdString(c.body)).has_value(), c.accepted) << c.body;
}

TEST(AppUpdateLogicTest, PayloadRulesForRequiredKeysForceAndTypes)
{
    // latestVersion has to be present and a string. updateType is lowercased and falls back to
    // optional when absent or not a string. A readable force wins over updateType, so false beats
    // FORCE; an unreadable one such as "yes" leaves the choice to updateType. With hasUpdate
    // false, updateType force does not make the update forced.
    struct Case {
        const char *json;
        bool accepted;
        bool hasUpdate;
        bool force;
        QString updateType;
    } cases[] = {
        {R"({"platform":"linux","currentVersion":"1"})", false, false, false, {}},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":2})", false, false, false, {}},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2"})", true, false, false, "optional"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":true,"updateType":"FORCE"})", true,
         true, true, "force"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":true,"updateType":"FORCE",
             "force":false})",
         true, true, false, "force"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":false,"updateType":"force"})",
         true, false, false, "force"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":1,"force":"1"})", true, true, true,
         "optional"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":"TRUE","force":"TRUE"})", true,
         true, true, "optional"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":true,"force":2})", true, true,
         true, "optional"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":true,"force":"yes",
             "updateType":"force"})",
         true, true, true, "force"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":true,"force":"yes"})", true, true,
         false, "optional"},
        // A number beyond 64 bits is no value: the updateType rule decides.
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":true,
             "force":1e30,"updateType":"force"})",
         true, true, true, "force"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":true,"force":0.5})", true, true,
         false, "optional"},
        {R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":true,"force":null,
             "updateType":7})",
         true, true, false, "optional"},
    };
    for (const auto &c : cases) {
        const auto payload = payloadOf(c.json);
        ASSERT_EQ(payload.has_value(), c.accepted) << c.json;
        // A refused payload has no fields to compare; the other columns of such a row are fillers.
        if (!payload)
            continue;
        EXPECT_EQ(payload->hasUpdate, c.hasUpdate) << c.json;
        EXPECT_EQ(payload->force, c.force) << c.json;
        EXPECT_EQ(payload->updateType, c.updateType) << c.json;
    }
}

TEST(AppUpdateLogicTest, ValueReadersKeepBooleansAndNumbersApart)
{
    // The lenient reader takes whole numbers, where nonzero is true, and the texts true, 1 and 0
    // in the table, ignoring case. The strict one takes JSON booleans and the numbers 1 and 0, but
    // no text. The integer reader cuts 2.5 to 2, yet wants a text to be a whole decimal number, so
    // "1.5" and "123456 MB" give nothing.
    struct Case {
        const char *json;
        std::optional<bool> lenient;
        std::optional<bool> strict;
        std::optional<std::int64_t> integer;
    } cases[] = {
        {"true", true, true, 1},
        {"false", false, false, 0},
        {"1", true, true, 1},
        {"0", false, false, 0},
        {"2", true, std::nullopt, 2},
        {"-3", true, std::nullopt, -3},
        {"1.0", true, true, 1},
        {"2.5", std::nullopt, std::nullopt, 2},
        {"18446744073709551615", true, std::nullopt, std::nullopt},
        {"1e30", std::nullopt, std::nullopt, std::nullopt},
        {"-1e30", std::nullopt, std::nullopt, std::nullopt},
        {R"("true")", true, std::nullopt, std::nullopt},
        {R"("TRUE")", true, std::nullopt, std::nullopt},
        {R"("1")", true, std::nullopt, 1},
        {R"("0")", false, std::nullopt, 0},
        {R"("yes")", std::nullopt, std::nullopt, std::nullopt},
        {R"(" true")", std::nullopt, std::nullopt, std::nullopt},
        {R"("123456")", std::nullopt, std::nullopt, 123456},
        {R"("+42")", std::nullopt, std::nullopt, 42},
        {R"("-42")", std::nullopt, std::nullopt, -42},
        {R"("123456 MB")", std::nullopt, std::nullopt, std::nullopt},
        {R"("1.5")", std::nullopt, std::nullopt, std::nullopt},
        {R"("")", std::nullopt, std::nullopt, std::nullopt},
        {R"("9223372036854775807")", std::nullopt, std::nullopt, 9223372036854775807},
        {R"("9223372036854775808")", std::nullopt, std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt, std::nullopt},
        {R"({"a":1})", std::nullopt, std::nullopt, std::nullopt},
    };
    // The largest values mark the edges: 18446744073709551615 still counts as nonzero for the
    // lenient reader but does not fit int64, and 9223372036854775808 as text is one too many. 1e30
    // is no value for all three readers.
    for (const auto &c : cases) {
        const auto value = qv::json::parse(std::string_view(c.json));
        // Has to stop here on a parse failure, as the value is dereferenced below.
        ASSERT_TRUE(value.ok()) << c.json;
        EXPECT_EQ(AppUpdateLogic::boolValue(&*value), c.lenient) << c.json;
        EXPECT_EQ(AppUpdateLogic::strictBoolValue(&*value), c.strict) << c.json;
        EXPECT_EQ(AppUpdateLogic::int64Value(&*value), c.integer) << c.json;
    }
    // A null pointer is valid input for these two readers and means no value.
    EXPECT_EQ(AppUpdateLogic::boolValue(nullptr), std::nullopt);
    EXPECT_EQ(AppUpdateLogic::int64Value(nullptr), std::nullopt);
}

TEST(AppUpdateLogicTest, PayloadFieldsBlockedNoticeAndSizes)
{
    // The blocked flag is read strictly: true and 1 set it, the texts "true" and "yes" do not. A
    // notice that is absent, blank or not a string is replaced by the standard text, others are
    // trimmed. A size that cannot be read, such as "123456 bytes" or 1e40, becomes 0.
    struct Case {
        const char *extra;
        bool inAppUpdateBlocked;
        bool isBlocked;
        QString notice;
        std::int64_t sizeBytes;
    } cases[] = {
        {R"("inAppUpdateBlocked":"true","blockedNotice":123,"sizeBytes":"123456")", false, false,
         QStringLiteral("当前版本无法在应用内更新,请到网页重新下载安装包"), 123456},
        {R"("inAppUpdateBlocked":"yes","blockedNotice":"   ","sizeBytes":123456)", false, false,
         QStringLiteral("当前版本无法在应用内更新,请到网页重新下载安装包"), 123456},
        {R"("inAppUpdateBlocked":true,"blockedNotice":"  请到官网下载 \n","sizeBytes":"123456 bytes")", true, true,
         QStringLiteral("请到官网下载"), 0},
        {R"("inAppUpdateBlocked":1,"sizeBytes":1e40)", true, true,
         QStringLiteral("当前版本无法在应用内更新,请到网页重新下载安装包"), 0},
    };
    for (const auto &c : cases) {
        // The case's keys are spliced into an offer that is otherwise complete, with hasUpdate
        // true so that the blocked flag can take effect.
        const std::string json =
            std::string(R"({"platform":"linux","currentVersion":"1","latestVersion":"2","hasUpdate":true,)") + c.extra +
            "}";
        const auto payload = payloadOf(json.c_str());
        ASSERT_TRUE(payload) << json;
        EXPECT_EQ(payload->inAppUpdateBlocked, c.inAppUpdateBlocked) << json;
        EXPECT_EQ(payload->isInAppUpdateBlocked(), c.isBlocked) << json;
        EXPECT_EQ(payload->blockedNoticeText(), c.notice) << json;
        EXPECT_EQ(payload->sizeBytes, c.sizeBytes) << json;
    }
    // Without hasUpdate nothing is offered. The parsed flag stays as sent, but
    // isInAppUpdateBlocked() is false, because it needs both.
    const auto notOffered =
        payloadOf(R"({"platform":"linux","currentVersion":"1","latestVersion":"2","inAppUpdateBlocked":true})");
    ASSERT_TRUE(notOffered);
    EXPECT_TRUE(notOffered->inAppUpdateBlocked);
    EXPECT_FALSE(notOffered->isInAppUpdateBlocked());

    // Sets the text fields to distinct values, so a mix-up of two keys would show. The unknown key
    // has to be ignored.
    const auto full = payloadOf(R"({"platform":"linux","currentVersion":" 1 ","latestVersion":"2","hasUpdate":true,
        "downloadUrl":"https://d","packageUrl":"https://p","fileName":"Q.tgz","sha256":"ab","releaseNotes":"n",
        "publishedAt":1760000000,"source":"admin","blockedNotice":"b","unknown":1})");
    ASSERT_TRUE(full);
    // Starts from the defaults; fields not set below, such as updateType, force and sizeBytes,
    // therefore have to come out of parsing with their default values.
    AppUpdatePayload expected;
    expected.platform = QStringLiteral("linux");
    // The blanks stay: parsing does not trim versions.
    expected.currentVersion = QStringLiteral(" 1 ");
    expected.latestVersion = QStringLiteral("2");
    expected.hasUpdate = true;
    expected.downloadUrl = QStringLiteral("https://d");
    expected.packageUrl = QStringLiteral("https://p");
    expected.fileName = QStringLiteral("Q.tgz");
    expected.sha256 = QStringLiteral("ab");
    expected.releaseNotes = QStringLiteral("n");
    expected.publishedAt = 1760000000;
    expected.source = QStringLiteral("admin");
    expected.blockedNotice = QStringLiteral("b");
    EXPECT_EQ(*full, expected);
}

TEST(AppUpdateLogicTest, SkipRuleTakesExactArgumentsAndExactlyOne)
{
    using Env = std::map<QString, QString>;
    const QString key = QStringLiteral("QUORVANE_DISABLE_UPDATE_CHECK");
    // An argument counts when it equals a known flag in full, including case and the single dash,
    // and it counts at any position, even the first, as the lone -link shows. The variable has to
    // be exactly 1; "true" and "1 " do not switch the check off.
    struct Case {
        QStringList arguments;
        Env environment;
        bool skip;
    } cases[] = {
        {{QStringLiteral("/usr/bin/QuorvaneMacApp")}, {}, false},
        {{QStringLiteral("app")}, {{key, QStringLiteral("1")}}, true},
        {{QStringLiteral("app")}, {{key, QStringLiteral("true")}}, false},
        {{QStringLiteral("app")}, {{key, QStringLiteral("1 ")}}, false},
        {{QStringLiteral("app"), QStringLiteral("-uiShotX")}, {}, false},
        {{QStringLiteral("app"), QStringLiteral("--uiShot")}, {}, false},
        {{QStringLiteral("app"), QStringLiteral("x"), QStringLiteral("-uiShot")}, {}, true},
        {{QStringLiteral("-link")}, {}, true},
        {{QStringLiteral("app"), QStringLiteral("-AUTOJOIN")}, {}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateLogic::shouldSkipRealCheck(c.arguments, c.environment), c.skip)
            << c.arguments.join(' ').toStdString();
    // Walks the list itself, so a flag added to selfCheckArguments is covered without a new row.
    for (const char *flag : AppUpdateLogic::selfCheckArguments)
        EXPECT_TRUE(AppUpdateLogic::shouldSkipRealCheck({QStringLiteral("app"), QLatin1String(flag)}, {})) << flag;
}

TEST(AppUpdateLogicTest, ReleaseNotesAreTrimmedAndClippedAtTheLimit)
{
    // One text right at the limit and one a single character beyond it.
    const QString exact(1500, QChar(u'新'));
    const QString over(1501, QChar(u'新'));
    EXPECT_EQ(AppUpdateLogic::displayReleaseNotes(exact, 1500), exact);
    const QString clipped = AppUpdateLogic::displayReleaseNotes(over, 1500);
    // The mark comes on top of the limit: 1500 characters are kept and the ellipsis makes 1501, as
    // many as the input had.
    EXPECT_EQ(clipped, QString(1500, QChar(u'新')) + QStringLiteral("…"));
    EXPECT_EQ(clipped.size(), 1501);
    EXPECT_EQ(AppUpdateLogic::displayReleaseNotes(QStringLiteral("  修复若干问题\n"), 1500),
              QStringLiteral("修复若干问题"));
    // A limit of 0 means no clipping, not an empty text.
    EXPECT_EQ(AppUpdateLogic::displayReleaseNotes(over, 0), over);
    // A family emoji is one character.
    const QString family = QStringLiteral("👨‍👩‍👧");
    // The emoji is three surrogate pairs and two joiners, 8 UTF-16 units. Counting units would cut
    // the first one apart at a limit of 1; counting visible characters keeps it whole and drops
    // the second.
    EXPECT_EQ(AppUpdateLogic::displayReleaseNotes(family + family, 1), family + QStringLiteral("…"));
}

TEST(AppUpdateLogicTest, SizeTextsAndStatusLines)
{
    // Below 1024 the count is shown in bytes, then in KB, and from 1048576 in MB. 1572864 is 1.5
    // times that and keeps its decimal, while 100 MB is shown without one. A negative count reads
    // as 0 B.
    struct Bytes {
        std::int64_t n;
        QString text;
    } sizes[] = {
        {1048576, "1.0 MB"}, {2048, "2 KB"}, {100 * 1048576LL, "100 MB"}, {1023, "1023 B"}, {-1, "0 B"},
        {0, "0 B"},          {1024, "1 KB"}, {1572864, "1.5 MB"},
    };
    for (const auto &c : sizes)
        EXPECT_EQ(AppUpdateLogic::formatBytes(c.n), c.text) << c.n;

    // A total of 0 means the size is unknown, so there is no percentage, and with nothing
    // downloaded no count either. The percentage stays within 0 and 100: 300 of 100 gives 100%,
    // though the byte counts still show 300. 1 of 200 is half a percent and is shown as 1%.
    struct Status {
        std::int64_t downloaded;
        std::int64_t total;
        QString text;
    } lines[] = {
        {50, 100, QStringLiteral("正在下载更新包 50%（50 B / 100 B）")},
        {0, 0, QStringLiteral("正在下载更新包…")},
        {2048, 0, QStringLiteral("正在下载更新包（已下载 2 KB）")},
        {300, 100, QStringLiteral("正在下载更新包 100%（300 B / 100 B）")},
        {-5, 100, QStringLiteral("正在下载更新包 0%（0 B / 100 B）")},
        {1, 200, QStringLiteral("正在下载更新包 1%（1 B / 200 B）")},
    };
    for (const auto &c : lines)
        EXPECT_EQ(AppUpdateLogic::downloadStatusText(c.downloaded, c.total), c.text) << c.downloaded << "/" << c.total;
}

TEST(AppUpdateLogicTest, SanitizedFileNamesKeepOneSafeComponent)
{
    // Both kinds of slash separate components and the last one is kept, so a path cannot lead out
    // of the download folder. A slash at the end is passed over. Line breaks and the invisible
    // joiner U+200D are removed from within, blanks from the ends. If nothing remains, or just .
    // or .., there is no name.
    struct Case {
        QString in;
        std::optional<QString> out;
    } cases[] = {
        {QStringLiteral("../../evil.dmg"), QStringLiteral("evil.dmg")},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("C:\\Users\\me\\Quorvane.tgz"), QStringLiteral("Quorvane.tgz")},
        {QStringLiteral("name.tgz/"), QStringLiteral("name.tgz")},
        {QStringLiteral("/"), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("a/.."), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral("Quor\nvane.tgz"), QStringLiteral("Quorvane.tgz")},
        {QStringLiteral("Quor\u200Dvane.tgz"), QStringLiteral("Quorvane.tgz")},
        {QStringLiteral("  Quorvane.tgz  "), QStringLiteral("Quorvane.tgz")},
        {QStringLiteral("\u200D"), std::nullopt},
        {QStringLiteral("青岚书苑-0.5.0.tgz"), QStringLiteral("青岚书苑-0.5.0.tgz")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateLogic::sanitizedFileName(c.in), c.out) << c.in.toStdString();
}

TEST(AppUpdateLogicTest, ExtensionsPerPlatform)
{
    // The platform name is matched without regard to case, here and in the table below.
    EXPECT_EQ(AppUpdateLogic::allowedExtensions(QStringLiteral("MacOS")),
              (QStringList {QStringLiteral("dmg"), QStringLiteral("zip"), QStringLiteral("pkg")}));
    EXPECT_EQ(AppUpdateLogic::allowedExtensions(QStringLiteral("linux")), QStringList {QStringLiteral("tgz")});
    EXPECT_EQ(AppUpdateLogic::allowedExtensions(QStringLiteral("windows")),
              (QStringList {QStringLiteral("exe"), QStringLiteral("msi")}));
    EXPECT_EQ(AppUpdateLogic::allowedExtensions(QStringLiteral("android")), QStringList {QStringLiteral("apk")});
    EXPECT_EQ(AppUpdateLogic::allowedExtensions(QStringLiteral("ios")), QStringList {QStringLiteral("ipa")});
    // An unknown platform has an empty list, so no file can match it; the beos row below relies on
    // that.
    EXPECT_TRUE(AppUpdateLogic::allowedExtensions(QStringLiteral("beos")).isEmpty());

    // Only the last suffix counts: .tar.gz ends in gz, which is not tgz, although the format is
    // the same. Case does not matter, and a name without a suffix never matches.
    struct Case {
        QString file;
        QString platform;
        bool matches;
    } cases[] = {
        {QStringLiteral("Quorvane-macOS-0.4.52.dmg"), QStringLiteral("macos"), true},
        {QStringLiteral("Quorvane.DMG"), QStringLiteral("macos"), true},
        {QStringLiteral("Quorvane.apk"), QStringLiteral("macos"), false},
        {QStringLiteral("Quorvane"), QStringLiteral("macos"), false},
        {QStringLiteral("Quorvane.dmg"), QStringLiteral("beos"), false},
        {QStringLiteral("Quorvane-linux-0.5.0.tgz"), QStringLiteral("linux"), true},
        {QStringLiteral("Quorvane-linux-0.5.0.TGZ"), QStringLiteral("Linux"), true},
        {QStringLiteral("Quorvane-linux-0.5.0.tar.gz"), QStringLiteral("linux"), false},
        {QStringLiteral("Quorvane.dmg"), QStringLiteral("linux"), false},
        {QStringLiteral("Quorvane.tgz"), QStringLiteral("macos"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateLogic::fileExtensionMatchesPlatform(c.file, c.platform), c.matches)
            << c.file.toStdString() << " " << c.platform.toStdString();
}

TEST(AppUpdateLogicTest, PreDownloadNeedsACompleteSafeOffer)
{
    // A complete offer from which the refusals below are made by changing one field or the
    // platform, so each row shows the effect of a single condition.
    AppUpdatePayload mac;
    mac.hasUpdate = true;
    mac.packageUrl = QStringLiteral("https://cdn.example/Quorvane-macOS-0.4.52.dmg");
    mac.sha256 = QString(64, QLatin1Char('a'));
    mac.sizeBytes = 1000;
    mac.fileName = QStringLiteral("Quorvane-macOS-0.4.52.dmg");
    // Takes over digest, size and hasUpdate; just the address and the file name differ.
    AppUpdatePayload linux = mac;
    // The scheme in capitals is deliberate in the data: it has to be accepted like https.
    linux.packageUrl = QStringLiteral("HTTPS://cdn.example/Quorvane-linux-0.5.0.tgz");
    linux.fileName = QStringLiteral("Quorvane-linux-0.5.0.tgz");

    // Takes the payload by value, so the change stays in the copy and mac and linux are the same
    // for each row.
    const auto with = [](AppUpdatePayload payload, auto change) {
        change(payload);
        return payload;
    };
    struct Case {
        const char *what;
        AppUpdatePayload payload;
        QString platform;
        bool allowed;
    } cases[] = {
        {"complete macOS", mac, "macos", true},
        {"complete linux", linux, "linux", true},
        {"macOS package on linux", mac, "linux", false},
        {"ios", mac, "IOS", false},
        {"http remote", with(mac, [](auto &p) { p.packageUrl = "http://cdn.example/Q.dmg"; }), "macos", false},
        {"http loopback", with(linux, [](auto &p) { p.packageUrl = "http://127.0.0.1:8080/Q.tgz"; }), "linux", true},
        {"http localhost", with(linux, [](auto &p) { p.packageUrl = "http://localhost/Q.tgz"; }), "linux", true},
        {"http lookalike", with(linux, [](auto &p) { p.packageUrl = "http://127.0.0.1.evil.example/Q.tgz"; }), "linux",
         false},
        {"leading blank", with(linux, [](auto &p) { p.packageUrl = " https://cdn.example/Q.tgz"; }), "linux", false},
        {"ftp", with(linux, [](auto &p) { p.packageUrl = "ftp://cdn.example/Q.tgz"; }), "linux", false},
        {"short digest", with(mac, [](auto &p) { p.sha256 = "abc"; }), "macos", false},
        {"size 0", with(mac, [](auto &p) { p.sizeBytes = 0; }), "macos", false},
        {"no file name", with(mac, [](auto &p) { p.fileName = ""; }), "macos", false},
        {"exe", with(mac, [](auto &p) { p.fileName = "Quorvane.exe"; }), "macos", false},
        {"no update", with(mac, [](auto &p) { p.hasUpdate = false; }), "macos", false},
        {"blocked", with(mac, [](auto &p) { p.inAppUpdateBlocked = true; }), "macos", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateLogic::shouldPreDownload(c.payload, c.platform), c.allowed) << c.what;
}

TEST(AppUpdateLogicTest, DigestTextsAndFileDigests)
{
    // Exactly 64 hexadecimal digits in either case. The rows with g and with a line break are also
    // 64 characters long, so length alone is not enough, and a check that tolerates a final line
    // break would let the second one through.
    struct Hex {
        QString text;
        bool valid;
    } texts[] = {
        {QString(64, QLatin1Char('a')), true},
        {QString(64, QLatin1Char('F')), true},
        {QStringLiteral("abc"), false},
        {QString(63, QLatin1Char('a')), false},
        {QString(65, QLatin1Char('a')), false},
        {QString(63, QLatin1Char('a')) + QLatin1Char('g'), false},
        {QString(63, QLatin1Char('a')) + QLatin1Char('\n'), false},
        {QString(62, QLatin1Char('a')) + QStringLiteral("é"), false},
    };
    for (const auto &c : texts)
        EXPECT_EQ(AppUpdateLogic::isSHA256Hex(c.text), c.valid) << c.text.toStdString();

    QTemporaryDir dir;
    const QString abc = dir.filePath(QStringLiteral("abc"));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    const QString big = dir.filePath(QStringLiteral("big"));
    {
        // The block closes the files before they are digested; bytes still in a QFile's buffer
        // would be missing from the result.
        QFile file(abc);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("abc");
        // Opening for writing creates the file, which stays at 0 bytes.
        QFile none(empty);
        ASSERT_TRUE(none.open(QIODevice::WriteOnly));
        // Larger than one read, so the digest is fed in several chunks.
        QFile large(big);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        // 3 MiB and 17 bytes, 3145745 in all, so the last chunk is a short one and must not be
        // lost or padded.
        large.write(QByteArray(3 * 1024 * 1024 + 17, 'q'));
    }
    // The well-known SHA-256 of the three bytes abc, which ties the result to the standard rather
    // than to another call of the same code.
    const QString abcDigest = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(AppUpdateLogic::sha256Hex(abc), abcDigest);
    // An empty file has a digest of its own; nullopt is kept for files that cannot be read.
    EXPECT_EQ(AppUpdateLogic::sha256Hex(empty),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(AppUpdateLogic::sha256Hex(dir.filePath(QStringLiteral("missing"))), std::nullopt);
    // The expected value is taken over the whole array at once, so a mistake in feeding chunks
    // would show as a difference.
    EXPECT_EQ(AppUpdateLogic::sha256Hex(big),
              QString::fromLatin1(
                  QCryptographicHash::hash(QByteArray(3 * 1024 * 1024 + 17, 'q'), QCryptographicHash::Sha256).toHex()));
    // A folder exists but cannot be read as a file, so it counts as unreadable.
    EXPECT_EQ(AppUpdateLogic::sha256Hex(dir.path()), std::nullopt);

    // Servers may send the digest in capitals, so the comparison ignores case.
    EXPECT_TRUE(AppUpdateLogic::verifySHA256(abc, abcDigest.toUpper()));
    // The expected text is not trimmed: with a line break it is no valid digest and the file does
    // not pass.
    EXPECT_FALSE(AppUpdateLogic::verifySHA256(abc, abcDigest + QLatin1Char('\n')));
    EXPECT_FALSE(AppUpdateLogic::verifySHA256(empty, abcDigest));
    // A file that cannot be read fails the comparison instead of raising an error.
    EXPECT_FALSE(AppUpdateLogic::verifySHA256(dir.filePath(QStringLiteral("missing")), abcDigest));
}

TEST(AppUpdateLogicTest, InPlaceInstallBlockers)
{
    // Judged by the text of the path; the folders need not exist. nullopt means no objection. A
    // slash at the end already hides the .app suffix and is refused, and a blank path has a reason
    // of its own. Whether the folder can be written is not decided here: /opt passes, while the
    // installer's prepare() makes that check itself.
    struct Case {
        QString path;
        std::optional<QString> reason;
    } cases[] = {
        {QStringLiteral("/home/ann/Apps/青岚书苑.app"), std::nullopt},
        {QStringLiteral("/opt/青岚书苑.app"), std::nullopt},
        {QStringLiteral("/home/ann/Apps/青岚书苑.app/"), QStringLiteral("当前程序不在安装包的程序文件夹中运行")},
        {QStringLiteral("/home/ann/build/app"), QStringLiteral("当前程序不在安装包的程序文件夹中运行")},
        {QStringLiteral("/media/ann/U盘/青岚书苑.app"), QStringLiteral("当前程序正在移动存储设备上运行")},
        {QStringLiteral("/run/media/ann/U盘/青岚书苑.app"), QStringLiteral("当前程序正在移动存储设备上运行")},
        {QStringLiteral("   "), QStringLiteral("当前程序的安装目录为空")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUpdateLogic::inPlaceInstallBlocker(c.path), c.reason) << c.path.toStdString();
}

} // namespace
