/*
 * Tests the package installer, the book folder helpers and the temporary file stream against real
 * folders in temporary directories. Each case builds a ZIP in memory with the test zip builder,
 * writes it beside a books folder that already holds publication 7, runs an install, and compares
 * snapshots of the whole tree before and after. Cases that need a file size limit or a hard kill
 * run the same executable again in child mode, and main sends those runs to RunChild before QTest
 * starts. Recovery after a kill is checked by calling the book folder's restore and leftover
 * clean-up, as a program start would, and then comparing snapshots.
 */
#include "TestZip.h"

#include "net/BookFolder.h"
#include "net/PackageInstaller.h"
#include "net/TempFileStream.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

using TError = TPackageInstaller::TError;
// Needed so TError can be a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(TError)

namespace {

// Every file, folder and link below ARoot with what it holds: comparing two snapshots shows
// whether anything at all changed.
QMap<QString, QByteArray> Snapshot(const QString& ARoot)
{
    // A QMap keeps keys sorted, so two snapshots compare equal exactly when they hold the same
    // paths with the same values.
    QMap<QString, QByteArray> out;
    // Hidden and system entries are included so that dot-named staging or backup folders left
    // inside the tree show up as a difference.
    QDirIterator it(ARoot, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        const QString rel = QDir(ARoot).relativeFilePath(path);
        // The link check comes first because QFileInfo resolves links, and a link to a folder
        // would otherwise be recorded as "dir" and a link to a file by its target's hash;
        // recording the link text catches a link being replaced or followed.
        if (fi.isSymLink()) {
            out[rel] = "link:" + QFile::encodeName(fi.symLinkTarget());
        } else if (fi.isDir()) {
            out[rel] = "dir";
        } else {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            // Files are keyed by the SHA-1 hex of their bytes, so equal content gives equal values
            // whatever the timestamps.
            out[rel] = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1).toHex();
        }
    }
    return out;
}

// An unreadable or absent file gives "<missing>" rather than an empty array, so a missing file
// never compares equal to an expected empty one.
QByteArray ReadAll(const QString& APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A folder entry: no data, and a Unix mode whose type bits mark a directory with 755 permissions.
TTestZipItem Dir(const QByteArray& AName)
{
    TTestZipItem item = TTestZip::File(AName, {});
    item.UnixMode = 040755;
    return item;
}

// The fixture: a books folder with an earlier download of publication 7, and a file beside
// the books folder that no install may touch.
struct TBooks
{
    // Member order matters: Books is built from Root and Target from Books, so they must stay
    // declared in this order.
    QTemporaryDir Root;
    QString Books = Root.filePath("books");
    QString Target = Books + "/7";

    TBooks()
    {
        // mkpath also creates books/7, so the earlier download exists before any install runs.
        QDir().mkpath(Target + "/user_files");
        TTestZip::Write(Target + "/index.html", "old index");
        TTestZip::Write(Target + "/user_files/photo.jpg", "user photo");
        // Lies in Root, outside books, so any write that escapes the books folder changes the
        // snapshot.
        TTestZip::Write(Root.filePath("outside.txt"), "outside");
    }
    QString Archive(const QByteArray& ABytes)
    {
        // The archive is written inside Root, which is why State drops it before comparing.
        const QString path = Root.filePath("download.zip");
        TTestZip::Write(path, ABytes);
        return path;
    }
    QMap<QString, QByteArray> State() const
    {
        // Snapshot keys are relative to Root, e.g. "books/7/index.html", which acceptedPackages
        // relies on.
        QMap<QString, QByteArray> s = Snapshot(Root.path());
        s.remove("download.zip");
        return s;
    }
};

// Runs one operation under a file size limit in its own process and reports through the exit code:
// 0 success, 90 wrong arguments, 91 the limit could not be set, 92 the source could not be copied
// into the temporary stream, 10 plus the installer's error, or 20 when SaveToFile fails.
int RunChild(int argc, char** argv)
{
    // argv: self --child <limit bytes> <install|save> <source> <target>
    if (argc != 6)
        return 90;
    std::signal(SIGXFSZ, SIG_IGN); // writes past the limit then fail with EFBIG
    // Parsed with toLongLong, so the caller passes the limit in plain decimal bytes.
    const rlim_t limit = rlim_t(QByteArray(argv[2]).toLongLong());
    // Soft and hard limit are set to the same value, so the process cannot raise it again.
    auto limitFiles = [limit] {
        const rlimit rl{limit, limit};
        return setrlimit(RLIMIT_FSIZE, &rl) == 0;
    };
    const QString mode = QString::fromLocal8Bit(argv[3]);
    const QString source = QString::fromLocal8Bit(argv[4]);
    const QString target = QString::fromLocal8Bit(argv[5]);
    if (mode == "install") {
        // The installer is constructed before the limit is applied, so only the writes made by
        // Install are bound by it.
        TPackageInstaller installer(source, target);
        if (!limitFiles())
            return 91;
        // The error is offset by 10 so it never clashes with 0 or the setup codes above.
        return installer.Install() ? 0 : 10 + int(installer.Error());
    }
    TTempFileStream tmp;
    QFile in(source);
    // The whole source is copied into the temporary stream before the limit, so only SaveToFile's
    // writes can fail on it.
    if (!tmp.isOpen() || !in.open(QIODevice::ReadOnly) || tmp.write(in.readAll()) != in.size())
        return 92;
    if (!limitFiles())
        return 91;
    return tmp.SaveToFile(target) ? 0 : 20;
}

} // namespace

