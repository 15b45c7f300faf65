// app-update-unpack PACKAGE FOLDER NAME RUNNING: unpacks the update package into the empty FOLDER
// with the reader and bounds the client checked it with, then checks the tree it wrote by the
// client's rules: nothing but the bundle NAME, signed with nothing unlisted, by the signer of the
// RUNNING bundle. The install script then moves that very tree into place. Exit 0 when FOLDER/NAME
// may be installed, 1 when the package is refused (why, on standard error), 64 on wrong use.
#include "platform/base/BundleArchive.h"
#include "platform/base/SignedManifest.h"

#include <QFile>

#include <cstdio>

namespace {

int refuse(const QString &why)
{
    std::fprintf(stderr, "app-update-unpack: refused: %s\n", why.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: app-update-unpack PACKAGE FOLDER NAME RUNNING\n");
        return 64;
    }
    const QString package = QFile::decodeName(argv[1]);
    const QString folder = QFile::decodeName(argv[2]);
    const QString name = QFile::decodeName(argv[3]);
    const QString running = QFile::decodeName(argv[4]);
    if (const auto unpacked = BundleArchive::unpack(package, folder); !unpacked)
        return refuse(unpacked.error().message);
    if (const auto signer = SignedManifest::verifyInstallable(folder, name, running); !signer)
        return refuse(signer.error().message);
    return 0;
}
