// The PDF reader window on real documents written by the test, under a real X server.
#include "FindForm.h"
#include "PDFReaderForm.h"
#include "PageNumForm.h"
#include "PdfAnnotationSet.h"
#include "PdfFixtures.h"
#include "PdfPageView.h"
#include "ReaderFactory.h"
#include "ReaderHost.h"
#include "app/shell/CitationForm.h"
#include "fulltext/FtIndexer.h"
#include "pdf/PageTheme.h"
#include "pdf/PdfContinuousLayout.h"
#include "pdf/PdfDocumentText.h"
#include "pdf/PdfRenderQueue.h"
#include "pdf/PdfTextPrefetch.h"
#include "pdf/PdfTiles.h"
#include "pdf/PdfZoomLayout.h"
#include "store/Annotations.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "tests/common/IconPixels.h"
#include "ui/AnnotationNoteDialog.h"
#include "ui/AnnotationPanel.h"
#include "ui/controls/KvButton2.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QSplitter>
#include <QTemporaryDir>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Stands in for the main window's registry of open readers.
class TTestHost : public TReaderHost
{
public:
    void RemoveReader(QObject* AReader) override { Removed.append(AReader); }
    bool OpenBookDetail(int) override { return false; }
    bool DownloadBookAgain(int ABookId) override
    {
        Downloads.append(ABookId);
        return true;
    }
    QList<QObject*> Removed;
    QList<int> Downloads;
};
} // namespace

class TestPdfReader : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void openedThroughFactory();
    void closedDuringLoadKeepsSavedPage();
    void opensAtTarget();
    void pageChangeRules();
    void savedPage_data();
    void savedPage();
    void onePage();
    void failedLoad_data();
    void failedLoad();
    void failedLoadDownloadsAgain();
    void repairedByEngine_data();
    void repairedByEngine();
    void zoom();
    void zoomRemembered();
    void cite();
    void outline();
    void largePage();
    void wheel();
    void selection();
    void links();
    void search();
    void stopAndClear();
    void searchWithSecondProcess();
    void searchFromIndex();
    void closedDuringSearch();
    void closedDuringLoad();
    void previewAndPageNumber();
    void thumbnailsByKeyboard();
    void theme();
    void continuous();
    void continuousHitSelectionLinks();
    void continuousMixedSizes();
    void annotations();
    void annotationsPlacedAfterUpdate();

private:
    void Drag(TPDFReaderForm* AReader, int AFrom, int ATo);
    // The page's menu as a right click at character AAt opens it.
    QMenu* PageMenu(TPDFReaderForm* AReader, int AAt);
    TPDFReaderForm* Open(const QString& AFile, int ASavedPage = 1);
    QString Fixture(const QString& AName, const QList<QStringList>& APages);
    QPoint CharPos(TPDFReaderForm* AReader, int AIndex);
    template <class T> T* Child(TPDFReaderForm* AReader, const char* AName)
    {
        return AReader->findChild<T*>(QLatin1String(AName));
    }

    // A downloaded PDF publication: <books>/<id>/<id>.pdf and its record.
    void AddBook(int AId, const QString& AName, const QString& AFile);

    QTemporaryDir FDir;
    QString FOpenedLog;
    std::unique_ptr<TdmMain> FDm;
    TTestHost FHost;
};

void TestPdfReader::initTestCase()
{
    QVERIFY(FDir.isValid());
    // Whatever the reader hands to the system goes through xdg-open; this one only records it.
    const QString bin = FDir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    FOpenedLog = FDir.filePath(QStringLiteral("opened.log"));
    QFile stub(bin + QStringLiteral("/xdg-open"));
    QVERIFY(stub.open(QIODevice::WriteOnly));
    stub.write("#!/bin/sh\necho \"$@\" >> \"$EKV_OPENED_LOG\"\n");
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("EKV_OPENED_LOG", FOpenedLog.toLocal8Bit());
    qputenv("PATH", bin.toLocal8Bit() + ':' + qgetenv("PATH"));
    FDm = std::make_unique<TdmMain>(FDir.filePath(QStringLiteral("data")));
    dmMain = FDm.get();
    TReaderHost::Register(&FHost);
    TReaderFactory::RegisterReaders();
    // Long searches read pages in a second process too, as in the program.
    TPdfTextPrefetch::SetHelperPath(QStringLiteral(EKV_BUILD_DIR "/app/ekorvina-pdftext"));
}

void TestPdfReader::cleanupTestCase()
{
    TReaderHost::Unregister(&FHost);
    dmMain = nullptr;
    FDm.reset();
}

void TestPdfReader::AddBook(int AId, const QString& AName, const QString& AFile)
{
    FDm->Db()
        .Prepare("INSERT INTO book (id, version, dversion, name, format) VALUES (?, 1, 1, ?, 4)")
        .BindAll({AId, AName})
        .Run();
    const QString folder = FDm->BooksPath() + QString::number(AId);
    QVERIFY(QDir().mkpath(folder));
    const QString target = folder + QLatin1Char('/') + QString::number(AId) + ".pdf";
    QFile::remove(target);
    if (QFileInfo(AFile).isFile())
        QVERIFY(QFile::copy(AFile, target));
    else // a pipe: the load waits in it
        QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0600), 0);
}

void TestPdfReader::openedThroughFactory()
{
    AddBook(41, QStringLiteral("Učebnice fyziky"), Fixture("six.pdf", TPdfFixtures::Numbered(6)));
    FDm->WriteIniInt(QStringLiteral("readerForm41"), QStringLiteral("Page"), 4);
    QWidget mainWindow;
    QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(5, &mainWindow);
    QVERIFY(qobject_cast<TPDFReaderForm*>(reader.data()));
    auto* pdf = static_cast<TPDFReaderForm*>(reader.data());
    reader->ShowBook(41);
    QCOMPARE(reader->objectName(), QStringLiteral("readerForm41"));
    QCOMPARE(reader->windowTitle(), QStringLiteral("Učebnice fyziky"));
    QCOMPARE(reader->BookFN(), FDm->BooksPath() + "41/41.pdf");
    QVERIFY(reader->isVisible());
    QTRY_VERIFY(pdf->IsViewActive());
    QCOMPARE(reader->PageNumber(), 4);
    QCOMPARE(Child<TKvButton2>(pdf, "SpeedButtonPageNumber")->Text(), QStringLiteral("4 z 6"));
    // The toolbar shows the data module's tool images.
    QVERIFY(!Child<TKvButton2>(pdf, "SpeedButtonNextPage")->Icon().isNull());
    // For a person to look at.
    QTRY_VERIFY(pdf->PageView()->HasImage());
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    reader->grab().save(EKV_BUILD_DIR "/screenshots/pdfreader.png");

    QTest::mouseClick(Child<TKvButton2>(pdf, "SpeedButtonNextPage"), Qt::LeftButton);
    QCOMPARE(reader->PageNumber(), 5);
    // A size of its own that fits the screen at any scale.
    const QSize size =
        QSize(900, 700).boundedTo(reader->screen()->availableGeometry().size() * 2 / 3);
    reader->resize(size);
    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull()); // freed on close
    QCOMPARE(FHost.Removed.size(), 1);
    QCOMPARE(FDm->ReadIniInt(QStringLiteral("readerForm41"), QStringLiteral("Page"), -1), 5);

    // Opened again, it comes back where it was left and as large.
    reader = TReaderFactory::CreateReaderFor(4, &mainWindow);
    reader->ShowBook(41);
    QCOMPARE(reader->size(), size);
    QTRY_VERIFY(static_cast<TPDFReaderForm*>(reader.data())->IsViewActive());
    QCOMPARE(reader->PageNumber(), 5);
    // The main window takes its readers with it.
}

// A hit of the text search: the reader opens on its page, not the saved one, with the hit marked
// as its own search marks it; an open reader moves to another hit.
void TestPdfReader::opensAtTarget()
{
    AddBook(46, QStringLiteral("Signály"),
            Fixture("target.pdf", {{"Úvod"},
                                   {"Druhá strana"},
                                   {"Třetí strana"},
                                   {"Odbočka: Fourierova transformace rozkládá signál."}}));
    FDm->WriteIniInt(QStringLiteral("readerForm46"), QStringLiteral("Page"), 2);
    QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(4, nullptr);
    auto* pdf = static_cast<TPDFReaderForm*>(reader.data());
    QSignalSpy shown(reader.data(), &TCustomReaderForm::TargetShown);
    TReaderTarget target;
    target.Page = 4;
    target.Position = 9;
    target.Length = 10;
    target.Words = {QStringLiteral("Fourierova")};
    reader->ShowTarget(target);
    reader->ShowBook(46);
    QTRY_VERIFY(pdf->IsViewActive());
    QCOMPARE(reader->PageNumber(), 4);
    QCOMPARE(shown.count(), 1);
    QCOMPARE(pdf->DocumentText()->PageText(4).indexOf(QStringLiteral("Fourierova")), 9);
    QCOMPARE(pdf->FoundStart(), 9);
    QCOMPARE(pdf->FoundEnd(), 18);
    QCOMPARE(reader->TargetText(), QStringLiteral("Fourierova"));
    QCOMPARE(reader->TargetMatches(), 1);

    // Open, it moves: another page, the mark there.
    target.Page = 2;
    target.Position = 0;
    target.Length = 5;
    reader->ShowTarget(target);
    QCOMPARE(reader->PageNumber(), 2);
    QCOMPARE(pdf->FoundStart(), 0);
    QCOMPARE(reader->TargetText(), QStringLiteral("Druhá"));
    // A page the document lacks leaves it where it is, marking nothing.
    target.Page = 9;
    reader->ShowTarget(target);
    QCOMPARE(reader->PageNumber(), 2);
    QCOMPARE(reader->TargetMatches(), 0);
    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull());
}

void TestPdfReader::closedDuringLoadKeepsSavedPage()
{
    AddBook(42, QStringLiteral("Pomalá kniha"), QString());
    FDm->WriteIniInt(QStringLiteral("readerForm42"), QStringLiteral("Page"), 3);
    QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(6, nullptr);
    reader->ShowBook(42);
    QVERIFY(static_cast<TPDFReaderForm*>(reader.data())->IsLoading());
    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull());
    // Nothing was shown, so the reader's place stays.
    QCOMPARE(FDm->ReadIniInt(QStringLiteral("readerForm42"), QStringLiteral("Page"), -1), 3);
    // Let the waiting load end; it calls nobody.
    QFile writer(FDm->BooksPath() + "42/42.pdf");
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QFile pdf(Fixture("six.pdf", TPdfFixtures::Numbered(6)));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    writer.write(pdf.readAll());
    writer.close();
    QTRY_VERIFY(!QCoreApplication::instance()->findChild<TLoadPDFThread*>());
}

QString TestPdfReader::Fixture(const QString& AName, const QList<QStringList>& APages)
{
    const QString fn = FDir.filePath(AName);
    if (!QFile::exists(fn))
        TPdfFixtures::Write(fn, APages);
    return fn;
}

TPDFReaderForm* TestPdfReader::Open(const QString& AFile, int ASavedPage)
{
    auto* reader = new TPDFReaderForm;
    reader->resize(1000, 800);
    reader->OpenBookFile(AFile, ASavedPage);
    return reader;
}

QPoint TestPdfReader::CharPos(TPDFReaderForm* AReader, int AIndex)
{
    TPdfPageView* view = AReader->PageView();
    const QPointF c = AReader->DocumentText()
                          ->RangeBounds(AReader->GetPageNumber(), AIndex, 1)
                          .first()
                          .boundingRect()
                          .center();
    return QPoint(qRound(c.x() * view->width() / view->PagePt().width()),
                  qRound(c.y() * view->height() / view->PagePt().height()));
}