class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a name in the archive, whether it must be accepted, and whether it names a
    // folder; the folder column is only checked for accepted names.
    void entryNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("safe");
        QTest::addColumn<bool>("dir");
        QTest::newRow("plain") << "index.html" << true << false;
        QTest::newRow("nested") << "a/b/c.js" << true << false;
        QTest::newRow("folder") << "a/b/" << true << true;
        QTest::newRow("non-ascii")
            << QString::fromUtf8("kapitola/žluťoučký kůň.html") << true << false;
        // Dots inside a component are ordinary characters; only whole "." or ".." components are
        // refused, as the next rows show.
        QTest::newRow("dots inside") << "a..b/..c" << true << false;
        QTest::newRow("parent") << "../x" << false << false;
        QTest::newRow("parent inside") << "a/../../x" << false << false;
        QTest::newRow("parent at end") << "a/.." << false << false;
        QTest::newRow("dot") << "./x" << false << false;
        QTest::newRow("absolute") << "/etc/x" << false << false;
        QTest::newRow("empty component") << "a//b" << false << false;
        // Backslashes are refused outright, so a name cannot climb out through another separator
        // style.
        QTest::newRow("backslash") << "a\\..\\..\\x" << false << false;
        QTest::newRow("drive") << "C:/x" << false << false;
        QTest::newRow("drive relative") << "C:x" << false << false;
        QTest::newRow("control") << "a\nb" << false << false;
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("only slash") << "/" << false << false;
    }
    void entryNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, safe);
        QFETCH(bool, dir);
        // Seeded with the opposite of the expected value, so the check below only passes if
        // IsSafeEntryName actually writes the flag.
        bool isDir = !dir;
        QCOMPARE(TPackageInstaller::IsSafeEntryName(name, &isDir), safe);
        if (safe)
            QCOMPARE(isDir, dir);
    }

    // Every hostile or broken package is refused with the folder exactly as it was, nothing
    // written elsewhere and no staging left behind.
    void refusedPackages_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<TError>("error");
        // Shorthand for the builder's File function, used like a constructor in the rows below.
        const auto file = TTestZip::File;
        const TTestZipItem index = file("index.html", "<html>new</html>");
        // Each hostile item is packed with a valid index.html, so the refusal comes from that item
        // alone and not from an otherwise empty package.
        auto one = [&](const TTestZipItem& AItem) { return TTestZip::Build({index, AItem}); };

        QTest::newRow("parent name") << one(file("../evil.txt", "x")) << TError::Unsafe;
        QTest::newRow("parent inside") << one(file("a/../../evil.txt", "x")) << TError::Unsafe;
        QTest::newRow("absolute") << one(file("/tmp/evil.txt", "x")) << TError::Unsafe;
        QTest::newRow("backslash") << one(file("..\\evil.txt", "x")) << TError::Unsafe;
        QTest::newRow("drive letter") << one(file("C:\\evil.txt", "x")) << TError::Unsafe;
        // The data is the link text; the mode's type bits below mark the entry as a symbolic link
        // pointing out of the books folder.
        TTestZipItem link = file("docs", "../../outside.txt");
        link.UnixMode = 0120777;
        QTest::newRow("symlink") << one(link) << TError::Unsafe;
        // The mode's type bits mark this entry as a named pipe, which the installer must refuse as
        // a special file.
        TTestZipItem fifo = file("pipe", "");
        fifo.UnixMode = 0010644;
        QTest::newRow("fifo") << one(fifo) << TError::Unsafe;
        // Two entries with the same name must be refused rather than letting the later one win.
        QTest::newRow("duplicate")
            << TTestZip::Build({index, file("a.js", "1"), file("a.js", "2")}) << TError::Unsafe;
        // "a" as a file and also as the parent of "a/b.js" cannot both exist on disk.
        QTest::newRow("file and folder")
            << TTestZip::Build({index, file("a", "1"), file("a/b.js", "2")}) << TError::Unsafe;
        TTestZipItem encrypted = file("secret.js", "plain really");
        encrypted.Encrypted = true;
        QTest::newRow("encrypted") << one(encrypted) << TError::Unsafe;
        TTestZipItem badCrc = file("b.js", QByteArray(5000, 'b'));
        // A deliberately wrong checksum; the data is 5000 bytes so the mismatch is only found
        // after inflating it.
        badCrc.Crc = 0x12345678;
        QTest::newRow("crc error") << one(badCrc) << TError::Damaged;
        TTestZipItem badCrcStored = badCrc;
        // The same fault with the data stored uncompressed, so the check must also run on entries
        // that are copied as they are.
        badCrcStored.Deflate = false;
        QTest::newRow("crc error, stored") << one(badCrcStored) << TError::Damaged;
        const QByteArray good = TTestZip::Build({index, file("big.js", QByteArray(20000, 'x'))});
        // Cutting the archive in half removes the central directory, which sits at the end of a
        // ZIP; the next row cuts only the last 5 bytes of the end record.
        QTest::newRow("truncated") << good.left(good.size() / 2) << TError::Damaged;
        QTest::newRow("truncated end") << good.left(good.size() - 5) << TError::Damaged;
        QTest::newRow("not a zip")
            << QByteArray("<html><body>500 Internal Server Error</body>") << TError::Damaged;
        QTest::newRow("empty file") << QByteArray() << TError::Damaged;
        // Declared far beyond the archive's size: refused before anything is inflated.
        TTestZipItem declared = file("zeros.bin", QByteArray(1000, '\0'));
        // 3 << 30 is 3 GiB declared for 1000 real bytes; Zip64 is set so a size that large can be
        // written in the header.
        declared.DeclaredSize = quint64(3) << 30;
        declared.Zip64 = true;
        QTest::newRow("bomb, declared") << one(declared) << TError::TooLarge;
        // Declared small, inflates big: stopped as soon as it passes its declared size.
        TTestZipItem lying = file("zeros.bin", QByteArray(8 << 20, '\0'));
        // 8 << 20 is 8 MiB of zeros declared as 1000 bytes, so only a check while inflating can
        // catch it.
        lying.DeclaredSize = 1000;
        QTest::newRow("bomb, lying size") << one(lying) << TError::TooLarge;
        TTestZipItem dirData = Dir("folder/");
        // A folder entry that carries bytes is treated as a damaged archive, not as unsafe.
        dirData.Data = "data";
        QTest::newRow("folder with data") << one(dirData) << TError::Damaged;
        // The reader's pictures live in that folder of the earlier version.
        QTest::newRow("file over a folder") << one(file("user_files", "x")) << TError::Unsafe;
    }
    // Every refusal must name its error, count as a fault of the archive, carry a message, and
    // leave the whole fixture, files outside the books folder included, unchanged.
    void refusedPackages()
    {
        QFETCH(QByteArray, zip);
        QFETCH(TError, error);
        TBooks books;
        const auto before = books.State();
        TPackageInstaller installer(books.Archive(zip), books.Target);
        QVERIFY(!installer.Install());
        QCOMPARE(installer.Error(), error);
        QVERIFY(installer.IsArchiveFault());
        QVERIFY(!installer.ErrorString().isEmpty());
        QCOMPARE(books.State(), before);
        // The CRC rows also require the message to mention CRC, so the checksum check rather than
        // some other fault caused the refusal.
        if (QByteArray(QTest::currentDataTag()).startsWith("crc error"))
            QVERIFY2(installer.ErrorString().contains("CRC"), qPrintable(installer.ErrorString()));
    }

    // Each row gives an archive, one path to read back after install, and the bytes it must hold;
    // an empty name skips that check.
    void acceptedPackages_data()
    {
        QTest::addColumn<QByteArray>("zip");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        const auto file = TTestZip::File;
        TTestZipItem utf8 = file("kapitola/příliš žluťoučký kůň.html", "kůň");
        utf8.Utf8Flag = true;
        QTest::newRow("utf-8 flag")
            << TTestZip::Build({utf8}) << QString::fromUtf8(utf8.Name) << utf8.Data;
        // Without the flag, names that are valid UTF-8 are still expected to be read as UTF-8.
        QTest::newRow("utf-8 without flag") << TTestZip::Build({file("čtení.html", "x")})
                                            << QString::fromUtf8("čtení.html") << QByteArray("x");
        // Bytes that are not valid UTF-8 and carry no flag are expected to be read as code page
        // 437.
        TTestZipItem cp437 = file("caf\x82/\x9a\x81.txt", "cp437"); // café/Üü.txt
        QTest::newRow("cp437") << TTestZip::Build({cp437}) << QString::fromUtf8("café/Üü.txt")
                               << cp437.Data;
        TTestZipItem big = file("data/blob.bin", QByteArray(300000, 'z') + "end");
        big.Zip64 = true;
        QTest::newRow("zip64 entry") << TTestZip::Build({big}) << "data/blob.bin" << big.Data;
        // The second argument to Build asks for a Zip64 end record even though one small file
        // needs none.
        QTest::newRow("zip64 end record") << TTestZip::Build({file("index.html", "z64")}, true)
                                          << "index.html" << QByteArray("z64");
        TTestZipItem stored = file("img/p.png", QByteArray("\x89PNG\r\n", 6) + "raw");
        stored.Deflate = false;
        QTest::newRow("stored, with folders")
            << TTestZip::Build({Dir("img/"), stored, Dir("empty/")}) << "img/p.png" << stored.Data;
        TTestZipItem dos = file("dos.txt", "from dos");
        // A mode of zero stands for an entry with no Unix attributes, which must still be
        // installed as an ordinary file.
        dos.UnixMode = 0;
        QTest::newRow("dos attributes") << TTestZip::Build({dos}) << "dos.txt" << dos.Data;
        // An archive with no entries installs successfully, and the progress checks below must
        // then hold with nothing to do.
        QTest::newRow("empty archive") << TTestZip::Build({}) << QString() << QByteArray();
    }
    void acceptedPackages()
    {
        QFETCH(QByteArray, zip);
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        TBooks books;
        const auto before = books.State();
        TPackageInstaller installer(books.Archive(zip), books.Target);
        qint64 lastDone = -1, lastTotal = -1;
        // Progress must never go backwards or past its total; the last report must reach the
        // total, checked after Install.
        installer.SetProgressHandler([&](qint64 ADone, qint64 ATotal) {
            QVERIFY(ADone >= lastDone && ADone <= ATotal);
            lastDone = ADone;
            lastTotal = ATotal;
        });
        QVERIFY2(installer.Install(), qPrintable(installer.ErrorString()));
        QCOMPARE(lastDone, lastTotal);
        if (!name.isEmpty())
            QCOMPARE(ReadAll(books.Target + "/" + name), content);
        // The rest of the earlier download and everything outside stay.
        auto after = books.State();
        for (auto it = before.begin(); it != before.end(); ++it) {
            // index.html is the one file of the earlier download some packages replace; every
            // other entry must be unchanged, and entries the package adds only appear in after.
            if (it.key() != "books/7/index.html")
                QCOMPARE(after.value(it.key()), it.value());
        }
        const QStringList books7 =
            QDir(books.Books).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QCOMPARE(books7, QStringList{"7"}); // no staging folder left
    }

    // A large package is inflated by two lanes at once: every file arrives whole, and a fault
    // in either half stops both and leaves the folder as it was.
    void largePackage_data()
    {
        QTest::addColumn<int>("faulty"); // entry with a wrong CRC, -1 none
        QTest::addColumn<int>("lying");  // entry declaring less than it holds, -1 none
        QTest::addColumn<int>("error");
        QTest::newRow("whole") << -1 << -1 << int(TError::None);
        QTest::newRow("crc error in the first half") << 2 << -1 << int(TError::Damaged);
        QTest::newRow("crc error in the last entry") << 23 << -1 << int(TError::Damaged);
        QTest::newRow("lying size in the second half") << -1 << 20 << int(TError::TooLarge);
    }
    // 24 entries of 1 MiB each, so the package is big enough to be split; the rows place faults in
    // either half and in the last entry.
    void largePackage()
    {
        QFETCH(int, faulty);
        QFETCH(int, lying);
        QFETCH(int, error);
        TBooks books;
        const auto before = books.State();
        QList<TTestZipItem> items;
        for (int i = 0; i < 24; ++i) {
            // Uninitialized because every byte is written just below.
            QByteArray data(1 << 20, Qt::Uninitialized);
            for (qsizetype k = 0; k < data.size(); ++k)
                data[k] = char('a' + (k * 7 + i + k / 4096) % 26);
            TTestZipItem item = TTestZip::File(
                QStringLiteral("part%1/file%2.txt").arg(i % 3).arg(i).toUtf8(), data);
            if (i == faulty)
                item.Crc = 0x12345678;
            if (i == lying)
                item.DeclaredSize = 1000;
            items.append(item);
        }
        TPackageInstaller installer(books.Archive(TTestZip::Build(items)), books.Target);
        qint64 lastDone = -1, lastTotal = -1;
        installer.SetProgressHandler([&](qint64 ADone, qint64 ATotal) {
            QVERIFY(ADone >= lastDone && ADone <= ATotal);
            lastDone = ADone;
            lastTotal = ATotal;
        });
        // Install must succeed exactly when the row expects no error.
        QCOMPARE(installer.Install(), error == int(TError::None));
        QCOMPARE(int(installer.Error()), error);
        if (error != int(TError::None)) {
            // On failure nothing of the fixture may change, even if the other half had already
            // written its files.
            QCOMPARE(books.State(), before);
            return;
        }
        QCOMPARE(lastDone, lastTotal);
        // 24 entries of 1 << 20 bytes give a total of 24 << 20 bytes, the sum of the uncompressed
        // sizes.
        QCOMPARE(lastTotal, qint64(24) << 20);
        for (const TTestZipItem& item : std::as_const(items))
            QVERIFY2(ReadAll(books.Target + "/" + QString::fromUtf8(item.Name)) == item.Data,
                     item.Name.constData());
        QCOMPARE(
            QDir(books.Books).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"7"});
    }

    // An update overwrites the extracted files and keeps those the new package lacks.
    void updateMerges()
    {
        TBooks books;
        // Returns 0 when stat fails, so a missing file never matches the inode recorded at the
        // start.
        const auto inode = [](const QString& APath) {
            struct stat st = {};
            return ::stat(QFile::encodeName(APath).constData(), &st) == 0 ? st.st_ino : 0;
        };
        const ino_t photo = inode(books.Target + "/user_files/photo.jpg");
        const auto file = TTestZip::File;
        TPackageInstaller v1(
            books.Archive(TTestZip::Build(
                {file("index.html", "v1"), file("a/one.js", "1"), file("old.css", "old")})),
            books.Target);
        // v1 adds old.css and a/one.js; v2 lacks both, so they test that files absent from the new
        // package survive.
        QVERIFY(v1.Install());
        TPackageInstaller v2(books.Archive(TTestZip::Build(
                                 {file("index.html", "v2"), file("a/two.js", "2"), Dir("b/")})),
                             books.Target);
        QVERIFY(v2.Install());
        QCOMPARE(ReadAll(books.Target + "/index.html"), QByteArray("v2"));
        QCOMPARE(ReadAll(books.Target + "/a/one.js"), QByteArray("1"));
        QCOMPARE(ReadAll(books.Target + "/a/two.js"), QByteArray("2"));
        QCOMPARE(ReadAll(books.Target + "/old.css"), QByteArray("old"));
        QCOMPARE(ReadAll(books.Target + "/user_files/photo.jpg"), QByteArray("user photo"));
        // An empty folder entry in the package still creates the folder.
        QVERIFY(QFileInfo(books.Target + "/b").isDir());
        // What is kept is linked, not copied: an update needs no room for it.
        QCOMPARE(inode(books.Target + "/user_files/photo.jpg"), photo);
        QCOMPARE(
            QDir(books.Books).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"7"});
    }

    // kill -9 at 20 random moments of an update: after the start's clean-up the folder holds
    // the whole old or the whole new version, never a mix of them.
    void killedUpdateLeavesOneVersion()
    {
        TBooks books;
        // Two versions that differ in every shared file and each have files of their own, so
        // that each update also keeps the other's.
        const auto package = [](char AVersion) {
            QList<TTestZipItem> items{
                TTestZip::File("index.html", QByteArray("version ") + AVersion)};
            for (int i = 0; i < 300; ++i) {
                items.append(TTestZip::File(QStringLiteral("pages/%1.html").arg(i).toUtf8(),
                                            QByteArray(1000 + i, AVersion)));
                items.append(TTestZip::File(
                    QStringLiteral("only-%1/%2.js").arg(QChar(AVersion)).arg(i).toUtf8(),
                    QByteArray(100, AVersion)));
            }
            return TTestZip::Build(items);
        };
        // Both packages are written once and used alternately by the kill loop.
        const QString zips[2] = {books.Root.filePath("a.zip"), books.Root.filePath("b.zip")};
        QVERIFY(TTestZip::Write(zips[0], package('a')));
        QVERIFY(TTestZip::Write(zips[1], package('b')));
        QProcess child;
        const auto start = [&](const QString& AZip) {
            child.start(
                QCoreApplication::applicationFilePath(),
                {"--child", QString::number(qint64(1) << 40), "install", AZip, books.Target});
            return child.waitForStarted();
        };
        // Installs version a first so every kill below interrupts a real update of an existing
        // folder.
        QVERIFY(start(zips[0]) && child.waitForFinished(60000) && child.exitCode() == 0);
        QElapsedTimer timer;
        timer.start();
        // Times an uninterrupted update from a to b; the kill moments are chosen within this
        // duration.
        QVERIFY(start(zips[1]) && child.waitForFinished(60000) && child.exitCode() == 0);
        const qint64 whole = timer.elapsed();

        int outcomes[2] = {0, 0};
        for (int i = 0; i < 20; ++i) {
            // The other version than the one in place.
            const QString zip = zips[ReadAll(books.Target + "/index.html") == "version a" ? 1 : 0];
            const auto before = Snapshot(books.Target);
            // What the update makes when it is not interrupted.
            const QString scratch = books.Root.filePath("scratch/7");
            QDir(books.Root.filePath("scratch")).removeRecursively();
            std::error_code ec;
            std::filesystem::create_directories(books.Root.filePath("scratch").toStdString());
            std::filesystem::copy(books.Target.toStdString(), scratch.toStdString(),
                                  std::filesystem::copy_options::recursive, ec);
            QVERIFY(!ec);
            TPackageInstaller full(zip, scratch);
            QVERIFY(full.Install());
            const auto after = Snapshot(scratch);
            // The two versions must differ, or a half-done update could pass as either outcome.
            QVERIFY(after != before);

            // A random moment in [0, whole * 1.1]; with whole = 500 ms it is at most 550 ms, so
            // some kills may come after the child has already finished.
            const int killAt = int(QRandomGenerator::global()->bounded(whole * 11 / 10 + 1));
            QVERIFY(start(zip));
            // kill sends SIGKILL, so the installer gets no chance to clean up after itself.
            QTimer::singleShot(killAt, &child, [&] { child.kill(); });
            QTRY_VERIFY_WITH_TIMEOUT(child.state() == QProcess::NotRunning, 60000);
            // What the program's start does.
            TBookFolder::RestoreInterrupted(books.Books);
            // The restore runs first so that a backup of version 7 is put back before leftovers
            // are removed.
            TBookFolder::RemovePaths(TBookFolder::Leftovers(books.Books));
            const auto now = Snapshot(books.Target);
            // The folder must equal the snapshot of one whole version; the message reports the
            // kill moment and the entry counts to help tell which.
            QVERIFY2(now == before || now == after,
                     qPrintable(QStringLiteral("killed at %1 of %2 ms: %3 entries, old %4, new %5")
                                    .arg(killAt)
                                    .arg(whole)
                                    .arg(now.size())
                                    .arg(before.size())
                                    .arg(after.size())));
            QCOMPARE(
                QDir(books.Books).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{"7"});
            // Counts which outcome each round ended in, so the log shows whether kills landed both
            // before and after the switch.
            ++outcomes[now == after ? 1 : 0];
        }
        // The counts only go to the log; the test does not require both outcomes to occur.
        qInfo("update of %lld ms killed 20 times: %d old, %d new", whole, outcomes[0], outcomes[1]);
    }

    // An update killed between its two renames left the old version under its backup name and
    // the new one in staging: the start puts the old one back, whole, and clears the rest.
    void restoreInterruptedUpdate()
    {
        // Sets up by hand what the kill test only sometimes hits: publication 7 exists only as a
        // backup, next to a staging folder with the new version.
        QTemporaryDir root;
        const QString books = root.filePath("books");
        QDir().mkpath(books + "/.previous-7-1a2b/user_files");
        TTestZip::Write(books + "/.previous-7-1a2b/index.html", "old");
        TTestZip::Write(books + "/.previous-7-1a2b/user_files/photo.jpg", "photo");
        QDir().mkpath(books + "/.staging-7-3c4d");
        TTestZip::Write(books + "/.staging-7-3c4d/index.html", "new");
        // The backup's snapshot, taken before restore, is what books/7 must equal afterwards.
        const auto old = Snapshot(books + "/.previous-7-1a2b");
        // Publication 8 was updated: its backup was being deleted. Not publication ids: left.
        QDir().mkpath(books + "/8");
        TTestZip::Write(books + "/8/index.html", "new 8");
        // Publication 8 is in place, so its backup must not be restored over it; the folders with
        // "x" and an empty id must not be restored either.
        QDir().mkpath(books + "/.previous-8-5e6f");
        QDir().mkpath(books + "/.previous-x-1");
        QDir().mkpath(books + "/.previous--2");

        TBookFolder::RestoreInterrupted(books);
        // Publication 7 is back exactly as the backup held it, the user's photo included.
        QCOMPARE(Snapshot(books + "/7"), old);
        QCOMPARE(ReadAll(books + "/8/index.html"), QByteArray("new 8"));
        QStringList found = TBookFolder::Leftovers(books);
        found.sort();
        // Everything not restored is reported as a leftover: the staging folder, the backup of 8
        // and the two backups without a usable id.
        QCOMPARE(found, QStringList({books + "/.previous--2", books + "/.previous-8-5e6f",
                                     books + "/.previous-x-1", books + "/.staging-7-3c4d"}));
    }

    // Links already in the folder (or in its place) are replaced, never followed.
    void linksInTargetAreNotFollowed()
    {
        TBooks books;
        const QString outsideDir = books.Root.filePath("elsewhere");
        QDir().mkpath(outsideDir);
        TTestZip::Write(outsideDir + "/keep.js", "keep");
        // "a" becomes a link to a folder outside the books folder, and the package then writes
        // a/keep.js through it.
        QVERIFY(QFile::link(outsideDir, books.Target + "/a"));
        // "b.js" becomes a link to the file outside the books folder, which the package then
        // overwrites.
        QVERIFY(QFile::link(books.Root.filePath("outside.txt"), books.Target + "/b.js"));
        const QString zip = books.Archive(
            TTestZip::Build({TTestZip::File("a/keep.js", "new"), TTestZip::File("b.js", "bee")}));
        TPackageInstaller installer(zip, books.Target);
        QVERIFY(installer.Install());
        QCOMPARE(ReadAll(outsideDir + "/keep.js"), QByteArray("keep"));
        QCOMPARE(ReadAll(books.Root.filePath("outside.txt")), QByteArray("outside"));
        // "a" is now a real folder holding the new file, and the folder the link pointed at still
        // holds "keep".
        QVERIFY(!QFileInfo(books.Target + "/a").isSymLink());
        QCOMPARE(ReadAll(books.Target + "/a/keep.js"), QByteArray("new"));
        QCOMPARE(ReadAll(books.Target + "/b.js"), QByteArray("bee"));

        // The publication folder itself a link to somewhere else.
        const QString other = books.Books + "/8";
        // books/8 itself is a link to the outside folder before its first install.
        QVERIFY(QFile::link(outsideDir, other));
        TPackageInstaller second(zip, other);
        QVERIFY(second.Install());
        // Installing replaced the link with a real folder, and the outside folder's files stay as
        // they were.
        QVERIFY(!QFileInfo(other).isSymLink());
        QCOMPARE(ReadAll(outsideDir + "/keep.js"), QByteArray("keep"));
    }

    // Each limit is set on its own installer and must fail with TooLarge; the fixture is checked
    // once at the end, so none of the three may have written anything.
    void limits()
    {
        TBooks books;
        const auto before = books.State();
        const QString zip = books.Archive(TTestZip::Build(
            {TTestZip::File("a.bin", QByteArray(600000, 'a')), TTestZip::File("b.bin", "b")}));
        TPackageInstaller::TLimits small;
        // 500000 bytes is below the 600001 bytes the two entries unpack to.
        small.MaxTotalBytes = 500000;
        TPackageInstaller total(zip, books.Target);
        total.SetLimits(small);
        QVERIFY(!total.Install());
        QCOMPARE(total.Error(), TError::TooLarge);

        TPackageInstaller::TLimits ratio;
        // The ratio check is set to apply above 100000 bytes, which the 600000-byte entry passes.
        ratio.RatioFreeBytes = 100000;
        ratio.MaxRatio = 50; // 600 kB of one letter deflate far better than that
        TPackageInstaller bomb(zip, books.Target);
        bomb.SetLimits(ratio);
        QVERIFY(!bomb.Install());
        QCOMPARE(bomb.Error(), TError::TooLarge);

        TPackageInstaller::TLimits entries;
        // The archive has two entries, one more than allowed.
        entries.MaxEntries = 1;
        TPackageInstaller many(zip, books.Target);
        many.SetLimits(entries);
        QVERIFY(!many.Install());
        QCOMPARE(many.Error(), TError::TooLarge);
        QCOMPARE(books.State(), before);
    }

    // Cancels at the first progress report above zero and expects the installer to stop with
    // Cancelled, not report an archive fault, and leave the fixture unchanged.
    void cancel()
    {
        TBooks books;
        const auto before = books.State();
        std::atomic<bool> stop{false};
        // Two entries of 2 << 20 bytes (2 MiB each), so progress is reported before the install
        // can finish.
        TPackageInstaller installer(
            books.Archive(TTestZip::Build({TTestZip::File("a.bin", QByteArray(2 << 20, 'a')),
                                           TTestZip::File("b.bin", QByteArray(2 << 20, 'b'))})),
            books.Target);
        // The check and the handler share the atomic flag, so the handler decides when the next
        // check stops the install.
        installer.SetCancelCheck([&] { return stop.load(); });
        installer.SetProgressHandler([&](qint64 ADone, qint64) {
            if (ADone > 0)
                stop = true;
        });
        QVERIFY(!installer.Install());
        QCOMPARE(installer.Error(), TError::Cancelled);
        QVERIFY(!installer.IsArchiveFault());
        QCOMPARE(books.State(), before);
    }

    // A full disk (here: a file size limit) fails the install and leaves the folder as it was.
    void diskFull()
    {
        // The child runs under a 1 << 20 byte (1 MiB) file size limit and is given a 3 MiB entry,
        // so the write must fail partway.
        TBooks books;
        const auto before = books.State();
        const QString zip =
            books.Archive(TTestZip::Build({TTestZip::File("index.html", "<html>new</html>"),
                                           TTestZip::File("big.bin", QByteArray(3 << 20, 'q'))}));
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child", QString::number(1 << 20), "install", zip, books.Target});
        QVERIFY(child.waitForFinished(30000));
        // A normal exit shows the failed write came back as an error; without the SIGXFSZ handler
        // in RunChild the child would have died from the signal.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 10 + int(TError::WriteFailed));
        QCOMPARE(books.State(), before);
    }

    // A stream opened in the system temporary folder by default is copied to its target with
    // SaveToFile, stays open for more writes, and deletes its file when destroyed.
    void tempFileStream()
    {
        QTemporaryDir dir;
        QString name;
        {
            TTempFileStream tmp;
            QVERIFY(tmp.isOpen());
            name = tmp.TempFileName();
            QVERIFY(QFileInfo(name).isFile());
            QVERIFY(name.startsWith(QDir::tempPath()));
            QCOMPARE(tmp.write("first part, "), 12);
            // Saving twice replaces the copy; the second save includes bytes written after the
            // first.
            QVERIFY(tmp.SaveToFile(dir.filePath("copy.pdf")));
            QCOMPARE(ReadAll(dir.filePath("copy.pdf")), QByteArray("first part, "));
            QCOMPARE(tmp.write("second"), 6); // goes on at the end
            QVERIFY(tmp.SaveToFile(dir.filePath("copy.pdf")));
            QCOMPARE(ReadAll(dir.filePath("copy.pdf")), QByteArray("first part, second"));
            QString error;
            // A target in a folder that does not exist fails with a message and does not create
            // the folder.
            QVERIFY(!tmp.SaveToFile(dir.filePath("missing/folder/x.pdf"), &error));
            QVERIFY(!error.isEmpty());
        }
        QVERIFY(!QFileInfo::exists(name));
        // After the stream is gone only the copy remains in the target folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"copy.pdf"});

        // Moved into place over an earlier file; what the stream leaves behind is the file.
        TTestZip::Write(dir.filePath("7.pdf"), "earlier");
        {
            // Created in the target's own folder, so MoveToFile can move its file into place
            // instead of copying.
            TTempFileStream tmp(dir.path());
            name = tmp.TempFileName();
            QCOMPARE(tmp.write("moved content"), 13);
            // After the move the stream is closed and its temporary name no longer exists; the
            // earlier 7.pdf is replaced.
            QVERIFY(tmp.MoveToFile(dir.filePath("7.pdf")));
            QVERIFY(!tmp.isOpen());
        }
        QVERIFY(!QFileInfo::exists(name));
        QCOMPARE(ReadAll(dir.filePath("7.pdf")), QByteArray("moved content"));
    }

    // A copy that fails on a full disk keeps the earlier file whole.
    void tempFileStreamDiskFull()
    {
        // The 3 MiB source exceeds the child's 1 MiB file size limit, so SaveToFile must fail
        // partway through writing the target.
        QTemporaryDir dir;
        const QString source = dir.filePath("source.bin");
        const QString target = dir.filePath("7.pdf");
        TTestZip::Write(source, QByteArray(3 << 20, 'p'));
        TTestZip::Write(target, "earlier pdf");
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {"--child", QString::number(1 << 20), "save", source, target});
        QVERIFY(child.waitForFinished(30000));
        // Exit code 20 means SaveToFile itself failed, after the source was fully copied into the
        // stream.
        QCOMPARE(child.exitCode(), 20);
        QCOMPARE(ReadAll(target), QByteArray("earlier pdf"));
        // No partial copy or temporary file is left in the folder, and the earlier target is
        // untouched.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"7.pdf", "source.bin"}));
    }

    // Publication 5 holds links to outside files and folders, and publication 6 is itself a link;
    // removing either must delete the links, not what they point to.
    void bookFolderRemoval()
    {
        QTemporaryDir root;
        const QString books = root.filePath("books");
        const QString outside = root.filePath("outside");
        QDir().mkpath(books + "/5/sub");
        QDir().mkpath(outside);
        TTestZip::Write(outside + "/keep.txt", "keep");
        TTestZip::Write(books + "/5/5.pdf", "pdf");
        QVERIFY(QFile::link(outside, books + "/5/sub/link"));
        QVERIFY(QFile::link(outside + "/keep.txt", books + "/5/file-link"));
        QVERIFY(QFile::link(outside, books + "/6"));
        // A publication's PDF is expected at books/<id>/<id>.pdf.
        QCOMPARE(TBookFolder::PdfFile(books, 5), books + "/5/5.pdf");

        QVERIFY(TBookFolder::Remove(books, 5));
        QVERIFY(!QFileInfo::exists(books + "/5"));
        QVERIFY(TBookFolder::Remove(books, 6));
        QVERIFY(!QFileInfo(books + "/6").isSymLink());
        QCOMPARE(ReadAll(outside + "/keep.txt"), QByteArray("keep"));
        // Removing a publication that does not exist counts as success.
        QVERIFY(TBookFolder::Remove(books, 9)); // nothing there
        // Zero and negative ids are refused, and the books folder itself survives every call.
        QVERIFY(!TBookFolder::Remove(books, 0));
        QVERIFY(!TBookFolder::Remove(books, -1));
        QVERIFY(QFileInfo(books).isDir());
    }

    // What a killed download or installation leaves: found by name, deleted without following
    // links; publications and other files stay.
    void leftoversOfInterruptedDownloads()
    {
        // Fills the books folder with a half-finished staging folder, a staging name that is a
        // link to outside, a half download and unrelated files; only the first three must be
        // reported.
        QTemporaryDir root;
        const QString books = root.filePath("books");
        const QString outside = root.filePath("outside");
        QDir().mkpath(books + "/5");
        QDir().mkpath(books + "/.staging-7-0000abcd/obsah");
        QDir().mkpath(outside);
        TTestZip::Write(outside + "/keep.txt", "keep");
        TTestZip::Write(books + "/5/5.pdf", "pdf");
        // Of the two .tmp files only this one is expected to be reported; the other must be kept.
        TTestZip::Write(books + "/ekorvina-Ab12Cd.tmp", "half a download");
        TTestZip::Write(books + "/poznamky.tmp", "not ours");
        TTestZip::Write(books + "/.staging-7-0000abcd/obsah/index.html", "half a package");
        QVERIFY(QFile::link(outside, books + "/.staging-8-0000ef01"));

        QStringList found = TBookFolder::Leftovers(books);
        found.sort();
        QCOMPARE(found, QStringList({books + "/.staging-7-0000abcd", books + "/.staging-8-0000ef01",
                                     books + "/ekorvina-Ab12Cd.tmp"}));
        TBookFolder::RemovePaths(found);
        QVERIFY(TBookFolder::Leftovers(books).isEmpty());
        // The linked staging entry is removed as a link and the outside folder it pointed at keeps
        // its file.
        QVERIFY(!QFileInfo(books + "/.staging-8-0000ef01").isSymLink());
        QCOMPARE(ReadAll(outside + "/keep.txt"), QByteArray("keep"));
        QCOMPARE(ReadAll(books + "/5/5.pdf"), QByteArray("pdf"));
        QCOMPARE(ReadAll(books + "/poznamky.tmp"), QByteArray("not ours"));
        // A books folder that does not exist yields no leftovers.
        QVERIFY(TBookFolder::Leftovers(root.filePath("none")).isEmpty());
    }
};

// Child runs are detected before QTest sees the arguments, since it would not recognise "--child".
int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child") {
        QCoreApplication app(argc, argv);
        // RunChild reads argv directly; the application object exists only for the Qt classes it
        // uses.
        return RunChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestPackage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_package.moc"
