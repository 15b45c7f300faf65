/*
 * Signs a bundle directory and checks a signed one, both through the same directory walk and
 * digest code, so the two sides agree on which files count. Signing turns the sorted file list
 * into manifest lines, signs those bytes and writes three files. Verification reads them back,
 * checks the signature first and then compares the parsed manifest with the tree in both
 * directions. The verifying key comes from the bundle itself, so success shows consistency under
 * that key; verifyInstallable ties it to another bundle by comparing fingerprints.
 */
#include "platform/base/SignedManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <map>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <set>

namespace SignedManifest {
namespace {

constexpr qint64 kDigestChunk = 1 << 20;
// A manifest, signature or key beyond these sizes is not one this format writes.
constexpr qint64 kManifestLimit = 16 << 20;
// Bounds the signature file as well as the public key.
constexpr qint64 kKeyLimit = 64 << 10;

struct KeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO *bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Codes are grouped by stage: 1 to 3 for the directory walk, 10 to 13 for parsing, 20 to 24 for
// signing, 30 to 35 for verifying, 40 and 41 for the install check. Keep them distinct, since
// verifyInstallable passes the inner code on.
qv::Error failure(int code, const QString &message)
{
    return qv::Error {QStringLiteral("SignedManifest"), code, message};
}

// A missing file, a link, an oversized file and one that cannot be opened all give the same empty
// result, which verify reports as unsigned. The link test is separate because isFile() looks at a
// link's target.
std::optional<QByteArray> readSmallFile(const QString &path, qint64 limit)
{
    QFile file(path);
    const QFileInfo info(path);
    if (info.isSymLink() || !info.isFile() || info.size() > limit || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// Exactly three names are exempt, since a manifest cannot hold its own digest or that of a
// signature made over it. Another file under "signature/" is treated like the rest of the bundle:
// sign lists it and verify demands its line.
bool isSignatureFile(const QString &relative)
{
    return relative == QLatin1String(kManifest) || relative == QLatin1String(kSignature) ||
           relative == QLatin1String(kPublicKey);
}

// Every entry below `root` by relative path: regular files (to digest) and directories. A link, a
// device or a name a manifest line cannot carry is an error naming it.
qv::Result<std::set<QString>> listFiles(const QString &root)
{
    std::set<QString> files;
    // Relative names come out right only between absolute paths.
    const QDir base(QFileInfo(root).absoluteFilePath());
    // Hidden and System bring in dot files, broken links and devices, which would otherwise go
    // unnoticed. Without FollowSymlinks the walk does not descend into linked directories.
    QDirIterator it(base.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QString relative = base.relativeFilePath(path);
        // A line break would split the manifest line, and sha256sum escapes names that contain a
        // backslash, so neither can be written as is.
        if (relative.contains(QLatin1Char('\n')) || relative.contains(QLatin1Char('\\')))
            return failure(1, QStringLiteral("unsupported file name: ") + relative);
        // Must come before isDir() and isFile(), which answer for a link's target.
        if (info.isSymLink())
            return failure(2, QStringLiteral("link in bundle: ") + relative);
        // Directories get no manifest line, so an empty one neither appears in the manifest nor
        // fails verification.
        if (info.isDir())
            continue;
        if (!info.isFile())
            return failure(3, QStringLiteral("special file in bundle: ") + relative);
        files.insert(relative);
    }
    return files;
}

Key publicKeyFrom(const QByteArray &pem)
{
    // The BIO reads the caller's bytes in place, so `pem` has to outlive it.
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    Key key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // Other key types parse from PEM as well; the type check holds the format to Ed25519, whose
    // raw public key fits fingerprint's 32 bytes.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

Key privateKeyFrom(const QByteArray &pem)
{
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size())));
    if (!bio)
        return nullptr;
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519)
        return nullptr;
    return key;
}

// Hashes the raw key bytes rather than the PEM text, so line breaks or other differences in the
// PEM do not change the signer's identity. Works for a private key too, which is how sign and
// verify arrive at the same value.
std::optional<QString> fingerprint(EVP_PKEY *key)
{
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1)
        return std::nullopt;
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(raw, static_cast<qsizetype>(length)), QCryptographicHash::Sha256)
            .toHex());
}