void TestPdfReader::pageChangeRules()
{
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture("six.pdf", TPdfFixtures::Numbered(6))));
    QTRY_VERIFY(r->IsViewActive());
    auto* counter = Child<TKvButton2>(r.get(), "SpeedButtonPageNumber");
    auto* first = Child<TKvButton2>(r.get(), "SpeedButtonFirstPage");
    auto* prev = Child<TKvButton2>(r.get(), "SpeedButtonPreviousPage");
    auto* next = Child<TKvButton2>(r.get(), "SpeedButtonNextPage");
    auto* last = Child<TKvButton2>(r.get(), "SpeedButtonLastPage");
    auto* list = Child<QListView>(r.get(), "lbPages");
    QCOMPARE(counter->Text(), QStringLiteral("1 z 6"));
    QVERIFY(counter->isEnabled());
    QVERIFY(!first->isEnabled() && !prev->isEnabled());
    QVERIFY(next->isEnabled() && last->isEnabled());
    QVERIFY(Child<QComboBox>(r.get(), "ComboBoxZoom")->isEnabled());
    QVERIFY(!Child<QProgressBar>(r.get(), "AniIndicator1")->isVisible());
    QCOMPARE(list->model()->rowCount(), 6);
    QCOMPARE(list->currentIndex().row(), 0);

    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(r->GetPageNumber(), 2);
    QCOMPARE(counter->Text(), QStringLiteral("2 z 6"));
    QCOMPARE(list->currentIndex().row(), 1);
    QVERIFY(first->isEnabled() && prev->isEnabled());
    QTest::mouseClick(last, Qt::LeftButton);
    QCOMPARE(counter->Text(), QStringLiteral("6 z 6"));
    QVERIFY(!next->isEnabled() && !last->isEnabled());

    const struct
    {
        Qt::Key Key;
        int Page;
    } keys[] = {{Qt::Key_Home, 1}, {Qt::Key_Right, 2},  {Qt::Key_PageDown, 3},
                {Qt::Key_Left, 2}, {Qt::Key_PageUp, 1}, {Qt::Key_PageUp, 1},
                {Qt::Key_End, 6},  {Qt::Key_Right, 6}};
    for (const auto& k : keys) {
        QTest::keyClick(r.get(), k.Key);
        QCOMPARE(r->GetPageNumber(), k.Page);
    }

    // The list and the page follow each other.
    list->setCurrentIndex(list->model()->index(3, 0));
    QCOMPARE(r->GetPageNumber(), 4);
    QTest::mouseClick(next, Qt::LeftButton);
    QCOMPARE(list->currentIndex().row(), 4);
    for (const int row : {1, 4}) { // a click on a thumbnail
        const QModelIndex item = list->model()->index(row, 0);
        list->scrollTo(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
        QCOMPARE(r->GetPageNumber(), row + 1);
        QCOMPARE(list->currentIndex().row(), row);
    }

    // Out-of-range pages are ignored.
    r->ChangePage(0);
    r->ChangePage(7);
    QCOMPARE(r->GetPageNumber(), 5);

    // A page change removes the hit and the selection.
    r->SelectFoundText(5, 0, 4);
    QCOMPARE(r->FoundStart(), 0);
    QCOMPARE(r->FoundEnd(), 3);
    QTest::keyClick(r.get(), Qt::Key_Left);
    QCOMPARE(r->FoundStart(), -1);
    QCOMPARE(r->SelectionStart(), -1);
}

void TestPdfReader::savedPage_data()
{
    QTest::addColumn<int>("saved");
    QTest::addColumn<int>("shown");
    QTest::newRow("saved page") << 4 << 4;
    QTest::newRow("last page") << 6 << 6;
    QTest::newRow("zero") << 0 << 1;
    QTest::newRow("beyond the end") << 99 << 1;
}

void TestPdfReader::savedPage()
{
    QFETCH(int, saved);
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture("six.pdf", TPdfFixtures::Numbered(6)), saved));
    QTRY_VERIFY(r->IsViewActive());
    QTEST(r->GetPageNumber(), "shown");
    QTEST(Child<QListView>(r.get(), "lbPages")->currentIndex().row() + 1, "shown");
    // The picture on screen is that page's, drawn at the view's size.
    QFETCH(int, shown);
    TPdfPageView* view = r->PageView();
    QTRY_VERIFY(view->HasImage());
    QCOMPARE(view->ImagePixelSize(), view->PixelSize());
    QPdfDocument doc;
    QCOMPARE(doc.load(Fixture("six.pdf", {})), QPdfDocument::Error::None);
    const QImage screen = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // In the screen's pixels, as many as the view has at its scale.
    const auto rendered = [&](int APage) {
        QImage page = TPdfRenderQueue::RenderPage(&doc, APage, view->PixelSize());
        page.setDevicePixelRatio(view->devicePixelRatioF());
        return page;
    };
    QCOMPARE(screen, rendered(shown));
    QVERIFY(screen != rendered(shown % 6 + 1));
}

void TestPdfReader::onePage()
{
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture("one.pdf", {{QStringLiteral("Only page")}})));
    QTRY_VERIFY(r->IsViewActive());
    auto* counter = Child<TKvButton2>(r.get(), "SpeedButtonPageNumber");
    QCOMPARE(counter->Text(), QStringLiteral("1 z 1"));
    QVERIFY(!counter->isEnabled());
    for (const char* name : {"SpeedButtonFirstPage", "SpeedButtonPreviousPage",
                             "SpeedButtonNextPage", "SpeedButtonLastPage"})
        QVERIFY2(!Child<TKvButton2>(r.get(), name)->isEnabled(), name);
    QCOMPARE(Child<QListView>(r.get(), "lbPages")->model()->rowCount(), 1);
}

void TestPdfReader::failedLoad_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("locked");
    const QString empty = FDir.filePath(QStringLiteral("empty.pdf"));
    QFile(empty).open(QIODevice::WriteOnly);
    const QString text = FDir.filePath(QStringLiteral("text.pdf"));
    QFile t(text);
    t.open(QIODevice::WriteOnly);
    t.write("This is no PDF at all.\n");
    t.close();
    // A whole file cut short, and one whose trailer is gone: nothing left to rebuild from.
    QFile whole(Fixture("six.pdf", TPdfFixtures::Numbered(6)));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    const QByteArray data = whole.readAll();
    const QString cut = FDir.filePath(QStringLiteral("cut.pdf"));
    QFile c(cut);
    c.open(QIODevice::WriteOnly);
    c.write(data.left(data.size() / 2));
    c.close();
    const QString noTrailer = FDir.filePath(QStringLiteral("notrailer.pdf"));
    QFile n(noTrailer);
    n.open(QIODevice::WriteOnly);
    n.write(data.left(data.lastIndexOf("trailer")));
    n.close();
    QTest::newRow("missing") << FDir.filePath(QStringLiteral("none.pdf")) << false;
    QTest::newRow("empty") << empty << false;
    QTest::newRow("not a PDF") << text << false;
    QTest::newRow("cut short") << cut << false;
    QTest::newRow("no trailer") << noTrailer << false;
    QTest::newRow("password") << QStringLiteral(EKV_TEST_DATA_DIR "/encrypted.pdf") << true;
}

void TestPdfReader::failedLoad()
{
    QFETCH(QString, file);
    QFETCH(bool, locked);
    std::unique_ptr<TPDFReaderForm> r(new TPDFReaderForm);
    QSignalSpy failed(r.get(), &TPDFReaderForm::LoadFailed);
    r->OpenBookFile(file, 1);
    QTRY_COMPARE(failed.size(), 1);
    QTRY_VERIFY(!r->IsLoading());
    // The window says why instead of turning its indicator for ever.
    QVERIFY(!r->IsViewActive());
    QVERIFY(!Child<QProgressBar>(r.get(), "AniIndicator1")->isVisible());
    auto* message = Child<QLabel>(r.get(), "lblLoadError");
    QVERIFY(message->isVisible());
    QCOMPARE(message->text(),
             locked ? QStringLiteral("Publikace je chráněna heslem a nelze ji otevřít.")
                    : QStringLiteral("Publikaci nelze otevřít.\u00A0Data jsou nekompatibilní nebo "
                                     "poškozená."));
    // A file opened outside the library has nothing to download.
    QVERIFY(!Child<TKvButton2>(r.get(), "kvbDownloadAgain")->isVisible());
    QCOMPARE(Child<TKvButton2>(r.get(), "SpeedButtonPageNumber")->Text(), QStringLiteral("0 of 0"));
    for (const char* name :
         {"SpeedButtonPageNumber", "SpeedButtonNextPage", "SpeedButtonZoomIn", "ComboBoxZoom"})
        QVERIFY2(!r->findChild<QWidget*>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(Child<TKvButton2>(r.get(), "SpeedButtonPreview")->isEnabled());
    QVERIFY(Child<TKvButton2>(r.get(), "SpeedButton1")->isEnabled());
    QTest::keyClick(r.get(), Qt::Key_End);
    QCOMPARE(r->GetPageNumber(), 1);
}

void TestPdfReader::failedLoadDownloadsAgain()
{
    // A damaged publication of the library: the reader offers to download it again, and going
    // on closes the reader (it holds the file) and hands the download to the main window.
    const QString text = FDir.filePath(QStringLiteral("text.pdf"));
    AddBook(43, QStringLiteral("Poškozená kniha"), text);
    FHost.Downloads.clear();
    QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(4, nullptr);
    auto* pdf = static_cast<TPDFReaderForm*>(reader.data());
    QSignalSpy failed(pdf, &TPDFReaderForm::LoadFailed);
    reader->ShowBook(43);
    QTRY_COMPARE(failed.size(), 1);
    QVERIFY(Child<QLabel>(pdf, "lblLoadError")->isVisible());
    auto* again = Child<TKvButton2>(pdf, "kvbDownloadAgain");
    QVERIFY(again->isVisible());
    QCOMPARE(again->Text(), QStringLiteral("Stáhnout znovu"));
    QTest::mouseClick(again, Qt::LeftButton);
    QTRY_VERIFY(reader.isNull());
    QCOMPARE(FHost.Downloads, QList<int>{43});
}

void TestPdfReader::repairedByEngine_data()
{
    // Cross-references the engine rebuilds from the objects themselves: these open.
    QTest::addColumn<QString>("kind");
    QTest::newRow("offsets shifted") << "shifted";
    QTest::newRow("bytes before the header") << "front";
    QTest::newRow("start of the cross-reference wrong") << "startxref";
}

void TestPdfReader::repairedByEngine()
{
    QFETCH(QString, kind);
    QFile whole(Fixture("six.pdf", TPdfFixtures::Numbered(6)));
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QByteArray data = whole.readAll();
    if (kind == "shifted") {
        const qsizetype xref = data.lastIndexOf("\nxref\n");
        QVERIFY(xref > 0);
        static const QRegularExpression entry(QStringLiteral("(\\d{10}) 00000 n"));
        QString table = QString::fromLatin1(data.mid(xref));
        QString shifted;
        qsizetype last = 0;
        for (auto it = entry.globalMatch(table); it.hasNext();) {
            const auto m = it.next();
            shifted += table.mid(last, m.capturedStart() - last) +
                       QStringLiteral("%1 00000 n")
                           .arg(m.captured(1).toLongLong() + 7, 10, 10, QLatin1Char('0'));
            last = m.capturedEnd();
        }
        shifted += table.mid(last);
        data = data.left(xref) + shifted.toLatin1();
    } else if (kind == "front") {
        data.prepend(QByteArray(500, 'x'));
    } else {
        data = data.left(data.lastIndexOf("startxref")) + "startxref\n99999\n%%EOF\n";
    }
    const QString fn = FDir.filePath(QStringLiteral("repaired-%1.pdf").arg(kind));
    QFile out(fn);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(data);
    out.close();
    std::unique_ptr<TPDFReaderForm> r(Open(fn));
    QTRY_VERIFY(r->IsViewActive());
    QCOMPARE(r->PageCount(), 6);
    QTRY_VERIFY(r->PageView()->HasImage());
}

// Each publication comes back at the zoom it was left at; one never zoomed opens fitted.
void TestPdfReader::zoomRemembered()
{
    AddBook(51, QStringLiteral("Atlas"), Fixture("six.pdf", TPdfFixtures::Numbered(6)));
    AddBook(52, QStringLiteral("Mapy"), Fixture("six.pdf", TPdfFixtures::Numbered(6)));
    QWidget mainWindow;
    auto open = [&](int AId) {
        QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(5, &mainWindow);
        reader->ShowBook(AId);
        return QPointer<TPDFReaderForm>(static_cast<TPDFReaderForm*>(reader.data()));
    };
    QPointer<TPDFReaderForm> reader = open(51);
    QTRY_VERIFY(reader->IsViewActive());
    auto* combo = Child<QComboBox>(reader.data(), "ComboBoxZoom");
    QCOMPARE(combo->currentIndex(), int(TPdfZoomLayout::FitPage));
    combo->setCurrentIndex(TPdfZoomLayout::Zoom150);
    QTest::mouseClick(Child<TKvButton2>(reader.data(), "SpeedButtonNextPage"), Qt::LeftButton);
    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull());

    reader = open(51);
    QTRY_VERIFY(reader->IsViewActive());
    QCOMPARE(Child<QComboBox>(reader.data(), "ComboBoxZoom")->currentIndex(),
             int(TPdfZoomLayout::Zoom150));
    QCOMPARE(reader->PageNumber(), 2);
    // Drawn at that zoom, not only listed.
    QTRY_COMPARE(reader->PageView()->width(), qRound(595.0 * 96 / 72 * 1.5));
    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull());

    reader = open(52);
    QTRY_VERIFY(reader->IsViewActive());
    QCOMPARE(Child<QComboBox>(reader.data(), "ComboBoxZoom")->currentIndex(),
             int(TPdfZoomLayout::FitPage));
    QVERIFY(reader->close());
}

