/*
 * Keeps readings that wait for the log in an encrypted side file, and recovers those of processes
 * that have ended. The file is a header (marker and salt) followed by records, each a 4-byte
 * length, a random nonce, the AES-256-GCM ciphertext and its tag; a zero length word ends the
 * records. Open creates and locks the file and writes the header. Append seals a record over the
 * previous end word, MarkOldestWritten sets a record's high length bit, Clear zeroes the first
 * length word, and ReadLeftovers walks other files the same way.
 */
#include "store/WaitFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

constexpr char kMagic[8] = {'D', 'R', 'N', 'W', 'A', 'I', 'T', '1'};
constexpr int kSaltBytes = 16;
// The header is the 8-byte marker plus the salt, 24 bytes, and the first record's length word
// follows it.
constexpr int kHeaderBytes = 8 + kSaltBytes;
constexpr int kNonceBytes = 12;
constexpr int kTagBytes = 16;
constexpr int kKeyBytes = 32;
constexpr int kIterations = 64000;
// A record's plaintext is a few dozen bytes; anything longer is no record.
constexpr quint32 kLongestRecord = 4096;
constexpr char kSeparator = '\x1f';
// Set in a record's length once its reading is in the log.
constexpr quint32 kWrittenFlag = 0x80000000u;

QString SysError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// PBKDF2-HMAC-SHA256 over the password's UTF-8. An empty result means failure, and Open checks for
// it.
QByteArray DeriveKey(const QString& password, const QByteArray& salt) {
    const QByteArray secret = password.toUtf8();
    QByteArray key(kKeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.constData()),
                          int(salt.size()), kIterations, EVP_sha256(), kKeyBytes,
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        return {};
    return key;
}

QByteArray Seal(const QByteArray& key, const QByteArray& plain) {
    QByteArray nonce(kNonceBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), kNonceBytes) != 1) return {};
    // E.g. 40 bytes of plaintext make 4+12+40+16 = 72 bytes. The length is copied in host byte
    // order, and ReadLeftovers reads it back the same way.
    QByteArray sealed(4 + kNonceBytes + plain.size() + kTagBytes, '\0');
    const quint32 length = quint32(plain.size());
    std::memcpy(sealed.data(), &length, 4);
    std::memcpy(sealed.data() + 4, nonce.constData(), kNonceBytes);
    auto* out = reinterpret_cast<unsigned char*>(sealed.data() + 4 + kNonceBytes);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    bool ok =
        ctx != nullptr &&
        EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
        EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(plain.constData()),
                          int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx, out + n, &n) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagBytes, out + plain.size()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? sealed : QByteArray();
}

// The plaintext of the record at `data`, or nothing when it does not open with the key.
std::optional<QByteArray> Unseal(const QByteArray& key, const char* data, quint32 length) {
    // The caller has already checked that the nonce, ciphertext and tag lie inside the buffer.
    const auto* nonce = reinterpret_cast<const unsigned char*>(data);
    const auto* sealed = reinterpret_cast<const unsigned char*>(data + kNonceBytes);
    QByteArray plain(int(length), '\0');
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    bool ok =
        ctx != nullptr &&
        EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()), nonce) == 1 &&
        EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &n, sealed,
                          int(length)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagBytes,
                            const_cast<unsigned char*>(sealed + length)) == 1 &&
        EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + n, &n) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return plain;
}

QByteArray Encode(const WaitingReading& r) {
    return (r.volts + QChar(kSeparator) + r.amps + QChar(kSeparator) + r.watts + QChar(kSeparator) +
            r.at)
        .toUtf8();
}

std::optional<WaitingReading> Decode(const QByteArray& plain) {
    const QList<QByteArray> parts = plain.split(kSeparator);
    if (parts.size() != 4) return std::nullopt;
    return WaitingReading{QString::fromUtf8(parts[0]), QString::fromUtf8(parts[1]),
                          QString::fromUtf8(parts[2]), QString::fromUtf8(parts[3])};
}

