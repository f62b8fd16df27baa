/*
 * Starts the real program as child processes, with HOME and the XDG folders inside a fresh
 * temporary folder, and watches their standard error. The tests cover the single-instance
 * hand-over: a second start brings the first window forward and exits with code 0. They also cover
 * where the hand-over socket goes without a runtime folder, and the permissions of what the
 * program creates. Finally they check that a database with another key stops the start without
 * touching the file. TProgram wraps one process, and TestStartup makes a new home for each test in
 * init.
 */
#include "store/AppConfig.h"
#include "store/SqlDb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Starts the real program with a data folder and runtime folder of its own.
class TProgram
{
public:
    explicit TProgram(const QTemporaryDir& AHome)
    {
        // Every XDG folder points inside AHome, so each test's program has its own data, settings,
        // cache and runtime folder. The offscreen platform lets it run without a display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", AHome.path());
        env.insert("XDG_DATA_HOME", AHome.filePath("share"));
        env.insert("XDG_CONFIG_HOME", AHome.filePath("config"));
        env.insert("XDG_CACHE_HOME", AHome.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", AHome.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Info lines are enabled so "main window painted" and the hand-over messages reach
        // standard error, where the tests look for them.
        env.insert("QT_LOGGING_RULES", "ekv.*.info=true");
        env.insert("EKORVINA_MESSAGES_TO_STDERR", "1");
        FProcess.setProcessEnvironment(env);
        FProcess.setWorkingDirectory(AHome.path());
    }
    // A process still running when the test ends is killed, so a failed test leaves no program
    // behind.
    ~TProgram()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    QProcess& Process() { return FProcess; }
    // The environment is copied, changed and set back; it must be changed before Start to take
    // effect.
    void Unset(const QString& AName)
    {
        QProcessEnvironment env = FProcess.processEnvironment();
        env.remove(AName);
        FProcess.setProcessEnvironment(env);
    }
    bool Painted() { return Stderr().contains("main window painted"); }
    void Start() { FProcess.start(EKV_PROGRAM, QStringList()); }
    QString Stderr()
    {
        // readAllStandardError drains the pipe, so what has been read is kept in FErr, and each
        // call returns everything seen so far.
        FErr += QString::fromUtf8(FProcess.readAllStandardError());
        return FErr;
    }

private:
    QProcess FProcess;
    QString FErr;
};

class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Each test gets a fresh temporary home; the previous one is deleted when it is replaced.
        FHomeDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FHome().isValid());
        QDir(FHome().path()).mkpath("runtime");
        // The runtime folder is made owner-only (0700), as a session's runtime folder is.
        QFile::setPermissions(FHome().filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void secondStartHandsOver()
    {
        TProgram first(FHome());
        first.Start();
        QVERIFY(first.Process().waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(first.Stderr().contains("main window painted"), 30000);

        TProgram second(FHome());
        QElapsedTimer timer;
        timer.start();
        second.Start();
        // The second start must end within two seconds, measured from its start to its exit.
        QVERIFY(second.Process().waitForFinished(2000));
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(second.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.Process().exitCode(), 0);
        QVERIFY(!second.Stderr().contains("main window painted"));

        QTRY_VERIFY(first.Stderr().contains("main window brought forward"));
        QCOMPARE(first.Process().state(), QProcess::Running);
    }

    // Two starts at the same moment: exactly one runs, the other hands over and ends.
    void twoStartsAtOnce()
    {
        TProgram a(FHome());
        TProgram b(FHome());
        a.Start();
        b.Start();
        QVERIFY(a.Process().waitForStarted());
        QVERIFY(b.Process().waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(a.Painted() || b.Painted(), 30000);
        // Whichever process painted is the running instance; the other must hand over.
        TProgram& first = a.Painted() ? a : b;
        TProgram& second = a.Painted() ? b : a;
        // The second must end by itself within ten seconds, with a normal exit and code 0.
        QTRY_COMPARE_WITH_TIMEOUT(second.Process().state(), QProcess::NotRunning, 10000);
        QCOMPARE(second.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.Process().exitCode(), 0);
        QVERIFY(!second.Painted());
        QTRY_VERIFY(first.Stderr().contains("raise requested"));
        QCOMPARE(first.Process().state(), QProcess::Running);
    }

    // Without a runtime folder the hand-over socket lies in the user's private data folder, not
    // in a shared temporary folder where another user could take its name first.
    void handOverWithoutRuntimeFolder()
    {
        TProgram first(FHome());
        first.Unset("XDG_RUNTIME_DIR");
        first.Start();
        QTRY_VERIFY_WITH_TIMEOUT(first.Painted(), 30000);
        // The program's data folder is share/<AppId> under the home.
        const QString folder = FHome().filePath("share/" + TAppConfig::AppId());
        QFileInfo socket(folder + "/instance.socket");
        QVERIFY(socket.exists());
        // The path exists but is neither a file nor a folder: a socket.
        QVERIFY(!socket.isFile() && !socket.isDir());
        QCOMPARE(Mode(folder), 0700);
        QCOMPARE(
            QDir(FHome().filePath("runtime")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList());

        TProgram second(FHome());
        second.Unset("XDG_RUNTIME_DIR");
        second.Start();
        QVERIFY(second.Process().waitForFinished(10000));
        QCOMPARE(second.Process().exitCode(), 0);
        QVERIFY(!second.Painted());
        QTRY_VERIFY(first.Stderr().contains("main window brought forward"));
    }

    // A start from a session without the runtime folder makes no second instance on the same
    // data: the lock is the data folder's.
    void oneInstancePerDataFolder()
    {
        TProgram first(FHome());
        first.Start();
        QTRY_VERIFY_WITH_TIMEOUT(first.Painted(), 30000);
        TProgram second(FHome());
        // Only the second lacks the runtime folder, yet it still finds the first instance and
        // ends.
        second.Unset("XDG_RUNTIME_DIR");
        second.Start();
        QVERIFY(second.Process().waitForFinished(15000));
        QCOMPARE(second.Process().exitCode(), 0);
        QVERIFY(!second.Painted());
        QCOMPARE(first.Process().state(), QProcess::Running);
    }

    // Whatever the umask, what the program creates is its user's alone.
    void createdFilesArePrivate()
    {
        // Under umask 022, new files would get 0644 and folders 0755, so the program must set its
        // own modes. The child takes the umask at start, and the test's own umask is restored once
        // the window has painted.
        const mode_t old = umask(022);
        TProgram program(FHome());
        program.Start();
        const bool painted = QTest::qWaitFor([&] { return program.Painted(); }, 30000);
        umask(old);
        QVERIFY2(painted, qPrintable(program.Stderr()));
        int files = 0;
        for (const QString& top : {FHome().filePath("share/" + TAppConfig::AppId()),
                                   FHome().filePath("runtime/" + TAppConfig::AppId())}) {
            QVERIFY(QFileInfo(top).isDir());
            QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            // The list starts with the top folder itself, so its mode is checked too.
            QStringList paths{top};
            while (it.hasNext())
                paths << it.next();
            for (const QString& path : std::as_const(paths)) {
                const QFileInfo info(path);
                // Folders must be 0700 and regular files 0600. Other entries, such as the socket,
                // are not checked.
                if (info.isDir()) {
                    QVERIFY2(Mode(path) == 0700, qPrintable(path));
                } else if (info.isFile()) {
                    QVERIFY2(Mode(path) == 0600, qPrintable(path));
                    ++files;
                }
            }
        }
        // The database, its journals and the instance lock at least.
        QVERIFY2(files >= 4, qPrintable(QString::number(files)));
    }

    void databaseOfAnotherKey()
    {
        const QString dbDir = FHome().filePath("share/" + TAppConfig::AppId() + "/db");
        QVERIFY(QDir().mkpath(dbDir));
        const QString dbPath = dbDir + "/database.sqlite";
        {
            // The database is made with a key the program does not use. The inner block ends this
            // handle's lifetime before the file is hashed.
            TSqlDb db;
            db.Open(dbPath, "another password");
            db.Exec("CREATE TABLE book (id INT NOT NULL)");
            db.Exec("INSERT INTO book VALUES (1)");
        }
        const QByteArray before = FileHash(dbPath);
        QVERIFY(!before.isEmpty());

        TProgram program(FHome());
        program.Start();
        QVERIFY(program.Process().waitForFinished(30000));
        QCOMPARE(program.Process().exitStatus(), QProcess::NormalExit);
        // The program must end normally but with a nonzero code, and show the database error
        // before any window.
        QVERIFY(program.Process().exitCode() != 0);
        const QString err = program.Stderr();
        QVERIFY2(err.contains("message: Chyba databáze ("), qPrintable(err));
        QVERIFY(!err.contains("main window painted"));
        // Identical bytes, and no journal or other file beside the database: the program wrote
        // nothing there.
        QCOMPARE(FileHash(dbPath), before);
        QCOMPARE(QDir(dbDir).entryList(QDir::Files), QStringList({"database.sqlite"}));
    }

private:
    static int Mode(const QString& APath)
    {
        struct stat info;
        // lstat reads the entry itself rather than a link target. Only the permission bits,
        // including setuid, setgid and sticky, are kept; -1 means the entry could not be read.
        return lstat(QFile::encodeName(APath).constData(), &info) == 0 ? int(info.st_mode & 07777)
                                                                       : -1;
    }

    static QByteArray FileHash(const QString& APath)
    {
        QFile file(APath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // An empty result stands for a file that could not be opened, which is why the test
        // requires the first hash to be non-empty.
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

    QTemporaryDir& FHome() { return *FHomeDir; }
    // Held by pointer so init can replace it for each test.
    std::unique_ptr<QTemporaryDir> FHomeDir;
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
