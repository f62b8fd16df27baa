#include "store/AppConfig.h"
#include "store/SqlDb.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

// Starts the real program with a data folder and runtime folder of its own.
class TProgram
{
public:
    explicit TProgram(const QTemporaryDir& AHome)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", AHome.path());
        env.insert("XDG_DATA_HOME", AHome.filePath("share"));
        env.insert("XDG_CONFIG_HOME", AHome.filePath("config"));
        env.insert("XDG_CACHE_HOME", AHome.filePath("cache"));
        env.insert("XDG_RUNTIME_DIR", AHome.filePath("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "ekv.*.info=true");
        env.insert("EKORVINA_MESSAGES_TO_STDERR", "1");
        FProcess.setProcessEnvironment(env);
        FProcess.setWorkingDirectory(AHome.path());
    }
    void SetEnv(const QString& AName, const QString& AValue)
    {
        QProcessEnvironment env = FProcess.processEnvironment();
        env.insert(AName, AValue);
        FProcess.setProcessEnvironment(env);
    }
    ~TProgram()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished();
        }
    }
    QProcess& Process() { return FProcess; }
    void Start() { FProcess.start(EKV_PROGRAM, QStringList()); }
    QString Stderr()
    {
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
        FHomeDir = std::make_unique<QTemporaryDir>();
        QVERIFY(FHome().isValid());
        QDir(FHome().path()).mkpath("runtime");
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
        QVERIFY(second.Process().waitForFinished(2000));
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(second.Process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.Process().exitCode(), 0);
        QVERIFY(!second.Stderr().contains("main window painted"));

        QTRY_VERIFY(first.Stderr().contains("main window brought forward"));
        QCOMPARE(first.Process().state(), QProcess::Running);
    }

    void databaseOfAnotherKey()
    {
        const QString dbDir = FHome().filePath("share/" + TAppConfig::AppId() + "/db");
        QVERIFY(QDir().mkpath(dbDir));
        const QString dbPath = dbDir + "/database.sqlite";
        {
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
        QVERIFY(program.Process().exitCode() != 0);
        const QString err = program.Stderr();
        QVERIFY2(err.contains("message: Chyba databáze ("), qPrintable(err));
        QVERIFY(!err.contains("main window painted"));
        QCOMPARE(FileHash(dbPath), before);
        QCOMPARE(QDir(dbDir).entryList(QDir::Files), QStringList({"database.sqlite"}));
    }

    // A data folder that cannot be made is told, with the system's reason, and the program ends
    // with an error instead of quietly.
    void dataFolderCannotBeMade_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a file in the way") << false << "Not a directory";
        QTest::newRow("read-only parent") << true << "Permission denied";
    }
    void dataFolderCannotBeMade()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        QString dataHome;
        if (readOnly) {
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser");
            const QString parent = FHome().filePath("locked");
            QVERIFY(QDir().mkpath(parent));
            QVERIFY(QFile::setPermissions(parent, QFile::ReadOwner | QFile::ExeOwner));
            dataHome = parent + "/share";
        } else {
            QFile file(FHome().filePath("file"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.close();
            dataHome = file.fileName() + "/share";
        }
        TProgram program(FHome());
        program.SetEnv("XDG_DATA_HOME", dataHome);
        program.Start();
        QVERIFY(program.Process().waitForFinished(30000));
        if (readOnly)
            QFile::setPermissions(FHome().filePath("locked"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(program.Process().exitStatus(), QProcess::NormalExit);
        QVERIFY(program.Process().exitCode() != 0);
        const QString err = program.Stderr();
        QVERIFY2(err.contains("message: Chyba databáze (") && err.contains(reason + ")"),
                 qPrintable(err));
        QVERIFY(!err.contains("main window painted"));
    }

private:
    static QByteArray FileHash(const QString& APath)
    {
        QFile file(APath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }

    QTemporaryDir& FHome() { return *FHomeDir; }
    std::unique_ptr<QTemporaryDir> FHomeDir;
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