// "Citovat" cites the publication at the page shown; a file that is no publication has none.
void TestPdfReader::cite()
{
    AddBook(53, QStringLiteral("Dějiny umění"), Fixture("six.pdf", TPdfFixtures::Numbered(6)));
    QWidget mainWindow;
    QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(5, &mainWindow);
    reader->ShowBook(53);
    auto* pdf = static_cast<TPDFReaderForm*>(reader.data());
    QTRY_VERIFY(pdf->IsViewActive());
    pdf->SetPageNumber(3);
    auto* cite = Child<TKvButton2>(pdf, "SpeedButtonCite");
    QVERIFY(cite->isVisible());
    QTest::mouseClick(cite, Qt::LeftButton);
    TfrmCitation* citation = nullptr;
    QTRY_VERIFY((citation = pdf->findChild<TfrmCitation*>()) && citation->isVisible());
    TCitationSource source = TCitationSource::FromRecord(pdf->BookMetaData());
    source.Page = 3;
    QCOMPARE(citation->Entries()[0].Text->toPlainText(), TCitation::Csn690(source));
    QVERIFY(citation->Entries()[0].Text->toPlainText().startsWith(QStringLiteral("Dějiny umění.")));
    QVERIFY(citation->Entries()[0].Text->toPlainText().contains(QStringLiteral("s. 3.")));
    // For a person to look at.
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    QVERIFY(QTest::qWaitForWindowExposed(citation));
    citation->grab().save(EKV_BUILD_DIR "/screenshots/citation.png");
    citation->close();

    // Too narrow for the text tools (a small or highly scaled screen): they move into the
    // "Více" menu, and the window can be narrower than the toolbar with them.
    auto* more = Child<TKvButton2>(pdf, "SpeedButtonMore");
    auto* continuous = Child<TKvButton2>(pdf, "SpeedButtonContinuous");
    QVERIFY(more->isHidden() && continuous->isVisible());
    const int wide = pdf->width();
    pdf->resize(pdf->minimumSizeHint().width(), pdf->height());
    QTRY_VERIFY(more->isVisible());
    QVERIFY(pdf->width() < wide);
    QVERIFY(cite->isHidden() && continuous->isHidden() &&
            Child<TKvButton2>(pdf, "SpeedButtonTheme")->isHidden());
    const QRect bar = Child<QWidget>(pdf, "ToolBar1")->rect();
    for (auto* tool : Child<QWidget>(pdf, "ToolBar1")->findChildren<QWidget*>())
        if (tool->isVisible())
            QVERIFY2(bar.contains(tool->geometry()), qPrintable(tool->objectName()));
    QTest::mouseClick(more, Qt::LeftButton);
    QTRY_VERIFY(pdf->MoreMenu()->isVisible());
    QVERIFY(pdf->MoreMenu()->actions().contains(pdf->ThemeMenu()->menuAction()));
    pdf->MoreMenu()->findChild<QAction*>(QStringLiteral("actContinuous"))->trigger();
    QTRY_VERIFY(pdf->IsContinuous());
    pdf->MoreMenu()->close();
    pdf->MoreMenu()->findChild<QAction*>(QStringLiteral("actContinuous"))->trigger();
    QTRY_VERIFY(!pdf->IsContinuous());
    pdf->MoreMenu()->findChild<QAction*>(QStringLiteral("actCite"))->trigger();
    QTRY_VERIFY(pdf->findChildren<TfrmCitation*>().size() == 2);
    // Widening, the tools come back one by one in their order, "Více" holding the rest.
    const QList<TKvButton2*> order{continuous, Child<TKvButton2>(pdf, "SpeedButtonTheme"),
                                   Child<TKvButton2>(pdf, "SpeedButtonHighlight"),
                                   Child<TKvButton2>(pdf, "SpeedButtonNotes"), cite};
    bool partly = false;
    for (int w = pdf->width(); w <= wide; w += 8) {
        pdf->resize(w, pdf->height());
        QTRY_COMPARE(pdf->width(), w);
        int shown = 0;
        while (shown < order.size() && order[shown]->isVisible())
            ++shown;
        for (int i = shown; i < order.size(); ++i)
            QVERIFY2(order[i]->isHidden(), qPrintable(order[i]->objectName()));
        QCOMPARE(more->isVisible(), shown < order.size());
        partly = partly || (shown > 0 && shown < order.size());
    }
    QVERIFY(partly);
    pdf->resize(wide, pdf->height());
    QTRY_VERIFY(cite->isVisible() && continuous->isVisible() && more->isHidden());
    QVERIFY(reader->close());

    std::unique_ptr<TPDFReaderForm> file(Open(Fixture("six.pdf", {})));
    file->show();
    QTRY_VERIFY(file->IsViewActive());
    QVERIFY(Child<TKvButton2>(file.get(), "SpeedButtonCite")->isHidden());
}

