/*
 * Checks the values that describe a device: a persistent id, the system version, the user's
 * display name and the hardware model. The id tests share a fixture that keeps its defaults file
 * in a temporary directory, so an id stored by one test is not seen by the next. The other tests
 * mostly pass their input as arguments, and where the running machine is read, only the form of
 * the answer is checked.
 */
#include "sdk/DeviceMeta.h"

#include "platform/base/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using qv::UserDefaults;

const QRegularExpression kIdPattern(QStringLiteral("^[0-9A-F]{32}$"));
const QString kKey = QString::fromLatin1(DeviceMeta::kDeviceIdKey);

class DeviceIdTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir because its initializer needs the directory's path. Members are destroyed
    // in reverse order, so the defaults also go before the directory is removed.
    UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
};

TEST_F(DeviceIdTest, IsCreatedOnceAndKept)
{
    const QString first = DeviceMeta::deviceId(defaults);
    EXPECT_TRUE(kIdPattern.match(first).hasMatch()) << first.toStdString();
    EXPECT_EQ(DeviceMeta::deviceId(defaults), first);
    // A second object opened on the same path must find the id, so it is not held only by the
    // object that created it.
    EXPECT_EQ(UserDefaults(defaults.filePath()).string(kKey), first);
}

TEST_F(DeviceIdTest, StoredValueIsTrimmedOnReadButNotRewritten)
{
    defaults.setString(kKey, QStringLiteral("  abc-123 \n"));
    // The read returns "abc-123" although the stored text keeps its spaces and line break, so a
    // value compared with the raw entry must be trimmed first.
    EXPECT_EQ(DeviceMeta::deviceId(defaults), QStringLiteral("abc-123"));
    EXPECT_EQ(defaults.string(kKey), QStringLiteral("  abc-123 \n"));
}

TEST_F(DeviceIdTest, BlankOrMistypedValueIsReplaced)
{
    defaults.setString(kKey, QStringLiteral(" \t "));
    const QString replaced = DeviceMeta::deviceId(defaults);
    EXPECT_TRUE(kIdPattern.match(replaced).hasMatch());
    EXPECT_EQ(defaults.string(kKey), replaced);

    // A number where text is expected counts as no id, so a fresh one is generated instead of "42"
    // being returned.
    defaults.setInteger(kKey, 42);
    EXPECT_TRUE(kIdPattern.match(DeviceMeta::deviceId(defaults)).hasMatch());
}

TEST_F(DeviceIdTest, ConcurrentFirstReadsAgree)
{
    std::vector<QString> seen(8);
    std::vector<std::thread> threads;
    // The index is captured by value because the loop changes i while threads run. Each thread
    // writes its own element of a vector that is already full size, so seen needs no lock.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = DeviceMeta::deviceId(defaults); });
    for (auto &thread : threads)
        thread.join();
    for (const QString &id : seen)
        EXPECT_EQ(id, seen.front());
}

TEST(DeviceMetaTest, OsVersionIsTheKernelReleaseAsThreeNumbers)
{
    // Missing parts become 0, a fourth number and any suffix are dropped, and text without a
    // leading number gives 0.0.0. Parts are numbers, not text, so "06.01.02" loses its leading
    // zeros.
    const std::pair<const char *, const char *> cases[] = {
        {"6.1.0-18-amd64", "6.1.0"}, {"5.15", "5.15.0"}, {"6", "6.0.0"},     {"6.1.0.7", "6.1.0"},
        {"4.19.0+", "4.19.0"},       {"", "0.0.0"},      {"linux", "0.0.0"}, {"06.01.02", "6.1.2"},
    };
    for (const auto &[release, expected] : cases)
        EXPECT_EQ(DeviceMeta::osVersionFromRelease(QString::fromLatin1(release)), QString::fromLatin1(expected))
            << release;
    static const QRegularExpression threeNumbers(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    EXPECT_TRUE(threeNumbers.match(DeviceMeta::osVersion()).hasMatch());
}

TEST(DeviceMetaTest, UserNameFollowsTheRoleWithoutFallback)
{
    using Quorvane::Role;
    EXPECT_EQ(DeviceMeta::userName(Role::host, QStringLiteral(" 王老师 \n"), QStringLiteral("小明")),
              QStringLiteral("王老师"));
    EXPECT_EQ(DeviceMeta::userName(Role::participant, QStringLiteral("王老师"), QStringLiteral("\t小明 ")),
              QStringLiteral("小明"));
    // A blank host name stays empty even though a participant name is at hand.
    EXPECT_EQ(DeviceMeta::userName(Role::host, QStringLiteral("   "), QStringLiteral("小明")), QString());
}

TEST(DeviceMetaTest, HardwareModelComesFromTheProductName)
{
    QTemporaryDir dmi;
    // The directory is still empty here, so this is the case of a missing product_name file.
    EXPECT_EQ(DeviceMeta::hardwareModel(dmi.path()), std::nullopt);
    // The file closes when the lambda returns, which flushes the bytes before hardwareModel()
    // reads them. Truncating keeps a shorter text from leaving the end of the previous one behind.
    auto write = [&](const QByteArray &bytes) {
        QFile file(dmi.filePath(QStringLiteral("product_name")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    write("ThinkPad X1 Carbon Gen 11\n");
    EXPECT_EQ(DeviceMeta::hardwareModel(dmi.path()), QStringLiteral("ThinkPad X1 Carbon Gen 11"));
    // The length is given because the text contains a zero byte, at which a plain C string would
    // end: 5 letters, the zero and 7 letters make 13. The model must stop at that zero.
    write(QByteArray("Model\0garbage", 13));
    EXPECT_EQ(DeviceMeta::hardwareModel(dmi.path()), QStringLiteral("Model"));
    write(" \n");
    EXPECT_EQ(DeviceMeta::hardwareModel(dmi.path()), std::nullopt);
    EXPECT_FALSE(DeviceMeta::deviceModel().isNull());
}

} // namespace
