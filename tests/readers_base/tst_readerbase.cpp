/*
 * Tests the reader base form, its host registry and the reader factory against a fresh data module
 * built in a temporary directory. init builds the module, publishes it through the global dmMain,
 * empties the book table and settings, and registers a recording host. cleanup undoes these steps
 * in reverse order. Tests insert book rows, open readers on them, and then check window state, the
 * stored Page setting and the calls the host recorded.
 */
#include "readers/CustomReaderForm.h"
#include "readers/ReaderFactory.h"
#include "readers/ReaderHost.h"
#include "store/DmMain.h"

#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Stands in for the main window's registry.
class TTestHost : public TReaderHost
{
public:
    // Records each reader passed in, so tests can count how often closing or deleting a reader
    // deregisters it.
    void RemoveReader(QObject* AReader) override { Removed.append(AReader); }
    bool OpenBookDetail(int ABookId) override
    {
        Details.append(ABookId);
        return true;
    }
    QList<QObject*> Removed;
    QList<int> Details;
};

// A reader whose page can be moved, as a paged reader's is.
class TPagedReader : public TCustomReaderForm
{
public:
    // Called here because once this destructor finishes, virtual calls made from the base
    // destructor no longer reach the GetPageNumber below.
    ~TPagedReader() override { FinishReader(); }
    int GetPageNumber() const override { return FPage; }
    void SetPageNumber(int AValue) override { FPage = AValue; }
    void ShowBook(int ABookID) override
    {
        // Set before the base ShowBook, which builds BookFN with it; the first-open test expects
        // the path to end in 7/7.pdf.
        FBookExt = QStringLiteral(".pdf");
        TCustomReaderForm::ShowBook(ABookID);
        // The base call fills PageNumAfterOpen from the saved Page setting, so the page is applied
        // only after it returns; with nothing saved, the first-open test expects 1.
        FPage = FPageNumAfterOpen;
        show();
    }

private:
    int FPage = 1;
};

} // namespace

class TestReaderBase : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir FRoot;
    std::unique_ptr<TdmMain> FDm;
    TTestHost FHost;

    void AddBook(int AId, const QString& AName)
    {
        // Format 4 falls in the Pdf range used by factoryChoosesByFormat.
        FDm->Db()
            .Prepare("INSERT INTO book (id, version, dversion, name, format) VALUES (?, 1, 1, ?, "
                     "4)")
            .BindAll({AId, AName})
            .Run();
    }