// The outline in place of the thumbnails: the current page's entry marked, an entry shows its
// page, the choice kept for the next book; a PDF without one has no such button.
void TestPdfReader::outline()
{
    const QString file = FDir.filePath(QStringLiteral("outlined.pdf"));
    TPdfFixtures::WriteOutlined(
        file, 6,
        {{"Kapitola 1", 1, 0}, {"Oddil 1.1", 2, 1}, {"Oddil 1.2", 3, 1}, {"Kapitola 2", 5, 0}});
    FDm->WriteIniInt(QStringLiteral("readerPdf"), QStringLiteral("Outline"), 0);
    std::unique_ptr<TPDFReaderForm> r(Open(file));
    r->show();
    // The tools after the button stay where they were when it shows.
    auto* firstPage = Child<TKvButton2>(r.get(), "SpeedButtonFirstPage");
    const int firstPageAt = firstPage->x();
    QVERIFY(!r->OutlineKnown());
    QTRY_VERIFY(r->IsViewActive());
    auto* button = Child<TKvButton2>(r.get(), "SpeedButtonOutline");
    auto* tree = Child<QTreeView>(r.get(), "tvOutline");
    auto* thumbnails = Child<QListView>(r.get(), "lbPages");
    // Read by the text program after the page is shown.
    QTRY_VERIFY(r->OutlineKnown());
    QVERIFY(button->isVisible());
    QCOMPARE(firstPage->x(), firstPageAt);
    QVERIFY(tree->isHidden() && !thumbnails->isHidden());

    const int panelWidth = thumbnails->width();
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(!tree->isHidden() && thumbnails->isHidden());
    QTRY_COMPARE(tree->width(), panelWidth);
    QVERIFY(button->IsPressed());
    QVERIFY(!Child<TKvButton2>(r.get(), "SpeedButtonPreview")->IsPressed());
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Kapitola 1"));
    // An entry shows its page.
    const QModelIndex second = tree->model()->index(1, 0);
    QCOMPARE(second.data().toString(), QStringLiteral("Kapitola 2"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(second).center());
    QCOMPARE(r->GetPageNumber(), 5);
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Kapitola 2"));
    // A page between entries belongs to the one before it, however deep.
    r->SetPageNumber(4);
    QCOMPARE(tree->currentIndex().data().toString(), QStringLiteral("Oddil 1.2"));
    // For a person to look at.
    QTRY_VERIFY(r->PageView()->HasImage());
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    r->grab().save(EKV_BUILD_DIR "/screenshots/pdfreader-outline.png");
    // At night the outline is dark beside the dark page.
    r->SetTheme(TPageTheme::Night);
    QVERIFY(tree->palette().color(QPalette::Base).lightness() < 60);
    QVERIFY(tree->palette().color(QPalette::Text).lightness() > 180);
    QTRY_COMPARE(r->PageView()->grab(QRect(5, 5, 1, 1)).toImage().pixel(0, 0), qRgb(0, 0, 0));
    r->grab().save(EKV_BUILD_DIR "/screenshots/pdfreader-outline-night.png");
    r->SetTheme(TPageTheme::Day);

    // The next book opens with the outline; the thumbnails, once chosen again, come back.
    std::unique_ptr<TPDFReaderForm> next(Open(file));
    next->show();
    QTRY_VERIFY(next->IsViewActive());
    QTRY_VERIFY(next->OutlineKnown());
    QVERIFY(!Child<QTreeView>(next.get(), "tvOutline")->isHidden());
    QTest::mouseClick(Child<TKvButton2>(next.get(), "SpeedButtonPreview"), Qt::LeftButton);
    QVERIFY(Child<QTreeView>(next.get(), "tvOutline")->isHidden());
    QVERIFY(!Child<QListView>(next.get(), "lbPages")->isHidden());
    QCOMPARE(FDm->ReadIniInt(QStringLiteral("readerPdf"), QStringLiteral("Outline"), -1), 0);

    // Thumbnails put away before the outline is read: the outline, though remembered, does not
    // open over that choice when it arrives.
    FDm->WriteIniInt(QStringLiteral("readerPdf"), QStringLiteral("Outline"), 1);
    std::unique_ptr<TPDFReaderForm> early(Open(file));
    early->show();
    QVERIFY(!early->OutlineKnown());
    QTest::mouseClick(Child<TKvButton2>(early.get(), "SpeedButtonPreview"), Qt::LeftButton);
    QVERIFY(Child<QListView>(early.get(), "lbPages")->isHidden());
    QTRY_VERIFY(early->OutlineKnown());
    QVERIFY(Child<QTreeView>(early.get(), "tvOutline")->isHidden());
    QVERIFY(Child<QListView>(early.get(), "lbPages")->isHidden());

    std::unique_ptr<TPDFReaderForm> plain(Open(Fixture("six.pdf", TPdfFixtures::Numbered(6))));
    plain->show();
    QTRY_VERIFY(plain->IsViewActive());
    QTRY_VERIFY(plain->OutlineKnown());
    QVERIFY(Child<TKvButton2>(plain.get(), "SpeedButtonOutline")->isHidden());
}

void TestPdfReader::zoom()
{
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture("six.pdf", TPdfFixtures::Numbered(6))));
    r->resize(1400, 1300);
    QTRY_VERIFY(r->IsViewActive());
    auto* combo = Child<QComboBox>(r.get(), "ComboBoxZoom");
    auto* in = Child<TKvButton2>(r.get(), "SpeedButtonZoomIn");
    auto* out = Child<TKvButton2>(r.get(), "SpeedButtonZoomOut");
    auto* area = Child<QScrollArea>(r.get(), "ScrollBox1");
    TPdfPageView* view = r->PageView();
    QCOMPARE(combo->currentIndex(), int(TPdfZoomLayout::FitPage));
    QVERIFY(!in->isEnabled() && !out->isEnabled());
    QCOMPARE(view->height(), area->height()); // the whole page in the area

    combo->setCurrentIndex(TPdfZoomLayout::Zoom100);
    QCOMPARE(view->size(), QSize(793, 1123)); // A4 at 96 per inch
    QVERIFY(in->isEnabled() && !out->isEnabled());
    if (view->width() < area->viewport()->width()) // centred across
        QVERIFY(qAbs(view->x() - (area->viewport()->width() - 793.33) / 2) <= 1);
    QTest::mouseClick(in, Qt::LeftButton);
    QCOMPARE(combo->currentIndex(), int(TPdfZoomLayout::Zoom125));
    // The keyboard zooms as the buttons do, and only where they are enabled.
    QTest::keyClick(r.get(), Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(combo->currentIndex(), int(TPdfZoomLayout::Zoom125) + 1);
    QTest::keyClick(r.get(), Qt::Key_Minus, Qt::ControlModifier);
    QTest::keyClick(r.get(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(combo->currentIndex(), int(TPdfZoomLayout::Zoom100));
    QTest::keyClick(r.get(), Qt::Key_Minus, Qt::ControlModifier); // zoom-out is disabled at 100 %
    QCOMPARE(combo->currentIndex(), int(TPdfZoomLayout::Zoom100));
    QTest::keyClick(r.get(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(combo->currentIndex(), int(TPdfZoomLayout::Zoom125));
    combo->setCurrentIndex(TPdfZoomLayout::Zoom200);
    QCOMPARE(view->size(), QSize(1587, 2245));
    QVERIFY(!in->isEnabled() && out->isEnabled());
    QTest::keyClick(r.get(), Qt::Key_Plus, Qt::ControlModifier); // zoom-in is disabled at 200 %
    QCOMPARE(combo->currentIndex(), int(TPdfZoomLayout::Zoom200));
    combo->setCurrentIndex(TPdfZoomLayout::FitWidth);
    QTRY_COMPARE(view->width(), area->viewport()->width());
    QVERIFY(!in->isEnabled() && !out->isEnabled());
    // The page's picture arrives at the view's size on this screen.
    QTRY_COMPARE(view->ImagePixelSize(), view->PixelSize());
}

namespace {
long RssMb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong() / 1024;
    return -1;
}
} // namespace

void TestPdfReader::largePage()
{
    const QString fn = FDir.filePath(QStringLiteral("large.pdf"));
    TPdfFixtures::WriteLarge(fn);
    std::unique_ptr<TPDFReaderForm> r(Open(fn));
    QTRY_VERIFY(r->IsViewActive());
    auto* combo = Child<QComboBox>(r.get(), "ComboBoxZoom");
    auto* area = Child<QScrollArea>(r.get(), "ScrollBox1");
    QScrollBar* across = area->horizontalScrollBar();
    QScrollBar* down = area->verticalScrollBar();
    TPdfPageView* view = r->PageView();
    // Fitted to the page it is small and drawn whole, as any page.
    QTRY_COMPARE(view->ImagePixelSize(), view->PixelSize());
    QVERIFY(!view->IsTiled());
    const TPdfTiles& tiles = r->Tiles();
    auto visible = [&] { return view->VisibleDeviceRect(); };

    // At 100 % a coarse picture of the part in view comes first, then the sharp one.
    QSignalSpy sharp(r.get(), &TPDFReaderForm::VisibleSharp);
    bool painted = false, coarseFirst = false;
    connect(r.get(), &TPDFReaderForm::PagePainted, r.get(), [&] {
        if (!painted)
            coarseFirst = tiles.HasPicture(visible()) && !tiles.IsSharp(visible());
        painted = true;
    });
    combo->setCurrentIndex(TPdfZoomLayout::Zoom100);
    const int side = TPdfFixtures::LargeSide * 96 / 72;
    QCOMPARE(view->size(), QSize(side, side));
    QVERIFY(view->IsTiled());
    QTRY_VERIFY(!sharp.isEmpty());
    QVERIFY(painted);
    QVERIFY(coarseFirst);
    QVERIFY(view->HasImage());

    // Scrolled to the red mark: drawn where it belongs, at the zoom's resolution.
    auto px = [](double APt) { return int(APt * 96 / 72); };
    const QRect mark = TPdfFixtures::LargeRedMark();
    across->setValue(px(mark.x()) - 200 - view->x());
    down->setValue(px(mark.y()) - 150 - view->y());
    QTRY_VERIFY(tiles.IsSharp(visible()));
    const QRect shown = view->visibleRegion().boundingRect();
    const QImage shot = view->grab(shown).toImage();
    const qreal dpr = view->devicePixelRatioF();
    auto at = [&](int AX, int AY) {
        return shot.pixel(int((AX - shown.x()) * dpr), int((AY - shown.y()) * dpr));
    };
    // For a person to look at.
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    r->grab().save(EKV_BUILD_DIR "/screenshots/pdfreader-large-100.png");
    const int left = px(mark.x()), right = px(mark.x() + mark.width());
    QCOMPARE(at(left + 2, left + 2), qRgb(255, 0, 0));
    QCOMPARE(at(right - 2, right - 2), qRgb(255, 0, 0));
    QCOMPARE(at(left - 3, left + 10), qRgb(255, 255, 255));
    QCOMPARE(at(right + 3, right - 10), qRgb(255, 255, 255));
    // The lines are 4 px wide at 100 %: black only when sharp.
    const int line = px(7200);
    QCOMPARE(at(line, left + 10), qRgb(0, 0, 0));
    QCOMPARE(at(line - 4, left + 10), qRgb(255, 255, 255));

    // A search hit on it scrolls into view and is marked over the tiles.
    const QString text = r->DocumentText()->PageText(1);
    const int hit = int(text.indexOf(TPdfFixtures::LargeText()));
    QVERIFY(hit >= 0);
    r->SelectFoundText(1, hit, 7);
    const QRectF hitPt = r->DocumentText()->RangeBounds(1, hit, 7).first().boundingRect();
    const QRect hitPx(QPoint(px(hitPt.left()), px(hitPt.top())),
                      QPoint(px(hitPt.right()), px(hitPt.bottom())));
    QTRY_VERIFY(view->visibleRegion().boundingRect().contains(hitPx));
    QTRY_VERIFY(tiles.IsSharp(visible()));
    const QImage marked = view->grab(hitPx).toImage();
    for (const QPoint p : {QPoint(2, 2), QPoint(marked.width() / 2, marked.height() / 2),
                           QPoint(marked.width() - 3, marked.height() - 3)}) {
        const QRgb c = marked.pixel(p);
        QVERIFY2(qRed(c) > qGreen(c) + 60, qPrintable(QString::number(c, 16)));
    }
    // Beside it the page is white.
    const QImage beside = view->grab(hitPx.translated(0, hitPx.height() + 60)).toImage();
    QCOMPARE(beside.pixel(2, 2), qRgb(255, 255, 255));

    // Across the page at 200 %: the tiles stay within their memory budget, and so does the
    // reader.
    combo->setCurrentIndex(TPdfZoomLayout::Zoom200);
    QCOMPARE(view->size(), QSize(2 * side, 2 * side));
    for (int i = 0; i <= 24; ++i) {
        across->setValue(across->maximum() * (i % 5) / 4);
        down->setValue(down->maximum() * (i / 5) / 4);
        if (i == 12) {
            // While it scrolls: the coarse picture, when it is caught before the sharp one.
            QTRY_VERIFY(tiles.HasPicture(visible()));
            if (!tiles.IsSharp(visible()))
                r->grab().save(EKV_BUILD_DIR "/screenshots/pdfreader-large-200-coarse.png");
        }
        QTRY_VERIFY(tiles.IsSharp(visible()));
        QVERIFY(tiles.Bytes() <= tiles.Budget());
        if (i == 12)
            r->grab().save(EKV_BUILD_DIR "/screenshots/pdfreader-large-200.png");
    }
    QVERIFY(tiles.TileCount() > 0);
    // At the far corner the blue mark is where it belongs.
    const QRect blue = TPdfFixtures::LargeBlueMark();
    const QRect farShown = view->visibleRegion().boundingRect();
    const QPoint blueCentre(2 * px(blue.center().x()), 2 * px(blue.center().y()));
    QVERIFY(farShown.contains(blueCentre));
    QCOMPARE(view->grab(QRect(blueCentre, QSize(1, 1))).toImage().pixel(0, 0), qRgb(0, 0, 255));
    // At night the tiles follow: the paper turns black, the pure blue keeps its hue.
    auto pixelAt = [&](QPoint APoint) {
        return view->grab(QRect(APoint, QSize(1, 1))).toImage().pixel(0, 0);
    };
    const QPoint paperBeside(2 * px(blue.left() - 20), blueCentre.y());
    QCOMPARE(pixelAt(paperBeside), qRgb(255, 255, 255));
    r->SetTheme(TPageTheme::Night);
    QTRY_COMPARE(pixelAt(paperBeside), qRgb(0, 0, 0));
    QTRY_VERIFY(tiles.IsSharp(visible()));
    QCOMPARE(pixelAt(paperBeside), qRgb(0, 0, 0));
    QCOMPARE(pixelAt(blueCentre), qRgb(0, 0, 255));
    r->SetTheme(TPageTheme::Day);
    QTRY_COMPARE(pixelAt(paperBeside), qRgb(255, 255, 255));
    const long rss = RssMb();
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's shadow memory and quarantine make the process's size no measure of
    // the reader's; the tile budget above holds all the same.
    QVERIFY(rss > 0);
#else
    QVERIFY2(rss > 0 && rss < 400, qPrintable(QString::number(rss)));
#endif

    // The ordinary page after it is drawn whole as before.
    r->NextPage();
    combo->setCurrentIndex(TPdfZoomLayout::Zoom100);
    QTRY_COMPARE(view->ImagePixelSize(), view->PixelSize());
    QVERIFY(!view->IsTiled());
    QCOMPARE(view->size(), QSize(793, 1123));
}

void TestPdfReader::wheel()
{
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture("six.pdf", TPdfFixtures::Numbered(6))));
    QTRY_VERIFY(r->IsViewActive());
    Child<QComboBox>(r.get(), "ComboBoxZoom")->setCurrentIndex(TPdfZoomLayout::Zoom200);
    auto* area = Child<QScrollArea>(r.get(), "ScrollBox1");
    QWidget* viewport = area->viewport();
    auto notch = [&](int ADelta) {
        const QPointF pos(50, 50);
        QWheelEvent ev(pos, viewport->mapToGlobal(pos), QPoint(), QPoint(0, ADelta), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(viewport, &ev);
    };
    // Small deltas never turn a page.
    for (int d : {-1, 0, 1})
        notch(d);
    QCOMPARE(r->GetPageNumber(), 1);
    // A notch turns a page once the wheel has rested; the next one right after scrolls.
    auto turnTo = [&](int APage, int ADelta) {
        if (r->GetPageNumber() != APage)
            notch(ADelta);
        return r->GetPageNumber() == APage;
    };
    QTRY_VERIFY_WITH_TIMEOUT(turnTo(2, -120), 5000);
    QCOMPARE(area->verticalScrollBar()->value(), 0);
    notch(-120);
    QCOMPARE(r->GetPageNumber(), 2);
    QVERIFY(area->verticalScrollBar()->value() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(turnTo(1, 120), 5000);
}

void TestPdfReader::selection()
{
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture(
        "select.pdf", {{QStringLiteral("Hello selection world"), QStringLiteral("Second line")}})));
    r->show();
    QTRY_VERIFY(r->IsViewActive());
    TPdfPageView* view = r->PageView();
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto drag = [&](int AFrom, int ATo) {
        QTest::mousePress(view, Qt::LeftButton, {}, CharPos(r.get(), AFrom));
        QTest::mouseMove(view, CharPos(r.get(), AFrom));
        QTest::mouseMove(view, CharPos(r.get(), ATo));
        QTest::mouseRelease(view, Qt::LeftButton, {}, CharPos(r.get(), ATo));
    };
    clipboard->setText(QStringLiteral("untouched"));
    drag(0, 20);
    QTRY_COMPARE(clipboard->text(), QStringLiteral("Hello selection world"));
    QCOMPARE(r->SelectionStart(), 0);
    QCOMPARE(r->SelectionEnd(), 20);
    clipboard->setText(QStringLiteral("untouched"));
    drag(20, 6);
    QTRY_COMPARE(clipboard->text(), QStringLiteral("selection world"));
    drag(6, 20);
    QTRY_COMPARE(clipboard->text(), QStringLiteral("selection world"));

    // Pressing and releasing off the text copies nothing.
    clipboard->setText(QStringLiteral("untouched"));
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(view->width() - 5, view->height() - 5));
    QCOMPARE(clipboard->text(), QStringLiteral("untouched"));
    QCOMPARE(r->SelectionStart(), -1);
}