bool WriteAll(int fd, const char* data, qint64 size, qint64 at) {
    while (size > 0) {
        // pwrite may write less than asked and leaves the file offset alone. The loop goes on from
        // where it stopped and retries a call cut short by a signal.
        const ssize_t n = ::pwrite(fd, data, size_t(size), at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= n;
        at += n;
    }
    return true;
}

void SyncFolder(const QString& path) {
    const int dir = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    ::fsync(dir);
    ::close(dir);
}

QString Prefix(const QString& logPath) {
    return QFileInfo(logPath).fileName() + QStringLiteral("-waiting-");
}

} // namespace

WaitFile::~WaitFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool WaitFile::Open(const QString& logPath, const QString& password) {
    // One file per data module: a process may have more than one open at a time, and a file
    // left by an earlier process that had the same number is never taken over.
    static std::atomic<int> made{0};
    QByteArray name;
    int fd = -1;
    // Each try takes the next counter value, so O_EXCL skips a name left by an earlier process
    // with the same pid. Only EEXIST leads to another try, up to 100.
    for (int tries = 0; tries < 100 && fd < 0; ++tries) {
        path_ = QFileInfo(logPath).absoluteFilePath() +
                QStringLiteral("-waiting-%1-%2").arg(::getpid()).arg(++made);
        name = QFile::encodeName(path_);
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) break;
    }
    // After any later failure the half-made file is closed and deleted, so ReadLeftovers never
    // meets it.
    const auto fail = [&](const QString& why) {
        error_ = QStringLiteral("cannot keep waiting readings in %1: %2").arg(path_, why);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(name.constData());
        }
        return false;
    };
    if (fd < 0) return fail(SysError());
    // ReadLeftovers takes the exclusive lock as the sign of a live owner; it lasts while the
    // descriptor stays open.
    if (::fchmod(fd, 0600) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(SysError());
    // Room for the readings is taken now, while there is some.
    if (const int rc = ::posix_fallocate(fd, 0, PreallocatedBytes); rc != 0) {
        // posix_fallocate returns its error instead of setting errno, so the error is copied there
        // for SysError.
        errno = rc;
        return fail(SysError());
    }
    salt_ = QByteArray(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt_.data()), kSaltBytes) != 1)
        return fail(QStringLiteral("no random bytes"));
    key_ = DeriveKey(password, salt_);
    if (key_.isEmpty()) return fail(QStringLiteral("no key"));
    QByteArray header(kMagic, sizeof kMagic);
    header += salt_;
    header += QByteArray(4, '\0'); // no record yet
    if (!WriteAll(fd, header.constData(), header.size(), 0) || ::fdatasync(fd) != 0)
        return fail(SysError());
    SyncFolder(path_);
    fd_ = fd;
    end_ = kHeaderBytes;
    count_ = 0;
    return true;
}

bool WaitFile::Append(const WaitingReading& reading) {
    if (fd_ < 0) return false;
    QByteArray record = Seal(key_, Encode(reading));
    if (record.isEmpty()) return false;
    record += QByteArray(4, '\0'); // the end, until the next record
    struct stat st {};
    // When the record would pass the allocated end, at least PreallocatedBytes more room is taken
    // first; if that fails, the reading is refused before any byte is written. If fstat fails,
    // this check is skipped.
    if (::fstat(fd_, &st) == 0 && end_ + record.size() > st.st_size &&
        ::posix_fallocate(fd_, end_, std::max<qint64>(record.size(), PreallocatedBytes)) != 0)
        return false;
    if (!WriteAll(fd_, record.constData(), record.size(), end_) || ::fdatasync(fd_) != 0)
        return false;
    unmarked_.push_back(end_);
    // end_ moves past the record but not past its trailing zero word, so the next Append writes
    // over that word. E.g. a 72-byte record at 24 moves end_ to 96.
    end_ += record.size() - 4;
    ++count_;
    return true;
}

