/*
 * Loads a data folder's three secrets, making those that are missing and renewing a short password
 * or an anonymous key that fails its check. Order matters: the signing secret comes first because
 * the anonymous key is signed and checked with it, and a new secret throws the old key away. The
 * database password depends on neither. Each new value is written before loadOrCreate returns it,
 * so the next start reads the same one.
 */
#include "backend/gateway/gateway_secrets.h"

#include "backend/gateway/jwt_codec.h"

#include "core/clock/clock.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <stdexcept>

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// Ten years of 365 days, 315360000 seconds.
constexpr qint64 kAnonKeyLifetimeSeconds = 10LL * 365 * 24 * 3600;
constexpr int kSecretBytes = 32;

std::runtime_error secretError(const QString &text) { return std::runtime_error(text.toStdString()); }

// The file gets owner-only rights before any byte of the secret is written to it.
void writeOwnerOnly(const QString &path, const QByteArray &content) {
    // NewOnly refuses an existing file, so the old one goes first, and its rights with it.
    QFile::remove(path);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw secretError(QStringLiteral("cannot create %1").arg(path));
    if (!f.setPermissions(kOwnerOnly)) {
        f.close();
        f.remove();
        throw secretError(QStringLiteral("cannot restrict %1").arg(path));
    }
    if (f.write(content) != content.size() || !f.flush())
        throw secretError(QStringLiteral("cannot write %1").arg(path));
    f.close();
}

QByteArray readAll(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw secretError(QStringLiteral("cannot read %1").arg(path));
    return f.readAll();
}

QString makeAnonKey(const JwtCodec &codec) {
    const qint64 now = Clock::nowMs() / 1000;
    QJsonObject claims;
    claims.insert(QStringLiteral("role"), QStringLiteral("anon"));
    claims.insert(QStringLiteral("iss"), QStringLiteral("supabase"));
    claims.insert(QStringLiteral("iat"), now);
    claims.insert(QStringLiteral("exp"), now + kAnonKeyLifetimeSeconds);
    return codec.sign(claims);
}

}  // namespace

GatewaySecrets GatewaySecrets::loadOrCreate(const QString &dataDir) {
    QDir dir(dataDir);
    if (!dir.exists()) {
        if (!QDir().mkpath(dataDir)) throw secretError(QStringLiteral("cannot create %1").arg(dataDir));
        QFile::setPermissions(dataDir, kOwnerOnly | QFileDevice::ExeOwner);
    }

    GatewaySecrets out;
    const QString secretPath = dir.filePath(QStringLiteral("jwt_secret"));
    const QString anonPath = dir.filePath(QStringLiteral("anon_key"));
    if (QFile::exists(secretPath)) {
        // Read without trimming: these are raw bytes, and one that looks like a space belongs to
        // the secret.
        out.jwtSecret = readAll(secretPath);
        // Too short a secret stops the start rather than being replaced, since a new one would
        // void the tokens already signed.
        if (out.jwtSecret.size() < kSecretBytes)
            throw secretError(QStringLiteral("%1 holds fewer than 32 bytes").arg(secretPath));
    } else {
        out.jwtSecret.resize(kSecretBytes);
        // The generator fills whole 32-bit words, eight for 32 bytes, so the size has to be a
        // multiple of four.
        QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(out.jwtSecret.data()),
                                             reinterpret_cast<quint32 *>(out.jwtSecret.data() + kSecretBytes));
        writeOwnerOnly(secretPath, out.jwtSecret);
        QFile::remove(anonPath);
    }

    const QString passwordPath = dir.filePath(QStringLiteral("db_password"));
    if (QFile::exists(passwordPath)) out.databasePassword = QString::fromLatin1(readAll(passwordPath)).trimmed();
    if (out.databasePassword.size() < 32) {
        // 24 random bytes give 48 hex characters, over the 32 that the test above asks for, so the
        // next start keeps this password.
        QByteArray random(24, Qt::Uninitialized);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(random.data()),
                                             reinterpret_cast<quint32 *>(random.data() + random.size()));
        out.databasePassword = QString::fromLatin1(random.toHex());
        writeOwnerOnly(passwordPath, out.databasePassword.toLatin1());
    }

    const JwtCodec codec(out.jwtSecret);
    if (QFile::exists(anonPath)) out.anonKey = QString::fromLatin1(readAll(anonPath)).trimmed();
    // An empty key skips verify and leads to a new one, as does a valid token of another role.
    const auto verified = out.anonKey.isEmpty() ? std::nullopt : codec.verify(out.anonKey);
    if (!verified || verified->claims.value(QLatin1String("role")).toString() != QLatin1String("anon")) {
        out.anonKey = makeAnonKey(codec);
        writeOwnerOnly(anonPath, out.anonKey.toLatin1());
    }
    return out;
}