void TestPdfReader::links()
{
    std::unique_ptr<TPDFReaderForm> r(Open(
        Fixture("links.pdf", {{QStringLiteral("Visit https://example.com/docs today"),
                               QStringLiteral("Local file:///etc/passwd and javascript:alert(1)"),
                               QStringLiteral("Last http://example.org/last")}})));
    r->show();
    QTRY_VERIFY(r->IsViewActive());
    TPdfPageView* view = r->PageView();
    TPdfDocumentText* text = r->DocumentText();
    const QString page = text->PageText(1);
    const int url = page.indexOf(QLatin1String("https"));
    const int file = page.indexOf(QLatin1String("file:"));
    const int js = page.indexOf(QLatin1String("javascript"));
    const int last = page.indexOf(QLatin1String("http://example.org"));
    QTRY_VERIFY(text->LinkAt(1, text->RangeBounds(1, url + 3, 1).first().boundingRect().center()) >=
                0);

    QVERIFY(QTest::qWaitForWindowExposed(r.get()));
    QTest::mouseMove(view, CharPos(r.get(), url + 3));
    QTRY_COMPARE(view->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(view, CharPos(r.get(), 1));
    QTRY_COMPARE(view->cursor().shape(), Qt::IBeamCursor);
    QTest::mouseMove(view, QPoint(view->width() - 3, view->height() - 3));
    QTRY_COMPARE(view->cursor().shape(), Qt::ArrowCursor);

    QTest::mouseClick(view, Qt::LeftButton, {}, CharPos(r.get(), url + 3));
    QCOMPARE(r->SelectionStart(), -1);
    QTest::mouseClick(view, Qt::LeftButton, {}, CharPos(r.get(), file + 8));
    QTest::mouseClick(view, Qt::LeftButton, {}, CharPos(r.get(), js + 3));
    QTest::mouseClick(view, Qt::LeftButton, {}, CharPos(r.get(), last + 3));
    auto opened = [&] {
        QFile log(FOpenedLog);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    QTRY_VERIFY(opened().contains(QLatin1String("http://example.org/last")));
    QCOMPARE(opened(), QStringLiteral("https://example.com/docs\nhttp://example.org/last\n"));
}

void TestPdfReader::search()
{
    std::unique_ptr<TPDFReaderForm> r(
        Open(Fixture("banana.pdf", {{QStringLiteral("Hello there")},
                                    {QStringLiteral("Banana")},
                                    {QStringLiteral("Nothing here")}})));
    QTRY_VERIFY(r->IsViewActive());
    TfrmFind* find = r->FindForm();
    QTreeWidget* tree = find->tvFound;
    // The search picture is drawn in the field's text colour, not white on white.
    QVERIFY(IconDrawnIn(find->EditButton1, find->edtText->palette().color(QPalette::Text)));
    find->FindText(QStringLiteral("a"));
    QVERIFY(!find->IsSearching());
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* pageNode = tree->topLevelItem(0);
    QCOMPARE(pageNode->text(0), QStringLiteral("Stránka 2"));
    QCOMPARE(pageNode->childCount(), 3);
    QCOMPARE(pageNode->child(0)->text(0), QStringLiteral("2 1 ... Banana ..."));
    QCOMPARE(pageNode->child(1)->text(0), QStringLiteral("2 3 ... Banana ..."));
    QCOMPARE(pageNode->child(2)->text(0), QStringLiteral("2 5 ... Banana ..."));
    QVERIFY(pageNode->isExpanded());

    // Selecting a hit on another page turns to it and marks exactly the hit.
    QCOMPARE(r->GetPageNumber(), 1);
    tree->setCurrentItem(pageNode->child(1));
    QCOMPARE(r->GetPageNumber(), 2);
    QCOMPARE(r->FoundStart(), 3);
    QCOMPARE(r->FoundEnd(), 3);
    tree->setCurrentItem(pageNode);
    QCOMPARE(r->FoundStart(), -1);

    // Case is ignored; a hit at a page's start has its context from the first character.
    find->FindText(QStringLiteral("BANANA"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("2 0 ... Banana ..."));
    QCOMPARE(find->FoundList().size(), size_t(2));

    // Nothing found, an empty text, and typing.
    find->FindText(QStringLiteral("zzz"));
    QCOMPARE(tree->topLevelItemCount(), 0);
    find->FindText(QStringLiteral("Hello"));
    QCOMPARE(tree->topLevelItemCount(), 1);
    find->FindText(QString());
    QCOMPARE(tree->topLevelItemCount(), 1);
    QTest::keyClicks(find->edtText, QStringLiteral("x"));
    QCOMPARE(tree->topLevelItemCount(), 0);
    QVERIFY(find->FoundList().empty());

    // The clear button before any search only empties the field.
    find->edtText->setText(QStringLiteral("abc"));
    find->EditButton2->trigger();
    QCOMPARE(find->edtText->text(), QString());
}

void TestPdfReader::stopAndClear()
{
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture("many.pdf", TPdfFixtures::Numbered(300))));
    QTRY_VERIFY(r->IsViewActive());
    TfrmFind* find = r->FindForm();
    find->edtText->setText(QStringLiteral("Page"));
    // The clear button during a search stops it and keeps what was found.
    QTimer::singleShot(0, find, [find] { find->EditButton2->trigger(); });
    find->FindText(QStringLiteral("Page"));
    QVERIFY(!find->IsSearching());
    const int found = find->tvFound->topLevelItemCount();
    QVERIFY(found >= 1);
    QVERIFY(found < 300);
    QCOMPARE(find->edtText->text(), QStringLiteral("Page"));
    find->EditButton2->trigger();
    QCOMPARE(find->edtText->text(), QString());
    QCOMPARE(find->tvFound->topLevelItemCount(), 0);

    // A new search during a search replaces its results; the first adds nothing after that.
    QTimer::singleShot(0, find, [find] { find->FindText(QStringLiteral("Page 7 ")); });
    find->FindText(QStringLiteral("Page"));
    QCOMPARE(find->tvFound->topLevelItemCount(), 1);
    QCOMPARE(find->tvFound->topLevelItem(0)->text(0), QStringLiteral("Stránka 7"));

    // Typing during a search stops it and clears.
    QTimer::singleShot(0, find, [find] { QTest::keyClicks(find->edtText, QStringLiteral("s")); });
    find->FindText(QStringLiteral("Page"));
    QCOMPARE(find->tvFound->topLevelItemCount(), 0);
    QVERIFY(!find->IsSearching());
}

void TestPdfReader::searchWithSecondProcess()
{
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture("many.pdf", TPdfFixtures::Numbered(300))));
    QTRY_VERIFY(r->IsViewActive());
    TfrmFind* find = r->FindForm();
    auto results = [find] {
        QStringList lines;
        for (int i = 0; i < find->tvFound->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* page = find->tvFound->topLevelItem(i);
            lines << page->text(0);
            for (int j = 0; j < page->childCount(); ++j)
                lines << page->child(j)->text(0);
        }
        return lines;
    };
    auto* prefetch = find->findChild<TPdfTextPrefetch*>();
    QVERIFY(prefetch);
    // Pages the second process has read, from the end, are taken from it.
    QSignalSpy fromProcess(prefetch, &TPdfTextPrefetch::PageRead);
    prefetch->Start(1);
    QTRY_VERIFY(fromProcess.size() >= 50);
    QCOMPARE(fromProcess.first().first().toInt(), 300);
    find->FindText(QStringLiteral("page 1"));
    QVERIFY(!prefetch->IsRunning());
    const QStringList found = results();
    // "Page 1 of", "Page 10 of" ... "Page 199 of": 111 pages with one hit each.
    QCOMPARE(find->tvFound->topLevelItemCount(), 111);
    QCOMPARE(find->FoundList().size(), size_t(222));

    // The same as a search that reads every page itself.
    std::unique_ptr<TPDFReaderForm> alone(Open(Fixture("many.pdf", {})));
    QTRY_VERIFY(alone->IsViewActive());
    TPdfTextPrefetch::SetHelperPath(FDir.filePath(QStringLiteral("no-such-program")));
    alone->FindForm()->FindText(QStringLiteral("page 1"));
    TPdfTextPrefetch::SetHelperPath(QStringLiteral(EKV_BUILD_DIR "/app/ekorvina-pdftext"));
    find = alone->FindForm();
    QCOMPARE(results(), found);
}

// An indexed book: its pages come from the full-text index as it opens, and a search over them
// gives what a search reading every page gives.
void TestPdfReader::searchFromIndex()
{
    AddBook(44, QStringLiteral("Rejstříková kniha"),
            Fixture("many.pdf", TPdfFixtures::Numbered(300)));
    TFtIndexer indexer(TFtSources{FDm->DBPath(), TFtIndex::FileIn(FDm->DataAppPath()),
                                  TAppConfig::DbPassword(), FDm->BooksPath(),
                                  QStringLiteral(EKV_BUILD_DIR "/app/ekorvina-pdftext")});
    QSignalSpy idle(&indexer, &TFtIndexer::Idle);
    indexer.Start();
    QVERIFY(idle.wait(60000));
    QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(4, nullptr);
    auto* pdf = static_cast<TPDFReaderForm*>(reader.data());
    reader->ShowBook(44);
    QTRY_VERIFY(pdf->IsViewActive());
    TfrmFind* find = pdf->FindForm();
    // The last page is shown by nothing: only the index can have given its text.
    QTRY_VERIFY(find->Pdf()->HasPageText(300));
    TPdfTextPrefetch::SetHelperPath(FDir.filePath(QStringLiteral("no-such-program")));
    QElapsedTimer clock;
    clock.start();
    find->FindText(QStringLiteral("page 1"));
    const qint64 indexedMs = clock.elapsed();
    QStringList found;
    for (int i = 0; i < find->tvFound->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* page = find->tvFound->topLevelItem(i);
        found << page->text(0);
        for (int j = 0; j < page->childCount(); ++j)
            found << page->child(j)->text(0);
    }
    QCOMPARE(find->tvFound->topLevelItemCount(), 111);

    std::unique_ptr<TPDFReaderForm> alone(Open(Fixture("many.pdf", {})));
    QTRY_VERIFY(alone->IsViewActive());
    clock.restart();
    alone->FindForm()->FindText(QStringLiteral("page 1"));
    const qint64 readingMs = clock.elapsed();
    TPdfTextPrefetch::SetHelperPath(QStringLiteral(EKV_BUILD_DIR "/app/ekorvina-pdftext"));
    QStringList read;
    const QTreeWidget* tree = alone->FindForm()->tvFound;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        read << tree->topLevelItem(i)->text(0);
        for (int j = 0; j < tree->topLevelItem(i)->childCount(); ++j)
            read << tree->topLevelItem(i)->child(j)->text(0);
    }
    QCOMPARE(found, read);
    qInfo("first search of 300 pages: %lld ms from the index, %lld ms reading the pages", indexedMs,
          readingMs);
    delete reader.data();
}

void TestPdfReader::closedDuringSearch()
{
    QPointer<TPDFReaderForm> r(Open(Fixture("many.pdf", TPdfFixtures::Numbered(300))));
    QTRY_VERIFY(r->IsViewActive());
    QTimer::singleShot(0, r, [r] { delete r.data(); });
    r->FindForm()->FindText(QStringLiteral("Page"));
    QVERIFY(r.isNull());
}

void TestPdfReader::closedDuringLoad()
{
    // A pipe holds the load thread in its open until the test writes to it.
    const QString fifo = FDir.filePath(QStringLiteral("slow.pdf"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QPointer<TPDFReaderForm> r(Open(fifo));
    QVERIFY(r->IsLoading());
    delete r.data();
    QFile writer(fifo);
    QVERIFY(writer.open(QIODevice::WriteOnly));
    QFile pdf(Fixture("six.pdf", TPdfFixtures::Numbered(6)));
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    writer.write(pdf.readAll());
    writer.close();
    // The thread ends without calling the window and frees itself.
    QTRY_VERIFY(!QCoreApplication::instance()->findChild<TLoadPDFThread*>());
    QTest::qWait(0);
}

void TestPdfReader::previewAndPageNumber()
{
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture("six.pdf", TPdfFixtures::Numbered(6))));
    r->show();
    QTRY_VERIFY(r->IsViewActive());
    auto* toggle = Child<TKvButton2>(r.get(), "SpeedButtonPreview");
    auto* list = Child<QListView>(r.get(), "lbPages");
    auto* splitter = Child<QSplitter>(r.get(), "Splitter1");
    auto* area = Child<QScrollArea>(r.get(), "ScrollBox1");
    QVERIFY(toggle->IsPressed() && list->isVisible());
    const int narrow = area->width();
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!list->isVisible());
    QTRY_VERIFY(!splitter->handle(1)->isVisible());
    QVERIFY(!toggle->IsPressed());
    QTRY_VERIFY(area->width() > narrow);
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(list->isVisible() && toggle->IsPressed());

    // Thumbnails arrive for the visible items: the page's picture, fitted and centred, where a
    // blank stood until it came.
    auto thumbnailShown = [list](int ARow) {
        const QImage shot = list->viewport()->grab().toImage();
        const QRect frame = list->visualRect(list->model()->index(ARow, 0)).adjusted(5, 5, -5, -5);
        const QRect page = TPdfZoomLayout::FitCentred(QSizeF(595, 842), frame.size())
                               .translated(frame.topLeft())
                               .adjusted(2, 2, -2, -2);
        const qreal dpr = shot.devicePixelRatio();
        auto at = [&](QPoint APoint) { return shot.pixelColor(APoint * dpr); };
        if (at(page.topLeft()) != Qt::white || at(page.bottomRight()) != Qt::white)
            return false;
        for (int y = page.top(); y <= page.bottom(); ++y)
            for (int x = page.left(); x <= page.right(); ++x)
                if (qGray(at(QPoint(x, y)).rgb()) < 200)
                    return true;
        return false;
    };
    QTRY_VERIFY(thumbnailShown(0));
    QTRY_VERIFY(thumbnailShown(1));

    // The page-number popover moves the reader as its value changes.
    QTest::mouseClick(Child<TKvButton2>(r.get(), "SpeedButtonPageNumber"), Qt::LeftButton);
    TfrmPageNum* popover = r->PageNumForm();
    QTRY_VERIFY(popover->isVisible());
    QCOMPARE(popover->SpinBox1->maximum(), 6);
    QCOMPARE(popover->SpinBox1->value(), 1);
    popover->SpinBox1->setValue(3);
    QCOMPARE(r->GetPageNumber(), 3);
    popover->SpinBox1->setValue(9); // beyond the range: stays at the last page
    QCOMPARE(r->GetPageNumber(), 6);
    QTest::keyClick(popover->SpinBox1, Qt::Key_Escape);
    QVERIFY(!popover->isVisible());
    QTest::mouseClick(Child<TKvButton2>(r.get(), "SpeedButtonPageNumber"), Qt::LeftButton);
    QTRY_VERIFY(popover->isVisible());
    popover->SpinBox1->findChild<QLineEdit*>()->setText(QStringLiteral("2"));
    QTest::keyClick(popover->SpinBox1, Qt::Key_Return);
    QCOMPARE(r->GetPageNumber(), 2);
    QVERIFY(!popover->isVisible());
}