bool WaitFile::MarkOldestWritten() {
    if (fd_ < 0 || unmarked_.empty()) return false;
    // unmarked_ fills in Append order, so its front is the oldest unmarked record of this open.
    const qint64 at = unmarked_.front();
    quint32 length = 0;
    if (::pread(fd_, &length, 4, at) != 4) return false;
    // The high bit keeps the length readable while telling ReadLeftovers to skip the reading.
    length |= kWrittenFlag;
    if (!WriteAll(fd_, reinterpret_cast<const char*>(&length), 4, at) || ::fdatasync(fd_) != 0)
        return false;
    unmarked_.pop_front();
    return true;
}

bool WaitFile::Clear() {
    if (fd_ < 0) return false;
    if (count_ == 0) return true;
    const char none[4] = {};
    // Zeroing the first length word ends the records at the header; the old bytes and the
    // allocated room stay.
    if (!WriteAll(fd_, none, 4, kHeaderBytes) || ::fdatasync(fd_) != 0) return false;
    unmarked_.clear();
    end_ = kHeaderBytes;
    count_ = 0;
    return true;
}

void WaitFile::Remove() {
    if (fd_ < 0) return;
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
    fd_ = -1;
}

QList<WaitingReading> WaitFile::ReadLeftovers(const QString& logPath, const QString& password,
                                              QStringList* files, QStringList* errors) {
    QList<WaitingReading> readings;
    const QFileInfo log(logPath);
    const QDir folder = log.absoluteDir();
    const QFileInfoList found = folder.entryInfoList(
        {Prefix(logPath) + u'*'}, QDir::Files | QDir::Hidden, QDir::Time | QDir::Reversed);
    for (const QFileInfo& file : found) {
        const QByteArray name = QFile::encodeName(file.absoluteFilePath());
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0) continue;
        // A file whose lock is held belongs to a program that still runs.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            continue;
        }
        QFile in;
        QByteArray bytes;
        if (in.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) bytes = in.readAll();
        ::close(fd);
        if (bytes.size() < kHeaderBytes || std::memcmp(bytes.constData(), kMagic, 8) != 0) {
            errors->append(
                QStringLiteral("%1 is no file of waiting readings").arg(file.absoluteFilePath()));
            continue;
        }
        // A wrong password still gives a key; it shows only when a record fails to open.
        const QByteArray key = DeriveKey(password, bytes.mid(8, kSaltBytes));
        qint64 at = kHeaderBytes;
        bool sound = true;
        QList<WaitingReading> kept;
        while (at + 4 <= bytes.size()) {
            quint32 length = 0;
            std::memcpy(&length, bytes.constData() + at, 4);
            if (length == 0) break;
            const bool written = (length & kWrittenFlag) != 0;
            length &= ~kWrittenFlag;
            // A length over kLongestRecord, or a record that runs past the end of the file, ends
            // the walk as unsound.
            if (length > kLongestRecord ||
                at + 4 + kNonceBytes + length + kTagBytes > bytes.size()) {
                sound = false;
                break;
            }
            const auto plain = Unseal(key, bytes.constData() + at + 4, length);
            const auto reading = plain ? Decode(*plain) : std::nullopt;
            if (!reading) {
                sound = false;
                break;
            }
            if (!written) kept << *reading;
            at += 4 + kNonceBytes + length + kTagBytes;
        }
        // Only a failure on the very first record counts as a wrong password. A file whose first
        // record opened keeps the readings read before the break, even when all of them were
        // marked written.
        if (!sound && kept.isEmpty() && at == kHeaderBytes) {
            errors->append(QStringLiteral("%1 does not open with the log's password")
                               .arg(file.absoluteFilePath()));
            continue;
        }
        // A record cut short by a power cut ends the file; those before it are whole.
        readings += kept;
        // A file with no records, or with all of them marked written, is still listed, so
        // RemoveLeftovers deletes it.
        files->append(file.absoluteFilePath());
    }
    return readings;
}

void WaitFile::RemoveLeftovers(const QStringList& files) {
    for (const QString& file : files)
        ::unlink(QFile::encodeName(file).constData());
    // Only the first file's folder is synced; the files ReadLeftovers lists all lie in the log's
    // folder.
    if (!files.isEmpty()) SyncFolder(files.first());
}

} // namespace store
