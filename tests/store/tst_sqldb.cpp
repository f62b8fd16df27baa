/*
 * Exercises TSqlDb against real files in temporary folders. Each slot opens a keyed database and
 * drives it through Exec, Prepare with its bind and read calls, Scalar and TSqlTransaction. It
 * then checks the result through the same connection or by reopening the path. Connections close
 * when an inner scope ends, and the tests rely on that before reading raw bytes or reopening a
 * file. The last two slots run several threads, each with its own TSqlDb on one path, and count
 * problems in shared atomics that the main thread checks after joining them.
 */
#include "store/SqlDb.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <vector>

class TestSqlDb : public QObject
{
    Q_OBJECT

private:
    // Gives the SHA-256 of the whole file, or an empty array when the file cannot be opened; it is
    // used to show that a failed Open wrote nothing.
    static QByteArray Hash(const QString& APath)
    {
        QFile f(APath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }

private slots:
    void keyedFileIsUnreadableWithoutTheKey()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("k.sqlite");
        {
            // The inner scope closes this connection before the raw bytes are read below.
            TSqlDb db;
            db.Open(path, "abcde1234");
            db.Exec("CREATE TABLE t (a INT, b VARCHAR(10))");
            db.Prepare("INSERT INTO t VALUES (?, ?)").BindAll({7, "secret text"}).Run();
        }
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray raw = f.readAll();
        // A plain SQLite file begins with this header. Its absence, together with the missing
        // text, shows the pages are stored encrypted under the key.
        QVERIFY(!raw.startsWith("SQLite format 3"));
        QVERIFY(!raw.contains("secret text"));
        f.close();

        // Reopening with the same key must give the stored value back.
        TSqlDb again;
        again.Open(path, "abcde1234");
        QCOMPARE(again.Scalar("SELECT b FROM t WHERE a = ?", {7}).toString(), "secret text");
    }