// The thumbnails take the focus (Tab or a click) and the arrow keys move through the pages.
void TestPdfReader::thumbnailsByKeyboard()
{
    std::unique_ptr<TPDFReaderForm> r(Open(Fixture("six.pdf", TPdfFixtures::Numbered(6))));
    r->show();
    r->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(r.get()));
    QTRY_VERIFY(r->IsViewActive());
    auto* list = Child<QListView>(r.get(), "lbPages");
    QVERIFY(list->focusPolicy() & Qt::TabFocus);
    QVERIFY(list->focusPolicy() & Qt::ClickFocus);
    // Tab from the last tool reaches the list.
    Child<TKvButton2>(r.get(), "SpeedButton1")->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_COMPARE(QApplication::focusWidget(), list);
    const struct
    {
        Qt::Key Key;
        int Page;
    } keys[] = {{Qt::Key_Down, 2}, {Qt::Key_Down, 3}, {Qt::Key_Up, 2},
                {Qt::Key_End, 6},  {Qt::Key_Up, 5},   {Qt::Key_Home, 1}};
    for (const auto& k : keys) {
        QTest::keyClick(list, k.Key);
        QCOMPARE(r->GetPageNumber(), k.Page);
        QCOMPARE(list->currentIndex().row(), k.Page - 1);
        QCOMPARE(QApplication::focusWidget(), list);
    }
    // A click on a thumbnail gives the list the focus too.
    Child<TKvButton2>(r.get(), "SpeedButton1")->setFocus();
    QCOMPARE(QApplication::focusWidget(), Child<TKvButton2>(r.get(), "SpeedButton1"));
    const QModelIndex item = list->model()->index(3, 0);
    list->scrollTo(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(item).center());
    QCOMPARE(r->GetPageNumber(), 4);
    QTRY_COMPARE(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(r->GetPageNumber(), 5);
}

// Day, sepia and night from the toolbar's menu: the page's picture and the thumbnails are
// recoloured, the selection and a search hit stay plain to see on each, and the choice is what
// the next reader opens with.
void TestPdfReader::theme()
{
    FDm->WriteIniInt(QStringLiteral("readerPdf"), QStringLiteral("Theme"), 0);
    const QString file = FDir.filePath(QStringLiteral("illustrated.pdf"));
    QList<QStringList> pages;
    for (int i = 1; i <= 3; ++i)
        pages.append({QStringLiteral("Hello selection world"),
                      QStringLiteral("Kapitola %1: Fotosyntéza a světlo").arg(i),
                      QStringLiteral("Rostliny přeměňují světelnou energii na chemickou."),
                      QStringLiteral("Obrázek ukazuje krajinu v poledním slunci.")});
    TPdfFixtures::WriteIllustrated(file, pages);
    std::unique_ptr<TPDFReaderForm> r(Open(file));
    r->show();
    QTRY_VERIFY(r->IsViewActive());
    TPdfPageView* view = r->PageView();
    auto* list = Child<QListView>(r.get(), "lbPages");
    auto* button = Child<TKvButton2>(r.get(), "SpeedButtonTheme");
    QVERIFY(button->isVisible() && !button->accessibleName().isEmpty());
    QTRY_VERIFY(view->HasImage());
    // The button opens the menu of the three, the current one checked.
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(r->ThemeMenu()->isVisible());
    QCOMPARE(r->ThemeMenu()->actions().size(), 3);
    QVERIFY(r->ThemeMenu()->findChild<QAction*>(QStringLiteral("actThemeDay"))->isChecked());
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    r->ThemeMenu()->grab().save(EKV_BUILD_DIR "/screenshots/pdfreader-theme-menu.png");
    r->ThemeMenu()->close();

    // Pixels in the view's logical coordinates.
    auto viewPixel = [view](QPoint APoint) {
        const QImage shot = view->grab(QRect(APoint, QSize(1, 1))).toImage();
        return shot.pixel(0, 0);
    };
    const QPoint blank(view->width() - 5, view->height() - 5);
    // A point of the page (in points) on the view and on the first thumbnail.
    auto viewAt = [&](QPointF APt) {
        return viewPixel(QPoint(qRound(APt.x() * view->width() / 595.0),
                                qRound(APt.y() * view->height() / 842.0)));
    };
    auto thumbnailAt = [list](QPointF APt, int ARow = 0) {
        const QImage shot = list->viewport()->grab().toImage();
        const QRect frame = list->visualRect(list->model()->index(ARow, 0)).adjusted(5, 5, -5, -5);
        const QRectF page =
            TPdfZoomLayout::FitCentred(QSizeF(595, 842), frame.size()).translated(frame.topLeft());
        const QPointF at(page.x() + APt.x() * page.width() / 595.0,
                         page.y() + APt.y() * page.height() / 842.0);
        return shot.pixel((at * shot.devicePixelRatio()).toPoint());
    };
    // The sky of the picture, and the blank corner of the page.
    const QPointF sky(200, 360), corner(585, 832);
    auto themed = [](QRgb ADay, TPageTheme ATheme) {
        QImage one(1, 1, QImage::Format_RGB32);
        one.setPixel(0, 0, ADay);
        TPageThemes::Apply(one, ATheme);
        return one.pixel(0, 0);
    };
    auto near = [](QRgb A, QRgb B) {
        return qAbs(qRed(A) - qRed(B)) <= 4 && qAbs(qGreen(A) - qGreen(B)) <= 4 &&
               qAbs(qBlue(A) - qBlue(B)) <= 4;
    };
    QTRY_VERIFY(qBlue(thumbnailAt(sky)) > qRed(thumbnailAt(sky)) + 40);
    QVERIFY(list->visualRect(list->model()->index(2, 0)).bottom() < list->viewport()->height());
    const QRgb daySkyView = viewAt(sky), daySkyThumbnail = thumbnailAt(sky);
    // The share of the pixels of a word's box whose colour AIs.
    auto share = [&](int AFrom, int ACount, auto AIs) {
        const QRectF pt = r->DocumentText()->RangeBounds(1, AFrom, ACount).first().boundingRect();
        const double sx = view->width() / view->PagePt().width();
        const double sy = view->height() / view->PagePt().height();
        const QImage shot =
            view->grab(QRectF(pt.x() * sx, pt.y() * sy, pt.width() * sx, pt.height() * sy)
                           .toAlignedRect())
                .toImage();
        int hits = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                hits += AIs(QColor(shot.pixel(x, y))) ? 1 : 0;
        return double(hits) / (shot.width() * shot.height());
    };
    auto ink = [](const QColor& AColor) { return qAbs(AColor.lightness() - 128) > 80; };

    const struct
    {
        const char* Action;
        TPageTheme Theme;
        bool LightInk;
    } themes[] = {{"actThemeSepia", TPageTheme::Sepia, false},
                  {"actThemeNight", TPageTheme::Night, true},
                  {"actThemeDay", TPageTheme::Day, false}};
    for (const auto& t : themes) {
        QAction* action = r->ThemeMenu()->findChild<QAction*>(QLatin1String(t.Action));
        QVERIFY(action);
        action->trigger();
        QCOMPARE(r->Theme(), t.Theme);
        QVERIFY(action->isChecked());
        QCOMPARE(FDm->ReadIniInt(QStringLiteral("readerPdf"), QStringLiteral("Theme"), -1),
                 int(t.Theme));
        const QRgb paper = TPageThemes::Paper(t.Theme);
        QTRY_COMPARE(viewPixel(blank), paper);
        QTRY_COMPARE(thumbnailAt(corner), paper);
        // The picture is drawn again for the theme, on the page and in its thumbnail.
        QTRY_VERIFY(near(viewAt(sky), themed(daySkyView, t.Theme)));
        for (int row = 0; row < 3; ++row)
            QTRY_VERIFY(near(thumbnailAt(sky, row), themed(daySkyThumbnail, t.Theme)));
        QTest::mouseClick(view, Qt::LeftButton, {}, blank);
        r->SelectFoundText(1, -1, -1);
        // The text is drawn in the theme's ink: dark on day and sepia, light at night.
        QVERIFY(share(0, 5, [&](const QColor& c) {
                    return ink(c) && (c.lightness() > 128) == t.LightInk;
                }) > 0.05);

        // A selection is blue and a search hit red over the paper, the text still seen in them.
        auto blue = [](const QColor& c) { return c.blue() > c.red() + 30; };
        auto red = [](const QColor& c) { return c.red() > c.green() + 60; };
        QVERIFY(share(0, 5, blue) < 0.02 && share(6, 9, red) < 0.02);
        const QPoint from = CharPos(r.get(), 0), to = CharPos(r.get(), 4);
        QTest::mousePress(view, Qt::LeftButton, {}, from);
        QTest::mouseMove(view, from);
        QTest::mouseMove(view, to);
        QTest::mouseRelease(view, Qt::LeftButton, {}, to);
        QCOMPARE(r->SelectionEnd(), 4);
        QVERIFY(share(0, 5, blue) > 0.25);
        r->SelectFoundText(1, 6, 9);
        QVERIFY(share(6, 9, red) > 0.25);
        QVERIFY(share(6, 9, ink) > 0.02);
        // For a person to look at.
        QDir().mkpath(EKV_BUILD_DIR "/screenshots");
        r->grab().save(QStringLiteral(EKV_BUILD_DIR "/screenshots/pdfreader-%1.png")
                           .arg(TPageThemes::Name(t.Theme)));
    }

    // Two choices in a row: what shows in the end is the last one, never a late picture of the
    // first.
    r->SetTheme(TPageTheme::Night);
    r->SetTheme(TPageTheme::Sepia);
    QSignalSpy thumbnails(r.get(), &TPDFReaderForm::ThumbnailReady);
    QTRY_VERIFY(near(thumbnailAt(sky), themed(daySkyThumbnail, TPageTheme::Sepia)));
    QTRY_VERIFY(!thumbnails.isEmpty());
    QTRY_COMPARE(viewPixel(blank), TPageThemes::Paper(TPageTheme::Sepia));
    r->NextPage();
    r->PreviousPage();
    QTRY_COMPARE(viewPixel(blank), TPageThemes::Paper(TPageTheme::Sepia));

    // The next reader opens at night with its first picture.
    r->SetTheme(TPageTheme::Night);
    std::unique_ptr<TPDFReaderForm> next(Open(file));
    next->show();
    QTRY_VERIFY(next->IsViewActive());
    QCOMPARE(next->Theme(), TPageTheme::Night);
    QVERIFY(next->ThemeMenu()->findChild<QAction*>(QStringLiteral("actThemeNight"))->isChecked());
    QTRY_VERIFY(next->PageView()->HasImage());
    const QImage first = next->PageView()
                             ->grab(QRect(QPoint(next->PageView()->width() - 5, 5), QSize(1, 1)))
                             .toImage();
    QCOMPARE(first.pixel(0, 0), qRgb(0, 0, 0));
    r->SetTheme(TPageTheme::Day);
}