// Accepts 64 hex digits in either letter case; parseManifest lowers them before storing.
bool isLowerHexDigest(QByteArrayView text)
{
    if (text.size() != 64)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    return true;
}

// Refuses whatever could lead out of the bundle or spell one file in two ways: "/a", "../a",
// "a/./b", "a//b" and "a/" all fail.
bool isPlainRelativePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    for (const QString &part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// "<64 hex>  <path>" lines (sha256sum's text mode, or " *" for its binary mode).
qv::Result<std::map<QString, QByteArray>> parseManifest(const QByteArray &manifest)
{
    std::map<QString, QByteArray> digests;
    // An empty manifest passes and gives an empty map; a cut-off last line is refused.
    if (!manifest.isEmpty() && !manifest.endsWith('\n'))
        return failure(10, QStringLiteral("manifest does not end with a line break"));
    for (const QByteArray &line : manifest.split('\n')) {
        // Splitting "x\n" yields "x" and an empty piece, so the empty one after the last break has
        // to be skipped.
        if (line.isEmpty())
            continue;
        // 67 is 64 digits, two separator characters and at least one character of path. The size
        // test comes first because the later ones index into the line.
        if (line.size() < 67 || !isLowerHexDigest(line.first(64)) || line[64] != ' ' ||
            (line[65] != ' ' && line[65] != '*'))
            return failure(11, QStringLiteral("malformed manifest line: ") + QString::fromUtf8(line));
        const QString path = QString::fromUtf8(line.sliced(66));
        if (!isPlainRelativePath(path) || isSignatureFile(path))
            return failure(12, QStringLiteral("manifest names an unusable path: ") + path);
        if (!digests.emplace(path, line.first(64).toLower()).second)
            return failure(13, QStringLiteral("manifest lists a file twice: ") + path);
    }
    return digests;
}

} // namespace

std::optional<QString> fileDigest(const QString &filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(kDigestChunk, Qt::Uninitialized);
    for (;;) {
        const qint64 read = file.read(chunk.data(), kDigestChunk);
        // A negative count is a read error and must not pass for the end of the file, or a partial
        // digest would be returned.
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            break;
        hash.addData(QByteArrayView(chunk.constData(), read));
    }
    return QString::fromLatin1(hash.result().toHex());
}

qv::Result<QString> sign(const QString &bundleDir, const QByteArray &privateKeyPem)
{
    const Key key = privateKeyFrom(privateKeyPem);
    if (!key)
        return failure(20, QStringLiteral("not an Ed25519 private key in PEM"));
    auto files = listFiles(bundleDir);
    if (!files)
        return files.error();
    QByteArray manifest;
    // The set iterates in sorted order, so the same tree gives the same manifest bytes whatever
    // order the file system lists it in.
    for (const QString &relative : *files) {
        if (isSignatureFile(relative))
            continue;
        const auto digest = fileDigest(bundleDir + QLatin1Char('/') + relative);
        if (!digest)
            return failure(21, QStringLiteral("cannot read ") + relative);
        manifest += digest->toLatin1() + "  " + relative.toUtf8() + '\n';
    }

    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    size_t length = 0;
    // Ed25519 hashes internally, so no digest is named and the message goes in whole. This first
    // EVP_DigestSign has no output buffer and just reports the signature's length.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char *>(manifest.constData()),
                       static_cast<size_t>(manifest.size())) != 1)
        return failure(22, QStringLiteral("signing failed"));
    QByteArray signature(static_cast<qsizetype>(length), Qt::Uninitialized);
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                       reinterpret_cast<const unsigned char *>(manifest.constData()),
                       static_cast<size_t>(manifest.size())) != 1)
        return failure(22, QStringLiteral("signing failed"));
    signature.truncate(static_cast<qsizetype>(length));

    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1)
        return failure(23, QStringLiteral("cannot write the public key"));
    char *pemData = nullptr;
    const long pemLength = BIO_get_mem_data(bio.get(), &pemData);
    // The memory belongs to the BIO; QByteArray takes a copy.
    const QByteArray publicPem(pemData, pemLength);

    if (!QDir(bundleDir).mkpath(QLatin1String(kDirectory)))
        return failure(24, QStringLiteral("cannot create the signature folder"));
    for (const auto &[name, bytes] :
         {std::pair {kManifest, manifest}, std::pair {kSignature, signature}, std::pair {kPublicKey, publicPem}}) {
        // QSaveFile replaces the target at commit(), so a write that fails before that leaves the
        // previous file in place.
        QSaveFile out(bundleDir + QLatin1Char('/') + QLatin1String(name));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return failure(24, QStringLiteral("cannot write ") + QLatin1String(name));
    }
    const auto print = fingerprint(key.get());
    if (!print)
        return failure(23, QStringLiteral("cannot read the public key"));
    return *print;
}

