/*
 * Unit tests of the reader's decision logic, run without a browser. Data functions add rows whose
 * columns the matching test fetches by name. Link rules turn an address plus two flags into an
 * action. The file guard limits local file requests to one book folder and decides what may go to
 * the system's handler, and document detection judges a file by both name and content. Navigation
 * sorts a frame's address into show, PDF reader, hand over or outside. The rest check the way back
 * to a book page, JavaScript string literals, the openBook arguments, annotation captures, the
 * book's page order and the tab-separated console reports.
 */
#include "readers/BookFileGuard.h"
#include "readers/Html5Annotations.h"
#include "readers/Html5FrameBridge.h"
#include "readers/Html5LinkRules.h"
#include "readers/Html5Navigation.h"
#include "readers/OpenBookScript.h"
#include "store/BookMetaData.h"
#include "store/DmMain.h"

#include <QDir>
#include <QFile>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

using TKind = THtml5LinkAction::TKind;
// Both enums have to be declared as metatypes before QTest can use them as column types and QFETCH
// can read them back; TKind is the alias above for the link-rule enum.
Q_DECLARE_METATYPE(THtml5LinkAction::TKind)
Q_DECLARE_METATYPE(THtml5Navigation::TKind)

class TestHtml5Logic : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives the address, the second and third arguments of Decide, and the whole action
    // expected back. By the rows, the second argument says whether the navigation opens a new
    // window: web links and documents are taken only when it is true, while closing and mail are
    // taken either way. The third must be true before the user-photo command is taken.
    void linkRules_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("external");
        QTest::addColumn<bool>("dialog");
        QTest::addColumn<TKind>("kind");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("bookId");
        QTest::addColumn<QString>("param");

        // The address of a book page. Command rows append their query to it, so only the query
        // decides those rows, not the host or the path.
        const QString page = "file:///data/books/88/index.html";
        // A web address opening a new window is asked about, keeps the whole address as the target
        // and carries no book number (-1).
        QTest::newRow("web popup")
            << "https://www.example.com/Kniha" << true << true << TKind::AskOpenLink
            << "https://www.example.com/Kniha" << -1 << "";
        // The scheme is matched in any case: an upper-case HTTP still counts as web, and the
        // target keeps the original spelling.
        QTest::newRow("web upper case") << "HTTP://Example.com/A" << true << true
                                        << TKind::AskOpenLink << "HTTP://Example.com/A" << -1 << "";
        QTest::newRow("www") << "www.example.com" << true << true << TKind::AskOpenLink
                             << "www.example.com" << -1 << "";
        QTest::newRow("ftp.") << "ftp.example.com/x" << true << true << TKind::AskOpenLink
                              << "ftp.example.com/x" << -1 << "";
        // The same web address navigated in place rather than as a new window matches nothing
        // (None), so it is left for the browser to follow.
        QTest::newRow("web navigation is not the host's")
            << "https://www.example.com/Kniha" << false << true << TKind::None << "" << -1 << "";
        // The web rule comes before the document marker: a web address ending in ?openin is still
        // a link to ask about, with its target unchanged.
        QTest::newRow("web link wins over openin")
            << "https://example.com/a.pdf?openin" << true << true << TKind::AskOpenLink
            << "https://example.com/a.pdf?openin" << -1 << "";
        // A local file ending in ?openin becomes a document question. The marker is cut from the
        // target, which leaves the bare file address.
        QTest::newRow("document") << "file:///data/books/88/docs/Priloha.pdf?openin" << true << true
                                  << TKind::AskOpenDocument
                                  << "file:///data/books/88/docs/Priloha.pdf" << -1 << "";
        // The marker is matched in any case, and is cut whatever its case.
        QTest::newRow("document upper marker")
            << "file:///b/88/a.pdf?OPENIN" << true << true << TKind::AskOpenDocument
            << "file:///b/88/a.pdf" << -1 << "";
        // A document is only taken from a new window; the same address navigated in place matches
        // nothing.
        QTest::newRow("document only as popup")
            << "file:///b/88/a.pdf?openin" << false << true << TKind::None << "" << -1 << "";
        // The marker has to end the address. Anything after it, here &x, stops the rule from
        // matching at all.
        QTest::newRow("openin not at the end")
            << "file:///b/88/a.pdf?openin&x" << true << true << TKind::None << "" << -1 << "";
        // close-book=true closes the book in any case and from either kind of navigation, but only
        // when nothing follows it in the query.
        QTest::newRow("close") << page + "?close-book=true" << false << true << TKind::CloseBook
                               << "" << -1 << "";
        QTest::newRow("close upper case")
            << page + "?CLOSE-BOOK=TRUE" << false << true << TKind::CloseBook << "" << -1 << "";
        QTest::newRow("close as popup")
            << page + "?close-book=true" << true << true << TKind::CloseBook << "" << -1 << "";
        QTest::newRow("close followed by more")
            << page + "?close-book=true&x=1" << false << true << TKind::None << "" << -1 << "";
        // The library command carries a book number. When more parameters follow, the number after
        // the last = sign is used: 1&x=45 yields 45, even though x is a different key.
        QTest::newRow("library") << page + "?open-book-library=123" << false << true
                                 << TKind::OpenLibrary << "" << 123 << "";
        QTest::newRow("library last =") << page + "?open-book-library=1&x=45" << false << true
                                        << TKind::OpenLibrary << "" << 45 << "";
        // Numbers that are not positive are swallowed: the navigation counts as handled but opens
        // no book. BookId still records the parse: 0 and -5 as given, and -1 when no digits could
        // be read.
        QTest::newRow("library zero")
            << page + "?open-book-library=0" << false << true << TKind::Swallow << "" << 0 << "";
        QTest::newRow("library no number")
            << page + "?open-book-library=abc" << false << true << TKind::Swallow << "" << -1 << "";
        QTest::newRow("library negative")
            << page + "?open-book-library=-5" << false << true << TKind::Swallow << "" << -5 << "";
        // The photo parameter is lower-cased and cut at the first &: Avatar1 gives avatar1 and
        // Foto2&x=1 gives foto2. An empty parameter still asks for a photo, with an empty Param.
        QTest::newRow("photo") << page + "?add_user_photo=Avatar1" << false << true
                               << TKind::AddUserPhoto << "" << -1 << "avatar1";
        QTest::newRow("photo up to &") << page + "?add_user_photo=Foto2&x=1" << false << true
                                       << TKind::AddUserPhoto << "" << -1 << "foto2";
        QTest::newRow("photo empty")
            << page + "?add_user_photo=" << false << true << TKind::AddUserPhoto << "" << -1 << "";
        // With the third argument false, the photo command matches nothing (None) instead of being
        // swallowed, so the page goes on as usual.
        QTest::newRow("photo without dialog")
            << page + "?add_user_photo=Avatar1" << false << false << TKind::None << "" << -1 << "";
        // mailto links are handed over whole, query included, in any case and from either kind of
        // navigation.
        QTest::newRow("mail") << "mailto:knihovna@example.com?subject=Kniha" << false << true
                              << TKind::OpenMail << "mailto:knihovna@example.com?subject=Kniha"
                              << -1 << "";
        QTest::newRow("mail as popup") << "MAILTO:a@example.com" << true << true << TKind::OpenMail
                                       << "MAILTO:a@example.com" << -1 << "";
        // The plain book page in place and a picture in a new window match no rule and stay with
        // the browser.
        QTest::newRow("page") << page << false << true << TKind::None << "" << -1 << "";
        QTest::newRow("picture") << "file:///data/books/88/img/a.png" << true << true << TKind::None
                                 << "" << -1 << "";
    }
    // Handled() has to be true for every kind except None. A Swallow result therefore counts as
    // handled even though it triggers nothing else.
    void linkRules()
    {
        QFETCH(QString, url);
        QFETCH(bool, external);
        QFETCH(bool, dialog);
        QFETCH(TKind, kind);
        QFETCH(QString, target);
        QFETCH(int, bookId);
        QFETCH(QString, param);
        const THtml5LinkAction action = THtml5LinkRules::Decide(url, external, dialog);
        QCOMPARE(action.Kind, kind);
        QCOMPARE(action.Handled(), kind != TKind::None);
        QCOMPARE(action.Target, target);
        QCOMPARE(action.BookId, bookId);
        QCOMPARE(action.Param, param);
    }

    // Builds a throwaway tree: the book folder books/88, a sibling books/888 whose name starts
    // with the same characters, a file above both, and a symbolic link inside the book that points
    // to that file.
    void fileGuard()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath("books/88/docs");
        QDir(root.path()).mkpath("books/888");
        // Each temporary QFile creates an empty file when opened for writing and closes it at the
        // end of its statement; the contents never matter to the guard.
        QFile(root.filePath("books/88/docs/a.pdf")).open(QIODevice::WriteOnly);
        QFile(root.filePath("books/888/b.pdf")).open(QIODevice::WriteOnly);
        QFile(root.filePath("secret.txt")).open(QIODevice::WriteOnly);
        // The link lies inside the book folder but resolves outside it, so the guard has to judge
        // where the link leads, not where it sits.
        QFile::link(root.filePath("secret.txt"), root.filePath("books/88/link.txt"));
        // One const guard on the book folder serves every check below.
        const TBookFileGuard guard(root.filePath("books/88"));
        auto file = [&](const QString& ARel) { return QUrl::fromLocalFile(root.filePath(ARel)); };

        // A file request inside the folder passes whether or not the file exists (missing.js), and
        // so does a request for the folder itself.
        QVERIFY(guard.AllowsRequest(file("books/88/index.html")));
        QVERIFY(guard.AllowsRequest(file("books/88/docs/a.pdf")));
        QVERIFY(guard.AllowsRequest(file("books/88/missing.js")));
        QVERIFY(guard.AllowsRequest(file("books/88")));
        // Paths are compared by whole components: books/888 starts with the same characters as
        // books/88 and is still refused.
        QVERIFY(!guard.AllowsRequest(file("books/888/b.pdf"))); // a neighbour sharing the prefix
        QVERIFY(!guard.AllowsRequest(file("secret.txt")));
        QVERIFY(!guard.AllowsRequest(file("db/database.sqlite")));
        QVERIFY(!guard.AllowsRequest(file("books/88/link.txt"))); // a link pointing out
        // An address that climbs out of the folder through a .. segment is refused, just like the
        // file it points to.
        QVERIFY(!guard.AllowsRequest(QUrl(file("books/88").toString() + "/../secret.txt")));
        QVERIFY(!guard.AllowsRequest(QUrl("file:///etc/hostname")));
        // A file address with a host names another machine; it is refused even though its path
        // ends in books/88.
        QVERIFY(!guard.AllowsRequest(QUrl("file://server/share/books/88/index.html")));
        // Other schemes are not the guard's concern and pass through; only local files are
        // restricted.
        QVERIFY(guard.AllowsRequest(QUrl("https://www.example.com/a.js")));
        QVERIFY(guard.AllowsRequest(QUrl("data:text/plain,x")));
        // A default-constructed guard has no folder, so it admits no local file at all.
        QVERIFY(!TBookFileGuard().AllowsRequest(file("books/88/index.html")));

        QCOMPARE(guard.SystemOpenTarget("https://www.example.com/a?b=1"),
                 QString("https://www.example.com/a?b=1"));
        QCOMPARE(guard.SystemOpenTarget("HTTP://example.com"), QString("HTTP://example.com"));
        QCOMPARE(guard.SystemOpenTarget("www.example.com/x"), QString("http://www.example.com/x"));
        QCOMPARE(guard.SystemOpenTarget("mailto:a@example.com"), QString("mailto:a@example.com"));
        // An existing file inside the book comes back as its fully encoded file address, so spaces
        // and non-ASCII characters are percent-encoded.
        QCOMPARE(guard.SystemOpenTarget(file("books/88/docs/a.pdf").toString()),
                 file("books/88/docs/a.pdf").toString(QUrl::FullyEncoded));
        // A missing file, a folder, a file outside the book, and the inside link that points
        // outside are all refused.
        QCOMPARE(guard.SystemOpenTarget(file("books/88/docs/missing.pdf").toString()), QString());
        QCOMPARE(guard.SystemOpenTarget(file("books/88/docs").toString()), QString());
        QCOMPARE(guard.SystemOpenTarget(file("secret.txt").toString()), QString());
        QCOMPARE(guard.SystemOpenTarget(file("books/88/link.txt").toString()), QString());
        // The link rules ask about ftp. addresses, but the handler is given no ftp address in
        // either form.
        QCOMPARE(guard.SystemOpenTarget("ftp.example.com"), QString());
        QCOMPARE(guard.SystemOpenTarget("ftp://example.com/a"), QString());
        // Other schemes, a bare absolute path and a web address without a host are refused as
        // well.
        QCOMPARE(guard.SystemOpenTarget("javascript:alert(1)"), QString());
        QCOMPARE(guard.SystemOpenTarget("smb://server/x"), QString());
        QCOMPARE(guard.SystemOpenTarget("/etc/passwd"), QString());
        QCOMPARE(guard.SystemOpenTarget("https:///nohost"), QString());
    }

    // What a book may hand to the system's handler, judged by name and content alike.
    void documentsByNameAndContent_data()
    {
        // Each row writes content under its name into a fresh folder, and document says whether
        // both the path check and the address check should accept the file.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("document");
        // One payload shared by four rows: the docx and odt rows accept it while the jar and zip
        // rows refuse it, so for the same bytes the name alone decides.
        QByteArray zip("PK\x03\x04", 4);
        zip += QByteArray(26, '\0') + "word/document.xml";
        // Known document types pass when the content fits the name: pdf, picture, plain text,
        // table and audio.
        QTest::newRow("pdf") << "a.pdf" << QByteArray("%PDF-1.4\n%\xe2\xe3\n") << true;
        QTest::newRow("png") << "a.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) << true;
        QTest::newRow("text") << "a.txt" << QByteArray("Dobrý den\n") << true;
        QTest::newRow("csv") << "a.csv" << QByteArray("a,b\n1,2\n") << true;
        QTest::newRow("mp3") << "a.mp3" << QByteArray("ID3\x03\0\0\0\0\0\0", 10) << true;
        // The same payload is accepted under the two document names.
        QTest::newRow("docx (zip inside)") << "a.docx" << zip << true;
        QTest::newRow("odt (zip inside)") << "a.odt" << zip << true;
        QTest::newRow("jar") << "a.jar" << zip << false;
        QTest::newRow("zip") << "a.zip" << zip << false;
        // Pages are not handed over, since the reader shows them itself.
        QTest::newRow("html") << "a.html" << QByteArray("<html><body>x</body></html>") << false;
        // Content the system would run is refused under any name: a desktop entry or a script
        // fails under .txt as well as under its own extension.
        QTest::newRow("desktop entry")
            << "a.desktop" << QByteArray("[Desktop Entry]\nType=Application\nExec=id\n") << false;
        QTest::newRow("desktop entry named .txt")
            << "a.txt" << QByteArray("[Desktop Entry]\nType=Application\nExec=id\n") << false;
        QTest::newRow("shell script") << "a.sh" << QByteArray("echo x\n") << false;
        QTest::newRow("script named .txt") << "a.txt" << QByteArray("#!/bin/sh\nid\n") << false;
        QTest::newRow("python named .txt")
            << "a.txt" << QByteArray("#!/usr/bin/python3\nprint(1)\n") << false;
        QTest::newRow("python") << "a.py" << QByteArray("print(1)\n") << false;
        // A program under a .pdf name is refused, so the name alone never admits a file.
        QTest::newRow("program named .pdf") << "a.pdf"
                                            << QByteArray("\x7f"
                                                          "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0",
                                                          18)
                                            << false;
        // A Windows program, text with no known extension, and an empty file named .pdf are all
        // refused.
        QTest::newRow("windows program") << "a.exe" << QByteArray("MZ\x90\0", 4) << false;
        QTest::newRow("text without a known name") << "poznamky" << QByteArray("text\n") << false;
        QTest::newRow("empty pdf") << "a.pdf" << QByteArray() << false;
    }
    void documentsByNameAndContent()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, document);
        // Each row gets its own temporary folder, so rows never see each other's files.
        QTemporaryDir dir;
        QFile f(dir.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // The path check and the address check must agree. IsHandOverTarget is given the fully
        // encoded file address of the same file.
        QCOMPARE(TBookFileGuard::IsDocument(f.fileName()), document);
        const QString url = QUrl::fromLocalFile(f.fileName()).toString(QUrl::FullyEncoded);
        QCOMPARE(TBookFileGuard::IsHandOverTarget(url), document);
        QVERIFY(!TBookFileGuard::IsDocument(dir.path())); // a folder is none
    }

    // Where a frame's navigation to an address goes: the browser, the program's PDF reader, the
    // system's handler, or nowhere.
    void navigation_data()
    {
        using TNav = THtml5Navigation::TKind;
        QTest::addColumn<QString>("url"); // "book:" prefix: inside the publication
        // file is the path to create in the book folder with content, or empty to create nothing;
        // kind is what Decide should return.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<TNav>("kind");

        // Three contents that the rows below put under different names; the kind expected depends
        // on both name and content.
        const QByteArray pdf("%PDF-1.4\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n");
        const QByteArray zip("PK\x03\x04\x14\0\0\0\0\0", 10);
        const QByteArray elf("\x7f"
                             "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0",
                             18);
        // Pages, pictures and plain text are shown in place. A query or a fragment does not change
        // that, and a missing file is shown too, which leaves the error to the browser.
        QTest::newRow("page") << "book:kapitola.html"
                              << "kapitola.html" << QByteArray("<p>x</p>") << TNav::Show;
        QTest::newRow("page with a query")
            << "book:kapitola.html?x=1#a"
            << "kapitola.html" << QByteArray("<p>x</p>") << TNav::Show;
        QTest::newRow("picture") << "book:a.png"
                                 << "a.png" << QByteArray("\x89PNG") << TNav::Show;
        QTest::newRow("plain text") << "book:a.txt"
                                    << "a.txt" << QByteArray("text") << TNav::Show;
        QTest::newRow("missing file") << "book:chybi.pdf"
                                      << "" << QByteArray() << TNav::Show;
        // A PDF by content goes to the program's PDF reader whatever the case of its extension.
        // Other content under a .pdf name takes the hand-over way instead.
        QTest::newRow("pdf") << "book:docs/a.pdf"
                             << "docs/a.pdf" << pdf << TNav::OpenPdf;
        QTest::newRow("pdf upper case") << "book:A.PDF"
                                        << "A.PDF" << pdf << TNav::OpenPdf;
        QTest::newRow("program named pdf") << "book:a.pdf"
                                           << "a.pdf" << elf << TNav::HandOver;
        // Office documents, tables and archives take the hand-over way. Unlike a.txt, the table
        // a.csv is not shown in place.
        QTest::newRow("office document") << "book:a.odt"
                                         << "a.odt" << zip << TNav::HandOver;
        QTest::newRow("table") << "book:a.csv"
                               << "a.csv" << QByteArray("1;2\n") << TNav::HandOver;
        QTest::newRow("archive") << "book:a.zip"
                                 << "a.zip" << zip << TNav::HandOver;
        // The file-system root, a path climbing out of the book, and a file on another machine are
        // all Outside.
        QTest::newRow("root") << "file:///"
                              << "" << QByteArray() << TNav::Outside;
        QTest::newRow("parent") << "book:../x.html"
                                << "" << QByteArray() << TNav::Outside;
        QTest::newRow("other machine") << "file://server/share/a.html"
                                       << "" << QByteArray() << TNav::Outside;
        // Web and mail addresses are shown too, so a web address ending in .pdf does not go to the
        // PDF reader.
        QTest::newRow("web") << "https://example.com/a.pdf"
                             << "" << QByteArray() << TNav::Show;
        QTest::newRow("mail") << "mailto:a@example.com"
                              << "" << QByteArray() << TNav::Show;
    }
    void navigation()
    {
        QFETCH(QString, url);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(THtml5Navigation::TKind, kind);
        // Each row gets its own root holding book folder 88 with a docs subfolder, so that
        // docs/a.pdf can be written.
        QTemporaryDir root;
        const QString dir = root.filePath("88");
        QVERIFY(QDir().mkpath(dir + "/docs"));
        // With no file named, the row tests an address whose file does not exist.
        if (!file.isEmpty()) {
            QFile f(dir + "/" + file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // book:kapitola.html becomes the book folder's file address followed by kapitola.html;
        // mid(5) drops the five characters of the prefix.
        if (url.startsWith("book:"))
            url = QUrl::fromLocalFile(dir + "/").toString() + url.mid(5);
        // A new guard per call, because Decide takes only the guard and the address.
        QCOMPARE(THtml5Navigation::Decide(TBookFileGuard(dir), QUrl(url)), kind);
    }

    // The way back from web pages to the book's last page.
    void bookTrail()
    {
        // The folder need not exist: the trail is judged from addresses alone.
        const QString dir = "/data/books/88";
        // Each MainFrameAt call reports where the main frame is now. OutsideBook becomes true only
        // once a book page has been seen and the frame has then left the book.
        THtml5BookTrail trail{TBookFileGuard(dir)};
        QVERIFY(!trail.OutsideBook());
        trail.MainFrameAt(QUrl("https://example.com/"));
        QVERIFY(!trail.OutsideBook()); // no page of the book to return to yet
        const QUrl index = QUrl::fromLocalFile(dir + "/index.html");
        const QUrl chapter("file:///data/books/88/kapitola.html#cast2");
        // Each book page moves LastBookPage on. The last one, fragment included, is where a return
        // should go.
        trail.MainFrameAt(index);
        QVERIFY(!trail.OutsideBook());
        trail.MainFrameAt(chapter);
        trail.MainFrameAt(QUrl("https://example.com/a"));
        QVERIFY(trail.OutsideBook());
        QCOMPARE(trail.LastBookPage(), chapter);
        trail.MainFrameAt(QUrl()); // a navigation under way changes nothing
        trail.MainFrameAt(QUrl("http://example.com/b"));
        QVERIFY(trail.OutsideBook());
        QCOMPARE(trail.LastBookPage(), chapter);
        trail.MainFrameAt(QUrl("file:///data/books/89/index.html")); // another book's page
        QVERIFY(trail.OutsideBook());
        // Coming back to a page of the book clears OutsideBook, and LastBookPage is still that
        // page.
        trail.MainFrameAt(chapter);
        QVERIFY(!trail.OutsideBook());
        QCOMPARE(trail.LastBookPage(), chapter);
    }

    void jsStringRoundTrips_data()
    {
        // Each text becomes a JavaScript literal and is evaluated back. The rows cover what could
        // end a string early or break a one-line script.
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "Fotosyntéza";
        QTest::newRow("quotes") << "Say \"hi\" and 'bye'";
        QTest::newRow("backslash") << "C:\\books\\88\\";
        QTest::newRow("breaks") << "a\nb\r\nc";
        // QChar(1) is a control character. U+2028 and U+2029 are line separators that JavaScript
        // source treats as line terminators.
        QTest::newRow("controls") << QString("x") + QChar(1) + QChar(0x2028) + QChar(0x2029) + "y";
        // Markup-like text has to come back character for character, like any other.
        QTest::newRow("closing tag") << "</script><script>alert(1)</script>";
        QTest::newRow("empty") << "";
    }
    void jsStringRoundTrips()
    {
        QFETCH(QString, text);
        const QString literal = TOpenBookScript::JsString(text);
        // The literal may carry no raw line break, so it always fits on one line of a generated
        // script.
        QVERIFY(!literal.contains('\n'));
        QVERIFY(!literal.contains('\r'));
        // A fresh engine per row. isError catches a literal that does not parse, and the
        // comparison catches one that parses to the wrong text.
        QJSEngine js;
        const QJSValue value = js.evaluate(literal);
        QVERIFY(!value.isError());
        QCOMPARE(value.toString(), text);
    }

    void openBookArguments_data()
    {
        // logged is the stored userLogged value: 1, 0, or empty for no stored user at all.
        // expectedId and expectedEmail are what openBook should receive.
        QTest::addColumn<QString>("logged");
        QTest::addColumn<QString>("userId");
        QTest::addColumn<int>("expectedId");
        QTest::addColumn<QString>("expectedEmail");
        QTest::newRow("signed in") << "1"
                                   << "4711" << 4711 << "ctenar@example.com";
        // An id that is not a whole number gives 0, while the email is still passed on.
        QTest::newRow("signed in, id no number") << "1"
                                                 << "12abc" << 0 << "ctenar@example.com";
        // Signed out, the id and the email are withheld, even though both are stored.
        QTest::newRow("signed out") << "0"
                                    << "4711" << 0 << "";
        // With nothing stored every lookup falls back to its default, so the token is empty too.
        QTest::newRow("never signed in") << ""
                                         << "" << 0 << "";
    }
    void openBookArguments()
    {
        QFETCH(QString, logged);
        QFETCH(QString, userId);
        QFETCH(int, expectedId);
        QFETCH(QString, expectedEmail);

        // The data module lives in a temporary root, and the global pointer is aimed at it for
        // this row only.
        QTemporaryDir root;
        TdmMain dm(root.path());
        dmMain = &dm;
        // The table is cleared so book 88 can be inserted again in every row.
        dm.Db().Exec("DELETE FROM book");
        // The bound values hold a quote, a backslash and a line break, so escaping is tested on
        // the book's own fields.
        dm.Db()
            .Prepare("INSERT INTO book (id, name, author, publisher, year, link, isbnIos, format, "
                     "encrypted) VALUES (88, ?, ?, ?, ?, ?, ?, 10, 1)")
            .BindAll({"Kniha \"první\"", "Autor\\Autorka", "Nakladatel\nNový", "2024",
                      "https://example.com/kniha", "978-80-000-0000-1"})
            .Run();
        TBookMetaData book(88);
        QHash<QString, QString> defaults;
        // Defaults are filled only when a sign-in state is stored; the token then always carries a
        // quote.
        if (!logged.isEmpty()) {
            defaults["userLogged"] = logged;
            defaults["userId"] = userId;
            defaults["userEmail"] = "ctenar@example.com";
            defaults["userToken"] = "tok\"en";
        }
        TOpenBookScript::TInputs in;
        in.PackageKey = "k3y";
        in.ChapterType = "secured";
        // The lookup returns the stored value or the caller's default, so the test controls every
        // user value the script builder asks for.
        in.UserDefault = [&](const QString& AKey, const QString& ADefault) {
            return defaults.value(AKey, ADefault);
        };
        in.AppBuild = 36;
        in.LanguageCode = "cs";
        // Arguments yields 18 entries already written as source text, which Call then joins into a
        // call of openBook.
        const QStringList args = TOpenBookScript::Arguments(book, in);
        QCOMPARE(args.size(), 18);
        // Index 13 is the id written as a bare number, not as a quoted literal.
        QCOMPARE(args[13], QString::number(expectedId)); // bare integer

        // Evaluated by a JavaScript engine, the call hands over exactly these values.
        QJSEngine js;
        // openBook copies its arguments into got. Appending "; got" to the call makes the value of
        // the whole evaluation that array.
        js.evaluate("var got; function openBook() { got = Array.prototype.slice.call(arguments); "
                    "}");
        const QJSValue result = js.evaluate(TOpenBookScript::Call(args) + "; got");
        QVERIFY(!result.isError());
        QCOMPARE(result.property("length").toInt(), 18);
        const QString token = logged.isEmpty() ? QString() : QString("tok\"en");
        // The expected values by position: package key, chapter type, a fixed platform word,
        // token, the book's name, author, publisher, year and link, the ISBN four times, the id at
        // 13 (checked apart), the build as w36 from AppBuild 36, the email, a fixed value at 16
        // that is not the book's publisher, and the language code.
        const QStringList expected = {"k3y",
                                      "secured",
                                      "windows",
                                      token,
                                      "Kniha \"první\"",
                                      "Autor\\Autorka",
                                      "Nakladatel\nNový",
                                      "2024",
                                      "https://example.com/kniha",
                                      "978-80-000-0000-1",
                                      "978-80-000-0000-1",
                                      "978-80-000-0000-1",
                                      "978-80-000-0000-1",
                                      QString(),
                                      "w36",
                                      expectedEmail,
                                      "Orvendo",
                                      "cs"};
        // Position 13 has to arrive as a number and every other position as a string; the failure
        // message gives the argument's 1-based position.
        for (int i = 0; i < 18; ++i) {
            const QJSValue v = result.property(quint32(i));
            if (i == 13) {
                QVERIFY(v.isNumber());
                QCOMPARE(v.toInt(), expectedId);
            } else {
                QVERIFY2(v.isString(), qPrintable(QString::number(i + 1)));
                QCOMPARE(v.toString(), expected[i]);
            }
        }
        // Cleared so no later test reaches the data module destroyed with this scope.
        dmMain = nullptr;
    }

    // What the page reports of a selection becomes an annotation only for a file inside the
    // publication, with offsets inside the text it sent.
    void annotationCaptures_data()
    {
        // Each row is a selection report: the file as the page named it, start and end offsets
        // into the text, and the file expected after the checks, or empty when the capture must be
        // refused.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QString>("expected"); // empty: refused
        // The text is 31 characters long, and 6 to 13 covers the word rostlin.
        QTest::newRow("the start page") << "index.html" << 6 << 13 << "index.html";
        QTest::newRow("a chapter in a folder")
            << "kapitoly/k 2.html" << 0 << 5 << "kapitoly/k 2.html";
        // Dots are resolved, so kapitoly/../index.html is accepted as index.html. A path that
        // leaves the folder, or an absolute one, is refused.
        QTest::newRow("dots on the way") << "kapitoly/../index.html" << 0 << 5 << "index.html";
        QTest::newRow("out of the folder") << "../89/index.html" << 0 << 5 << "";
        QTest::newRow("absolute") << "/etc/passwd" << 0 << 5 << "";
        QTest::newRow("no file") << "" << 0 << 5 << "";
        // A range has to be non-empty, in order and inside the text: 5 to 5, 6 to 2 and an end of
        // 99 are all refused.
        QTest::newRow("empty") << "index.html" << 5 << 5 << "";
        QTest::newRow("reversed") << "index.html" << 6 << 2 << "";
        QTest::newRow("past the text") << "index.html" << 6 << 99 << "";
    }
    void annotationCaptures()
    {
        QFETCH(QString, file);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath("88/kapitoly"));
        // A sibling book 89 exists, so the row that climbs out points at a real folder.
        QVERIFY(QDir(root.path()).mkpath("89"));
        const TBookFileGuard guard(root.filePath("88"));
        const QString text = "Listy rostlin zachycují světlo.";
        // The report is serialised to JSON text, as the page would send it, and parsed against the
        // guard of book 88.
        const QJsonObject report{{"file", file}, {"start", start}, {"end", end}, {"text", text}};
        const auto capture = THtml5Annotations::ParseCapture(
            QString::fromUtf8(QJsonDocument(report).toJson()), guard);
        QCOMPARE(capture.has_value(), !expected.isEmpty());
        if (!capture)
            return;
        QCOMPARE(capture->File, expected);
        // NewAnnotation takes the book, the version, the book's files, the capture, the colour and
        // a note. The file list is what turns the capture's file into a part number.
        const TAnnotation a = THtml5Annotations::NewAnnotation(
            88, 3, {"index.html", "kapitoly/k 2.html"}, *capture, 2, "pozn.");
        // Worked for the first row: Exact is rostlin, Prefix is all the text before offset 6, and
        // Suffix is at most ContextChars characters starting at 13.
        QCOMPARE(a.Quote.Exact, text.mid(start, end - start));
        QCOMPARE(a.Quote.Prefix, text.left(start));
        QCOMPARE(a.Quote.Suffix, text.mid(end, TTextAnchor::ContextChars));
        // StartPart is the file's index in the list passed in: 0 for index.html, 1 for kapitoly/k
        // 2.html.
        QCOMPARE(a.Place.StartPart, expected == "index.html" ? 0 : 1);
        QCOMPARE(a.Place.Start, start);
        QCOMPARE(a.Place.End, end);
        QCOMPARE(a.Version, 3);
        QCOMPARE(a.Colour, 2);
    }

    // The order of a book's files in the list of its annotations: the start page, then by name
    // with numbers as numbers; pages only.
    void annotationFiles()
    {
        // Files are created empty, with folders made first for the nested ones. The result keeps
        // only pages, so the stylesheet and the picture are dropped and the .xhtml file stays.
        QTemporaryDir root;
        for (const char* name : {"kapitola10.html", "kapitola2.html", "index.html", "a.html",
                                 "css/book.css", "text/kapitola1.xhtml", "obrazek.png"}) {
            QDir(root.path()).mkpath(QFileInfo(root.filePath(name)).path());
            QFile f(root.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The start page comes first. The rest sort by name with digit runs compared as numbers,
        // so kapitola2 comes before kapitola10, and the file in the text folder follows them.
        QCOMPARE(THtml5Annotations::BookFiles(root.path()),
                 QStringList({"index.html", "a.html", "kapitola2.html", "kapitola10.html",
                              "text/kapitola1.xhtml"}));
    }

    void annotationReports()
    {
        // A report is the token, open, a tab and the annotation's id. Only an exact token prefix
        // followed by a numeric id is accepted.
        qint64 id = 0;
        QVERIFY(THtml5Annotations::ParseOpenReport("tk", "tkopen\t42", id));
        QCOMPARE(id, 42);
        QVERIFY(!THtml5Annotations::ParseOpenReport("tk", "open\t42", id));
        QVERIFY(!THtml5Annotations::ParseOpenReport("tk", "xtkopen\t42", id));
        QVERIFY(!THtml5Annotations::ParseOpenReport("tk", "tkopen\tx", id));
        // An empty token accepts nothing, so a report without a token is never taken.
        QVERIFY(!THtml5Annotations::ParseOpenReport("", "open\t42", id));
    }

    void popupReports()
    {
        // A popup report is the token followed by popup, the frame's name and the address,
        // separated by tabs. The name may be empty, but the address field must be present.
        QString name, url;
        QVERIFY(
            THtml5FrameBridge::ParsePopupReport("tk", "tkpopup\tkapitola\thttps://x/a", name, url));
        QCOMPARE(name, QString("kapitola"));
        QCOMPARE(url, QString("https://x/a"));
        QVERIFY(THtml5FrameBridge::ParsePopupReport("tk", "tkpopup\t\thttps://x/a", name, url));
        QCOMPARE(name, QString());
        QVERIFY(!THtml5FrameBridge::ParsePopupReport("tk", "popup\tx\thttps://x/a", name, url));
        QVERIFY(!THtml5FrameBridge::ParsePopupReport("tk", "tkpopup\tnourl", name, url));
        QVERIFY(!THtml5FrameBridge::ParsePopupReport("", "popup\tx\ty", name, url));
        // Two calls give two different tokens.
        QVERIFY(THtml5FrameBridge::NewToken() != THtml5FrameBridge::NewToken());
    }
};

// QTEST_MAIN supplies main. The moc include is needed because the Q_OBJECT test class is declared
// in this file.
QTEST_MAIN(TestHtml5Logic)
#include "tst_html5logic.moc"
