/*
 * Checks how diagnostic settings are resolved from command-line arguments and environment
 * variables, without starting the app or touching a file. Each test builds a DiagnosticOverrides
 * through one helper and either asks it for a value directly or passes it to the resolvers of
 * BuildChannel, ErrorReporter or CrashReporter. Those resolvers bring their own fallback, the
 * bundle or a default root and base, for when neither source decides. Expected results stand
 * beside the inputs, so the order of flag, variable and default can be read from the cases.
 */
#include "app/Diagnostics/BuildChannel.h"
#include "app/Diagnostics/CrashReporter.h"
#include "app/Diagnostics/DiagnosticOverrides.h"
#include "app/Diagnostics/ErrorReporter.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

// Starts from an empty environment instead of the real one, so a variable set on the machine that
// runs the tests cannot change a result.
DiagnosticOverrides inputs(QStringList arguments,
                           std::initializer_list<std::pair<const char *, const char *>> environment = {})
{
    QProcessEnvironment env;
    for (const auto &[name, value] : environment)
        env.insert(QString::fromUtf8(name), QString::fromUtf8(value));
    // The program path goes first, as in a real argument list, so the first flag of a case sits at
    // index 1.
    arguments.prepend(QStringLiteral("/opt/quorvane/QuorvaneMacApp"));
    return DiagnosticOverrides(arguments, env);
}

TEST(DiagnosticOverridesTest, CommandLineWinsOverTheEnvironmentWhenItHasAValue)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> expected;
    };
    const QString env = QStringLiteral("/from/env");
    // A flag with nothing after it or with an empty value falls through to the variable. When the
    // flag is repeated, its first value counts.
    const Case cases[] = {
        {{QStringLiteral("-crashRoot"), QStringLiteral("/from/flag")}, QStringLiteral("/from/flag")},
        {{QStringLiteral("-crashRoot")}, env},
        {{QStringLiteral("-crashRoot"), QString()}, env},
        {{QStringLiteral("-crashRoot"), QStringLiteral("/first"), QStringLiteral("-crashRoot"),
          QStringLiteral("/second")},
         QStringLiteral("/first")},
        {{}, env},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inputs(c.arguments, {{"QUORVANE_CRASH_ROOT", "/from/env"}})
                      .value(QStringLiteral("-crashRoot"), QStringLiteral("QUORVANE_CRASH_ROOT")),
                  c.expected)
            << c.arguments.join(u' ').toStdString();
    // An empty variable counts as unset and gives nullopt, not an empty string.
    EXPECT_EQ(inputs({}, {{"QUORVANE_CRASH_ROOT", ""}})
                  .value(QStringLiteral("-crashRoot"), QStringLiteral("QUORVANE_CRASH_ROOT")),
              std::nullopt);
    // Blanks around a value survive here; the build channel does its own trimming, as the " Debug
    // \n" case of the next test shows.
    EXPECT_EQ(inputs({}, {{"QUORVANE_CRASH_ROOT", " spaced "}})
                  .value(QStringLiteral("-crashRoot"), QStringLiteral("QUORVANE_CRASH_ROOT")),
              QStringLiteral(" spaced "));
}

TEST(BuildChannelTest, AnExplicitChannelWinsOtherwiseTheBundleDecides)
{
    using BuildChannel::Bundle;
    const Bundle release {QStringLiteral("com.quorvane.macapp"), QStringLiteral("/opt/quorvane")};
    const Bundle derived {QStringLiteral("com.quorvane.macapp"), QStringLiteral("/Users/x/DerivedData/QV/Build")};
    struct Case {
        DiagnosticOverrides inputs;
        Bundle bundle;
        std::optional<QString> override;
        bool dev;
    };
    // Channel text is trimmed and compared without case, and "Debug" comes back as "dev". An
    // unknown "beta" or an empty flag value gives no override and also hides the variable, so the
    // bundle decides; only a flag with nothing after it lets the variable through. Without an
    // override, the plain id at /opt/quorvane is the one combination here that is not dev: a
    // different id, no id, or a path such as /home/ci/qvbuild7 makes it dev.
    const Case cases[] = {
        {inputs({QStringLiteral("-buildChannel"), QStringLiteral(" Debug \n")}), release, QStringLiteral("dev"), true},
        {inputs({QStringLiteral("-buildChannel"), QStringLiteral("beta")}, {{"QUORVANE_BUILD_CHANNEL", "dev"}}),
         release, std::nullopt, false},
        {inputs({QStringLiteral("-buildChannel"), QString()}, {{"QUORVANE_BUILD_CHANNEL", "dev"}}), derived,
         std::nullopt, true},
        {inputs({}, {{"QUORVANE_BUILD_CHANNEL", "RELEASE"}}), derived, QStringLiteral("release"), false},
        {inputs({QStringLiteral("-buildChannel")}, {{"QUORVANE_BUILD_CHANNEL", "dev"}}), release, QStringLiteral("dev"),
         true},
        {inputs({}), release, std::nullopt, false},
        {inputs({}), derived, std::nullopt, true},
        {inputs({}), Bundle {QStringLiteral("com.quorvane.macapp"), QStringLiteral("/tmp/release-build/app")},
         std::nullopt, true},
        {inputs({}), Bundle {QStringLiteral("com.quorvane.macapp"), QStringLiteral("/home/ci/qvbuild7")}, std::nullopt,
         true},
        {inputs({}), Bundle {QStringLiteral("com.quorvane.macapp.dev"), QStringLiteral("/opt/quorvane")}, std::nullopt,
         true},
        {inputs({}), Bundle {std::nullopt, QStringLiteral("/opt/quorvane")}, std::nullopt, true},
    };
    for (const Case &c : cases) {
        // The override and the final answer are checked apart, because nullopt alone does not tell
        // the outcome: it goes with false for the release bundle and with true for the derived
        // one.
        EXPECT_EQ(BuildChannel::override(c.inputs), c.override) << c.bundle.path.toStdString();
        EXPECT_EQ(BuildChannel::isDev(c.inputs, c.bundle), c.dev) << c.bundle.path.toStdString();
    }
}

