// Two programs logging into one log at the same time: every reading is kept, and each row's ID
// is the number of rows before it, never one that another row already has.
#include "StoreTestSupport.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class TestLogWriters : public QObject {
    Q_OBJECT

private slots:
    void twoWritersNeverShareAnId() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("Table/Drenavo.mdb");
        QVERIFY(storetest::MakeDatabase(path));
        constexpr int kEach = 400;

        std::vector<std::unique_ptr<QProcess>> writers;
        for (const char* name : {"A", "B"}) {
            auto writer = std::make_unique<QProcess>();
            writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            writer->start(QStringLiteral(APPEND_WRITER_PATH),
                          {dir.path(), QString::fromLatin1(name), QString::number(kEach)});
            QVERIFY(writer->waitForStarted(10000));
            writers.push_back(std::move(writer));
        }
        for (auto& writer : writers) {
            QVERIFY(writer->waitForFinished(100000));
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer->exitCode(), 0);
        }

        auto connection = storetest::LogConnection(path);
        TADOQuery query;
        query.SetConnection(connection.get());
        query.SetSQL("select ID, VolVal from Drenavo order by rowid");
        query.Open();
        QList<int> ids;
        QMap<QString, int> next{{"A", 0}, {"B", 0}};
        int interleaved = 0;
        QString last;
        for (query.First(); !query.Eof(); query.Next()) {
            ids << query.Field(0).toInt();
            const QString writer = query.Field(1).toString().section(u':', 0, 0);
            const int n = query.Field(1).toString().section(u':', 1).toInt();
            // Each writer's readings in the order it took them.
            QCOMPARE(n, next[writer]++);
            if (!last.isEmpty() && writer != last) ++interleaved;
            last = writer;
        }
        QCOMPARE(next.value("A"), kEach);
        QCOMPARE(next.value("B"), kEach);
        QList<int> expected;
        for (int i = 0; i < 2 * kEach; ++i)
            expected << i;
        QCOMPARE(ids, expected);
        // The writers did meet: their rows alternate somewhere.
        QVERIFY2(interleaved > 0, "the writers ran one after the other");
    }
};

QTEST_GUILESS_MAIN(TestLogWriters)
#include "test_log_writers.moc"