    void wrongKeyOrDamagedFileFailsAndLeavesTheFileUntouched_data()
    {
        QTest::addColumn<bool>("damage");
        QTest::newRow("wrong key") << false;
        QTest::newRow("damaged file") << true;
    }
    void wrongKeyOrDamagedFileFailsAndLeavesTheFileUntouched()
    {
        QFETCH(bool, damage);
        QTemporaryDir dir;
        const QString path = dir.filePath("k.sqlite");
        {
            TSqlDb db;
            db.Open(path, "abcde1234");
            db.Exec("CREATE TABLE t (a INT)");
        }
        // Overwriting the first 64 bytes destroys the header, so even the right key must fail.
        if (damage) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            f.seek(0);
            f.write(QByteArray(64, 'x'));
        }
        // Hashed after any damage, so the comparison only catches writes made by the failed Open.
        const QByteArray before = Hash(path);
        TSqlDb db;
        bool threw = false;
        try {
            // The damaged case keeps the right key so the failure comes from the file; the other
            // case uses a wrong key on a sound file.
            db.Open(path, damage ? "abcde1234" : "wrong0000");
        } catch (const TSqlError& e) {
            threw = true;
            QVERIFY(!e.Message().isEmpty());
        }
        QVERIFY(threw);
        // A failed Open must leave the object closed, not half open.
        QVERIFY(!db.IsOpen());
        QCOMPARE(Hash(path), before);
    }

    void transactionRollsBackUnlessCommitted()
    {
        QTemporaryDir dir;
        TSqlDb db;
        db.Open(dir.filePath("t.sqlite"), "abcde1234");
        db.Exec("CREATE TABLE t (a INT)");
        {
            // Leaving this scope without Commit must discard the insert, so the count stays 0.
            TSqlTransaction tx(db);
            db.Exec("INSERT INTO t VALUES (1)");
        }
        QCOMPARE(db.Scalar("SELECT count(*) FROM t").toInt(), 0);
        {
            TSqlTransaction tx(db);
            db.Exec("INSERT INTO t VALUES (1)");
            tx.Commit();
        }
        QCOMPARE(db.Scalar("SELECT count(*) FROM t").toInt(), 1);
    }

    void bindingKeepsTypesAndNulls()
    {
        QTemporaryDir dir;
        TSqlDb db;
        db.Open(dir.filePath("b.sqlite"), "abcde1234");
        db.Exec("CREATE TABLE t (i INT, s VARCHAR(10), n INT)");
        // 5000000000 is beyond the 32-bit range. The text carries a quote and SQL-like words that
        // must be stored as data. The empty QVariant must become NULL.
        db.Prepare("INSERT INTO t VALUES (:i, :s, :n)")
            .Bind(":i", qint64(5000000000))
            .Bind(":s", QString::fromUtf8("Žluťoučký ' kůň; DROP TABLE t"))
            .Bind(":n", QVariant())
            .Run();
        TSqlStmt q = db.Prepare("SELECT i, s, n FROM t");
        QVERIFY(q.Step());
        QCOMPARE(q.Int64(0), qint64(5000000000));
        QCOMPARE(q.Text(1), QString::fromUtf8("Žluťoučký ' kůň; DROP TABLE t"));
        QVERIFY(q.IsNull(2));
        // The lower-case column s must be found by its upper-case name, at index 1.
        QCOMPARE(q.ColumnIndex("S"), 1);
        // Only one row was inserted, so a second Step ends the result.
        QVERIFY(!q.Step());
    }

    // Several jobs write through connections of their own while another thread keeps reading:
    // no "database is locked", no lost row, and the file stays sound.
    void concurrentConnectionsLoseNothing()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("c.sqlite");
        {
            TSqlDb db;
            db.Open(path, "abcde1234");
            db.Exec("CREATE TABLE t (w INT, n INT)");
        }
        // 4 writers with 25 batches of 40 rows each give 4000 rows at the end.
        constexpr int kWriters = 4;
        constexpr int kBatches = 25;
        constexpr int kRows = 40;
        std::atomic<int> failures{0};
        std::atomic<bool> writing{true};
        std::vector<QThread*> threads;
        for (int w = 0; w < kWriters; ++w) {
            // Each writer opens its own connection inside its thread and commits one transaction
            // per batch; n runs from 0 to 999 per writer.
            threads.push_back(QThread::create([&, w] {
                try {
                    TSqlDb db;
                    db.Open(path, "abcde1234");
                    TSqlStmt ins = db.Prepare("INSERT INTO t VALUES (?, ?)");
                    for (int b = 0; b < kBatches; ++b) {
                        TSqlTransaction tx(db);
                        for (int r = 0; r < kRows; ++r) {
                            // Reset comes before rebinding so the prepared insert can run again.
                            ins.Reset();
                            ins.BindAll({w, b * kRows + r}).Run();
                        }
                        tx.Commit();
                    }
                } catch (const TSqlError& e) {
                    qWarning() << e.Message();
                    ++failures;
                }
            }));
        }
        // Started before the writers and polled until writing is cleared, which happens only after
        // every writer has ended.
        QThread* reader = QThread::create([&] {
            try {
                TSqlDb db;
                db.Open(path, "abcde1234");
                int last = 0;
                while (writing) {
                    const int n = db.Scalar("SELECT count(*) FROM t").toInt();
                    if (n < last || n % kRows != 0) // a reader never sees half a batch
                        ++failures;
                    last = n;
                }
            } catch (const TSqlError& e) {
                qWarning() << e.Message();
                ++failures;
            }
        });
        reader->start();
        for (QThread* t : threads)
            t->start();
        // Each writer gets up to 120 s; only after all have finished is the reader told to stop.
        for (QThread* t : threads) {
            QVERIFY(t->wait(120000));
            delete t;
        }
        writing = false;
        QVERIFY(reader->wait(30000));
        delete reader;

        QCOMPARE(failures.load(), 0);
        TSqlDb db;
        db.Open(path, "abcde1234");
        QCOMPARE(db.Scalar("SELECT count(*) FROM t").toInt(), kWriters * kBatches * kRows);
        // n stays below 1000, so w * 100000 + n is unique for each writer and row. 4000 distinct
        // values means no row was written twice.
        QCOMPARE(db.Scalar("SELECT count(DISTINCT w * 100000 + n) FROM t").toInt(),
                 kWriters * kBatches * kRows);
        // SQLite's integrity check returns the single value ok when the file is sound.
        QCOMPARE(db.Scalar("PRAGMA integrity_check").toString(), "ok");
    }

    // A writer of many transactions that hands over between them lets a write queued behind
    // one of them go before its next one, however busy the machine: the write waits for one
    // transaction, not for the writer's whole run.
    void waitingWriteGoesBeforeTheNextStep()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("w.sqlite");
        {
            TSqlDb db;
            db.Open(path, "abcde1234");
            db.Exec("CREATE TABLE step (n INT)");
            db.Exec("CREATE TABLE filler (n INT, s TEXT)");
            db.Exec("CREATE TABLE click (n INT)");
        }
        std::atomic<int> begun{0};
        std::atomic<bool> writing{true};
        std::atomic<int> failures{0};
        // Each step is one transaction of 300 filler rows plus one step row, followed by
        // LetWaitersIn. begun is counted before the step's transaction opens, so it includes the
        // step under way.
        QThread* writer = QThread::create([&] {
            try {
                TSqlDb db;
                db.Open(path, "abcde1234");
                TSqlStmt fill = db.Prepare("INSERT INTO filler VALUES (?, hex(randomblob(200)))");
                for (int s = 0; writing && s < 100000; ++s) {
                    ++begun;
                    TSqlTransaction tx(db);
                    for (int r = 0; r < 300; ++r) {
                        fill.Reset();
                        fill.Bind(1, r).Run();
                    }
                    db.Exec("INSERT INTO step VALUES (1)");
                    tx.Commit();
                    TSqlDb::LetWaitersIn(30000);
                }
            } catch (const TSqlError& e) {
                qWarning() << e.Message();
                ++failures;
            }
        });
        writer->start();
        // Clears the flag, waits up to 60 s, deletes the thread and reports whether it ended. It
        // is called before the other checks, so the thread is stopped whatever they find.
        const auto stopWriter = [&writing, &writer] {
            writing = false;
            const bool ended = writer->wait(60000);
            delete writer;
            writer = nullptr;
            return ended;
        };
        TSqlDb db;
        db.Open(path, "abcde1234");
        int worst = 0; // steps committed while a write waited, beyond the one under way
        // Waits until the writer has begun at least two steps, so the writes below queue behind a
        // busy writer. If it never does, the loop is skipped and the check of running fails.
        const bool running = QTest::qWaitFor([&begun] { return begun.load() >= 2; });
        for (int i = 0; i < 10 && running; ++i) {
            const int before = begun.load();
            // The step under way, or one begun before this write queued, commits first.
            TSqlTransaction tx(db);
            const int seen = db.Scalar("SELECT count(*) FROM step").toInt();
            // Example: before is 5, with step 5 under way. If only that step commits first, seen
            // is 5 and the difference is 0. If step 6 began between reading begun and queuing, it
            // may commit too, giving 1, the most allowed.
            worst = std::max(worst, seen - before);
            db.Exec(QStringLiteral("INSERT INTO click VALUES (%1)").arg(i));
            tx.Commit();
        }
        QVERIFY(stopWriter());
        QVERIFY(running);
        QCOMPARE(failures.load(), 0);
        // The message counts the step under way as well, hence worst + 1.
        QVERIFY2(worst <= 1,
                 qPrintable(QStringLiteral("a write waited for %1 steps").arg(worst + 1)));
        // All 10 clicks must have been committed.
        QCOMPARE(db.Scalar("SELECT count(*) FROM click").toInt(), 10);
    }
};

QTEST_GUILESS_MAIN(TestSqlDb)
#include "tst_sqldb.moc"
