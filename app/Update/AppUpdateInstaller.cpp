/*
 * Proves that the installed bundle can be replaced by a packaged one, then hands the swap to a
 * detached script. An attempt prepares on a serial queue and returns to the main thread, where the
 * helper is launched if a plan came back. Preparation goes from cheap path and digest-form tests
 * to a trial unpack in a private folder, which is deleted again. The plan therefore carries the
 * package's path rather than the unpacked tree, and a refusal carries a text for the user.
 */
#include "app/Update/AppUpdateInstaller.h"

#include "app/Update/AppUpdateLogic.h"
#include "platform/base/BundleArchive.h"
#include "platform/base/Executor.h"
#include "platform/base/Json.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/SignedManifest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUuid>

#include <array>

namespace AppUpdateInstaller {
namespace {

// The programs the install script runs from its own folder: the one that unpacks and checks the
// package, and the one that swaps the two bundles.
constexpr std::array kHelperPrograms {"app-update-unpack", "app-update-exchange"};

// An owner-only "qv-app-update-<uuid>" folder in `temporaryDirectory`.
std::optional<QString> freshFolder(const QString &temporaryDirectory)
{
    const QString path =
        QDir(temporaryDirectory)
            .filePath(QStringLiteral("qv-app-update-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    // mkdir fails when the name already exists, so a returned folder was newly made by this call.
    // Passing 0700 at creation leaves no moment with wider access; mkpath just ensures the parent.
    if (!QDir().mkpath(temporaryDirectory) || ::mkdir(QFile::encodeName(path).constData(), 0700) != 0)
        return std::nullopt;
    return path;
}

struct BundleInfo {
    std::optional<QString> id;
    QString version;
};

BundleInfo readBundleInfo(const QString &bundle)
{
    const auto json = qv::json::readFile(bundle + QStringLiteral("/bundle.json"));
    if (!json || !json->is_object())
        return {};
    BundleInfo info;
    info.id = qv::json::qstring(*json, "id");
    // An empty id counts as absent, so two bundles that both lack an id are refused by
    // checkUnpacked instead of comparing as equal.
    if (info.id && info.id->isEmpty())
        info.id.reset();
    info.version = qv::json::qstring(*json, "version").value_or(QString());
    return info;
}

// Steps 6 on of `prepare`, with the package unpacked at `mount`.
Prep checkUnpacked(const QString &mount, const QString &image, const QString &expectedVersion,
                   const QString &expectedSHA256, const QString &destination, const Context &context)
{
    const QDir top(mount);
    if (!top.exists())
        return QStringLiteral("安装包内容读取失败");
    QStringList apps;
    // The suffix test ignores case and counts files as well as folders: a package holding a.app
    // and b.APP counts two and is refused. Whether a single match is a folder is settled below by
    // isDir.
    for (const QFileInfo &entry : top.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
        if (entry.suffix().toLower() == QLatin1String("app"))
            apps << entry.fileName();
    if (apps.size() != 1)
        return QStringLiteral("安装包里应当恰好一个程序文件夹(实际 ") + QString::number(apps.size()) +
               QStringLiteral(" 个)");
    const QString bundle = top.filePath(apps.first());

    // The installed bundle's own bundle.json is the reference for the identity, so the running
    // bundle must be readable too. An unreadable file on either side gives no id and ends in the
    // same refusal.
    const BundleInfo running = readBundleInfo(destination);
    const BundleInfo incoming = readBundleInfo(bundle);
    if (!QFileInfo(bundle).isDir() || !running.id || !incoming.id || *running.id != *incoming.id)
        return QStringLiteral("安装包里的程序标识与当前不一致");
    // A missing version in the package reads as an empty string, and an empty expected version is
    // refused first, so two blanks cannot pass as a match.
    if (expectedVersion.isEmpty() || expectedVersion != incoming.version)
        return QStringLiteral("安装包版本 ") +
               (incoming.version.isEmpty() ? QStringLiteral("<空>") : incoming.version) +
               QStringLiteral(" 与下发版本 ") + expectedVersion + QStringLiteral(" 不一致");

    // Anything in the package beside the bundle is as unlisted as a file inside it that the manifest
    // does not name; the install step checks the tree it installs by this same call.
    const auto signer = SignedManifest::verifyInstallable(mount, apps.first(), destination);
    // The detailed cause goes to the log, while the user gets one general text.
    if (!signer) {
        context.log(QStringLiteral("app-update: 签名校验失败 ") + signer.error().message);
        return QStringLiteral("签名校验不通过(团队不一致或签名无效)");
    }
    context.log(QStringLiteral("app-update: 原位更新校验通过 ") + apps.first() + QLatin1Char(' ') + incoming.version +
                QStringLiteral(" team=") + *signer);
    // The package path goes into the plan because the tree under `mount` is deleted as soon as
    // this returns to prepare.
    return Plan {image, destination, apps.first(), expectedSHA256};
}

} // namespace

Context Context::live(std::function<void(const QString &line)> log)
{
    // cleanPath folds "/opt/X.app/bin/.." to "/opt/X.app" as text, which leaves the ".app" ending
    // that inPlaceInstallBlocker looks for.
    return Context {QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/..")), QDir::tempPath(),
                    std::move(log)};
}

Prep prepare(const QString &image, const QString &expectedVersion, const QString &expectedSHA256,
             const Context &context)
{
    const QString destination = QDir::cleanPath(QFileInfo(context.runningBundle).absoluteFilePath());
    if (const auto blocker = AppUpdateLogic::inPlaceInstallBlocker(destination))
        return *blocker;
    // Just the digest's form is tested here. The value itself travels unchanged through the plan
    // to the script.
    if (!AppUpdateLogic::isSHA256Hex(expectedSHA256))
        return QStringLiteral("安装包缺少 sha256,不能免向导安装");
    const QString parent = QFileInfo(destination).path();
    // Swapping two directories rewrites entries of the folder that holds them, so write access is
    // asked of the parent, not of the bundle.
    if (::access(QFile::encodeName(parent).constData(), W_OK) != 0)
        return QStringLiteral("安装目录不可写(") + parent + QStringLiteral(")");

    const auto mount = freshFolder(context.temporaryDirectory);
    if (!mount)
        return QStringLiteral("安装包解压失败");
    // Starting from the failure text lets a refused unpack fall through to the same cleanup as a
    // finished check, so the folder is removed on both paths.
    Prep result = QStringLiteral("安装包解压失败");
    if (const auto unpacked = BundleArchive::unpack(image, *mount); !unpacked)
        context.log(QStringLiteral("app-update: 安装包解包被拒绝 ") + unpacked.error().message);
    else
        result = checkUnpacked(*mount, image, expectedVersion, expectedSHA256, destination, context);
    QDir(*mount).removeRecursively();
    return result;
}

void attempt(const QString &image, const QString &expectedVersion, const QString &expectedSHA256, Context context,
             QString helperDirectory, std::function<void(const Outcome &)> completion)
{
    static auto *queue = new qv::SerialQueue(QStringLiteral("quorvane.update.install")); // outlives every attempt
    // The strings are captured by value because the caller's references may be gone when the queue
    // runs. One serial queue also keeps overlapping attempts from unpacking at the same time.
    queue->async([=, context = std::move(context), completion = std::move(completion)] {
        Prep prep = prepare(image, expectedVersion, expectedSHA256, context);
        qv::onMain([=, prep = std::move(prep)] {
            if (!prep) {
                completion(Outcome {prep.error()});
                return;
            }
            // The script waits for the process id given here, which is this application's own. An
            // Outcome without a reason is therefore the caller's cue to quit; without that the
            // swap would not begin.
            const bool started = launchHelper(*prep, helperDirectory, context, QCoreApplication::applicationPid());
            completion(started ? Outcome {} : Outcome {QStringLiteral("安装脚本启动失败")});
        });
    });
}

QByteArray scriptText()
{
    QFile file(QStringLiteral(":/app-update/install.sh"));
    // A resource that cannot be opened gives empty text, which launchHelper treats as a failure.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool launchHelper(const Plan &plan, const QString &helperDirectory, const Context &context, qint64 processId)
{
    const QByteArray script = scriptText();
    const auto folder = freshFolder(context.temporaryDirectory);
    if (script.isEmpty() || !folder)
        return false;
    const QString scriptPath = *folder + QStringLiteral("/install.sh");
    // QSaveFile writes to a temporary file and renames it on commit, so a short write does not
    // leave a truncated script under the final name.
    QSaveFile out(scriptPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(script) != script.size() || !out.commit())
        return false;
    // This is mode 0755 on the script; the folder around it stays 0700, so other users still
    // cannot reach it.
    if (!QFile::setPermissions(scriptPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther))
        return false;
    // QFile::copy carries the source's permissions over, so the programs stay executable if they
    // were so in helperDirectory. It also refuses to overwrite, which cannot matter in a folder
    // made a moment ago.
    for (const char *program : kHelperPrograms)
        if (!QFile::copy(helperDirectory + QLatin1Char('/') + QLatin1String(program),
                         *folder + QLatin1Char('/') + QLatin1String(program)))
            return false;
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    // The script takes its input by position: process id, package, destination, bundle name,
    // digest. A change of order here needs the same change in install.sh. Passing a list keeps
    // paths with spaces whole without quoting.
    process.setArguments(
        {scriptPath, QString::number(processId), plan.image, plan.destination, plan.appName, plan.sha256});
    // The script outlives this process, so its streams are cut from the terminal or pipes the
    // application was started with.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // True means that the shell was started, not that the installation worked; its result is not
    // awaited here.
    const bool started = process.startDetached();
    context.log(QStringLiteral("app-update: 安装脚本") +
                (started ? QStringLiteral("已启动 ") : QStringLiteral("启动失败 ")) + scriptPath);
    return started;
}

} // namespace AppUpdateInstaller