private slots:
    void init()
    {
        FDm = std::make_unique<TdmMain>(FRoot.path());
        dmMain = FDm.get();
        FDm->Db().Exec("DELETE FROM book");
        FDm->INIFile().clear();
        // Clears the lists left by the previous test before the same host object is registered
        // again.
        FHost = TTestHost();
        TReaderHost::Register(&FHost);
    }
    void cleanup()
    {
        // Drops the host first, then clears dmMain before the module it points at is destroyed.
        TReaderHost::Unregister(&FHost);
        dmMain = nullptr;
        FDm.reset();
    }

    void firstOpenPreparesNamePathCaptionAndPage()
    {
        AddBook(7, "Fotosyntéza v kostce");
        auto* reader = new TPagedReader;
        reader->ShowBook(7);
        QCOMPARE(reader->objectName(), QString("readerForm7"));
        QCOMPARE(reader->BookID(), 7);
        QCOMPARE(reader->property("BookID").toInt(), 7);
        QCOMPARE(reader->BookMetaData().BookId(), 7);
        QCOMPARE(reader->windowTitle(), QString("Fotosyntéza v kostce"));
        QCOMPARE(reader->BookFN(), FDm->BooksPath() + "7/7.pdf");
        QCOMPARE(reader->PageNumAfterOpen(), 1);
        delete reader;
    }

    void closeSavesPageAndGeometryAndDeregisters()
    {
        AddBook(1234, "Kniha");
        // QPointer becomes null when the reader is freed, so the later check never touches a
        // dangling pointer.
        QPointer<TPagedReader> reader = new TPagedReader;
        reader->ShowBook(1234);
        reader->move(40, 50);
        reader->resize(420, 310);
        reader->SetPageNumber(37);
        QVERIFY(reader->close());
        QCOMPARE(FHost.Removed.size(), 1);
        QCOMPARE(FHost.Removed.first(), static_cast<QObject*>(reader.data()));
        QCOMPARE(FDm->ReadIniInt("readerForm1234", "Page", -1), 37);
        // Freeing is deferred, so QTRY_VERIFY runs the event loop until it happens; Removed must
        // still hold one entry afterwards.
        QTRY_VERIFY(reader.isNull());      // freed on close
        QCOMPARE(FHost.Removed.size(), 1); // once only

        // Reopening book 1234 restores page 37 and the 420x310 size saved under readerForm1234.
        auto* again = new TPagedReader;
        again->ShowBook(1234);
        QCOMPARE(again->PageNumAfterOpen(), 37);
        QCOMPARE(again->GetPageNumber(), 37);
        QCOMPARE(again->size(), QSize(420, 310));
        delete again;
        // Deleting without close still deregisters, bringing the count to 2.
        QCOMPARE(FHost.Removed.size(), 2);
    }

    void baseReaderWritesPageOne()
    {
        AddBook(5, "Kniha");
        FDm->WriteIniInt("readerForm5", "Page", 12);
        auto* reader = new TCustomReaderForm;
        reader->ShowBook(5);
        QCOMPARE(reader->PageNumAfterOpen(), 12);
        // The base form reports page 1 whatever was saved, and it writes that 1 back when deleted.
        QCOMPARE(reader->PageNumber(), 1);
        delete reader;
        QCOMPARE(FDm->ReadIniInt("readerForm5", "Page", -1), 1);
    }

    void readerOutlivingTheHostDoesNotCallIt()
    {
        AddBook(8, "Kniha");
        auto* reader = new TCustomReaderForm;
        reader->ShowBook(8);
        // With the host gone, deletion must not call RemoveReader, but the Page setting is still
        // written.
        TReaderHost::Unregister(&FHost);
        delete reader;
        QVERIFY(FHost.Removed.isEmpty());
        QCOMPARE(FDm->ReadIniInt("readerForm8", "Page", -1), 1);
    }

    void factoryChoosesByFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("kind");
        // Formats 4–6 map to Pdf and 10–12 to Html5; values just outside each range, along with -1
        // and 0, map to None.
        for (int f : {4, 5, 6})
            QTest::addRow("pdf %d", f) << f << int(TReaderFactory::TKind::Pdf);
        for (int f : {10, 11, 12})
            QTest::addRow("html5 %d", f) << f << int(TReaderFactory::TKind::Html5);
        for (int f : {-1, 0, 3, 7, 9, 13})
            QTest::addRow("none %d", f) << f << int(TReaderFactory::TKind::None);
    }
    void factoryChoosesByFormat()
    {
        QFETCH(int, format);
        QFETCH(int, kind);
        QCOMPARE(int(TReaderFactory::KindOf(format)), kind);
        if (kind == int(TReaderFactory::TKind::None))
            QVERIFY(TReaderFactory::CreateReaderFor(format, nullptr) == nullptr);
    }

    void factoryUsesTheRegisteredCreator()
    {
        QWidget mainWindow;
        QWidget* seenOwner = nullptr;
        // The lambda captures seenOwner by reference, which lets the test confirm that the factory
        // passes the owner widget through.
        TReaderFactory::Register(TReaderFactory::TKind::Pdf, [&](QWidget* AMain) {
            seenOwner = AMain;
            return new TPagedReader;
        });
        std::unique_ptr<TCustomReaderForm> reader(TReaderFactory::CreateReaderFor(5, &mainWindow));
        QVERIFY(dynamic_cast<TPagedReader*>(reader.get()) != nullptr);
        QCOMPARE(seenOwner, &mainWindow);
        // Registering null clears the Pdf creator, so format 5 then yields no reader and the
        // lambda holding local references cannot outlive this test.
        TReaderFactory::Register(TReaderFactory::TKind::Pdf, nullptr);
        QVERIFY(TReaderFactory::CreateReaderFor(5, &mainWindow) == nullptr);
    }
};

QTEST_MAIN(TestReaderBase)
#include "tst_readerbase.moc"
