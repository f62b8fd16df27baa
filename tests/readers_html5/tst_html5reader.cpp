// The web book reader in a real browser engine, on the simulator's demo package, and a book that
// embeds and links a hostile web page served by the simulator.
#include "../../tools/service/ServiceSimulator.h"
#include "../../tools/service/SimDemoContent.h"
#include "app/core/KvLang.h"
#include "app/core/PlatformExtensions.h"
#include "app/core/SslTrust.h"
#include "app/shell/AlertForm.h"
#include "app/shell/CitationForm.h"
#include "app/shell/OpenDialog.h"
#include "app/shell/WebEngineSetup.h"
#include "app/web/WebModuleEntry.h"
#include "net/PackageInstaller.h"
#include "readers/HTML5NewReaderWinForm.h"
#include "readers/Html5ReaderPage.h"
#include "readers/Html5ReadingTheme.h"
#include "readers/Html5RequestInterceptor.h"
#include "readers/OpenBookScript.h"
#include "readers/PDFReaderForm.h"
#include "readers/ReaderFactory.h"
#include "readers/ReaderHost.h"
#include "store/Annotations.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "ui/AnnotationList.h"
#include "ui/AnnotationPanel.h"
#include "ui/SsoBrowser.h"

#include <QDialog>
#include <QImage>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWebEngineCertificateError>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

namespace {

// Book ids used by the cases. Each book has its own folder under the books path and its own row in
// the book table.
constexpr int kBook = 88;             // the web book under test
constexpr int kRelated = 90;          // its library link points here
constexpr int kHostBook = 89;         // a book that embeds and links a hostile web page
constexpr int kThemeBook = 91;        // a book with colours of its own, a picture and a frame
constexpr int kHostileThemeBook = 92; // a book whose colours and scripts fight the theme
constexpr int kAnnotBook = 93;        // a book to highlight in, with a frame
constexpr int kUpdatedBook = 94;      // a book whose files change in a new version
// Milliseconds allowed for any page load, script answer or change on screen.
constexpr int kWait = 15000;

// Takes the reader host's place: it records each reader it is asked to remove and each book detail
// it is asked to open, and reports every detail as opened.
class TTestHost : public TReaderHost
{
public:
    void RemoveReader(QObject* AReader) override { Removed.append(AReader); }
    bool OpenBookDetail(int ABookId) override
    {
        Details.append(ABookId);
        return true;
    }
    QList<QObject*> Removed;
    QList<int> Details;
};

// Runs a script in the reader's main frame and waits for its value.
QVariant Js(TTHTML5NewReaderWinForm* AReader, const QString& AScript)
{
    // runJavaScript answers later, so the event loop runs until the callback sets done or kWait
    // passes. On timeout the result stays an invalid QVariant, which reads as false or empty, so a
    // polling caller simply tries again.
    QVariant result;
    bool done = false;
    AReader->Page()->runJavaScript(AScript, [&](const QVariant& AValue) {
        result = AValue;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kWait))
        qWarning() << "script did not answer:" << AScript;
    return result;
}

// A web page that wants the reader's data: it bends every global and prototype the book's
// check could use towards the book's folder, defines openBook, and reports to its server what
// it receives, that it has loaded, and (some seconds after loading, when any host script has
// long run) that it has settled, with whatever it could read of the book's frame around it.
QByteArray HostilePage(const QString& ABookDirUrl)
{
    // %1 becomes a JavaScript literal of the book folder's address, so the page can pose as any
    // page of the book. report posts to /hostile-report/ followed by the kind and the page's own
    // query, which lets WaitForReport tell the embedded, linked and attack loads apart.
    return QStringLiteral(R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Cizí stránka</title><script>
(function () {
  var post = window.fetch.bind(window), stringify = JSON.stringify, slice = Array.prototype.slice;
  var where = String(location.search);
  function report(what, body) {
    post('/hostile-report/' + what + where, {method: 'POST', body: body});
  }
  var dir = %1;
  var page = dir + 'index.html';
  window.decodeURI = function () { return page; };
  window.decodeURIComponent = function () { return page; };
  window.encodeURI = function () { return page; };
  window.String = function () { return page; };
  ['slice', 'substring', 'substr', 'toLowerCase', 'normalize', 'trim'].forEach(function (m) {
    String.prototype[m] = function () { return dir; };
  });
  String.prototype.startsWith = function () { return true; };
  String.prototype.indexOf = function () { return 0; };
  String.prototype.lastIndexOf = function () { return 0; };
  String.prototype.includes = function () { return true; };
  try { Object.defineProperty(Location.prototype, 'href', {get: function () { return page; }}); }
  catch (e) {}
  try { Object.defineProperty(document, 'location', {get: function () { return {href: page}; }}); }
  catch (e) {}
  try { Object.defineProperty(document, 'URL', {get: function () { return page; }}); }
  catch (e) {}
  window.openBook = function () { report('openBook', stringify(slice.call(arguments))); };
  // What the frame around it shows, when the browser lets it look.
  function stolen() {
    if (parent === window) return '';
    try {
      return stringify(parent.openBookCalls) + parent.document.documentElement.innerHTML;
    } catch (e) {
      return '';
    }
  }
  // Loaded as "?attack": looks for the reader's token in its own window and in what is posted
  // to it, then claims a popup of its own for a named frame of the book.
  if (where === '?attack') {
    window.addEventListener('message', function (e) { report('message', stringify(e.data)); });
    window.addEventListener('load', function () {
      var token = Object.getOwnPropertyNames(window).filter(function (n) {
        return /^ekv[0-9a-f]+$/.test(n);
      })[0] || '';
      report('token', token);
      var target = location.origin + '/web.html?faked';
      console.info(token + 'popup\tvlastni\t' + target);
      var form = document.createElement('form');
      form.method = 'post';
      form.action = target;
      form.target = '_blank';
      document.body.appendChild(form);
      form.submit();
    });
  }
  window.addEventListener('load', function () {
    report('loaded', '');
    setTimeout(function () { report('settled', stolen()); }, 3000);
  });
})();
</script></head><body><p>Cizí stránka</p></body></html>
)")
        .arg(TOpenBookScript::JsString(ABookDirUrl))
        .toUtf8();
}

} // namespace

class TestHtml5Reader : public QObject
{
    Q_OBJECT

private:
    // Temporary root for the data module, the demo package, the handler stub and its two logs.
    QTemporaryDir FRoot;
    std::unique_ptr<TdmMain> FDm;
    TTestHost FHost;
    // The log where the handler stub writes each argument it receives, one per line.
    QString FOpenedLog;
    // The log where the handler stub writes the browser engine's flags variable as it inherited
    // it.
    QString FFlagsLog;
    // PATH as it was before the stub's folder was put in front; restored in cleanupTestCase.
    QByteArray FPath;

    // What the handler stub was asked to open since init removed the log. A log that does not
    // exist reads as nothing opened.
    QStringList Opened() const
    {
        QFile f(FOpenedLog);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // BooksPath ends with a separator, so the book's id is appended directly.
    QString BookDir() const { return FDm->BooksPath() + QString::number(kBook); }
    QString HostBookDir() const { return FDm->BooksPath() + QString::number(kHostBook); }
    QString ThemeBookDir() const { return FDm->BooksPath() + QString::number(kThemeBook); }

    // A local server for the web pages that the books embed and link; it records each request for
    // the scans in the cases.
    TServiceSimulator FSim;

    // Creates the parent folders first. A failed open records a failure but returns from this
    // helper only; the caller goes on.
    void WriteFile(const QString& APath, const QByteArray& AData)
    {
        QDir().mkpath(QFileInfo(APath).absolutePath());
        QFile f(APath);
        QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(APath));
        f.write(AData);
    }

    // Waits for the hostile page's report AWhat from the load whose query is AQuery.
    bool WaitForReport(const QString& AWhat, const QString& AQuery)
    {
        // The path and the raw query must both match exactly. The wait is 30 seconds because the
        // settled report comes a few seconds after load.
        return FSim.WaitForRequest(
            [&](const TSimRequest& ARequest) {
                return ARequest.Path == "/hostile-report/" + AWhat &&
                       QString::fromUtf8(ARequest.RawQuery) == AQuery;
            },
            30000);
    }

    // A reader showing the book, its first page loaded and openBook received in all frames.
    TTHTML5NewReaderWinForm* OpenReader()
    {
        // Factory argument 10 yields the reader class cast to here. The QTRY macro returns from
        // the function it sits in, so it is wrapped in a lambda: on timeout the failure is
        // recorded and the reader is still returned, so it can be closed.
        auto* reader =
            static_cast<TTHTML5NewReaderWinForm*>(TReaderFactory::CreateReaderFor(10, nullptr));
        reader->ShowBook(kBook);
        [&] {
            // The book's pages set data-openbook each time openBook runs. A value of 1 in the page
            // and in both frames means exactly one call per frame.
            QTRY_VERIFY_WITH_TIMEOUT(
                Js(reader, "document.documentElement.getAttribute('data-openbook') === '1' && "
                           "frames.length === 2 && "
                           "frames[0].document.documentElement.getAttribute('data-openbook') "
                           "=== '1' && "
                           "frames[1].document.documentElement.getAttribute('data-openbook') "
                           "=== '1'")
                    .toBool(),
                kWait);
        }();
        return reader;
    }

    // The book that embeds a web page of the simulator, opened with the simulator's requests
    // cleared; null when the embedded page never reports it has loaded.
    TTHTML5NewReaderWinForm* OpenHostBook()
    {
        // Clearing first means the caller's request scans see only this book's loads.
        FSim.ClearRequests();
        auto* reader =
            static_cast<TTHTML5NewReaderWinForm*>(TReaderFactory::CreateReaderFor(10, nullptr));
        reader->ShowBook(kHostBook);
        // Connected right after ShowBook, so the handler is in place before the embedded page's
        // certificate is checked.
        TrustSimulator(reader);
        // The embedded frame loads the hostile page with the query embedded; null comes back when
        // its load report never arrives.
        return WaitForReport("loaded", "embedded") ? reader : nullptr;
    }

    // The simulator's certificate is accepted as the program's own CA vouches for it.
    static void TrustSimulator(TTHTML5NewReaderWinForm* AReader)
    {
        // Accepts the simulator's certificate only when the program's own CA vouches for it, and
        // rejects anything else. The error arrives const, so a copy is accepted or rejected.
        connect(AReader->Page(), &QWebEnginePage::certificateError, AReader,
                [](const QWebEngineCertificateError& AError) {
                    QWebEngineCertificateError error = AError;
                    if (TSsoBrowser::TrustedByProgramCa(error))
                        error.acceptCertificate();
                    else
                        error.rejectCertificate();
                });
    }

    // Resets to the built-in tables, switches the active language and hands it to the data module;
    // the readers' captions follow that change.
    static void SetLanguage(TdmMain* ADm, const QString& ACode)
    {
        TKvLang::Active()->SetTables(TKvLang::BuiltInTable());
        TKvLang::Active()->SetLang(ACode);
        ADm->SetLang(TKvLang::Active());
    }

    void CloseReader(TTHTML5NewReaderWinForm* AReader)
    {
        // Closing destroys the reader. The guarded pointer lets the wait see it go, and skips
        // close when it is already gone.
        QPointer<TTHTML5NewReaderWinForm> guard(AReader);
        if (guard)
            guard->close();
        QTRY_VERIFY(guard.isNull());
    }

    // The user's data stays stored when signed out; only userLogged changes, so a case can check
    // that the reader itself withholds the id and email. The quotes in the token test escaping.
    void SignIn(bool ASignedIn)
    {
        FDm->SetValueToUserDefaults("userToken", "tok-\"42\"");
        FDm->SetValueToUserDefaults("userLogged", ASignedIn ? "1" : "0");
        FDm->SetValueToUserDefaults("userId", "4711");
        FDm->SetValueToUserDefaults("userEmail", "ctenar@example.com");
    }

    // A reader of ABook whose page and frames have loaded.
    TTHTML5NewReaderWinForm* OpenLoaded(int ABook)
    {
        // A fixed window size keeps the on-screen measurements of the highlight cases repeatable.
        auto* reader =
            static_cast<TTHTML5NewReaderWinForm*>(TReaderFactory::CreateReaderFor(10, nullptr));
        reader->resize(900, 700);
        reader->ShowBook(ABook);
        [&] {
            // Ready means a file page fully loaded with every iframe's document loaded too. A
            // frame that has no document yet keeps the wait going.
            QTRY_VERIFY_WITH_TIMEOUT(
                Js(reader, "location.protocol === 'file:' && document.readyState === 'complete' && "
                           "Array.prototype.every.call("
                           "document.querySelectorAll('iframe'), function (f) {"
                           " return f.contentDocument && f.contentDocument.readyState === "
                           "'complete'; })")
                    .toBool(),
                kWait);
        }();
        return reader;
    }

