// A long export lets the page cache go of what it has written: at most two windows of the file
// stay cached while it is written, whatever its length, whether it writes the file itself or
// follows a file another writer fills.
#include "records/FollowedPages.h"
#include "records/StreamedPages.h"

#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// How many bytes of the file's first `size` bytes the page cache holds.
qint64 CachedBytes(int fd, qint64 size) {
    void* map = mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return -1;
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> resident(size_t((size + page - 1) / page));
    qint64 cached = -1;
    if (mincore(map, size_t(size), resident.data()) == 0) {
        cached = 0;
        for (unsigned char r : resident)
            if (r & 1) cached += page;
    }
    munmap(map, size_t(size));
    return cached;
}

bool WriteAll(int fd, const QByteArray& block) {
    return ::write(fd, block.constData(), size_t(block.size())) == block.size();
}

} // namespace

class StreamedPagesTest : public QObject {
    Q_OBJECT

private slots:
    void writtenPagesLeaveTheCache_data() {
        QTest::addColumn<bool>("followed");
        QTest::newRow("written here") << false;
        QTest::newRow("followed by its size") << true;
    }
    void writtenPagesLeaveTheCache() {
        QFETCH(bool, followed);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray block(1 << 16, 'x');

        // Some file systems (tmpfs) keep written pages whatever they are told.
        const int probe =
            ::open(QFile::encodeName(dir.filePath("probe")).constData(), O_CREAT | O_RDWR, 0600);
        QVERIFY(probe >= 0);
        for (int i = 0; i < 16; ++i)
            QVERIFY(WriteAll(probe, block));
        ::fsync(probe);
        posix_fadvise(probe, 0, 0, POSIX_FADV_DONTNEED);
        const qint64 kept = CachedBytes(probe, 16 * block.size());
        ::close(probe);
        if (kept != 0) QSKIP("this file system keeps written pages in the cache");

        const QString path = dir.filePath("export.csv");
        // Followed before the writer has made the file, as the printer makes it at its first page.
        records::FollowedPages follower(path);
        follower.Look();
        const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_RDWR, 0600);
        QVERIFY(fd >= 0);
        records::StreamedPages pages(followed ? -1 : fd);
        const qint64 total = 8 * records::StreamedPages::kWindowBytes;
        for (qint64 done = 0; done < total; done += block.size()) {
            QVERIFY(WriteAll(fd, block));
            if (followed)
                follower.Look();
            else
                pages.Written(block.size());
        }
        const qint64 cached = CachedBytes(fd, total);
        ::close(fd);
        QVERIFY(cached >= 0);
        qInfo("%lld of %lld bytes still cached", cached, total);
        QVERIFY2(cached <= 2 * records::StreamedPages::kWindowBytes + block.size(),
                 qPrintable(QString::number(cached)));
    }

    // On a descriptor that is no file the export goes on as if nothing were asked.
    void aPipeIsWrittenAllTheSame() {
        int ends[2];
        QVERIFY(::pipe(ends) == 0);
        records::StreamedPages pages(ends[1]);
        pages.Written(records::StreamedPages::kWindowBytes);
        pages.Written(records::StreamedPages::kWindowBytes);
        QVERIFY(WriteAll(ends[1], "ok"));
        char got[2];
        QCOMPARE(::read(ends[0], got, 2), ssize_t(2));
        ::close(ends[0]);
        ::close(ends[1]);
    }
};

QTEST_GUILESS_MAIN(StreamedPagesTest)
#include "test_streamed_pages.moc"
