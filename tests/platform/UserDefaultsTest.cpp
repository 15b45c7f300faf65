/*
 * Exercises a typed key-value store kept in a JSON file, mostly by writing through one store
 * object and reading through a second one on the same path. That second object has nothing but the
 * file to go by, so a match proves the value reached the disk. The tests also cover file
 * permissions, refused values, damaged files, change signals and writes from several threads. Each
 * test gets its own temporary directory, so no state passes between them.
 */
#include "platform/base/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using qv::UserDefaults;
using qv::json::Json;

class UserDefaultsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Nothing here creates the config directory, so the tests that do not make it themselves also
    // rely on the store to do so.
    QString path() const { return dir.filePath(QStringLiteral("config/defaults.json")); }
};

TEST_F(UserDefaultsTest, KeepsEveryTypeApartAcrossRestarts)
{
    {
        // The inner scope destroys this store before the file is read again.
        UserDefaults defaults(path());
        // The boolean, the integer, the number and the string are all forms of one, so they stay
        // apart after a reload only if the type is stored beside the value.
        defaults.setBoolean(QStringLiteral("b"), true);
        defaults.setInteger(QStringLiteral("i"), 1);
        defaults.setNumber(QStringLiteral("d"), 1.0);
        defaults.setString(QStringLiteral("s"), QStringLiteral("1"));
        // The explicit length keeps the leading zero byte; without it the array would end there
        // and be empty.
        defaults.setData(QStringLiteral("bytes"), QByteArray("\x00\xff\x01", 3));
        defaults.setArray(QStringLiteral("a"), Json::array({1, "x"}));
        defaults.setDictionary(QStringLiteral("o"), Json {{"k", "v"}});
    }
    UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.boolean(QStringLiteral("b")), true);
    EXPECT_EQ(reloaded.integer(QStringLiteral("i")), 1);
    EXPECT_EQ(reloaded.number(QStringLiteral("d")), 1.0);
    EXPECT_EQ(reloaded.string(QStringLiteral("s")), QStringLiteral("1"));
    EXPECT_EQ(reloaded.data(QStringLiteral("bytes")), QByteArray("\x00\xff\x01", 3));
    EXPECT_EQ(reloaded.array(QStringLiteral("a")), Json::array({1, "x"}));
    EXPECT_EQ(reloaded.dictionary(QStringLiteral("o")), (Json {{"k", "v"}}));

    // Reading a value as another type gives nothing, never a conversion.
    EXPECT_EQ(reloaded.integer(QStringLiteral("b")), std::nullopt);
    EXPECT_EQ(reloaded.boolean(QStringLiteral("i")), std::nullopt);
    EXPECT_EQ(reloaded.integer(QStringLiteral("d")), std::nullopt);
    EXPECT_EQ(reloaded.number(QStringLiteral("i")), std::nullopt);
    EXPECT_EQ(reloaded.integer(QStringLiteral("s")), std::nullopt);
    EXPECT_EQ(reloaded.string(QStringLiteral("bytes")), std::nullopt);
    EXPECT_EQ(reloaded.dictionary(QStringLiteral("a")), std::nullopt);
    EXPECT_EQ(reloaded.string(QStringLiteral("missing")), std::nullopt);
}

TEST_F(UserDefaultsTest, StoreIsOwnerOnlyAndRemovalPersists)
{
    {
        UserDefaults defaults(path());
        defaults.setString(QStringLiteral("quorvane.deviceId"), QStringLiteral("ABC"));
        defaults.setString(QStringLiteral("other"), QStringLiteral("x"));
        defaults.remove(QStringLiteral("other"));
    }
    // The mask picks out the read and write bits of group and others; zero means that none of them
    // is set.
    EXPECT_EQ(QFile::permissions(path()) &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              0);
    UserDefaults reloaded(path());
    EXPECT_EQ(reloaded.string(QStringLiteral("quorvane.deviceId")), QStringLiteral("ABC"));
    EXPECT_FALSE(reloaded.contains(QStringLiteral("other")));
}

TEST_F(UserDefaultsTest, RefusesValuesThatWouldMixTypes)
{
    UserDefaults defaults(path());
    // An object passed as an array, an array passed as a dictionary, and a string holding the byte
    // 0xff, which is not valid UTF-8, each leave their key absent.
    defaults.setArray(QStringLiteral("a"), Json {{"not", "an array"}});
    defaults.setDictionary(QStringLiteral("o"), Json::array());
    defaults.setDictionary(QStringLiteral("bad"), Json {{"text", std::string("\xff")}});
    EXPECT_FALSE(defaults.contains(QStringLiteral("a")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("o")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("bad")));
    defaults.setString(QStringLiteral("ok"), QStringLiteral("still writable"));
    // The first store is still alive here, so setString() must have written the file by the time
    // it returned.
    EXPECT_EQ(UserDefaults(path()).string(QStringLiteral("ok")), QStringLiteral("still writable"));
}