// The continuous view: all pages one under another. The counter, the thumbnails and the page
// buttons follow the scrolling; only the pages in view and their neighbours are drawn and held,
// however long the document; the choice is kept for the next reader, which comes back to the
// page it was left at.
void TestPdfReader::continuous()
{
    const QString file = Fixture("forty.pdf", TPdfFixtures::Numbered(40));
    const QString section = QStringLiteral("readerPdf");
    const QString key = QStringLiteral("Continuous");
    FDm->WriteIniInt(section, key, 0);
    std::unique_ptr<TPDFReaderForm> r(Open(file));
    QTRY_VERIFY(r->IsViewActive());
    QVERIFY(!r->IsContinuous());
    auto* toggle = Child<TKvButton2>(r.get(), "SpeedButtonContinuous");
    auto* counter = Child<TKvButton2>(r.get(), "SpeedButtonPageNumber");
    auto* list = Child<QListView>(r.get(), "lbPages");
    auto* area = Child<QScrollArea>(r.get(), "ScrollBox1");
    auto* pageArea = Child<QWidget>(r.get(), "PageArea");
    QScrollBar* bar = area->verticalScrollBar();
    QVERIFY(toggle->isVisible());
    QVERIFY(!toggle->IsPressed());
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(r->IsContinuous());
    QVERIFY(toggle->IsPressed());
    QCOMPARE(FDm->ReadIniInt(section, key, 0), 1);
    const TPdfContinuousLayout& layout = r->ContinuousLayout();
    QCOMPARE(layout.PageCount(), 40);
    QCOMPARE(pageArea->size(), layout.ContentSize());
    QCOMPARE(r->PageView()->geometry(), layout.PageRect(1));
    // Fitted to the page: page 1 in view, page 2 below it drawn ahead.
    QTRY_COMPARE(r->StripPagesDrawn(), (QList<int>{1, 2}));

    auto viewport = [&] {
        return QRect(0, bar->value(), area->viewport()->width(), area->viewport()->height());
    };
    auto check = [&](const char* AWhere) {
        const QRect view = viewport();
        const int page = layout.CurrentPage(view, bar->maximum());
        const QByteArray where = QByteArray(AWhere) + " at " + QByteArray::number(bar->value());
        QVERIFY2(r->GetPageNumber() == page, where);
        QVERIFY2(counter->Text() == QStringLiteral("%1 z 40").arg(page), where);
        QVERIFY2(list->currentIndex().row() == page - 1, where);
        // Held: the pages in view and one on either side, nothing else.
        const TPdfContinuousLayout::TRange keep = layout.Keep(view, 1);
        const QList<int> held = r->StripPages();
        QVERIFY2(!held.isEmpty() && held.first() >= keep.First && held.last() <= keep.Last, where);
        QVERIFY2(held.size() <= keep.Count(), where);
        const TPdfContinuousLayout::TRange visible = layout.Visible(view);
        QTRY_VERIFY2(std::all_of(held.cbegin(), held.cend(),
                                 [&](int p) {
                                     return !visible.Contains(p) ||
                                            r->StripPagesDrawn().contains(p);
                                 }),
                     where);
    };
    // End to end by half a view at a time.
    const int step = area->viewport()->height() / 2;
    for (int at = 0; at < bar->maximum() + step; at += step) {
        bar->setValue(std::min(at, bar->maximum()));
        check("scrolled");
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(r->GetPageNumber(), 40);
    // The page views are those of the pages around the view and a few spare ones.
    QVERIFY(r->findChildren<TPdfPageView*>().size() <= 8);

    // The page buttons and the thumbnails scroll to a page's top.
    QTest::mouseClick(Child<TKvButton2>(r.get(), "SpeedButtonFirstPage"), Qt::LeftButton);
    QCOMPARE(r->GetPageNumber(), 1);
    QCOMPARE(bar->value(), 0);
    QTest::mouseClick(Child<TKvButton2>(r.get(), "SpeedButtonNextPage"), Qt::LeftButton);
    QCOMPARE(r->GetPageNumber(), 2);
    QCOMPARE(bar->value(), layout.TopOf(2));
    check("next page");
    list->setCurrentIndex(list->model()->index(19, 0));
    QCOMPARE(r->GetPageNumber(), 20);
    QCOMPARE(bar->value(), layout.TopOf(20));
    check("thumbnail");
    // The wheel scrolls; it turns no page.
    const QPointF pos(50, 50);
    QWheelEvent wheel(pos, area->viewport()->mapToGlobal(pos), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(area->viewport(), &wheel);
    QVERIFY(bar->value() > layout.TopOf(20));
    QCOMPARE(r->GetPageNumber(), 20);

    // Another zoom keeps the page in view.
    Child<QComboBox>(r.get(), "ComboBoxZoom")->setCurrentIndex(TPdfZoomLayout::Zoom150);
    QVERIFY(layout.IsFor(TPdfZoomLayout::Zoom150, area->size(), bar->sizeHint().width(), 40));
    QCOMPARE(r->GetPageNumber(), 20);
    QVERIFY(layout.PageRect(20).intersects(viewport()));
    QCOMPARE(r->PageView()->geometry(), layout.PageRect(20));
    QTRY_COMPARE(r->PageView()->ImagePixelSize(), r->PageView()->PixelSize());

    // Off again: one page at a time, the same page, from its top.
    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(!r->IsContinuous());
    QCOMPARE(FDm->ReadIniInt(section, key, 1), 0);
    QCOMPARE(r->GetPageNumber(), 20);
    QCOMPARE(bar->value(), 0);
    QCOMPARE(r->findChildren<TPdfPageView*>().size(), 1);
    QCOMPARE(r->PageView()->geometry(),
             TPdfZoomLayout::Compute(TPdfZoomLayout::Zoom150, r->PageView()->PagePt(), area->size(),
                                     bar->sizeHint().width())
                 .Bounds);
    QTRY_VERIFY(r->PageView()->HasImage());
    r.reset();

    // The next reader opens continuous, at the page it was left at.
    FDm->WriteIniInt(section, key, 1);
    r.reset(Open(file, 25));
    QTRY_VERIFY(r->IsViewActive());
    QVERIFY(r->IsContinuous());
    QVERIFY(Child<TKvButton2>(r.get(), "SpeedButtonContinuous")->IsPressed());
    QCOMPARE(r->GetPageNumber(), 25);
    bar = Child<QScrollArea>(r.get(), "ScrollBox1")->verticalScrollBar();
    QCOMPARE(bar->value(), r->ContinuousLayout().TopOf(25));
    QCOMPARE(r->PageView()->geometry(), r->ContinuousLayout().PageRect(25));
    QTRY_VERIFY(r->StripPagesDrawn().contains(25));
    r.reset();
    FDm->WriteIniInt(section, key, 0);
}

// In the continuous view a search hit on another page is scrolled to and marked; text is
// selected and links are followed on whichever page is under the mouse, which becomes the
// current page without the view jumping.
void TestPdfReader::continuousHitSelectionLinks()
{
    QStringList third;
    for (int i = 0; i < 20; ++i)
        third << QStringLiteral("Filler line %1").arg(i);
    third << QStringLiteral("Banana near the bottom");
    std::unique_ptr<TPDFReaderForm> r(
        Open(Fixture("continuous.pdf", {{QStringLiteral("First page text")},
                                        {QStringLiteral("Hello selection world"),
                                         QStringLiteral("Visit https://example.com/docs today")},
                                        third,
                                        {QStringLiteral("Last page")}})));
    r->show();
    QVERIFY(QTest::qWaitForWindowExposed(r.get()));
    QTRY_VERIFY(r->IsViewActive());
    r->SetContinuous(true);
    Child<QComboBox>(r.get(), "ComboBoxZoom")->setCurrentIndex(TPdfZoomLayout::Zoom100);
    auto* area = Child<QScrollArea>(r.get(), "ScrollBox1");
    auto* pageArea = Child<QWidget>(r.get(), "PageArea");
    QScrollBar* bar = area->verticalScrollBar();
    const TPdfContinuousLayout& layout = r->ContinuousLayout();
    TPdfDocumentText* text = r->DocumentText();
    const int viewHeight = area->viewport()->height();
    auto inView = [&](QPoint AAt) {
        return QRect(0, bar->value(), area->viewport()->width(), viewHeight).contains(AAt);
    };
    // A character's centre in the page area.
    auto at = [&](int APage, int AIndex) {
        const QRect rect = layout.PageRect(APage);
        const QSizeF pt = r->PageView()->PagePt();
        const QPointF c = text->RangeBounds(APage, AIndex, 1).first().boundingRect().center();
        return rect.topLeft() + QPoint(qRound(c.x() * rect.width() / pt.width()),
                                       qRound(c.y() * rect.height() / pt.height()));
    };

    // The hit near the bottom of page 3: its page is the current one and the hit is in view.
    TfrmFind* find = r->FindForm();
    find->FindText(QStringLiteral("banana"));
    QTreeWidget* tree = find->tvFound;
    QCOMPARE(tree->topLevelItemCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0)->child(0));
    const int hit = text->PageText(3).indexOf(QLatin1String("Banana"));
    QCOMPARE(r->GetPageNumber(), 3);
    QCOMPARE(r->FoundStart(), hit);
    QCOMPARE(r->FoundEnd(), hit + 5);
    QVERIFY(inView(at(3, hit)));
    QVERIFY(bar->value() > layout.TopOf(3));
    QCOMPARE(r->PageView()->geometry(), layout.PageRect(3));

    // Page 2 starts half way down the view: page 1 is the current one.
    bar->setValue(layout.PageRect(2).top() - viewHeight / 2 - 10);
    QCOMPARE(r->GetPageNumber(), 1);
    QCOMPARE(r->FoundStart(), -1);
    const int scrolled = bar->value();
    const QString page2 = text->PageText(2);
    const int url = page2.indexOf(QLatin1String("https"));
    QVERIFY(inView(at(2, url + 3)));
    // Hovering over page 2 finds its link (read once the mouse is over the page) and its text.
    int hover = 0;
    QTRY_VERIFY((QTest::mouseMove(pageArea, at(2, url + 3 + hover++ % 2)),
                 pageArea->cursor().shape() == Qt::PointingHandCursor));
    QTest::mouseMove(pageArea, at(2, 1));
    QTRY_COMPARE(pageArea->cursor().shape(), Qt::IBeamCursor);
    QTest::mouseMove(pageArea, QPoint(2, layout.PageRect(2).top() - 2)); // the gap
    QTRY_COMPARE(pageArea->cursor().shape(), Qt::ArrowCursor);

    // A drag over page 2 selects there; the view stays where it was.
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("untouched"));
    QTest::mousePress(pageArea, Qt::LeftButton, {}, at(2, 0));
    QCOMPARE(r->GetPageNumber(), 2);
    QTest::mouseMove(pageArea, at(2, 0));
    QTest::mouseMove(pageArea, at(2, 20));
    QTest::mouseRelease(pageArea, Qt::LeftButton, {}, at(2, 20));
    QTRY_COMPARE(clipboard->text(), QStringLiteral("Hello selection world"));
    QCOMPARE(r->SelectionStart(), 0);
    QCOMPARE(r->SelectionEnd(), 20);
    QCOMPARE(bar->value(), scrolled);
    QCOMPARE(r->PageView()->geometry(), layout.PageRect(2));

    // A click on the link opens it and copies nothing.
    clipboard->setText(QStringLiteral("untouched"));
    QTest::mouseClick(pageArea, Qt::LeftButton, {}, at(2, url + 3));
    auto opened = [&] {
        QFile log(FOpenedLog);
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    };
    QTRY_VERIFY(opened().endsWith(QLatin1String("https://example.com/docs\n")));
    QCOMPARE(clipboard->text(), QStringLiteral("untouched"));
}

// Pages of several sizes: until the worker has read them all the layout takes them to be as
// large as the current page; then it is laid out again around the same page.
void TestPdfReader::continuousMixedSizes()
{
    const QString file = FDir.filePath(QStringLiteral("mixed.pdf"));
    {
        QPdfWriter writer(file);
        writer.setResolution(72);
        QPainter p(&writer);
        for (int i = 0; i < 120; ++i) {
            if (i > 0) {
                writer.setPageSize(i % 4 == 3 ? QPageSize(QSizeF(842, 420), QPageSize::Point)
                                              : QPageSize(QPageSize::A5));
                writer.newPage();
            }
            p.drawText(60, 80, QStringLiteral("Page %1").arg(i + 1));
        }
    }
    QPdfDocument doc;
    QCOMPARE(doc.load(file), QPdfDocument::Error::None);
    FDm->WriteIniInt(QStringLiteral("readerPdf"), QStringLiteral("Continuous"), 1);
    std::unique_ptr<TPDFReaderForm> r(Open(file, 101));
    FDm->WriteIniInt(QStringLiteral("readerPdf"), QStringLiteral("Continuous"), 0);
    QTRY_VERIFY(r->IsViewActive());
    QVERIFY(r->IsContinuous());
    QTRY_VERIFY(r->PageSizesKnown());
    const TPdfContinuousLayout& layout = r->ContinuousLayout();
    for (int page = 1; page <= 120; ++page)
        QCOMPARE(layout.PagePt(page), doc.pagePointSize(page - 1));
    // Fitted to the view, a wide page is as wide as the view allows, a tall one as high.
    QVERIFY(layout.PageRect(4).width() > layout.PageRect(5).width());
    QVERIFY(layout.PageRect(4).height() < layout.PageRect(5).height());
    QCOMPARE(r->GetPageNumber(), 101);
    QScrollBar* bar = Child<QScrollArea>(r.get(), "ScrollBox1")->verticalScrollBar();
    QCOMPARE(bar->value(), layout.TopOf(101));
    QCOMPARE(r->PageView()->geometry(), layout.PageRect(101));
    QCOMPARE(r->PageView()->PagePt(), doc.pagePointSize(100));
    QTRY_COMPARE(r->PageView()->ImagePixelSize(), r->PageView()->PixelSize());
}

QTEST_MAIN(TestPdfReader)
void TestPdfReader::Drag(TPDFReaderForm* AReader, int AFrom, int ATo)
{
    TPdfPageView* view = AReader->PageView();
    QTest::mousePress(view, Qt::LeftButton, {}, CharPos(AReader, AFrom));
    QTest::mouseMove(view, CharPos(AReader, AFrom));
    QTest::mouseMove(view, CharPos(AReader, ATo));
    QTest::mouseRelease(view, Qt::LeftButton, {}, CharPos(AReader, ATo));
}

QMenu* TestPdfReader::PageMenu(TPDFReaderForm* AReader, int AAt)
{
    TPdfPageView* view = AReader->PageView();
    const QPoint at = CharPos(AReader, AAt);
    // The right button itself keeps the selection.
    QTest::mouseClick(view, Qt::RightButton, {}, at);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
    QApplication::sendEvent(view, &event);
    // Menus closed before are deleted later.
    for (QMenu* menu : AReader->findChildren<QMenu*>(QStringLiteral("annotationMenu")))
        if (menu->isVisible())
            return menu;
    return nullptr;
}

namespace {

// The mean colour of a widget's pixels in ARect.
QColor MeanColour(QWidget* AWidget, const QRect& ARect)
{
    const QImage image = AWidget->grab(ARect).toImage();
    qint64 r = 0, g = 0, b = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
        }
    const qint64 n = std::max<qint64>(1, qint64(image.width()) * image.height());
    return QColor(int(r / n), int(g / n), int(b / n));
}

} // namespace