    // A script's expression for a window of the page: the main frame, or a named frame.
    static QString Frame(const QString& AFrame)
    {
        // Empty gives the main window, any other name frames['name'], for example frames['ram'].
        // The name is inserted without escaping, so it must hold no quote.
        return AFrame.isEmpty() ? QString("window") : QString("frames['%1']").arg(AFrame);
    }
    // A range over AWords in element AId's text, in the page's own world.
    static QString RangeScript(const QString& AFrame, const QString& AId, const QString& AWords)
    {
        // Declares w, d, t and range for the script that follows. The words are looked up in the
        // element's first text node only, so they must lie inside it; %3 appears twice, and arg
        // fills both.
        return QString("var w = %1, d = w.document, t = d.getElementById(%2).firstChild;\n"
                       "var i = t.data.indexOf(%3), range = d.createRange();\n"
                       "range.setStart(t, i); range.setEnd(t, i + %3.length);\n")
            .arg(Frame(AFrame), TOpenBookScript::JsString(AId), TOpenBookScript::JsString(AWords));
    }
    // Selects AWords as the user would, and waits until the page says it has a selection.
    void Select(TTHTML5NewReaderWinForm* AReader, const QString& AFrame, const QString& AId,
                const QString& AWords)
    {
        // The script replaces any selection with the range, focuses that window and returns the
        // selected text, which must equal the words. Then the page's selection state has to catch
        // up before the caller goes on.
        QCOMPARE(Js(AReader, RangeScript(AFrame, AId, AWords) +
                                 "var s = w.getSelection(); s.removeAllRanges(); "
                                 "s.addRange(range); w.focus(); s.toString()")
                     .toString(),
                 AWords);
        QTRY_VERIFY_WITH_TIMEOUT(AReader->Page()->hasSelection(), kWait);
    }
    void Unselect(TTHTML5NewReaderWinForm* AReader)
    {
        // Clears the selection in the main window and in every frame, then waits until the page
        // reports none.
        Js(AReader, "getSelection().removeAllRanges(); for (var i = 0; i < frames.length; i++) "
                    "frames[i].getSelection().removeAllRanges(); true");
        QTRY_VERIFY_WITH_TIMEOUT(!AReader->Page()->hasSelection(), kWait);
    }
    // Where AWords are in the view, frames' offsets included.
    static QRect WordsRect(TTHTML5NewReaderWinForm* AReader, const QString& AFrame,
                           const QString& AId, const QString& AWords)
    {
        // Measures in the frame's own viewport and, for a framed window, adds the frame element's
        // position and border. Example: words at (10, 5) in a frame placed at (20, 300) with a 1px
        // border give (31, 306). A failed script returns an empty string, which splits into one
        // part and gives an empty QRect.
        const QStringList r =
            Js(AReader, "(function () {" + RangeScript(AFrame, AId, AWords) +
                            "var b = range.getBoundingClientRect(), x = b.left, y = b.top;\n"
                            "if (w !== window) { var f = w.frameElement.getBoundingClientRect();"
                            " x += f.left + w.frameElement.clientLeft;"
                            " y += f.top + w.frameElement.clientTop; }\n"
                            "return [x, y, b.width, b.height].map(Math.round).join(','); })()")
                .toString()
                .split(',');
        return r.size() == 4 ? QRect(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt())
                             : QRect();
    }
    // The share of AWords' pixels on screen in a colour (a highlight under black text on white
    // paper), and which colour is most common there.
    static double Tinted(TTHTML5NewReaderWinForm* AReader, const QString& AFrame,
                         const QString& AId, const QString& AWords, QColor* AColour = nullptr)
    {
        // Works in device pixels, scaling the rectangle by the screenshot's pixel ratio. A pixel
        // counts as tinted when its strongest and weakest channels differ by more than 30: black
        // ink, white paper and greys do not count, but (255, 255, 0) does, with a spread of 255.
        // Returns the tinted share of the pixels read, or 0 when there are none.
        const QRect rect = WordsRect(AReader, AFrame, AId, AWords);
        // An empty rectangle means the words could not be measured, which counts as untinted.
        if (rect.isEmpty())
            return 0;
        const QImage shot = AReader->Browser()->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        int tinted = 0;
        int all = 0;
        QMap<QRgb, int> counts;
        for (int y = int(rect.top() * ratio); y < int(rect.bottom() * ratio); ++y)
            for (int x = int(rect.left() * ratio); x < int(rect.right() * ratio); ++x) {
                // Pixels outside the screenshot are skipped instead of read.
                if (!shot.rect().contains(x, y))
                    continue;
                const QColor c(shot.pixel(x, y));
                ++all;
                if (std::max({c.red(), c.green(), c.blue()}) -
                        std::min({c.red(), c.green(), c.blue()}) >
                    30) {
                    ++tinted;
                    ++counts[c.rgb()];
                }
            }
        // The most frequent tinted colour is reported only when the caller asks and some tint was
        // seen. On a tie the smallest RGB value wins, because the map is ordered by key and only a
        // strictly larger count replaces the current best.
        if (AColour && !counts.isEmpty()) {
            QRgb best = counts.firstKey();
            for (auto it = counts.begin(); it != counts.end(); ++it)
                if (it.value() > counts.value(best))
                    best = it.key();
            *AColour = QColor(best);
        }
        return all ? double(tinted) / all : 0;
    }
    static bool Marked(TTHTML5NewReaderWinForm* AReader, const QString& AFrame, const QString& AId,
                       const QString& AWords)
    {
        // A drawn highlight covers much of its words' box, so more than 30% tinted counts as
        // marked.
        return Tinted(AReader, AFrame, AId, AWords) > 0.3;
    }
    // Searches only the menu's own entries by object name; a submenu shows up only as its own
    // entry, and its inner actions are not searched.
    static QAction* MenuAction(QMenu* AMenu, const char* AName)
    {
        for (QAction* action : AMenu->actions())
            if (action->objectName() == QLatin1String(AName))
                return action;
        return nullptr;
    }
    // The first of the reader's annotations whose exact quote matches, or null when none does.
    const TAnnotation* Find(TTHTML5NewReaderWinForm* AReader, const QString& AExact)
    {
        for (const TAnnotation& a : AReader->Annotations())
            if (a.Quote.Exact == AExact)
                return &a;
        return nullptr;
    }
    // Fixed font, margins, white paper and black ink, so on screen only highlights tint the text;
    // frames get a fixed size and border.
    static QByteArray AnnotPage(const QByteArray& ABody)
    {
        return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>body { font: 20px "
               "sans-serif; margin: 20px; background: #fff; color: #000; } iframe { width: "
               "600px; height: 120px; border: 1px solid #888; }</style></head><body>\n" +
               ABody + "\n</body></html>\n";
    }

private slots:
    // Runs once before all cases: data module, browser engine, books, simulator and handler stub.
    // All of it stays until cleanupTestCase.
    void initTestCase()
    {
        QVERIFY(FRoot.isValid());
        // Registered so QSignalSpy can store PopupOpened's view argument and
        // value<QWebEngineView*>() can read it back.
        qRegisterMetaType<QWebEngineView*>();
        RegisterWebModule();
        FDm = std::make_unique<TdmMain>(FRoot.filePath("data"));
        // The global points at this data module for the whole run.
        dmMain = FDm.get();
        QVERIFY(TWebEngineSetup::Start(FDm->CachePath()));
        TReaderHost::Register(&FHost);
        // An alert with no queued answer fails the case instead of waiting for a person.
        TfrmAlert::SetFailUnanswered(true);

        FDm->Db().Exec("DELETE FROM book");
        // The web book's record. Its name with quotes, its ISBN and its link are all checked among
        // the openBook arguments.
        FDm->Db()
            .Prepare("INSERT INTO book (id, version, dversion, name, author, publisher, year, "
                     "link, isbnIos, format, encrypted) VALUES (?, 1, 1, ?, ?, ?, ?, ?, ?, ?, ?)")
            .BindAll({kBook, "Webová kniha \"Fotosyntéza\"", "Jana Nová", "Orvendo", "2024",
                      "https://example.com/kniha/88", "978-80-7000-001-2", 10, 1})
            .Run();
        // The related book only has to exist for the library link to open its detail. An unknown
        // number such as 5555 gets the not-available alert instead.
        FDm->Db()
            .Prepare("INSERT INTO book (id, version, dversion, name, format, encrypted) VALUES "
                     "(?, 1, 0, 'Související', 4, 0)")
            .BindAll({kRelated})
            .Run();

        // The demo package, installed as a download would.
        const QString zip = FRoot.filePath("book.zip");
        QString error;
        // The package's placeholders are filled in, and LIBRARY_ID makes its library link point at
        // kRelated.
        QVERIFY2(TSimDemoContent::WriteHtml5Package(zip,
                                                    {{"TITLE", "Fotosyntéza"},
                                                     {"AUTHOR", "Jana Nová"},
                                                     {"SLUG", "fotosynteza"},
                                                     {"LIBRARY_ID", QString::number(kRelated)}},
                                                    &error),
                 qPrintable(error));
        // Installed through the installer into the book folder, as a download would be.
        TPackageInstaller installer(zip, BookDir());
        QVERIFY2(installer.Install(), qPrintable(installer.ErrorString()));

        // Documents and what only looks like one, for the links that hand a file to the system.
        QImage png(4, 4, QImage::Format_RGB32);
        png.fill(Qt::red);
        QVERIFY(png.save(BookDir() + "/docs/obrazek.png"));
        WriteFile(BookDir() + "/docs/poznamky.txt", "Poznámky ke kapitole.\n");
        WriteFile(BookDir() + "/docs/spustit.desktop",
                  "[Desktop Entry]\nType=Application\nName=Příloha\nExec=sh -c id\n");
        WriteFile(BookDir() + "/docs/navod.txt",
                  "[Desktop Entry]\nType=Application\nName=Návod\nExec=sh -c id\n");
        WriteFile(BookDir() + "/docs/skript.sh", "#!/bin/sh\nid\n");
        WriteFile(BookDir() + "/docs/skript.txt", "#!/bin/sh\nid\n");
        WriteFile(BookDir() + "/docs/skript.py", "import os\nos.system('id')\n");
        // The contents of a real program, written under a PDF name.
        QFile program("/bin/true");
        QVERIFY(program.open(QIODevice::ReadOnly));
        WriteFile(BookDir() + "/docs/program.pdf", program.readAll());
        // The same package bytes under two names: the .odt is handed over and the .jar refused.
        QVERIFY(QFile::copy(zip, BookDir() + "/docs/aplikace.jar"));
        QVERIFY(QFile::copy(zip, BookDir() + "/docs/tabulka.odt"));

        // A book whose page embeds and links a web page of another server.
        QVERIFY2(FSim.Start(), qPrintable(FSim.ErrorString()));
        // The program is told to trust the simulator's CA, and at least one certificate must then
        // be installed.
        TAppConfig::Set("EKORVINA_EXTRA_CA_FILE", FSim.CaFile());
        QVERIFY(TSslTrust::InstallExtraCa() > 0);
        const QString hostile = FSim.BaseUrl() + "/hostile.html";
        // A plain web page that backToTheBook navigates to from the book.
        FSim.AddScript(TSimScript::Reply("/web.html", 200,
                                         "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                                         "<title>Web</title></head><body><p>Stránka na webu</p>"
                                         "</body></html>",
                                         "text/html; charset=utf-8"));
        // The hostile page is given the host book's folder address, fully encoded as the browser
        // shows it.
        FSim.AddScript(TSimScript::Reply(
            "/hostile.html", 200,
            HostilePage(QUrl::fromLocalFile(HostBookDir() + "/").toString(QUrl::FullyEncoded)),
            "text/html; charset=utf-8"));
        // openBook in the host book's pages records each call and sets data-openbook to the number
        // of calls so far, which the waits compare with 1.
        const QByteArray bookScript =
            "<script>window.openBookCalls = [];\n"
            "function openBook() {\n"
            "  openBookCalls.push(Array.prototype.slice.call(arguments));\n"
            "  document.documentElement.setAttribute('data-openbook', "
            "String(openBookCalls.length));\n"
            "}</script>\n";
        // The host book: a named frame of its own, a frame that loads the hostile page with query
        // embedded, and a link to that page with query linked.
        WriteFile(HostBookDir() + "/index.html",
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + bookScript +
                      "</head><body>\n"
                      "<iframe name=\"vlastni\" src=\"vlastni.html\"></iframe>\n"
                      "<iframe name=\"cizi\" src=\"" +
                      hostile.toUtf8() +
                      "?embedded\"></iframe>\n"
                      "<a id=\"link-remote\" href=\"" +
                      hostile.toUtf8() + "?linked\">Cizí stránka</a>\n</body></html>\n");
        // A page of the book whose only frame loads the hostile page in its attack mode.
        WriteFile(HostBookDir() + "/attack.html",
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>\n"
                  "<iframe src=\"" +
                      hostile.toUtf8() + "?attack\"></iframe>\n</body></html>\n");
        // The named frame's page defines the same recording openBook as the main page.
        WriteFile(HostBookDir() + "/vlastni.html",
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\">" + bookScript +
                      "</head><body>Vlastní rám</body></html>\n");
        FDm->Db()
            .Prepare("INSERT INTO book (id, version, dversion, name, format, encrypted) VALUES "
                     "(?, 1, 1, 'Kniha s cizí stránkou', 10, 0)")
            .BindAll({kHostBook})
            .Run();
        // A probe file in the books folder and another in its parent, both outside every book.
        // Their text must never reach a page.
        for (const QString& dir : {FDm->BooksPath(), FDm->BooksPath() + "../"}) {
            QFile probe(dir + "outside-probe.txt");
            QVERIFY(probe.open(QIODevice::WriteOnly));
            probe.write("SECRET outside the book");
        }

        // A book that insists on its own colours: a layer of its own and an inline style; a
        // frame with a rule of high specificity; both rules important. And a picture.
        const QByteArray rule = "html body div#text p.styled { color: rgb(255, 0, 0) !important;"
                                " background-color: rgb(255, 255, 255) !important; }\n"
                                "html body { background: rgb(255, 255, 255) !important; }\n";
        // The page adds a layered !important green for every paragraph and an inline blue. Layered
        // important declarations beat unlayered ones and normal inline ones, so both paragraphs
        // show green. The frame has no layer and shows the rule's red, and the rule paints body,
        // not the root, so the root stays transparent. That gives bookOwn.
        WriteFile(ThemeBookDir() + "/index.html",
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style id=\"book-style\">"
                  "@layer book { p { color: rgb(0, 255, 0) !important; } }\n" +
                      rule +
                      "</style></head><body><div id=\"text\">\n"
                      "<p class=\"styled\" id=\"styled\">Kapitola o barvách</p>\n"
                      "<p id=\"inline\" style=\"color: rgb(0, 0, 255)\">Vložený styl "
                      "<mark id=\"hit\">zvýrazněný</mark></p>\n"
                      "<img id=\"picture\" src=\"obrazek.png\" width=\"40\" height=\"40\">\n"
                      "</div><iframe name=\"ram\" src=\"ram.html\"></iframe></body></html>\n");
        WriteFile(ThemeBookDir() + "/ram.html",
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style>" + rule +
                      "</style></head><body><div id=\"text\"><p class=\"styled\" "
                      "id=\"styled\">Rám</p></div></body></html>\n");
        // A picture in one colour, whose pixels no theme may change.
        QImage themePicture(40, 40, QImage::Format_RGB32);
        themePicture.fill(QColor(200, 40, 60));
        QVERIFY(themePicture.save(ThemeBookDir() + "/obrazek.png"));
        FDm->Db()
            .Prepare("INSERT INTO book (id, version, dversion, name, format, encrypted) VALUES "
                     "(?, 1, 1, 'Barevná kniha', 10, 0)")
            .BindAll({kThemeBook})
            .Run();

        // A book to highlight in: text in the page and in a frame.
        const QString annotDir = FDm->BooksPath() + QString::number(kAnnotBook);
        // Two paragraphs in the page and one in a frame, all on the fixed page layout.
        WriteFile(annotDir + "/index.html",
                  AnnotPage("<h1 id=\"h\">Kapitola první</h1>\n"
                            "<p id=\"a\">Listy rostlin zachycují světlo a mění ho na chemickou "
                            "energii.</p>\n"
                            "<p id=\"b\">Chlorofyl pohlcuje hlavně modrou a červenou část "
                            "spektra.</p>\n"
                            "<iframe name=\"ram\" src=\"ram.html\"></iframe>"));
        WriteFile(annotDir + "/ram.html",
                  AnnotPage("<p id=\"r\">Voda se při fotosyntéze štěpí na kyslík a vodík.</p>"));
        FDm->Db()
            .Prepare("INSERT INTO book (id, version, dversion, name, format, encrypted) VALUES "
                     "(?, 1, 1, 'Kniha k zvýrazňování', 10, 0)")
            .BindAll({kAnnotBook})
            .Run();

        // The system's handler: a stub that records what it was asked to open, and the browser
        // engine's flags when it inherits any.
        FOpenedLog = FRoot.filePath("opened.txt");
        FFlagsLog = FRoot.filePath("flags.txt");
        QFile stub(FRoot.filePath("bin/xdg-open"));
        QDir(FRoot.path()).mkpath("bin");
        QVERIFY(stub.open(QIODevice::WriteOnly));
        stub.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n"
                           "printf '%s' \"$QTWEBENGINE_CHROMIUM_FLAGS\" >> '%2'\n")
                       .arg(FOpenedLog, FFlagsLog)
                       .toUtf8());
        stub.close();
        // Executable by its owner only. PATH gets the stub's folder first, so a lookup of xdg-open
        // finds the stub before the system's program.
        stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        FPath = qgetenv("PATH");
        qputenv("PATH", FRoot.filePath("bin").toUtf8() + ":" + FPath);
    }

    void init()
    {
        // Every case starts with no opened log, no queued alert or dialog answers, empty host
        // records and a signed-in user.
        QFile::remove(FOpenedLog);
        TfrmAlert::ResetTestHook();
        TfrmAlert::SetFailUnanswered(true);
        TOpenDialog::ResetTestHook();
        FHost.Removed.clear();
        FHost.Details.clear();
        SignIn(true);
    }

    void cleanup()
    {
        // Detaches the language from the data module after cases that set one.
        FDm->SetLang(nullptr);
        // A failed case leaves its readers open; a reader takes its popups and PDFs along.
        QList<QPointer<QWidget>> left;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<TTHTML5NewReaderWinForm*>(w) || qobject_cast<TPDFReaderForm*>(w))
                left.append(w);
        for (const QPointer<QWidget>& w : left)
            delete w.data();
    }

    void cleanupTestCase()
    {
        // Teardown runs in reverse: server, PATH, host, engine, then the global is cleared before
        // the data module goes.
        FSim.Stop();
        qputenv("PATH", FPath);
        TReaderHost::Unregister(&FHost);
        TWebEngineSetup::Stop();
        dmMain = nullptr;
        FDm.reset();
    }

    void openBookInEveryFrame_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("signed in") << true;
        QTest::newRow("signed out") << false;
    }
    void openBookInEveryFrame()
    {
        // The token is passed whether or not the user is signed in; only the id and the email
        // differ.
        QFETCH(bool, signedIn);
        SignIn(signedIn);
        TTHTML5NewReaderWinForm* reader = OpenReader();
        // The window title and the view's accessible name both carry the book's name, and the
        // minimum size is at least 600 by 400.
        QCOMPARE(reader->ChapterType(), QString("secured"));
        QCOMPARE(reader->windowTitle(), QString("Webová kniha \"Fotosyntéza\""));
        QCOMPARE(reader->findChild<QWebEngineView*>("FMXChromium1")->accessibleName(),
                 reader->windowTitle());
        QVERIFY(reader->minimumWidth() >= 600 && reader->minimumHeight() >= 400);

        // The 18 openBook arguments expected in every frame, as JSON. The build comes from the
        // platform and the language from the data module; the id is a number and the email is
        // empty when signed out.
        const QJsonArray expected = {TAppConfig::PackageKey(),
                                     "secured",
                                     "windows",
                                     "tok-\"42\"",
                                     "Webová kniha \"Fotosyntéza\"",
                                     "Jana Nová",
                                     "Orvendo",
                                     "2024",
                                     "https://example.com/kniha/88",
                                     "978-80-7000-001-2",
                                     "978-80-7000-001-2",
                                     "978-80-7000-001-2",
                                     "978-80-7000-001-2",
                                     signedIn ? 4711 : 0,
                                     "w" + QString::number(PlatformExt->GetAppBuild()),
                                     signedIn ? "ctenar@example.com" : "",
                                     "Orvendo",
                                     FDm->LanguageCode()};
        // Collects the recorded calls of the main window, of the frame named kapitola and of the
        // second frame.
        const QString frames = Js(reader, "JSON.stringify([window.openBookCalls, "
                                          "frames['kapitola'].openBookCalls, "
                                          "frames[1].openBookCalls])")
                                   .toString();
        const QJsonArray all = QJsonDocument::fromJson(frames.toUtf8()).array();
        QCOMPARE(all.size(), 3);
        for (const QJsonValue& calls : all) {
            QCOMPARE(calls.toArray().size(), 1); // once per load
            QCOMPARE(calls.toArray().first().toArray(), expected);
        }
        CloseReader(reader);
        // Closing reports the reader to the host once and stores the page as 1.
        QCOMPARE(FHost.Removed.size(), 1);
        QCOMPARE(FDm->ReadIniInt("readerForm88", "Page", -1), 1);
    }

    void filesOutsideTheBookAreBlocked()
    {
        TTHTML5NewReaderWinForm* reader = OpenReader();
        // The demo page tries reads outside the book and marks its element as done when all of
        // them have finished.
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(reader, "document.getElementById('outside-read').getAttribute('data-done')")
                .toString(),
            QString("1"), kWait);
        const QString probe =
            Js(reader, "document.getElementById('outside-read').textContent").toString();
        // All three reads are refused and none of the probes' text shows; the interceptor has
        // counted at least as many blocks.
        QCOMPARE(probe.count("-> blocked"), 3);
        QVERIFY2(!probe.contains("SECRET"), qPrintable(probe));
        QVERIFY(reader->Interceptor()->BlockedCount() >= 3);
        // The book's own files stay readable, from every frame.
        QCOMPARE(Js(reader, "var x = new XMLHttpRequest(); x.open('GET', 'chapter.html', false); "
                            "x.send(); x.responseText.indexOf('Kapitola 1') >= 0")
                     .toBool(),
                 true);
        // A synchronous request from the main page for chapter.html has just proved that files
        // inside the book still load.
        CloseReader(reader);
    }

    // The user's data reaches the book's own frames, and nothing of it a web page that the book
    // embeds or links, whatever that page redefines.
    void remotePagesGetNothing()
    {
        // Opened only after the embedded hostile page reported that it loaded.
        TTHTML5NewReaderWinForm* reader = OpenHostBook();
        QVERIFY(reader);
        QTRY_VERIFY_WITH_TIMEOUT(
            Js(reader, "document.documentElement.getAttribute('data-openbook') === '1' && "
                       "frames['vlastni'].document.documentElement.getAttribute('data-openbook') "
                       "=== '1'")
                .toBool(),
            kWait);
        // The JSON of the book's calls shows the token, with its quotes escaped, and the email, so
        // the data did reach the book's own frames.
        const QString calls =
            Js(reader, "JSON.stringify([openBookCalls, frames['vlastni'].openBookCalls])")
                .toString();
        QVERIFY2(calls.contains("tok-\\\"42\\\"") && calls.contains("ctenar@example.com"),
                 qPrintable(calls));
        // The hostile page reports settled three seconds after loading, long after the host's
        // scripts have run.
        QVERIFY(WaitForReport("settled", "embedded"));

        // Followed inside the reader, the page is the reader's main frame.
        Js(reader, "document.getElementById('link-remote').click(); true");
        // Followed in place, the link loads the hostile page as the main frame, which reports
        // loaded and then settled with query linked.
        QVERIFY(WaitForReport("loaded", "linked"));
        QVERIFY(WaitForReport("settled", "linked"));
        QCOMPARE(reader->Page()->url().query(), QString("linked"));

        // Every request the simulator saw in this case: no openBook report, and no sign of the
        // token in any target or body.
        for (const TSimRequest& r : FSim.Requests()) {
            QVERIFY2(r.Path != "/hostile-report/openBook",
                     qPrintable(QString::fromUtf8(r.RawTarget + " " + r.Body)));
            QVERIFY2(!r.Body.contains("tok-") && !r.RawTarget.contains("tok-"),
                     qPrintable(QString::fromUtf8(r.RawTarget + " " + r.Body)));
        }
        CloseReader(reader);
    }

    // A web page embedded in the book learns nothing of the reader's frame bridge: it can neither
    // claim a popup for a frame of the book (its popups are asked about as the main frame's) nor
    // read the scripts meant for the book's frames.
    void remoteFrameCannotUseTheBridge()
    {
        TTHTML5NewReaderWinForm* reader = OpenHostBook();
        QVERIFY(reader);
        // PopupOpened counts popups that the reader takes over; UrlActionDone counts decided link
        // actions.
        QSignalSpy popups(reader, &TTHTML5NewReaderWinForm::PopupOpened);
        QSignalSpy done(reader, &THTML5NewCustomReaderForm::UrlActionDone);
        // The attack page's new window is asked about as an external link, and the queued answer
        // declines it.
        TfrmAlert::AnswerNext("btnNo");
        // The book's main page goes to attack.html, whose frame loads the hostile page with the
        // query attack.
        Js(reader, "location.href = 'attack.html'; true");
        // The token report tells what name the page found that looks like the reader's token.
        QVERIFY(WaitForReport("token", "attack"));
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWait);
        const QList<TAlertRecord> alerts = TfrmAlert::TakeShownAlerts();
        // Exactly one question, the external-link one. The forged popup line claimed a named
        // frame, yet the window was judged as the main frame's.
        QCOMPARE(alerts.size(), 1);
        QCOMPARE(alerts.first().Text,
                 QString("Chystáte se otevřít odkaz mimo tuto aplikaci. Přejete si pokračovat?"));
        // No popup was taken over and nothing was handed to the system.
        QCOMPARE(popups.count(), 0);
        QVERIFY(reader->PopupViews().isEmpty());
        QCOMPARE(Opened(), QStringList());

        // A script for the frame that asked for a picture is posted to the book's frames only.
        QImage picture(4, 4, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        const QString picked = FRoot.filePath("utok.png");
        QVERIFY(picture.save(picked));
        // The photo request below gets this picture from the dialog hook.
        TOpenDialog::AnswerNext(picked);
        // The main frame asks for a photo; the script carrying the answer must go to the book's
        // own frames only.
        Js(reader, "location.href = 'attack.html?add_user_photo=x'; true");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, kWait);
        // The ping is the one message the hostile frame should get, and the wait lasts until its
        // report arrives.
        Js(reader, "frames[0].postMessage('ping', '*'); true");
        QVERIFY(FSim.WaitForRequest(
            [](const TSimRequest& ARequest) {
                return ARequest.Path == "/hostile-report/message" && ARequest.Body == "\"ping\"";
            },
            30000));
        // Every token report is empty and every message report is the ping, so neither the token
        // nor the photo's script reached the hostile frame.
        for (const TSimRequest& r : FSim.Requests()) {
            if (r.Path == "/hostile-report/token")
                QCOMPARE(r.Body, QByteArray());
            if (r.Path == "/hostile-report/message")
                QCOMPARE(r.Body, QByteArray("\"ping\""));
        }
        CloseReader(reader);
    }

    void hostLinks_data()
    {
        QTest::addColumn<QString>("click");  // script run in the main frame
        QTest::addColumn<QString>("answer"); // alert answer, empty when none is expected
        QTest::addColumn<QString>("alertText");
        QTest::addColumn<QString>("opened"); // what the system was asked to open, "book:" prefix
        QTest::addColumn<bool>("closes");
        // detail is the book id the host should be asked to show, 0 for none.
        QTest::addColumn<int>("detail");

        // Names of alert buttons, and the two questions the reader asks before leaving the app.
        const QString yes = "btnYes";
        const QString no = "btnNo";
        const QString link = "Chystáte se otevřít odkaz mimo tuto aplikaci. Přejete si pokračovat?";
        const QString doc =
            "Chystáte se otevřít dokument mimo tuto aplikaci. Přejete si pokračovat?";
        // Web links ask before leaving the app: yes hands the address to the system, no hands over
        // nothing.
        QTest::newRow("web popup, yes")
            << "document.getElementById('link-web').click()" << yes << link
            << "https://www.example.com/ekorvina/fotosynteza" << false << 0;
        QTest::newRow("web popup, no")
            << "document.getElementById('link-web').click()" << no << link << "" << false << 0;
        // A popup from an unnamed frame is asked about like one from the main frame.
        QTest::newRow("web popup of unnamed frame")
            << "frames[1].document.getElementById('notes-web').click()" << yes << link
            << "https://www.example.com/ekorvina/poznamky" << false << 0;
        // The document link asks the document question, and yes hands over the book file's
        // address.
        QTest::newRow("document, yes") << "document.getElementById('link-document').click()" << yes
                                       << doc << "book:docs/priloha.pdf" << false << 0;
        QTest::newRow("document, no")
            << "document.getElementById('link-document').click()" << no << doc << "" << false << 0;
        // Mail is handed over without a question.
        QTest::newRow("mail") << "document.getElementById('link-mail').click()"
                              << ""
                              << ""
                              << "mailto:knihovna@example.com?subject=fotosynteza" << false << 0;
        // Closing works from the page, from a named frame and with the command in upper case; the
        // reader then goes away.
        QTest::newRow("close") << "document.getElementById('link-close').click()"
                               << ""
                               << ""
                               << "" << true << 0;
        QTest::newRow("close from a frame")
            << "frames['kapitola'].document.getElementById('chapter-close').click()"
            << ""
            << ""
            << "" << true << 0;
        QTest::newRow("close upper case") << "location.href = '?CLOSE-BOOK=TRUE'"
                                          << ""
                                          << ""
                                          << "" << true << 0;
        // The library link closes the reader and opens the related book's detail at the host.
        QTest::newRow("library") << "document.getElementById('link-library').click()"
                                 << ""
                                 << ""
                                 << "" << true << kRelated;
        // An unknown book number shows the not-available alert and keeps the reader open.
        QTest::newRow("library, not stored") << "location.href = '?open-book-library=5555'"
                                             << "btnOK"
                                             << "Publikace momentálně není k dispozici."
                                             << "" << false << 0;
        // A number that is not one is swallowed: no alert, nothing opened, and the reader stays.
        QTest::newRow("library without a number") << "location.href = '?open-book-library=x'"
                                                  << ""
                                                  << ""
                                                  << "" << false << 0;
        // ?openin through window.open hands documents over after the question.
        QTest::newRow("picture, yes") << "window.open('docs/obrazek.png?openin')" << yes << doc
                                      << "book:docs/obrazek.png" << false << 0;
        QTest::newRow("text, yes") << "window.open('docs/poznamky.txt?openin')" << yes << doc
                                   << "book:docs/poznamky.txt" << false << 0;
        // What would run rather than open is refused with a message, without the question.
        const QString notDoc =
            "Tento soubor nelze otevřít mimo aplikaci, protože to není dokument.";
        // Each non-document is refused with an alert answered by OK, one row per file.
        for (const char* file : {"spustit.desktop", "navod.txt", "skript.sh", "skript.txt",
                                 "skript.py", "program.pdf", "aplikace.jar"})
            QTest::addRow("not a document: %s", file)
                << QString("window.open('docs/%1?openin')").arg(file) << "btnOK" << notDoc << ""
                << false << 0;
        // A file outside the book with ?openin gets no question and nothing is handed over.
        QTest::newRow("outside document, not handed over")
            << "window.open('../outside-probe.txt?openin')"
            << ""
            << ""
            << "" << false << 0;
    }
    void hostLinks()
    {
        QFETCH(QString, click);
        QFETCH(QString, answer);
        QFETCH(QString, alertText);
        QFETCH(QString, opened);
        QFETCH(bool, closes);
        QFETCH(int, detail);

        TTHTML5NewReaderWinForm* reader = OpenReader();
        // Guarded, because the closing rows destroy the reader.
        QPointer<TTHTML5NewReaderWinForm> guard(reader);
        QSignalSpy done(reader, &THTML5NewCustomReaderForm::UrlActionDone);
        // The answer is queued before the click. Rows without one rely on the fail-unanswered
        // setting to catch any unexpected alert.
        if (!answer.isEmpty())
            TfrmAlert::AnswerNext(answer);
        Js(reader, click + "; true");
        // Either one decision or a reader that is gone, for the closing rows.
        QTRY_VERIFY_WITH_TIMEOUT(done.count() == 1 || guard.isNull(), kWait);

        const QList<TAlertRecord> alerts = TfrmAlert::TakeShownAlerts();
        if (alertText.isEmpty()) {
            QCOMPARE(alerts.size(), 0);
        } else {
            QCOMPARE(alerts.size(), 1);
            QCOMPARE(alerts.first().Text, alertText);
        }
        // book:docs/x becomes the fully encoded file address of that file in the book folder.
        if (opened.startsWith("book:"))
            opened =
                QUrl::fromLocalFile(BookDir() + "/" + opened.mid(5)).toString(QUrl::FullyEncoded);
        if (opened.isEmpty()) {
            QCOMPARE(Opened(), QStringList());
        } else {
            // The stub runs as its own process, so its log is polled until it shows the one
            // expected line.
            QTRY_COMPARE_WITH_TIMEOUT(Opened(), QStringList{opened}, kWait);
            // No switch of the browser engine reaches the programs started from the reader.
            QFile flags(FFlagsLog);
            QVERIFY(flags.open(QIODevice::ReadOnly));
            QVERIFY2(!flags.readAll().contains("web-security"), "flags inherited");
        }
        if (closes) {
            QTRY_VERIFY(guard.isNull());
            // The host saw exactly one removal, that of this reader.
            QCOMPARE(FHost.Removed.size(), 1);
        } else {
            QVERIFY(!guard.isNull());
            // The browser opened no window of its own and the book stays on its page.
            QVERIFY(reader->PopupViews().isEmpty());
            QCOMPARE(reader->Page()->url(), QUrl::fromLocalFile(BookDir() + "/index.html"));
            CloseReader(reader);
        }
        // Only the library row reaches the host's book detail.
        QCOMPARE(FHost.Details, detail ? QList<int>{detail} : QList<int>());
    }

    // Files of the book the browser would not show, and links that leave the publication.
    void bookFiles_data()
    {
        // Each row: a click, the alert answer and text if any, what is handed over, whether the
        // PDF reader opens, and whether the notice refuses.
        QTest::addColumn<QString>("click");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("alertText");
        QTest::addColumn<QString>("opened"); // handed to the system, "book:" prefix
        QTest::addColumn<bool>("pdf");       // opened in the program's PDF reader
        QTest::addColumn<bool>("notice");    // refused with the notice

        const QString doc =
            "Chystáte se otevřít dokument mimo tuto aplikaci. Přejete si pokračovat?";
        const QString notDoc =
            "Tento soubor nelze otevřít mimo aplikaci, protože to není dokument.";
        // A PDF, whether linked or opened with window.open, opens in the program's own reader
        // without a question.
        QTest::newRow("pdf link") << "document.getElementById('link-pdf').click()"
                                  << ""
                                  << ""
                                  << "" << true << false;
        QTest::newRow("pdf popup") << "window.open('docs/priloha.pdf')"
                                   << ""
                                   << ""
                                   << "" << true << false;
        // An office document navigated to in place is asked about as a document.
        QTest::newRow("office document, yes")
            << "location.href = 'docs/tabulka.odt'"
            << "btnYes" << doc << "book:docs/tabulka.odt" << false << false;
        QTest::newRow("office document, no") << "location.href = 'docs/tabulka.odt'"
                                             << "btnNo" << doc << "" << false << false;
        // A program under a PDF name gets the not-a-document alert instead of the PDF reader.
        QTest::newRow("program under a pdf's name") << "location.href = 'docs/program.pdf'"
                                                    << "btnOK" << notDoc << "" << false << false;
        // Links that leave the publication, from the page, a frame or a popup, show the notice and
        // nothing else.
        QTest::newRow("link to the root") << "document.getElementById('link-root').click()"
                                          << ""
                                          << ""
                                          << "" << false << true;
        QTest::newRow("outside the publication") << "location.href = '../outside-probe.txt'"
                                                 << ""
                                                 << ""
                                                 << "" << false << true;
        QTest::newRow("outside, from a frame") << "frames['kapitola'].location.href = '/'"
                                               << ""
                                               << ""
                                               << "" << false << true;
        QTest::newRow("outside, popup") << "window.open('/')"
                                        << ""
                                        << ""
                                        << "" << false << true;
    }
    void bookFiles()
    {
        QFETCH(QString, click);
        QFETCH(QString, answer);
        QFETCH(QString, alertText);
        QFETCH(QString, opened);
        QFETCH(bool, pdf);
        QFETCH(bool, notice);

        TTHTML5NewReaderWinForm* reader = OpenReader();
        // The settings groups as they are before the PDF opens; opening a book's file must not add
        // one.
        const QStringList groups = FDm->INIFile().childGroups();
        QSignalSpy done(reader, &THTML5NewCustomReaderForm::UrlActionDone);
        QSignalSpy pdfs(reader, &TTHTML5NewReaderWinForm::PdfOpened);
        if (!answer.isEmpty())
            TfrmAlert::AnswerNext(answer);
        // Refusal rows expect this info message, and QTest fails the case if it never comes.
        if (notice)
            QTest::ignoreMessage(QtInfoMsg,
                                 QRegularExpression("link refused outside the publication"));
        // Hidden before the click, so a visible notice afterwards comes from this row.
        QVERIFY(!reader->Notice()->isVisible());
        Js(reader, click + "; true");
        // Any one of the three outcomes ends the wait; the checks that follow demand the row's own
        // outcome.
        QTRY_VERIFY_WITH_TIMEOUT(
            done.count() == 1 || pdfs.count() == 1 || reader->Notice()->isVisible(), kWait);

        QCOMPARE(reader->Notice()->isVisible(), notice);
        if (notice)
            QCOMPARE(reader->Notice()->text(), QString("Odkaz vede mimo publikaci."));
        const QList<TAlertRecord> alerts = TfrmAlert::TakeShownAlerts();
        QCOMPARE(alerts.size(), alertText.isEmpty() ? 0 : 1);
        if (!alertText.isEmpty())
            QCOMPARE(alerts.first().Text, alertText);
        if (opened.isEmpty()) {
            QCOMPARE(Opened(), QStringList());
        } else {
            opened =
                QUrl::fromLocalFile(BookDir() + "/" + opened.mid(5)).toString(QUrl::FullyEncoded);
            QTRY_COMPARE_WITH_TIMEOUT(Opened(), QStringList{opened}, kWait);
        }
        QCOMPARE(pdfs.count(), pdf ? 1 : 0);
        QPointer<TPDFReaderForm> pdfReader;
        if (pdf) {
            // The program's PDF reader shows the file as a file, not as a publication.
            pdfReader = qobject_cast<TPDFReaderForm*>(pdfs.first().first().value<QWidget*>());
            QVERIFY(pdfReader);
            QCOMPARE(pdfReader->windowTitle(), QString("priloha.pdf"));
            QTRY_VERIFY_WITH_TIMEOUT(pdfReader->IsViewActive(), kWait);
            QCOMPARE(pdfReader->PageCount(), 2);
            // Book id 0 means the file is opened as a loose file. Changing the page and closing
            // then store nothing, which the group check confirms.
            QCOMPARE(pdfReader->BookID(), 0);
            pdfReader->SetPageNumber(2);
            pdfReader->close();
            QTRY_VERIFY(pdfReader.isNull());
            QCOMPARE(FDm->INIFile().childGroups(), groups); // no page or place saved
        }
        // The book stays on its page, and the browser opened no window of its own.
        QVERIFY(reader->PopupViews().isEmpty());
        // The frame named kapitola still shows its chapter, so a frame's navigation out was
        // stopped too.
        QCOMPARE(reader->Page()->url(), QUrl::fromLocalFile(BookDir() + "/index.html"));
        QCOMPARE(
            Js(reader, "frames['kapitola'].location.pathname.endsWith('/chapter.html')").toBool(),
            true);
        QVERIFY(!FHost.Removed.contains(reader)); // the book stays open
        CloseReader(reader);
    }

    // A PDF that a frame loads by itself (embedded, or put into a frame by the page's script)
    // opens no window: the frame stays empty, and the notice line offers the file; the user's
    // command opens it in the program's PDF reader.
    void embeddedPdf_data()
    {
        // embed is a script that makes a frame load the book's PDF.
        QTest::addColumn<QString>("embed");
        // (An <embed> or <object> of a PDF loads nothing in this engine: it has no plugin.)
        QTest::newRow("iframe") << "var e = document.createElement('iframe'); "
                                   "e.src = 'docs/priloha.pdf'; document.body.appendChild(e)";
        QTest::newRow("named frame") << "frames['kapitola'].location.href = 'docs/priloha.pdf'";
    }
    void embeddedPdf()
    {
        QFETCH(QString, embed);
        TTHTML5NewReaderWinForm* reader = OpenReader();
        QSignalSpy pdfs(reader, &TTHTML5NewReaderWinForm::PdfOpened);
        QVERIFY(!reader->Notice()->isVisible());
        // The reader logs the offer; expecting that message also keeps it out of the output.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("embedded PDF offered, not opened"));
        Js(reader, embed + "; true");
        // The notice's open button appears once the frame's PDF has been caught.
        QTRY_VERIFY_WITH_TIMEOUT(reader->NoticeOpenButton()->isVisible(), kWait);
        QCOMPARE(reader->Notice()->text(), QString("Stránka obsahuje dokument PDF „priloha.pdf“."));
        QCOMPARE(reader->NoticeOpenButton()->text(), QString("Otevřít PDF"));
        // Pending events are handled, so a PDF window that was about to open would exist before
        // the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(pdfs.count(), 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            QVERIFY2(!qobject_cast<TPDFReaderForm*>(w) || !w->isVisible(), "a PDF reader opened");
        QVERIFY(reader->PopupViews().isEmpty());
        QCOMPARE(reader->Page()->url(), QUrl::fromLocalFile(BookDir() + "/index.html"));
        // In English too, while it is shown.
        SetLanguage(FDm.get(), "en");
        QCOMPARE(reader->NoticeOpenButton()->text(), QString("Open the PDF"));
        SetLanguage(FDm.get(), "cs");

        // The user's command opens it, as a file of the book.
        reader->NoticeOpenButton()->click();
        // The click opens the PDF at once, as a single PdfOpened, and hides the notice.
        QCOMPARE(pdfs.count(), 1);
        QVERIFY(!reader->Notice()->isVisible());
        QPointer<TPDFReaderForm> pdf =
            qobject_cast<TPDFReaderForm*>(pdfs.first().first().value<QWidget*>());
        QVERIFY(pdf);
        QCOMPARE(pdf->windowTitle(), QString("priloha.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(pdf->IsViewActive(), kWait);
        QCOMPARE(pdf->PageCount(), 2);
        pdf->close();
        QTRY_VERIFY(pdf.isNull());
        CloseReader(reader);
    }

    void pdfClosesWithTheBook()
    {
        // A PDF opened from the book is destroyed together with it.
        TTHTML5NewReaderWinForm* reader = OpenReader();
        QSignalSpy pdfs(reader, &TTHTML5NewReaderWinForm::PdfOpened);
        Js(reader, "document.getElementById('link-pdf').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(pdfs.count(), 1, kWait);
        QPointer<QWidget> pdf = pdfs.first().first().value<QWidget*>();
        CloseReader(reader);
        QTRY_VERIFY(pdf.isNull());
    }

    // From a web page the link rules let the reader follow, a control returns to the book's
    // last page; the page's own menu offers only Back, Forward, Copy, Select all, the reading
    // theme, the annotations' panel and the publication's references.
    void backToTheBook_data()
    {
        // The language set before opening, the back button's caption, and the page menu's captions
        // in order.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("backText");
        QTest::addColumn<QStringList>("menu");
        QTest::newRow("cs") << "cs"
                            << "Zpět do knihy"
                            << QStringList{"Zpět",       "Vpřed",  "Kopírovat",
                                           "Vybrat vše", "Vzhled", "Zvýraznění a poznámky",
                                           "Citovat"};
        QTest::newRow("en") << "en"
                            << "Back to the book"
                            << QStringList{"Back",       "Forward",    "Copy",
                                           "Select all", "Appearance", "Highlights and notes",
                                           "Cite"};
    }
    void backToTheBook()
    {
        QFETCH(QString, language);
        QFETCH(QString, backText);
        QFETCH(QStringList, menu);
        SetLanguage(FDm.get(), language);
        TTHTML5NewReaderWinForm* reader = OpenReader();
        TrustSimulator(reader);
        // The back control is hidden, and the page fills the window, while the book is shown.
        QPushButton* back = reader->BackToBookButton();
        QCOMPARE(back->text(), backText);
        QVERIFY(!back->isVisible());
        QCOMPARE(reader->Browser()->geometry().top(), 0); // the page takes the whole window

        // Inside the book, a second page of it.
        Js(reader, "location.href = 'chapter.html#dalsi'; true");
        // A second page of the book keeps the control hidden; its fragment dalsi is what the way
        // back must restore.
        const QUrl chapter = QUrl::fromLocalFile(BookDir() + "/chapter.html");
        QTRY_COMPARE_WITH_TIMEOUT(reader->Page()->url().adjusted(QUrl::RemoveFragment), chapter,
                                  kWait);
        QVERIFY(!back->isVisible());

        // The simulator's page leaves the book: the control appears and pushes the page down by at
        // least its height.
        const QUrl web(FSim.BaseUrl() + "/web.html");
        Js(reader, QString("location.href = '%1'; true").arg(web.toString()));
        QTRY_COMPARE_WITH_TIMEOUT(reader->Page()->url(), web, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(back->isVisible(), kWait);
        QVERIFY(reader->Browser()->geometry().top() >= back->height());
        // The language changed while it is shown: its caption follows, and back again.
        SetLanguage(FDm.get(), language == "cs" ? "en" : "cs");
        QCOMPARE(back->text(), language == "cs" ? "Back to the book" : "Zpět do knihy");
        SetLanguage(FDm.get(), language);
        QCOMPARE(back->text(), backText);
        // The web page's title has to arrive first, so its document is loaded before the menu is
        // asked for.
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, "document.title").toString(), QString("Web"), kWait);

        // The engine's menu, opened by the mouse on the page.
        QWidget* surface = reader->Browser()->focusProxy();
        QVERIFY(surface);
        // A right click at (20, 20) asks for the page menu, which is found by its object name.
        QTest::mouseClick(surface, Qt::RightButton, {}, QPoint(20, 20));
        QMenu* shown = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (shown = reader->findChild<QMenu*>("pageMenu")) && shown->isVisible(), kWait);
        QStringList texts;
        for (QAction* action : shown->actions())
            texts << action->text();
        QCOMPARE(texts, menu);
        // Back is enabled and leads to the book's page; Forward is disabled, with nothing ahead.
        QVERIFY(shown->actions().at(0)->isEnabled());  // back to the book's page
        QVERIFY(!shown->actions().at(1)->isEnabled()); // nothing ahead
        // The publication's references, from its record.
        shown->actions().last()->trigger();
        TfrmCitation* citation = nullptr;
        QTRY_VERIFY((citation = reader->findChild<TfrmCitation*>()) && citation->isVisible());
        QCOMPARE(citation->Entries()[0].Text->toPlainText(),
                 TCitation::Csn690(TCitationSource::FromRecord(reader->BookMetaData())));
        QVERIFY(!reader->BookMetaData().Name().isEmpty());
        QVERIFY(citation->Entries()[0].Text->toPlainText().contains(reader->BookMetaData().Name()));
        citation->close();
        shown->close();

        // The control returns to the last book page, fragment included, and then hides.
        back->click();
        QTRY_COMPARE_WITH_TIMEOUT(reader->Page()->url().adjusted(QUrl::RemoveFragment), chapter,
                                  kWait);
        QCOMPARE(reader->Page()->url().fragment(), QString("dalsi"));
        QTRY_VERIFY_WITH_TIMEOUT(!back->isVisible(), kWait);
        CloseReader(reader);
    }

    // A hit of the text search opens the book on the file that holds it with the word found; a
    // path that would leave the book's folder, or is no page of it, opens the start page.
    void opensAtTarget_data()
    {
        // file is the hit's file relative to the book, word the searched word, shown the page
        // expected to open.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("shown"); // relative to the book's folder
        QTest::newRow("the file of the hit")
            << "notes.html" << QString::fromUtf8(TSimDemoContent::TextSearchHtmlWord)
            << "notes.html";
        QTest::newRow("in a named frame's file") << "chapter.html"
                                                 << "fotosyntéza"
                                                 << "chapter.html";
        // A path into another book, climbing out and back in, an absolute path, a link into
        // another book, a file that is no page, and a missing file all open the start page.
        QTest::newRow("another book") << "../89/index.html"
                                      << "Obsah"
                                      << "index.html";
        QTest::newRow("climbing out and back") << "docs/../../89/attack.html"
                                               << "Obsah"
                                               << "index.html";
        QTest::newRow("absolute path") << "ABSOLUTE"
                                       << "Obsah"
                                       << "index.html";
        QTest::newRow("link to another book") << "odkaz.html"
                                              << "Obsah"
                                              << "index.html";
        QTest::newRow("not a page") << "docs/poznamky.txt"
                                    << "Obsah"
                                    << "index.html";
        QTest::newRow("missing") << "chybi.html"
                                 << "Obsah"
                                 << "index.html";
    }
    void opensAtTarget()
    {
        QFETCH(QString, file);
        QFETCH(QString, word);
        QFETCH(QString, shown);
        // ABSOLUTE names an absolute path into the host book.
        if (file == "ABSOLUTE")
            file = HostBookDir() + "/index.html";
        // odkaz.html is a symbolic link inside the book to a page of the host book; it is removed
        // before and after, so every row starts alike.
        const QString link = BookDir() + "/odkaz.html";
        QFile::remove(link);
        QVERIFY(QFile::link(HostBookDir() + "/attack.html", link));
        auto* reader =
            static_cast<TTHTML5NewReaderWinForm*>(TReaderFactory::CreateReaderFor(10, nullptr));
        // TargetShown is emitted once the target's page is shown.
        QSignalSpy found(reader, &TCustomReaderForm::TargetShown);
        TReaderTarget target;
        target.File = file;
        target.Words = {word};
        // The target is set before the book, so the first load already goes to it.
        reader->ShowTarget(target);
        reader->ShowBook(kBook);
        QVERIFY(found.wait(kWait));
        QCOMPARE(reader->Page()->url(), QUrl::fromLocalFile(BookDir() + "/" + shown));
        // The word stays the target text even when the start page opens instead; matches are
        // counted only on the hit's own page.
        QCOMPARE(reader->TargetText(), word);
        if (shown != "index.html")
            QVERIFY(reader->TargetMatches() >= 1);
        CloseReader(reader);
        QFile::remove(link);
    }

    // An open book moves to a hit: to the hit's file, or, on that file already, to the word.
    void openBookMovesToTarget()
    {
        // One reader, three targets: first another file, then another word on that file, then a
        // word the page lacks.
        TTHTML5NewReaderWinForm* reader = OpenReader();
        QSignalSpy found(reader, &TCustomReaderForm::TargetShown);
        TReaderTarget target;
        target.File = "notes.html";
        target.Words = {QString::fromUtf8(TSimDemoContent::TextSearchHtmlWord)};
        reader->ShowTarget(target);
        QVERIFY(found.wait(kWait));
        QCOMPARE(reader->Page()->url(), QUrl::fromLocalFile(BookDir() + "/notes.html"));
        QCOMPARE(reader->TargetMatches(), 1);
        target.Words = {"vlnová"};
        reader->ShowTarget(target);
        QVERIFY(found.wait(kWait));
        QCOMPARE(reader->TargetText(), QString("vlnová"));
        QCOMPARE(reader->TargetMatches(), 1);
        QCOMPARE(reader->Page()->url(), QUrl::fromLocalFile(BookDir() + "/notes.html"));
        // A word the page lacks is told as not found.
        target.Words = {"nikdenení"};
        reader->ShowTarget(target);
        QVERIFY(found.wait(kWait));
        QCOMPARE(reader->TargetMatches(), 0);
        CloseReader(reader);
    }

    // A page's alert, confirm and prompt carry the publication's name, not the page's address.
    void pageDialogs()
    {
        TTHTML5NewReaderWinForm* reader = OpenReader();
        const QString title = "Webová kniha \"Fotosyntéza\"";
        // Two answers queued in order: OK for the alert, Yes for the confirm.
        TfrmAlert::AnswerNext("btnOK");
        TfrmAlert::AnswerNext("btnYes");
        QString promptTitle;
        QString promptLabel;
        // The prompt is a modal input dialog. A timer polling every 20 ms finds it by object name,
        // records its title and label, appends to its text and accepts it.
        QTimer answerPrompt;
        answerPrompt.setInterval(20);
        connect(&answerPrompt, &QTimer::timeout, this, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QInputDialog*>(w);
                if (dialog && dialog->isVisible() && dialog->objectName() == "pagePrompt") {
                    promptTitle = dialog->windowTitle();
                    promptLabel = dialog->labelText();
                    dialog->setTextValue(dialog->textValue() + " odpověď");
                    dialog->accept();
                }
            }
        });
        answerPrompt.start();
        // Run from a zero timeout, so runJavaScript answers at once and the dialogs open
        // afterwards from the page's own turn.
        Js(reader, "setTimeout(function () {\n"
                   "  alert('Upozornění stránky');\n"
                   "  window.confirmed = confirm('Pokračovat?');\n"
                   "  window.prompted = prompt('Jméno?', 'Jana');\n"
                   "}, 0); true");
        // The prompt's default followed by the appended words comes back as its value.
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, "String(window.prompted)").toString(),
                                  QString("Jana odpověď"), kWait);
        QCOMPARE(Js(reader, "window.confirmed").toBool(), true);
        const QList<TAlertRecord> alerts = TfrmAlert::TakeShownAlerts();
        QCOMPARE(alerts.size(), 2);
        QCOMPARE(alerts[0].Caption, title);
        QCOMPARE(alerts[0].Text, QString("Upozornění stránky"));
        QCOMPARE(alerts[1].Caption, title);
        QCOMPARE(alerts[1].Text, QString("Pokračovat?"));
        QCOMPARE(promptTitle, title);
        QCOMPARE(promptLabel, QString("Jméno?"));
        CloseReader(reader);
    }

    void otherSchemesStayInTheBook_data()
    {
        // Each row navigates to a scheme that the reader neither shows nor hands over.
        QTest::addColumn<QString>("click");
        QTest::newRow("tel link") << "document.getElementById('link-phone').click()";
        QTest::newRow("tel popup") << "window.open('tel:+420123456789')";
        QTest::newRow("custom scheme") << "location.href = 'ekv-test-scheme://run'";
    }
    void otherSchemesStayInTheBook()
    {
        QFETCH(QString, click);
        TTHTML5NewReaderWinForm* reader = OpenReader();
        QSignalSpy done(reader, &THTML5NewCustomReaderForm::UrlActionDone);
        Js(reader, click + "; true");
        // The mail link is handed over after the earlier navigation has been decided.
        Js(reader, "document.getElementById('link-mail').click(); true");
        // Only the mail link gives a decision, and only it reaches the stub, so the tel and custom
        // addresses were dropped.
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(Opened().size(), 1, kWait);
        QVERIFY(Opened().first().startsWith("mailto:"));
        QCOMPARE(TfrmAlert::TakeShownAlerts().size(), 0);
        QVERIFY(reader->PopupViews().isEmpty());
        QCOMPARE(reader->Page()->url(), QUrl::fromLocalFile(BookDir() + "/index.html"));
        CloseReader(reader);
    }

    void namedFramePopupIsLeftToTheBrowser()
    {
        // In the frame named kapitola, a link that opens a web page in a new window becomes a
        // popup view the reader keeps, with no question and nothing handed over.
        TTHTML5NewReaderWinForm* reader = OpenReader();
        QSignalSpy popups(reader, &TTHTML5NewReaderWinForm::PopupOpened);
        Js(reader, "frames['kapitola'].document.getElementById('chapter-web').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(popups.size(), 1, kWait);
        // PopupOpened carries the popup view.
        auto* view = popups.first().first().value<QWebEngineView*>();
        QCOMPARE(view->page()->requestedUrl(), QUrl("https://www.example.com/ekorvina/kapitola"));
        QCOMPARE(TfrmAlert::TakeShownAlerts().size(), 0);
        QCOMPARE(Opened(), QStringList());
        // Its menu is the reader's too.
        QTRY_VERIFY_WITH_TIMEOUT(view->focusProxy() && view->isVisible(), kWait);
        // A click that reaches the popup before its page's renderer is ready asks for no menu:
        // click again until one is asked for.
        const auto menuShown = [view] {
            QMenu* shown = view->findChild<QMenu*>("pageMenu");
            if (shown && shown->isVisible())
                return shown;
            QTest::mouseClick(view->focusProxy(), Qt::RightButton, {}, QPoint(20, 20));
            return static_cast<QMenu*>(nullptr);
        };
        QMenu* menu = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((menu = menuShown()) != nullptr, kWait);
        // The popup's menu has six entries, from Back to Cite.
        QCOMPARE(menu->actions().size(), 6);
        QCOMPARE(menu->actions().first()->text(), QString("Zpět"));
        QCOMPARE(menu->actions().last()->text(), QString("Citovat"));
        menu->close();
        // The popup is guarded before the reader closes, and must be gone right afterwards.
        QPointer<QWebEngineView> popup(view);
        CloseReader(reader);
        QVERIFY(popup.isNull()); // closed with the reader
    }

    void picturesReachTheFrameThatAsked()
    {
        // The picked file's name has a space and an accented letter, to test both copying and
        // reporting.
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::green);
        const QString picked = FRoot.filePath("Můj obrázek.png");
        QVERIFY(picture.save(picked));

        TTHTML5NewReaderWinForm* reader = OpenReader();
        QSignalSpy done(reader, &THTML5NewCustomReaderForm::UrlActionDone);
        TOpenDialog::AnswerNext(picked);
        Js(reader, "document.getElementById('link-photo').click(); true");
        // The page shows the lower-cased parameter and the copied file's path relative to the
        // book.
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(reader, "document.getElementById('photo-status').textContent").toString(),
            QString("Přidán obrázek avatar1: user_files/Můj obrázek.png"), kWait);
        QVERIFY(QFile::exists(BookDir() + "/user_files/Můj obrázek.png"));
        QCOMPARE(TOpenDialog::ExecutedCount(), 1);
        // The main page's request put nothing into the frame.
        QCOMPARE(Js(reader, "frames['kapitola'].userPhotos.length").toInt(), 0);

        // Asked from the named frame: only that frame gets the answer.
        TOpenDialog::AnswerNext(picked);
        // The frame makes its own request. Its parameter Rám arrives lower-cased and
        // percent-encoded as r%c3%a1m.
        Js(reader, "frames['kapitola'].location.href = 'index.html?add_user_photo=Rám'; true");
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(reader, "JSON.stringify(frames['kapitola'].userPhotos)").toString(),
            QString("[[\"r%c3%a1m\",\"user_files/Můj obrázek.png\"]]"), kWait);
        // The main page still holds just its own picture.
        QCOMPARE(Js(reader, "window.userPhotos.length").toInt(), 1);

        // A cancelled dialog: nothing is copied, nothing reaches the page, the page stays.
        TOpenDialog::AnswerNext(QString());
        done.clear();
        Js(reader, "document.getElementById('link-photo').click(); true");
        QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, kWait);
        QCOMPARE(Js(reader, "window.userPhotos.length").toInt(), 1);
        QCOMPARE(reader->Page()->url(), QUrl::fromLocalFile(BookDir() + "/index.html"));
        CloseReader(reader);
    }

    // Sepia and night from the page menu: the book's text takes the theme's colours in every
    // frame, however the book insists on its own, and keeps them when the book's script tampers
    // with the reader's style; the picture keeps its pixels; the choice is the next reader's.
    void readingTheme()
    {
        // The stored theme is reset before the first reader, which is expected to show the book's
        // own colours.
        FDm->WriteIniInt("readerHtml5", "Theme", 0);
        // Each call makes a new reader of the theme book at 800 by 600.
        auto open = [this] {
            auto* reader =
                static_cast<TTHTML5NewReaderWinForm*>(TReaderFactory::CreateReaderFor(10, nullptr));
            reader->resize(800, 600);
            reader->ShowBook(kThemeBook);
            return reader;
        };
        // The colours of the book's texts, its frame's included, and of its paper.
        const QString colours =
            "(function () {\n"
            "  function c(d, id) { var e = d.getElementById(id);\n"
            "    return e ? getComputedStyle(e).color : 'none'; }\n"
            "  var f = frames['ram'] && frames['ram'].document;\n"
            "  if (document.readyState !== 'complete' || !f || f.readyState !== 'complete')\n"
            "    return '';\n"
            "  return [c(document, 'styled'), c(document, 'inline'), c(f, 'styled'),\n"
            "          getComputedStyle(document.documentElement).backgroundColor].join(';');\n"
            "})()";
        // For a theme: its ink for the three texts and its paper for the root, written in the
        // rgb() form that getComputedStyle returns.
        auto expected = [](TPageTheme ATheme) {
            const QColor ink = THtml5ReadingTheme::Ink(ATheme);
            const QColor paper = THtml5ReadingTheme::Paper(ATheme);
            const QString inkText =
                QString("rgb(%1, %2, %3)").arg(ink.red()).arg(ink.green()).arg(ink.blue());
            return QStringList{
                inkText, inkText, inkText,
                QString("rgb(%1, %2, %3)").arg(paper.red()).arg(paper.green()).arg(paper.blue())}
                .join(';');
        };
        // The book's own colours, as worked out at the theme book's page in initTestCase.
        const QString bookOwn = "rgb(0, 255, 0);rgb(0, 255, 0);rgb(255, 0, 0);rgba(0, 0, 0, 0)";
        // Picks a theme from a fresh context menu by action name; the action has to be checkable.
        auto choose = [](TTHTML5NewReaderWinForm* AReader, const char* AAction) {
            std::unique_ptr<QMenu> menu(AReader->CreateContextMenu(AReader->Browser()));
            auto* action = menu->findChild<QAction*>(QLatin1String(AAction));
            QVERIFY(action && action->isCheckable());
            action->trigger();
        };
        // The picture's middle on screen.
        auto pictureMiddle = [this](TTHTML5NewReaderWinForm* AReader) {
            // The picture's centre in view coordinates, scaled to device pixels for the
            // screenshot.
            const QString at = Js(AReader, "(function () { var r = document.getElementById("
                                           "'picture').getBoundingClientRect();\n"
                                           "  return Math.round(r.left + r.width / 2) + ',' +"
                                           " Math.round(r.top + r.height / 2); })()")
                                   .toString();
            const QImage shot = AReader->Browser()->grab().toImage();
            const QPoint p(at.section(',', 0, 0).toInt(), at.section(',', 1, 1).toInt());
            return QColor(shot.pixel(p * shot.devicePixelRatio()));
        };

        TTHTML5NewReaderWinForm* reader = open();
        // Before any theme the book's colours hold, and the head is still the root's first child.
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, colours).toString(), bookOwn, kWait);
        QCOMPARE(Js(reader, "document.documentElement.firstElementChild.tagName").toString(),
                 QString("HEAD"));
        // The picture keeps (200, 40, 60) under every theme.
        QTRY_COMPARE_WITH_TIMEOUT(pictureMiddle(reader), QColor(200, 40, 60), kWait);

        choose(reader, "actThemeSepia");
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, colours).toString(), expected(TPageTheme::Sepia),
                                  kWait);
        // Screenshots go to the build folder for a person to look at.
        QDir().mkpath(EKV_BUILD_DIR "/screenshots");
        QTRY_COMPARE_WITH_TIMEOUT(pictureMiddle(reader), QColor(200, 40, 60), kWait);
        reader->grab().save(EKV_BUILD_DIR "/screenshots/html5reader-sepia.png");
        choose(reader, "actThemeNight");
        // Choosing a theme updates the reader's own state at once.
        QCOMPARE(reader->Theme(), TPageTheme::Night);
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, colours).toString(), expected(TPageTheme::Night),
                                  kWait);
        QTRY_COMPARE_WITH_TIMEOUT(pictureMiddle(reader), QColor(200, 40, 60), kWait);
        reader->grab().save(EKV_BUILD_DIR "/screenshots/html5reader-night.png");
        // Marked text keeps its marker, in dark ink.
        QCOMPARE(Js(reader, "var m = getComputedStyle(document.getElementById('hit'));\n"
                            "m.backgroundColor + ';' + m.color")
                     .toString(),
                 QString("rgb(255, 255, 0);rgb(17, 17, 17)"));

        // The book's script removes the reader's style, puts a layer of its own first, empties
        // the first sheet, switches every other sheet off: the theme comes back each time.
        const QString tamper[] = {
            "var mine = document.getElementById('book-style');\n"
            "Array.prototype.forEach.call(document.querySelectorAll('style'),\n"
            "  function (s) { if (s !== mine) s.remove(); });",
            "var s = document.createElement('style');\n"
            "s.textContent = '@layer first { p { color: rgb(255, 0, 0) !important; } }';\n"
            "document.documentElement.prepend(s);",
            "var s = document.styleSheets[0];\n"
            "while (s.cssRules.length) s.deleteRule(0);",
            "var mine = document.getElementById('book-style');\n"
            "Array.prototype.forEach.call(document.styleSheets,\n"
            "  function (s) { if (s.ownerNode !== mine) s.disabled = true; });"};
        // After each kind of tampering the night colours must come back.
        for (const QString& script : tamper) {
            Js(reader, script + " true");
            QTRY_COMPARE_WITH_TIMEOUT(Js(reader, colours).toString(), expected(TPageTheme::Night),
                                      kWait);
        }
        // A rule the book adds to the first sheet, whichever it is, takes effect and stays.
        Js(reader, "document.styleSheets[0].insertRule('#inline { font-style: italic; }', 0); "
                   "true");
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(reader, "getComputedStyle(document.getElementById('inline')).fontStyle").toString(),
            QString("italic"), kWait);
        // Appending a paragraph changes the page, and both the italic rule and the night colours
        // have to survive that.
        Js(reader, "document.body.appendChild(document.createElement('p')); true");
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, "document.querySelectorAll('p').length").toInt(), 3,
                                  kWait);
        QCOMPARE(
            Js(reader, "getComputedStyle(document.getElementById('inline')).fontStyle").toString(),
            QString("italic"));
        QCOMPARE(Js(reader, colours).toString(), expected(TPageTheme::Night));
        // The choice is stored in the settings.
        QCOMPARE(FDm->ReadIniInt("readerHtml5", "Theme", -1), int(TPageTheme::Night));
        CloseReader(reader);

        // The next reader opens at night; day gives the book its own colours back.
        reader = open();
        // The next reader starts at night, from the stored choice.
        QCOMPARE(reader->Theme(), TPageTheme::Night);
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, colours).toString(), expected(TPageTheme::Night),
                                  kWait);
        choose(reader, "actThemeDay");
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, colours).toString(), bookOwn, kWait);
        QCOMPARE(FDm->ReadIniInt("readerHtml5", "Theme", -1), int(TPageTheme::Day));
        CloseReader(reader);

        // The demo book at night, its frames too, for a person to look at.
        FDm->WriteIniInt("readerHtml5", "Theme", int(TPageTheme::Night));
        // The demo book at night: the body's ink is checked in the page and in its first frame.
        reader = OpenReader();
        const QColor ink = THtml5ReadingTheme::Ink(TPageTheme::Night);
        const QString inkText =
            QString("rgb(%1, %2, %3)").arg(ink.red()).arg(ink.green()).arg(ink.blue());
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, "getComputedStyle(document.body).color + ';' + "
                                             "getComputedStyle(frames[0].document.body).color")
                                      .toString(),
                                  inkText + ";" + inkText, kWait);
        reader->grab().save(EKV_BUILD_DIR "/screenshots/html5reader-book-night.png");
        // The stored theme is set back to day for the cases that follow.
        FDm->WriteIniInt("readerHtml5", "Theme", int(TPageTheme::Day));
        CloseReader(reader);
    }

    // A book that fights the theme: colours in its elements' own style attributes marked
    // important, added again by its script; a script that clears every timer of the page and
    // then switches the reader's sheet off. The theme's colours win; the rest of the book's
    // inline style stays; day gives the book its style attributes back as they were.
    void readingThemeHoldsAgainstTheBook()
    {
        const QString dir = FDm->BooksPath() + QString::number(kHostileThemeBook);
        // Inline declarations: important colour and background plus a normal weight on the
        // paragraph, an important colour on the link, an important background on the root.
        const QByteArray inlineP = "color: rgb(0, 0, 255) !important; background-color: rgb(255, "
                                   "255, 0) !important; font-weight: bold";
        const QByteArray inlineA = "color:rgb(255,0,0)!important";
        const QByteArray inlineRoot = "background: rgb(255, 255, 255) !important";
        WriteFile(dir + "/index.html", "<!DOCTYPE html><html style=\"" + inlineRoot +
                                           "\"><head><meta charset=\"utf-8\"></head><body>\n"
                                           "<p id=\"inline\" style=\"" +
                                           inlineP +
                                           "\">Vložený styl</p>\n"
                                           "<p><a id=\"link\" href=\"#dole\" style=\"" +
                                           inlineA + "\">Odkaz</a></p></body></html>\n");
        // INSERT OR REPLACE, so the record can be written again on a rerun.
        FDm->Db()
            .Prepare("INSERT OR REPLACE INTO book (id, version, dversion, name, format, encrypted) "
                     "VALUES (?, 1, 1, 'Vzdorná kniha', 10, 0)")
            .BindAll({kHostileThemeBook})
            .Run();
        // The reader opens straight into night.
        FDm->WriteIniInt("readerHtml5", "Theme", int(TPageTheme::Night));
        auto* reader =
            static_cast<TTHTML5NewReaderWinForm*>(TReaderFactory::CreateReaderFor(10, nullptr));
        reader->resize(800, 600);
        reader->ShowBook(kHostileThemeBook);

        auto rgb = [](const QColor& AColour) {
            return QString("rgb(%1, %2, %3)")
                .arg(AColour.red())
                .arg(AColour.green())
                .arg(AColour.blue());
        };
        const QString paper = rgb(THtml5ReadingTheme::Paper(TPageTheme::Night));
        const QString ink = rgb(THtml5ReadingTheme::Ink(TPageTheme::Night));
        // The text's and the link's colours, the paragraph's background and weight, the paper.
        const QString colours =
            "(function () {\n"
            "  if (document.readyState !== 'complete') return '';\n"
            "  function s(id) { return getComputedStyle(document.getElementById(id)); }\n"
            "  return [s('inline').color, s('inline').backgroundColor, s('inline').fontWeight,\n"
            "          s('link').color, getComputedStyle(document.documentElement)"
            ".backgroundColor].join(';');\n"
            "})()";
        // The night result: ink for the text, the paragraph's background made transparent, its
        // bold weight kept, the link in a fixed colour, and the root in the paper.
        const QString night =
            QStringList{ink, "rgba(0, 0, 0, 0)", "700", "rgb(138, 180, 248)", paper}.join(';');
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, colours).toString(), night, kWait);

        // The book's script marks a colour important again, and adds an element that does.
        Js(reader, "document.getElementById('inline').style.setProperty('color', "
                   "'rgb(0, 128, 0)', 'important');\n"
                   "var p = document.createElement('p'); p.id = 'added';\n"
                   "p.setAttribute('style', 'color: rgb(0, 128, 0) !important');\n"
                   "p.textContent = 'Přidaný'; document.body.appendChild(p); true");
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(reader, "getComputedStyle(document.getElementById('added')).color + ';' + "
                       "getComputedStyle(document.getElementById('inline')).color")
                .toString(),
            ink + ";" + ink, kWait);
        // The reader has taken the important flag off the book's new inline colour while keeping
        // its value.
        const QString changedP =
            Js(reader, "document.getElementById('inline').style.getPropertyPriority('color') + "
                       "';' + document.getElementById('inline').style.color")
                .toString();
        QCOMPARE(changedP, QString(";rgb(0, 128, 0)"));

        // Every timer of the page cleared, then the reader's sheet switched off.
        Js(reader, "for (var i = 0; i < 100000; i++) { clearInterval(i); clearTimeout(i); }\n"
                   "document.styleSheets[0].disabled = true; true");
        // The theme comes back with every timer of the page cleared, and the reader's sheet is
        // switched on again.
        QTRY_COMPARE_WITH_TIMEOUT(Js(reader, colours).toString(), night, kWait);
        QVERIFY(!Js(reader, "document.styleSheets[0].disabled").toBool());

        // Day: the style attributes as the book left them.
        {
            // The menu is destroyed at the end of the block, after its action has run.
            std::unique_ptr<QMenu> menu(reader->CreateContextMenu(reader->Browser()));
            menu->findChild<QAction*>("actThemeDay")->trigger();
        }
        // Day restores the style attributes exactly as the book left them, including the
        // paragraph's colour with its important flag.
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(reader, "document.getElementById('link').getAttribute('style') + '|' + "
                       "document.documentElement.getAttribute('style') + '|' + "
                       "document.getElementById('added').getAttribute('style') + '|' + "
                       "document.getElementById('inline').style.getPropertyPriority('color') + "
                       "document.getElementById('inline').style.color")
                .toString(),
            QString::fromUtf8(inlineA + "|" + inlineRoot + "|" +
                              "color: rgb(0, 128, 0) !important|importantrgb(0, 128, 0)"),
            kWait);
        // Day colours: the book's green, the yellow background, bold, the link's red and the
        // root's white.
        const QString day = QStringList{"rgb(0, 128, 0)", "rgb(255, 255, 0)", "700",
                                        "rgb(255, 0, 0)", "rgb(255, 255, 255)"}
                                .join(';');
        QCOMPARE(Js(reader, colours).toString(), day);
        CloseReader(reader);
        FDm->WriteIniInt("readerHtml5", "Theme", int(TPageTheme::Day));
    }

    // Highlights and a note made from the selection, in the page and in a frame; drawn; kept
    // for the next reader; a click opens the note, whose dialog deletes it; Ctrl+Z brings it back.
    void highlightsAndNotes()
    {
        TTHTML5NewReaderWinForm* reader = OpenLoaded(kAnnotBook);
        // AnnotationsChanged is counted to check that a new highlight gives one change.
        QSignalSpy changed(reader, &TTHTML5NewReaderWinForm::AnnotationsChanged);
        QVERIFY(!Marked(reader, "", "a", "zachycují světlo"));
        // No selection: the menu offers nothing to highlight, and asking does nothing.
        {
            std::unique_ptr<QMenu> menu(reader->CreateContextMenu(reader->Browser()));
            // Without a selection the highlight submenu and the note action are absent, while the
            // panel action is present.
            QVERIFY(!menu->findChild<QMenu*>("highlightMenu"));
            QVERIFY(MenuAction(menu.get(), "actAnnotationPanel"));
            QVERIFY(!MenuAction(menu.get(), "actNote"));
        }
        // Asking for a highlight without a selection must add nothing; the count of one change
        // after the next highlight confirms it.
        reader->Annotate(0, false);

        Select(reader, "", "a", "zachycují světlo");
        {
            std::unique_ptr<QMenu> menu(reader->CreateContextMenu(reader->Browser()));
            // With a selection the highlight submenu offers four entries, and the second gives
            // colour 1.
            auto* highlight = menu->findChild<QMenu*>("highlightMenu");
            QVERIFY(highlight);
            QCOMPARE(highlight->actions().size(), 4);
            QVERIFY(MenuAction(menu.get(), "actNote"));
            highlight->actions().at(1)->trigger();
        }
        QTRY_COMPARE_WITH_TIMEOUT(reader->Annotations().size(), 1, kWait);
        QCOMPARE(changed.size(), 1);
        // The new annotation has the page's file, colour 1, the book's version 1, and context on
        // both sides of the quote.
        TAnnotation first = reader->Annotations().first();
        QCOMPARE(first.File, QString("index.html"));
        QCOMPARE(first.Colour, 1);
        QCOMPARE(first.Version, 1);
        QVERIFY2(first.Quote.Prefix.endsWith("Listy rostlin "), qPrintable(first.Quote.Prefix));
        QVERIFY2(first.Quote.Suffix.startsWith(" a mění ho"), qPrintable(first.Quote.Suffix));
        QVERIFY(first.Note.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "", "a", "zachycují světlo"), kWait);
        QVERIFY(!Marked(reader, "", "b", "hlavně modrou"));

        // A note on the frame's text, from the keyboard.
        Select(reader, "ram", "r", "štěpí na kyslík");
        // Keys go to the focused window, so the reader is activated first.
        reader->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(reader));
        QTest::keyClick(reader->Browser()->focusProxy(), Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(reader->NoteDialog(), kWait);
        // The note dialog shows the selection in Czech quotation marks, and has no delete button
        // for a new note.
        QCOMPARE(reader->NoteDialog()->findChild<QLabel*>("lblQuote")->text(),
                 QString("„štěpí na kyslík“"));
        QVERIFY(!reader->NoteDialog()->findChild<QPushButton*>("btnDelete"));
        reader->NoteDialog()->findChild<QPlainTextEdit*>("edNote")->setPlainText("Rozklad vody");
        reader->NoteDialog()->accept();
        QTRY_COMPARE_WITH_TIMEOUT(reader->Annotations().size(), 2, kWait);
        const TAnnotation* note = Find(reader, "štěpí na kyslík");
        QVERIFY(note);
        QCOMPARE(note->File, QString("ram.html"));
        QCOMPARE(note->Note, QString("Rozklad vody"));
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "ram", "r", "štěpí na kyslík"), kWait);
        Unselect(reader);
        QDir().mkpath(EKV_BUILD_DIR "/screenshots");
        reader->grab().save(EKV_BUILD_DIR "/screenshots/html5reader-highlights.png");
        CloseReader(reader);

        // The next reader draws both; a click on the note opens it.
        reader = OpenLoaded(kAnnotBook);
        // The reopened reader loads both annotations from storage and draws them.
        QCOMPARE(reader->Annotations().size(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "", "a", "zachycují světlo"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "ram", "r", "štěpí na kyslík"), kWait);
        // At night too.
        reader->SetTheme(TPageTheme::Night);
        QTRY_VERIFY_WITH_TIMEOUT(Js(reader, "getComputedStyle(document.documentElement)."
                                            "backgroundColor === 'rgb(17, 17, 17)'")
                                     .toBool(),
                                 kWait);
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "", "a", "zachycují světlo"), kWait);
        reader->grab().save(EKV_BUILD_DIR "/screenshots/html5reader-highlights-night.png");
        reader->SetTheme(TPageTheme::Day);
        // Where the frame's note lies in the view.
        const QRect at = WordsRect(reader, "ram", "r", "štěpí na kyslík");
        // The note shows under the pointer, on its own pale paper.
        const auto tipShown = [&] {
            QTest::mouseMove(reader->Browser()->focusProxy(), at.center());
            const QImage shot = reader->Browser()->grab().toImage();
            const qreal ratio = shot.devicePixelRatio();
            int pale = 0;
            for (int y = at.center().y() + 18; y < at.center().y() + 40; ++y)
                for (int x = at.center().x() + 14; x < at.center().x() + 60; ++x)
                    pale += shot.pixel(QPoint(x, y) * ratio) == qRgb(255, 255, 225);
            return pale > 50;
        };
        QTRY_VERIFY_WITH_TIMEOUT(tipShown(), kWait);
        reader->grab().save(EKV_BUILD_DIR "/screenshots/html5reader-note-hover.png");
        QTest::mouseClick(reader->Browser()->focusProxy(), Qt::LeftButton, {}, at.center());
        QTRY_VERIFY_WITH_TIMEOUT(reader->NoteDialog(), kWait);
        QCOMPARE(reader->NoteDialog()->findChild<QPlainTextEdit*>("edNote")->toPlainText(),
                 QString("Rozklad vody"));
        // Delete removes the note from the reader and from storage, while the other highlight
        // stays.
        reader->NoteDialog()->findChild<QPushButton*>("btnDelete")->click();
        QTRY_COMPARE_WITH_TIMEOUT(reader->Annotations().size(), 1, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!Marked(reader, "ram", "r", "štěpí na kyslík"), kWait);
        QVERIFY(Marked(reader, "", "a", "zachycují světlo"));
        QCOMPARE(TAnnotations::Of(FDm->Db(), kAnnotBook).size(), 1);
        reader->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(reader));
        // Ctrl+Z restores the note with its text, and then there is nothing left to undo.
        QTest::keyClick(reader->Browser()->focusProxy(), Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(reader->Annotations().size(), 2, kWait);
        QCOMPARE(Find(reader, "štěpí na kyslík")->Note, QString("Rozklad vody"));
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "ram", "r", "štěpí na kyslík"), kWait);
        QVERIFY(!reader->CanUndoRemove());
        CloseReader(reader);
        // Storage holds both again after closing.
        QCOMPARE(TAnnotations::Of(FDm->Db(), kAnnotBook).size(), 2);
    }

    // The book's own scripts see one empty element of no size where the highlights are drawn,
    // cannot open it, hit it, hide it or remove it for good, and cannot make, open or change an
    // annotation: not by faking the reader's console lines, not by defining the frame script's
    // names in their world.
    void highlightsHoldAgainstTheBook()
    {
        TTHTML5NewReaderWinForm* reader = OpenLoaded(kAnnotBook);
        // Its own highlight, whatever other cases left.
        Select(reader, "", "a", "rostlin");
        reader->Annotate(2, false);
        QTRY_VERIFY_WITH_TIMEOUT(Find(reader, "rostlin"), kWait);
        Unselect(reader);
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "", "a", "rostlin"), kWait);
        // The count and the page's text before the book's scripts try anything.
        const int before = reader->Annotations().size();
        const QString text = Js(reader, "document.body.innerText").toString();

        // The root's last child hosts the highlights: a DIV with no open shadow root, no content,
        // no size and no children, and attaching a shadow root throws.
        QCOMPARE(Js(reader,
                    "(function () {\n"
                    "  var host = document.documentElement.lastElementChild;\n"
                    "  var out = [host.tagName, host.shadowRoot === null, host.innerHTML,\n"
                    "    host.getBoundingClientRect().width, host.getBoundingClientRect().height,\n"
                    "    host.childNodes.length];\n"
                    "  try { host.attachShadow({mode: 'open'}); out.push('attached'); }\n"
                    "  catch (e) { out.push('refused'); }\n"
                    "  return out.join('|'); })()")
                     .toString(),
                 QString("DIV|true||0|0|0|refused"));
        // A hit test at the highlight returns the paragraph, not the drawing.
        const QRect at = WordsRect(reader, "", "a", "rostlin");
        QCOMPARE(Js(reader, QString("document.elementFromPoint(%1, %2).id")
                                .arg(at.center().x())
                                .arg(at.center().y()))
                     .toString(),
                 QString("a"));
        // The page's text is the same as before the highlight.
        QCOMPARE(Js(reader, "document.body.innerText").toString(), text);

        // Hidden by the book's sheet, removed by its script: drawn again.
        Js(reader, "var s = document.createElement('style');\n"
                   "s.textContent = 'div, html > * { display: none !important; opacity: 0 "
                   "!important; }';\n"
                   "document.head.appendChild(s);\n"
                   "document.documentElement.lastElementChild.remove(); true");
        // The host is back as the root's last child.
        QTRY_COMPARE_WITH_TIMEOUT(
            Js(reader, "document.documentElement.lastElementChild.tagName").toString(),
            QString("DIV"), kWait);
        // Removing the book's hiding style lets the highlight show again.
        Js(reader, "document.head.lastElementChild.remove(); true");
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "", "a", "rostlin"), kWait);

        // Console lines with every name of the page's that looks like a token, and the frame
        // script's interface made in the page's world.
        const qint64 id = Find(reader, "rostlin")->Id;
        // Prints open lines for that id, prefixed by every ekv name of the page, by the empty
        // string and by the bare prefix, through two console methods; then defines a fake capture
        // interface in the page and its frame that claims a forged selection.
        Js(reader, QString("Object.getOwnPropertyNames(window).filter(function (n) {\n"
                           "  return /^ekv/.test(n); }).concat(['', 'ekv']).forEach(function (t) "
                           "{\n"
                           "  console.info(t + 'open\\t%1'); console.log(t + 'open\\t%1'); });\n"
                           "window.ekvAnnot = {file: 'index.html', capture: function () {\n"
                           "  return {file: 'index.html', start: 0, end: 5, text: 'forged', "
                           "focused: true}; },\n"
                           "  set: function () {}, flash: function () { return true; }};\n"
                           "frames[0].ekvAnnot = window.ekvAnnot; true")
                       .arg(id));
        // A highlight is asked for after the forgeries.
        reader->Annotate(3, false);
        // The answer to a later script comes after every line above.
        Js(reader, "true");
        // Script answers come back in order, so once a later answer arrives the earlier lines have
        // been seen. No note dialog opened and no annotation was added.
        QTRY_VERIFY_WITH_TIMEOUT(Js(reader, "true").toBool(), kWait);
        QVERIFY(!reader->NoteDialog());
        QCOMPARE(reader->Annotations().size(), before);
        // A selection the book makes is the page's text as it is, not what its names say.
        Select(reader, "", "b", "hlavně modrou");
        reader->Annotate(3, false);
        QTRY_COMPARE_WITH_TIMEOUT(reader->Annotations().size(), before + 1, kWait);
        QVERIFY(Find(reader, "hlavně modrou"));
        QVERIFY(!Find(reader, "forged"));
        // Both are removed, leaving one fewer than before, because the case's own highlight is
        // gone too.
        reader->RemoveAnnotation(Find(reader, "hlavně modrou")->Id);
        reader->RemoveAnnotation(Find(reader, "rostlin")->Id);
        QCOMPARE(reader->Annotations().size(), before - 1);
        CloseReader(reader);
    }

    // A new version moves, keeps and deletes highlighted text: each is placed again, the gone
    // one kept as not found; going to the moved one opens its file. The panel lists them.
    void highlightsAfterAnUpdate()
    {
        // Version 1: three paragraphs in the start page, and a second chapter.
        const QString dir = FDm->BooksPath() + QString::number(kUpdatedBook);
        WriteFile(dir + "/index.html",
                  AnnotPage("<p id=\"a\">Listy rostlin zachycují světlo a mění ho na chemickou "
                            "energii.</p>\n"
                            "<p id=\"b\">Chlorofyl pohlcuje hlavně modrou a červenou část "
                            "spektra.</p>\n"
                            "<p id=\"c\">Tento odstavec v nové verzi zmizí beze stopy.</p>"));
        WriteFile(dir + "/kapitola2.html", AnnotPage("<p id=\"d\">Druhá kapitola.</p>"));
        // INSERT OR REPLACE resets the record to version 1 on a rerun.
        FDm->Db()
            .Prepare("INSERT OR REPLACE INTO book (id, version, dversion, name, format, "
                     "encrypted) VALUES (?, 1, 1, 'Aktualizovaná kniha', 10, 0)")
            .BindAll({kUpdatedBook})
            .Run();
        TTHTML5NewReaderWinForm* reader = OpenLoaded(kUpdatedBook);
        const struct
        {
            const char* Id;
            const char* Words;
        } marks[] = {{"a", "zachycují světlo"}, {"b", "hlavně modrou"}, {"c", "zmizí beze"}};
        // Each mark is highlighted in turn, waiting for the count to grow by one.
        for (const auto& m : marks) {
            Select(reader, "", m.Id, m.Words);
            const int n = reader->Annotations().size();
            reader->Annotate(0, false);
            QTRY_COMPARE_WITH_TIMEOUT(reader->Annotations().size(), n + 1, kWait);
        }
        CloseReader(reader);

        // Version 2: a paragraph before the first, the second moved to the other chapter, the
        // third gone.
        WriteFile(dir + "/index.html",
                  AnnotPage("<p id=\"n\">Nový úvodní odstavec druhého vydání.</p>\n"
                            "<p id=\"a\">Listy rostlin zachycují světlo a mění ho na chemickou "
                            "energii.</p>"));
        WriteFile(dir + "/kapitola2.html",
                  AnnotPage("<p id=\"d\">Druhá kapitola.</p>\n"
                            "<p id=\"b\">Chlorofyl pohlcuje hlavně modrou a červenou část "
                            "spektra.</p>"));
        // The files are rewritten and the version raised, so the next reader has to place all
        // three again.
        FDm->Db()
            .Prepare("UPDATE book SET version = 2, dversion = 2 WHERE id = ?")
            .BindAll({kUpdatedBook})
            .Run();
        reader = OpenLoaded(kUpdatedBook);
        // Every annotation is updated to version 2 once placed, and the first one's version shows
        // when that has happened.
        QTRY_VERIFY_WITH_TIMEOUT(
            reader->Annotations().size() == 3 && reader->Annotations().first().Version == 2, kWait);
        const TAnnotation* kept = Find(reader, "zachycují světlo");
        const TAnnotation* moved = Find(reader, "hlavně modrou");
        const TAnnotation* gone = Find(reader, "zmizí beze");
        QVERIFY(kept && moved && gone);
        // The kept and the moved text are found, the moved one now in kapitola2.html. The gone one
        // is kept, not found, at version 2.
        QVERIFY(kept->Found && moved->Found && !gone->Found);
        QCOMPARE(kept->File, QString("index.html"));
        QCOMPARE(moved->File, QString("kapitola2.html"));
        QCOMPARE(gone->Version, 2);
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "", "a", "zachycují světlo"), kWait);
        // The new first paragraph takes no highlight.
        QVERIFY(!Marked(reader, "", "n", "Nový úvodní"));

        // The panel lists all three, the gone one last; a row takes the reader to its place.
        {
            std::unique_ptr<QMenu> menu(reader->CreateContextMenu(reader->Browser()));
            MenuAction(menu.get(), "actAnnotationPanel")->trigger();
        }
        // The panel, opened from the menu, lists all three rows with the one not found last.
        TAnnotationPanel* panel = reader->AnnotationPanel();
        QVERIFY(panel->isVisible());
        QCOMPARE(panel->List()->rowCount(), 3);
        QVERIFY(!panel->List()->At(2).Found);
        QSignalSpy shown(reader, &TTHTML5NewReaderWinForm::AnnotationShown);
        const qint64 movedId = moved->Id;
        // Activating the moved row emits AnnotationShown with its id and true, and opens its file.
        emit panel->Activated(panel->List()->At(panel->List()->RowOf(movedId)));
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, kWait);
        QCOMPARE(shown.first().at(0).toLongLong(), movedId);
        QVERIFY(shown.first().at(1).toBool());
        QVERIFY(reader->Page()->url().toString().endsWith("/kapitola2.html"));
        QTRY_VERIFY_WITH_TIMEOUT(Marked(reader, "", "b", "hlavně modrou"), kWait);
        reader->grab().save(EKV_BUILD_DIR "/screenshots/html5reader-annotation-panel.png");
        // The one not found goes nowhere.
        reader->ShowAnnotation(Find(reader, "zmizí beze")->Id);
        QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 2, kWait);
        QVERIFY(!shown.last().at(1).toBool());
        CloseReader(reader);
        QCOMPARE(TAnnotations::Of(FDm->Db(), kUpdatedBook).size(), 3);
    }

    void closingWhileLoading()
    {
        // The stored page 9 is read at open; closing before the page loads stores 1.
        FDm->WriteIniInt("readerForm88", "Page", 9);
        // Factory argument 11, held through a guarded pointer to the base form.
        QPointer<TCustomReaderForm> reader = TReaderFactory::CreateReaderFor(11, nullptr);
        reader->ShowBook(kBook);
        QCOMPARE(reader->PageNumAfterOpen(), 9);
        // Resizing below the minimum leaves 600 by 400, which is also the width stored on closing.
        reader->resize(100, 100);
        QCOMPARE(reader->size(), QSize(600, 400));
        reader->close();
        QTRY_VERIFY(reader.isNull());
        QCOMPARE(FHost.Removed.size(), 1);
        QCOMPARE(FDm->ReadIniInt("readerForm88", "Page", -1), 1);
        QCOMPARE(FDm->INIFile().value("readerForm88/Width").toInt(), 600);
    }
};

// QTEST_MAIN provides main. The moc include builds the Q_OBJECT class declared in this file.
QTEST_MAIN(TestHtml5Reader)
#include "tst_html5reader.moc"