qv::Result<QString> verify(const QString &bundleDir)
{
    const QString root = bundleDir + QLatin1Char('/');
    const auto manifest = readSmallFile(root + QLatin1String(kManifest), kManifestLimit);
    const auto signature = readSmallFile(root + QLatin1String(kSignature), kKeyLimit);
    const auto publicPem = readSmallFile(root + QLatin1String(kPublicKey), kKeyLimit);
    if (!manifest || !signature || !publicPem)
        return failure(30, QStringLiteral("unsigned: the signature files are missing"));
    const Key key = publicKeyFrom(*publicPem);
    if (!key)
        return failure(31, QStringLiteral("the signer's key is not an Ed25519 public key"));

    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // The exact bytes read from disk are verified, before parsing. Success is 1; a mismatch gives
    // 0 and other errors may be negative, so a plain truth test would not do.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature->constData()),
                         static_cast<size_t>(signature->size()),
                         reinterpret_cast<const unsigned char *>(manifest->constData()),
                         static_cast<size_t>(manifest->size())) != 1)
        return failure(32, QStringLiteral("the manifest's signature does not verify"));

    const auto digests = parseManifest(*manifest);
    if (!digests)
        return digests.error();
    const auto files = listFiles(bundleDir);
    if (!files)
        return files.error();
    // First direction: a file on disk without a manifest line fails, before the costlier digests
    // are computed.
    for (const QString &relative : *files) {
        if (isSignatureFile(relative))
            continue;
        if (!digests->contains(relative))
            return failure(33, QStringLiteral("file not in the manifest: ") + relative);
    }
    // Second direction: a listed file must exist and match. Both digests are lower case here, so a
    // byte comparison is enough.
    for (const auto &[relative, expected] : *digests) {
        if (!files->contains(relative))
            return failure(34, QStringLiteral("listed file missing: ") + relative);
        const auto digest = fileDigest(root + relative);
        if (!digest || digest->toLatin1() != expected)
            return failure(35, QStringLiteral("digest differs: ") + relative);
    }
    const auto print = fingerprint(key.get());
    if (!print)
        return failure(31, QStringLiteral("the signer's key is not an Ed25519 public key"));
    return *print;
}

qv::Result<QString> verifyInstallable(const QString &folder, const QString &bundleName, const QString &runningBundle)
{
    const QString bundle = folder + QLatin1Char('/') + bundleName;
    // The listing includes hidden and system entries, so a stray dot file beside the bundle fails
    // too. An empty or missing folder passes this loop and fails in verify.
    for (const QFileInfo &entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (entry.fileName() != bundleName || entry.isSymLink() || !entry.isDir())
            return failure(40, QStringLiteral("outside the bundle: ") + entry.fileName());
    const auto incoming = verify(bundle);
    if (!incoming)
        return failure(incoming.error().code, QStringLiteral("new bundle: ") + incoming.error().message);
    const auto running = verify(runningBundle);
    if (!running)
        return failure(running.error().code, QStringLiteral("running bundle: ") + running.error().message);
    // Both sides are fingerprints of keys that verified their own bundles, so equality means the
    // same signer.
    if (*incoming != *running)
        return failure(41, QStringLiteral("signers differ"));
    return *incoming;
}

} // namespace SignedManifest
