// quorvane-updatepack BUNDLE.app OUTPUT.tgz
// Signs the bundle directory in place with the Ed25519 private key (PEM) in the file that
// QUORVANE_UPDATE_SIGNING_KEY names, then writes it as an update package. Prints the package's
// SHA-256 and the signer's fingerprint.
#include "platform/base/BundleArchive.h"
#include "platform/base/SignedManifest.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

int fail(const QString &text)
{
    std::fprintf(stderr, "updatepack: %s\n", text.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3)
        return fail(QStringLiteral("usage: quorvane-updatepack BUNDLE.app OUTPUT.tgz"));
    const QString keyPath = qEnvironmentVariable("QUORVANE_UPDATE_SIGNING_KEY");
    if (keyPath.isEmpty())
        return fail(QStringLiteral("QUORVANE_UPDATE_SIGNING_KEY names no key file"));
    QFile keyFile(keyPath);
    if (!keyFile.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the key file ") + keyPath);
    const QString bundle = QFileInfo(arguments[1]).absoluteFilePath();
    const auto signer = SignedManifest::sign(bundle, keyFile.readAll());
    if (!signer)
        return fail(signer.error().message);
    if (const auto packed = BundleArchive::pack(bundle, arguments[2]); !packed)
        return fail(packed.error().message);
    const auto digest = SignedManifest::fileDigest(arguments[2]);
    if (!digest)
        return fail(QStringLiteral("cannot read ") + arguments[2]);
    std::printf("sha256 %s\nsigner %s\n", digest->toLatin1().constData(), signer->toLatin1().constData());
    return 0;
}