// Highlights and notes on a selection: made from the page's menu and by keyboard, stored with the
// selected text as their quote, drawn on the page, a note shown on hover and opened by a click,
// removed and brought back by Ctrl+Z as the same row, listed in the panel and kept for the next
// opening.
void TestPdfReader::annotations()
{
    AddBook(60, QStringLiteral("Poznámky z fyziky"),
            Fixture("notes.pdf", {{QStringLiteral("První věta o fyzice."),
                                   QStringLiteral("Druhá věta o chemii.")},
                                  {QStringLiteral("Třetí strana s textem.")}}));
    QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(4, nullptr);
    auto* r = static_cast<TPDFReaderForm*>(reader.data());
    reader->resize(1100, 800);
    reader->ShowBook(60);
    QTRY_VERIFY(r->IsViewActive());
    QTRY_VERIFY(r->PageView()->HasImage());
    TPdfPageView* view = r->PageView();
    const QString text = r->DocumentText()->PageText(1);
    const int physics = int(text.indexOf(QStringLiteral("věta o fyzice")));
    const int second = int(text.indexOf(QStringLiteral("Druhá věta")));
    const int chemistry = int(text.indexOf(QStringLiteral("chemii")));
    QVERIFY(physics > 0 && second > 0 && chemistry > 0);
    const QRect wordRect =
        view->rect().intersected(QRectF(QPointF(CharPos(r, physics)) - QPointF(0, 3),
                                        QPointF(CharPos(r, physics + 12)) + QPointF(0, 3))
                                     .toRect());
    const QColor paperBefore = MeanColour(view, wordRect);

    // Blue from the page's menu on the selection.
    Drag(r, physics, physics + 12);
    QMenu* menu = PageMenu(r, physics + 3);
    QVERIFY(menu);
    QCOMPARE(r->SelectionStart(), physics);
    QAction* blue = menu->findChild<QAction*>(QStringLiteral("actHighlight2"));
    QVERIFY(blue);
    blue->trigger();
    menu->close();
    QList<TAnnotation> stored = TAnnotations::Of(FDm->Db(), 60);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored[0].Quote.Exact, QStringLiteral("věta o fyzice"));
    QVERIFY(stored[0].Quote.Prefix.endsWith(QStringLiteral("První ")));
    QCOMPARE(stored[0].Colour, 2);
    QCOMPARE(stored[0].Version, 1);
    QCOMPARE(stored[0].Place, (TTextPlace{0, physics, 0, physics + 13}));
    QCOMPARE(r->SelectionStart(), -1);
    QTRY_COMPARE(view->Highlights().size(), 1);
    // Drawn: the words' paper turns blue, the rest of the page stays white.
    const QColor tinted = MeanColour(view, wordRect);
    QVERIFY2(tinted.blue() - tinted.red() > 15 && paperBefore.blue() - paperBefore.red() < 5,
             qPrintable(tinted.name() + QLatin1Char(' ') + paperBefore.name()));

    // By keyboard, in the colour used last.
    Drag(r, second, second + 9);
    QTest::keyClick(r, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(TAnnotations::Of(FDm->Db(), 60).size(), 2);
    QCOMPARE(TAnnotations::Of(FDm->Db(), 60)[1].Quote.Exact, QStringLiteral("Druhá věta"));
    QCOMPARE(TAnnotations::Of(FDm->Db(), 60)[1].Colour, 2);

    // A note: written in its window, shown on hover, opened by a click.
    Drag(r, chemistry, chemistry + 5);
    menu = PageMenu(r, chemistry + 2);
    QVERIFY(menu);
    menu->findChild<QAction*>(QStringLiteral("actNote"))->trigger();
    menu->close();
    auto* dialog = r->findChild<TAnnotationNoteDialog*>();
    QVERIFY(dialog && dialog->isVisible());
    dialog->edtNote->setPlainText(QStringLiteral("Na zkoušku!"));
    dialog->accept();
    QTRY_VERIFY(!r->findChild<TAnnotationNoteDialog*>());
    stored = TAnnotations::Of(FDm->Db(), 60);
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored[2].Quote.Exact, QStringLiteral("chemii"));
    QCOMPARE(stored[2].Note, QStringLiteral("Na zkoušku!"));
    QTest::mouseMove(view, CharPos(r, chemistry + 1));
    QTRY_COMPARE(view->toolTip(), QStringLiteral("Na zkoušku!"));
    QTest::mouseMove(view, CharPos(r, 1));
    QTRY_COMPARE(view->toolTip(), QString());
    QTest::mouseClick(view, Qt::LeftButton, {}, CharPos(r, chemistry + 2));
    dialog = r->findChild<TAnnotationNoteDialog*>();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->edtNote->toPlainText(), QStringLiteral("Na zkoušku!"));
    dialog->edtNote->setPlainText(QStringLiteral("Na zkoušku v pátek"));
    dialog->accept();
    QTRY_COMPARE(TAnnotations::Of(FDm->Db(), 60)[2].Note, QStringLiteral("Na zkoušku v pátek"));

    // Removed in one action; Ctrl+Z brings the same row back.
    const TAnnotation removed = stored[0];
    menu = PageMenu(r, physics + 3);
    QVERIFY(menu);
    QVERIFY(!menu->findChild<QAction*>(QStringLiteral("actHighlight0"))); // no selection
    menu->findChild<QAction*>(QStringLiteral("actRemoveHighlight"))->trigger();
    menu->close();
    QCOMPARE(TAnnotations::Of(FDm->Db(), 60).size(), 2);
    QTRY_COMPARE(view->Highlights().size(), 2);
    QTest::keyClick(r, Qt::Key_Z, Qt::ControlModifier);
    stored = TAnnotations::Of(FDm->Db(), 60);
    QCOMPARE(stored.size(), 3);
    QCOMPARE(stored[0].Id, removed.Id);
    QCOMPARE(stored[0].Place, removed.Place);
    QCOMPARE(stored[0].Quote, removed.Quote);
    QCOMPARE(stored[0].Colour, removed.Colour);
    QTRY_COMPARE(view->Highlights().size(), 3);
    QTest::keyClick(r, Qt::Key_Z, Qt::ControlModifier); // nothing more to undo
    QCOMPARE(TAnnotations::Of(FDm->Db(), 60).size(), 3);

    // One on the second page; the panel lists them in reading order and goes to one.
    r->SetPageNumber(2);
    const int third = int(r->DocumentText()->PageText(2).indexOf(QStringLiteral("strana")));
    Drag(r, third, third + 5);
    QTest::keyClick(r, Qt::Key_H, Qt::ControlModifier);
    r->SetPageNumber(1);
    auto* notes = Child<TKvButton2>(r, "SpeedButtonNotes");
    QVERIFY(notes->isVisible());
    QTest::mouseClick(notes, Qt::LeftButton);
    TAnnotationPanel* panel = r->AnnotationPanel();
    QTRY_VERIFY(panel->isVisible());
    QCOMPARE(panel->List()->rowCount(), 4);
    QCOMPARE(panel->List()->data(panel->List()->index(3), TAnnotationList::PlaceRole).toString(),
             QStringLiteral("Strana 2"));
    QCOMPARE(panel->List()->At(0).Quote.Exact, QStringLiteral("věta o fyzice"));
    QVERIFY(panel->List()->Markdown(QString()).contains(QStringLiteral("Na zkoušku v pátek")));
    panel->lvAnnotations->setFocus();
    panel->lvAnnotations->setCurrentIndex(panel->List()->index(3));
    QTest::keyClick(panel->lvAnnotations, Qt::Key_Return);
    QCOMPARE(r->PageNumber(), 2);
    QTRY_COMPARE(view->Highlights().size(), 1);
    // In the thumbnails too: the page's thumbnail is tinted where the words are.
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    r->SetPageNumber(1);
    QTest::mouseMove(view, CharPos(r, chemistry + 1));
    QTRY_COMPARE(view->toolTip(), QStringLiteral("Na zkoušku v pátek"));
    reader->grab().save(EKV_BUILD_DIR "/screenshots/pdfreader-annotations.png");
    QToolTip::showText(view->mapToGlobal(CharPos(r, chemistry + 1)), view->toolTip(), view);
    QTRY_VERIFY(QToolTip::isVisible());
    reader->screen()->grabWindow(0).save(EKV_BUILD_DIR
                                         "/screenshots/pdfreader-annotations-screen.png");
    QToolTip::hideText();
    r->SetContinuous(true);
    QTRY_VERIFY(r->StripPagesDrawn().size() >= 2);
    QTRY_COMPARE(view->Highlights().size(), 3);
    reader->grab().save(EKV_BUILD_DIR "/screenshots/pdfreader-annotations-continuous.png");
    r->SetContinuous(false);

    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull());
    // Opened again, they are there.
    reader = TReaderFactory::CreateReaderFor(4, nullptr);
    r = static_cast<TPDFReaderForm*>(reader.data());
    reader->ShowBook(60);
    QTRY_VERIFY(r->IsViewActive());
    QCOMPARE(r->PageNumber(), 1);
    QTRY_COMPARE(r->PageView()->Highlights().size(), 3);
    QCOMPARE(r->Annotations()->All().size(), 4);
    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull());
}

// A new version moves the text to another page and leaves a sentence out: opening it places the
// highlights again from the pages the text program reads; the one whose text is gone stays,
// listed last as not found.
void TestPdfReader::annotationsPlacedAfterUpdate()
{
    const QList<QStringList> first{
        {QStringLiteral("Úvod do předmětu."),
         QStringLiteral("Kinetická energie roste se čtvercem rychlosti.")},
        {QStringLiteral("Tato věta bude v nové verzi smazána.")},
        {QStringLiteral("Závěr kapitoly.")}};
    AddBook(61, QStringLiteral("Mechanika"), Fixture("mechanics1.pdf", first));
    QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(4, nullptr);
    auto* r = static_cast<TPDFReaderForm*>(reader.data());
    reader->ShowBook(61);
    QTRY_VERIFY(r->IsViewActive());
    const int energy = int(r->DocumentText()->PageText(1).indexOf(QStringLiteral("energie")));
    Drag(r, energy, energy + 6);
    QTest::keyClick(r, Qt::Key_H, Qt::ControlModifier);
    r->SetPageNumber(2);
    const int gone = int(r->DocumentText()->PageText(2).indexOf(QStringLiteral("bude")));
    Drag(r, gone, gone + 3);
    QTest::keyClick(r, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(TAnnotations::Of(FDm->Db(), 61).size(), 2);
    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull());

    // The update: a preface in front, the sentence left out.
    const QString second = FDir.filePath(QStringLiteral("mechanics2.pdf"));
    TPdfFixtures::Write(second, {{QStringLiteral("Předmluva k druhému vydání.")},
                                 {QStringLiteral("Úvod do předmětu."),
                                  QStringLiteral("Kinetická energie roste se čtvercem rychlosti.")},
                                 {QStringLiteral("Závěr kapitoly.")}});
    const QString target = FDm->BooksPath() + QStringLiteral("61/61.pdf");
    QVERIFY(QFile::remove(target));
    QVERIFY(QFile::copy(second, target));
    FDm->Db().Exec(QStringLiteral("UPDATE book SET version = 2, dversion = 2 WHERE id = 61"));

    reader = TReaderFactory::CreateReaderFor(4, nullptr);
    r = static_cast<TPDFReaderForm*>(reader.data());
    QSignalSpy placed(r, &TPDFReaderForm::AnnotationsPlaced);
    reader->ShowBook(61);
    QTRY_COMPARE(placed.size(), 1);
    QCOMPARE(placed[0][0].toInt(), 1);
    QCOMPARE(placed[0][1].toInt(), 2);
    const QList<TAnnotation> stored = TAnnotations::Of(FDm->Db(), 61);
    QCOMPARE(stored.size(), 2);
    QVERIFY(stored[0].Found);
    QCOMPARE(stored[0].Version, 2);
    QCOMPARE(stored[0].Quote.Exact, QStringLiteral("energie"));
    const int moved = int(r->DocumentText()->PageText(2).indexOf(QStringLiteral("energie")));
    QCOMPARE(stored[0].Place, (TTextPlace{1, moved, 1, moved + 7}));
    QVERIFY(!stored[1].Found);
    QCOMPARE(stored[1].Quote.Exact, QStringLiteral("bude"));
    r->SetPageNumber(2);
    QTRY_COMPARE(r->PageView()->Highlights().size(), 1);
    r->SetPageNumber(1);
    QTRY_COMPARE(r->PageView()->Highlights().size(), 0);
    r->ShowAnnotationPanel(true);
    TAnnotationList* list = r->AnnotationPanel()->List();
    QCOMPARE(list->rowCount(), 2);
    QCOMPARE(list->data(list->index(0), TAnnotationList::PlaceRole).toString(),
             QStringLiteral("Strana 2"));
    QCOMPARE(list->data(list->index(1), TAnnotationList::PlaceRole).toString(),
             QStringLiteral("nenalezeno v této verzi"));
    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull());
    // Placed once: the next opening has nothing to place.
    reader = TReaderFactory::CreateReaderFor(4, nullptr);
    r = static_cast<TPDFReaderForm*>(reader.data());
    QVERIFY(r);
    reader->ShowBook(61);
    QTRY_VERIFY(r->IsViewActive());
    QVERIFY(!r->Annotations()->NeedsPlacing());
    QCOMPARE(TAnnotations::Of(FDm->Db(), 61).size(), 2);
    QVERIFY(reader->close());
    QTRY_VERIFY(reader.isNull());
}

#include "tst_pdfreader.moc"