// A store that is not JSON, or whose entries are not {"type": text, "value": ...}, is moved aside
// whole: the store starts empty and no read throws (a throw inside the store would leave its lock
// held).
TEST_F(UserDefaultsTest, AnUnreadableStoreIsKeptAsideNotOverwritten)
{
    // Closed by as many brackets in the second case, this is well-formed JSON nested 200000 arrays
    // deep. The store has to set it aside like the malformed texts.
    const QByteArray deep(200000, '[');
    const QByteArray cases[] = {
        "{ this is not json",
        R"({"version":1,"values":{"k":{"type":"array","value":)" + deep + QByteArray(200000, ']') + "}}}",
        R"({"version":1,"values":{"quorvane.privacy.acceptedAt":{"type":1,"value":1700000000}}})",
        R"({"version":1,"values":{"quorvane.privacy.acceptedAt":1700000000}})",
        R"({"version":1,"values":{"quorvane.privacy.acceptedAt":{"type":"integer"}}})",
        R"({"version":1,"values":[]})",
    };
    const QString key = QStringLiteral("quorvane.privacy.acceptedAt");
    for (const QByteArray &text : cases) {
        SCOPED_TRACE(text.toStdString());
        // Starting from an empty directory keeps the file set aside for one case out of the count
        // for the next.
        QDir(dir.filePath(QStringLiteral("config"))).removeRecursively();
        QDir().mkpath(dir.filePath(QStringLiteral("config")));
        {
            // Closing the file at the end of this scope flushes the text before the store opens
            // it.
            QFile file(path());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        UserDefaults defaults(path());
        EXPECT_FALSE(defaults.contains(key));
        EXPECT_FALSE(defaults.integer(key));
        EXPECT_FALSE(defaults.string(key));
        EXPECT_FALSE(defaults.dictionary(key));
        const QStringList aside =
            QDir(dir.filePath(QStringLiteral("config"))).entryList({QStringLiteral("defaults.json.unreadable-*")});
        // The pattern leaves the suffix open; what matters is that one file was set aside and that
        // it holds the original bytes.
        ASSERT_EQ(aside.size(), 1);
        QFile kept(dir.filePath(QStringLiteral("config/") + aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), text);
        // The store must remain usable after the move: a new value goes to a fresh file at the old
        // path.
        defaults.setInteger(key, 5);
        EXPECT_EQ(UserDefaults(path()).integer(key), 5);
    }
}

// Each write waits for the disk: a value stored again as it is needs none.
TEST_F(UserDefaultsTest, StoringAValueAgainUnchangedLeavesTheFileAlone)
{
    UserDefaults defaults(path());
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    // With the file gone, a write becomes visible: storing "v" again must not bring it back, while
    // storing "w" must.
    ASSERT_TRUE(QFile::remove(path()));
    defaults.setString(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_FALSE(QFile::exists(path()));
    defaults.setString(QStringLiteral("k"), QStringLiteral("w"));
    EXPECT_EQ(UserDefaults(path()).string(QStringLiteral("k")), QStringLiteral("w"));
}

TEST_F(UserDefaultsTest, AnnouncesChanges)
{
    UserDefaults defaults(path());
    QSignalSpy spy(&defaults, &UserDefaults::changed);
    defaults.setBoolean(QStringLiteral("k"), false);
    defaults.remove(QStringLiteral("k"));
    defaults.remove(QStringLiteral("k")); // nothing to remove: no announcement
    // One signal for the set and one for the first removal; its first argument is the key.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("k"));
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing)
{
    {
        UserDefaults defaults(path());
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t)
            threads.emplace_back([&defaults, t] {
                // Each thread has its own keys, 180 in all, so a missing one means a lost update.
                // Thread 3 at step 7 stores 307 under "t3.7".
                for (int i = 0; i < 30; ++i)
                    defaults.setInteger(QStringLiteral("t%1.%2").arg(t).arg(i), t * 100 + i);
            });
        // The threads hold a reference to the store, so they must finish before the scope destroys
        // it.
        for (auto &thread : threads)
            thread.join();
    }
    UserDefaults reloaded(path());
    for (int t = 0; t < 6; ++t)
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(reloaded.integer(QStringLiteral("t%1.%2").arg(t).arg(i)), t * 100 + i);
}

} // namespace