TEST(ErrorReporterSettingsTest, RootAndUploadBaseFollowTheirOverrides)
{
    const QString base = QStringLiteral("/home/u/.local/share/Quorvane");
    const QString biz = QStringLiteral("https://api.example.test");
    struct Case {
        DiagnosticOverrides inputs;
        ErrorReporter::Settings expected;
    };
    // Without an error root of its own, the reporter uses a sibling of the crash root: /diag/crash
    // gives /diag/errors, and that counts as explicit. The crash upload base likewise stands in
    // for a missing error upload base. A trailing slash is dropped from a root, /q/env/ becoming
    // /q/env, but stays on an upload base.
    const Case cases[] = {
        {inputs({}), {base + QStringLiteral("/errors"), false, biz, false}},
        {inputs({QStringLiteral("-errorRoot"), QStringLiteral("/q/flag")}, {{"QUORVANE_ERROR_ROOT", "/q/env"}}),
         {QStringLiteral("/q/flag"), true, biz, false}},
        {inputs({QStringLiteral("-errorRoot")}, {{"QUORVANE_ERROR_ROOT", "/q/env/"}}),
         {QStringLiteral("/q/env"), true, biz, false}},
        {inputs({QStringLiteral("-crashRoot"), QStringLiteral("/diag/crash")}),
         {QStringLiteral("/diag/errors"), true, biz, false}},
        {inputs({}, {{"QUORVANE_CRASH_ROOT", "/diag/crash/"}}), {QStringLiteral("/diag/errors"), true, biz, false}},
        {inputs({QStringLiteral("-errorUploadBase"), QStringLiteral("http://127.0.0.1:1/")},
                {{"QUORVANE_CRASH_UPLOAD_BASE", "https://c.test"}}),
         {base + QStringLiteral("/errors"), false, QStringLiteral("http://127.0.0.1:1/"), true}},
        {inputs({}, {{"QUORVANE_CRASH_UPLOAD_BASE", "https://c.test"}}),
         {base + QStringLiteral("/errors"), false, QStringLiteral("https://c.test"), true}},
    };
    for (const Case &c : cases) {
        const auto settings = ErrorReporter::Settings::resolve(c.inputs, base, biz);
        EXPECT_EQ(settings.root, c.expected.root);
        EXPECT_EQ(settings.rootWasExplicit, c.expected.rootWasExplicit) << c.expected.root.toStdString();
        EXPECT_EQ(settings.uploadBase, c.expected.uploadBase);
        EXPECT_EQ(settings.uploadBaseWasExplicit, c.expected.uploadBaseWasExplicit)
            << c.expected.uploadBase.toStdString();
    }
    // A relative root is taken against the working directory.
    EXPECT_EQ(
        ErrorReporter::Settings::resolve(inputs({QStringLiteral("-errorRoot"), QStringLiteral("rel/q")}), base, biz)
            .root,
        QDir::current().filePath(QStringLiteral("rel/q")));
}

TEST(CrashReporterSettingsTest, RootAndBaseAreTheOverridesOrTheDefaults)
{
    const QString app = QStringLiteral("/home/u/.local/share/Quorvane");
    const QString biz = QStringLiteral("https://biz.example");
    // Fixes the two defaults, so each check below shows just the override it is about.
    const auto resolve = [&](const DiagnosticOverrides &given) {
        return CrashReporter::Settings::resolve(given, app, biz);
    };
    EXPECT_EQ(resolve(inputs({})).root, app + QStringLiteral("/crash"));
    EXPECT_EQ(resolve(inputs({})).uploadBase, biz);
    // The diagnostics directory has no default; without an override it stays empty.
    EXPECT_TRUE(resolve(inputs({})).diagDir.isEmpty());
    EXPECT_EQ(resolve(inputs({QStringLiteral("-crashRoot"), QStringLiteral("/c/r")})).root, QStringLiteral("/c/r"));
    EXPECT_EQ(resolve(inputs({}, {{"QUORVANE_CRASH_ROOT", "/c/env"}})).root, QStringLiteral("/c/env"));
    // Flag and variable differ here, so the result shows which one won.
    EXPECT_EQ(resolve(inputs({QStringLiteral("-crashUploadBase"), QStringLiteral("http://127.0.0.1:5")},
                             {{"QUORVANE_CRASH_UPLOAD_BASE", "https://env"}}))
                  .uploadBase,
              QStringLiteral("http://127.0.0.1:5"));
    EXPECT_EQ(resolve(inputs({}, {{"QUORVANE_CRASH_UPLOAD_BASE", "https://env"}})).uploadBase,
              QStringLiteral("https://env"));
}

} // namespace
