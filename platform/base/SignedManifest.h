#pragma once

#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The signature of an application bundle directory: "signature/MANIFEST" holds one sha256sum line
// ("<digest>  <relative path>") per regular file outside "signature/", "signature/MANIFEST.sig" the
// Ed25519 signature of the manifest's bytes and "signature/public.pem" the signer's public key. The
// key's fingerprint (SHA-256 of the raw key, lower-case hex) names the signer; callers compare two
// bundles' fingerprints, never one against a built-in value.
namespace SignedManifest {

inline constexpr const char *kDirectory = "signature";
inline constexpr const char *kManifest = "signature/MANIFEST";
inline constexpr const char *kSignature = "signature/MANIFEST.sig";
inline constexpr const char *kPublicKey = "signature/public.pem";

// The file's SHA-256 in lower-case hex, read in 1 MiB pieces; nothing when it cannot be read.
std::optional<QString> fileDigest(const QString &filePath);

// Writes the three files for every regular file of `bundleDir` with an Ed25519 private key in PEM.
// Links, devices and other special files are refused. Gives the signer's fingerprint.
qv::Result<QString> sign(const QString &bundleDir, const QByteArray &privateKeyPem);

// The whole bundle: the signature matches the manifest under the bundle's own key, every listed file
// exists as a regular file with its digest, and nothing but directories and listed files is present.
// Gives the signer's fingerprint.
qv::Result<QString> verify(const QString &bundleDir);

// An unpacked package: `folder` holds nothing but the directory `bundleName`, which verifies, and
// `runningBundle` verifies with the same signer. The client's check and the install step both ask
// this of the tree they are about to trust. Gives the signer; the error names what failed.
qv::Result<QString> verifyInstallable(const QString &folder, const QString &bundleName, const QString &runningBundle);

} // namespace SignedManifest
