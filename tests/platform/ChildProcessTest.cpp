// The test fixture that runs whole executables reads their output as it comes, so a read can end
// inside a character: the text it answers must still be the text written.
#include "tests/fixtures/ChildProcess.h"

#include <gtest/gtest.h>

namespace qv::test {
namespace {

TEST(ChildProcessTest, ACharacterSplitBetweenTwoReadsComesWhole)
{
    // "标" is e6 a0 87: the first two bytes, then, once the test has read them, the last one.
    ChildProcess child(QStringLiteral("/bin/sh"),
                       {QStringLiteral("-c"), QStringLiteral("printf 'a\\346\\240'; read go; printf '\\207b\\n'")});
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForLine(QRegularExpression(QStringLiteral("^a"))));
    ASSERT_TRUE(child.write(QStringLiteral("go\n")));
    const auto line = child.waitForLine(QRegularExpression(QStringLiteral("^a.b$")));
    ASSERT_TRUE(line) << child.output().toStdString();
    EXPECT_EQ(line->captured(0), QStringLiteral("a标b"));
}

} // namespace
} // namespace qv::test
