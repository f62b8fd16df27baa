/*
 * Tests TTestProbe, which listens on a local socket, reads one JSON request per line and writes
 * one JSON object per line back, by driving a small window defined here. Before each test, init
 * starts a probe on a path in a temporary directory, connects a QLocalSocket to it and shows a
 * fresh TProbeWindow. Afterwards cleanup destroys the window, the socket and the probe, in that
 * order. Ask sends one request and waits for the next answer line, so every request travels over
 * the socket as it would from another process. The tests cover starting from the environment,
 * finding widgets by path, clicks inside a modal dialog, typing, reports, screenshots and bad
 * requests.
 */
#include "app/shell/TestProbe.h"
#include "ui/controls/KvButton2.h"

#include <QDialog>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QLocalSocket>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

// A window like the program's: a field, a styled button, a button that opens a modal dialog, a
// text and a list.
class TProbeWindow : public QWidget
{
public:
    // Object names are the segments of the probe's paths, so frmProbe/kvbGo reaches kvbGo inside
    // this window; the tests find widgets only by these names or by class.
    TProbeWindow()
    {
        setObjectName("frmProbe");
        setWindowTitle("Probe window");
        auto* layout = new QVBoxLayout(this);
        edtName = new QLineEdit(this);
        edtName->setObjectName("edtName");
        edtName->setAccessibleName("Jméno");
        kvbGo = new TKvButton2(this);
        kvbGo->setObjectName("kvbGo");
        kvbGo->SetText("Pokračovat");
        // The fixed size makes the described geometry predictable: describesWidgets expects a
        // width of 120.
        kvbGo->setFixedSize(120, 30);
        btnDialog = new QPushButton("Dialog", this);
        btnDialog->setObjectName("btnDialog");
        layout->addWidget(edtName);
        layout->addWidget(kvbGo);
        layout->addWidget(btnDialog);
        // Two lines of non-ASCII text let the test check that a text's whole content, the newline
        // included, comes back unchanged.
        memNote = new QPlainTextEdit(QString::fromUtf8("Řádek 1\nŘádek 2"), this);
        memNote->setObjectName("memNote");
        layout->addWidget(memNote);
        lbItems = new QListWidget(this);
        lbItems->setObjectName("lbItems");
        lbItems->addItems({"Jedna", "Dvě", "Tři"});
        // Row 1, the item Dvě, is what the list's description must give as current, together with
        // its on-screen rectangle.
        lbItems->setCurrentRow(1);
        layout->addWidget(lbItems);
        // exec runs the dialog in a nested event loop and returns only once it is accepted or
        // rejected, so whatever the probe handles while the dialog is up is handled inside that
        // loop.
        connect(btnDialog, &QPushButton::clicked, this, [this] {
            QDialog dialog(this);
            dialog.setObjectName("dlgModal");
            auto* ok = new QPushButton("OK", &dialog);
            ok->setObjectName("btnOK");
            connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
            DialogResult = dialog.exec();
        });
        resize(300, 400);
    }
    QLineEdit* edtName;
    TKvButton2* kvbGo;
    QPushButton* btnDialog;
    QPlainTextEdit* memNote;
    QListWidget* lbItems;
    // Stays -1 until exec returns; QDialog::Accepted is 1 and Rejected is 0, so the test can wait
    // for the value to change.
    int DialogResult = -1;
};

class TestTestProbe : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test. The socket name lies in the test's own temporary directory, and
    // ErrorString explains a failed Listen. Waiting until the window is exposed keeps clicks and
    // screenshots from reaching a window that is not yet on screen.
    void init()
    {
        QVERIFY(FDir.isValid());
        FProbe = std::make_unique<TTestProbe>();
        QVERIFY2(FProbe->Listen(FDir.filePath("probe")), qPrintable(FProbe->ErrorString()));
        FSocket = std::make_unique<QLocalSocket>();
        FSocket->connectToServer(FDir.filePath("probe"));
        QVERIFY(FSocket->waitForConnected(2000));
        FWindow = std::make_unique<TProbeWindow>();
        FWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(FWindow.get()));
    }
    // Runs after each test, so every test starts with a new probe, a new connection and a new
    // window.
    void cleanup()
    {
        FWindow.reset();
        FSocket.reset();
        FProbe.reset();
    }

    void onlyWithTheEnvironment()
    {
        // Without the variable there must be no probe at all.
        qunsetenv(TTestProbe::EnvironmentVariable);
        QVERIFY(TTestProbe::StartFromEnvironment() == nullptr);
        const QString path = FDir.filePath("env-probe");
        qputenv(TTestProbe::EnvironmentVariable, path.toLocal8Bit());
        std::unique_ptr<TTestProbe> probe(TTestProbe::StartFromEnvironment());
        // Unset again at once, so the variable cannot reach later tests or probes, even if a check
        // below fails.
        qunsetenv(TTestProbe::EnvironmentVariable);
        QVERIFY(probe);
        // Only the user may connect.
        const QFileInfo info(path);
        QVERIFY(info.exists());
        QCOMPARE(info.permissions() &
                     (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // A path in use by another probe is not taken over.
        TTestProbe second;
        QVERIFY(!second.Listen(path));
    }

    void describesWidgets()
    {
        // Only TProbeWindow is expected as a window, so the list has exactly one entry.
        QJsonObject a = Ask({{"cmd", "windows"}});
        QVERIFY(a["ok"].toBool());
        const QJsonArray windows = a["windows"].toArray();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(windows[0]["windowTitle"].toString(), QString("Probe window"));

        a = Ask({{"cmd", "widgets"}, {"window", "frmProbe"}});
        QJsonObject kvb, edt;
        // Widgets are picked out by object name. One that is missing leaves its object empty, so
        // the comparisons below fail instead of crashing.
        for (const QJsonValue& w : a["widgets"].toArray()) {
            if (w["objectName"] == "kvbGo")
                kvb = w.toObject();
            if (w["objectName"] == "edtName")
                edt = w.toObject();
        }
        QCOMPARE(kvb["path"].toString(), QString("frmProbe/kvbGo"));
        QCOMPARE(kvb["text"].toString(), QString("Pokračovat"));
        // The styled button must take Tab focus; typesAndMovesFocus relies on this.
        QCOMPARE(kvb["tabFocus"].toBool(), true);
        QCOMPARE(kvb.value("geometry").toObject().value("w").toInt(), 120);
        QCOMPARE(edt["accessibleName"].toString(), QString("Jméno"));

        // A text's whole text; a list's current item and where it is on the screen.
        const QJsonObject note =
            Ask({{"cmd", "widget"}, {"path", "frmProbe/memNote"}})["widget"].toObject();
        QCOMPARE(note["text"].toString(), QString::fromUtf8("Řádek 1\nŘádek 2"));
        const QJsonObject list =
            Ask({{"cmd", "widget"}, {"path", "frmProbe/lbItems"}})["widget"].toObject();
        QCOMPARE(list["current"].toString(), QString::fromUtf8("Dvě"));
        const QJsonObject at = list["currentRect"].toObject();
        // The expected position is built from the widget itself: item 1's rectangle in the
        // viewport, with its top-left corner mapped to global screen coordinates.
        const QRect item = FWindow->lbItems->visualItemRect(FWindow->lbItems->item(1));
        QCOMPARE(QPoint(at["x"].toInt(), at["y"].toInt()),
                 FWindow->lbItems->viewport()->mapToGlobal(item.topLeft()));
        QCOMPARE(at["h"].toInt(), item.height());

        // Paths may skip levels; classes after '@'.
        a = Ask({{"cmd", "widget"}, {"path", "@TProbeWindow/kvbGo"}});
        QVERIFY(!a["ok"].toBool()); // not a QObject class name
        // Matched by class alone, the window's one TKvButton2 is kvbGo.
        a = Ask({{"cmd", "widget"}, {"path", "frmProbe/@TKvButton2"}});
        QCOMPARE(a.value("widget").toObject().value("objectName").toString(), QString("kvbGo"));
        a = Ask({{"cmd", "widget"}, {"path", "frmProbe/nothing"}});
        QVERIFY(!a["ok"].toBool());
        // The error names the path segment that matched nothing.
        QVERIFY(a["error"].toString().contains("nothing"));
    }

    void clicksAndModalDialogs()
    {
        // QTRY_COMPARE waits, since the click may be delivered after the answer has arrived.
        QSignalSpy clicked(FWindow->kvbGo, &TKvButton2::Clicked);
        QVERIFY(Ask({{"cmd", "click"}, {"path", "frmProbe/kvbGo"}})["ok"].toBool());
        QTRY_COMPARE(clicked.count(), 1);

        // The answer comes before the modal dialog runs, and the probe keeps answering inside
        // it: the requests below are sent from within the dialog's event loop, as another
        // process would send them.
        QTimer poll;
        bool sent = false;
        // The timer keeps firing inside the dialog's nested loop. Once a modal widget is active,
        // it writes both requests a single time; the flag keeps later ticks from sending them
        // again.
        connect(&poll, &QTimer::timeout, this, [&] {
            if (sent || !QApplication::activeModalWidget())
                return;
            sent = true;
            FSocket->write(R"({"cmd":"widget","path":"dlgModal"})"
                           "\n"
                           R"({"cmd":"click","path":"dlgModal/btnOK"})"
                           "\n");
        });
        poll.start(10);
        // Ask's wait processes events, so the dialog, the timer and the two queued requests all
        // run while this call waits for its own answer.
        QVERIFY(Ask({{"cmd", "click"}, {"path", "frmProbe/btnDialog"}})["ok"].toBool());
        QTRY_COMPARE(FWindow->DialogResult, int(QDialog::Accepted));
        QVERIFY(sent);
        // The two answers come in the order their requests were written: first the dialog's
        // description, then the click's result.
        QTRY_VERIFY(FSocket->canReadLine());
        const QJsonObject w = QJsonDocument::fromJson(FSocket->readLine()).object();
        QVERIFY(w.value("widget").toObject().value("modal").toBool());
        QTRY_VERIFY(FSocket->canReadLine());
        QVERIFY(QJsonDocument::fromJson(FSocket->readLine()).object().value("ok").toBool());

        FWindow->kvbGo->setEnabled(false);
        // A disabled button must not be clicked, and the answer reports the failure.
        QVERIFY(!Ask({{"cmd", "click"}, {"path", "frmProbe/kvbGo"}})["ok"].toBool());
    }

    void typesAndMovesFocus()
    {
        QSignalSpy edited(FWindow->edtName, &QLineEdit::textEdited);
        // The focus answer reports whether the widget really got focus.
        QVERIFY(Ask({{"cmd", "focus"}, {"path", "frmProbe/edtName"}})["focus"].toBool());
        // An empty path sends the keys to the focused widget, here edtName.
        QVERIFY(Ask({{"cmd", "keys"}, {"path", ""}, {"text", "Čtení"}})["ok"].toBool());
        QTRY_COMPARE(FWindow->edtName->text(), QString("Čtení"));
        // One textEdited per character: Čtení has five characters, so each one is typed as its own
        // key event.
        QCOMPARE(edited.count(), 5);

        QSignalSpy clicked(FWindow->kvbGo, &TKvButton2::Clicked);
        // Tab moves focus from edtName on to kvbGo, the next widget in tab order, and Return then
        // clicks it.
        QVERIFY(Ask({{"cmd", "key"}, {"path", ""}, {"key", "Tab"}})["ok"].toBool());
        QTRY_VERIFY(FWindow->kvbGo->hasFocus());
        QVERIFY(Ask({{"cmd", "key"}, {"path", ""}, {"key", "Return"}})["ok"].toBool());
        QTRY_COMPARE(clicked.count(), 1);
        // An empty key name must be refused.
        QVERIFY(!Ask({{"cmd", "key"}, {"path", ""}, {"key", ""}})["ok"].toBool());
    }

    void reportsScreenshotsAndBadRequests()
    {
        // A report is a named callback that receives the whole request. The state report echoes
        // the request's value, so a value of 7 comes back as echo 7.
        FProbe->AddReport("state", [](const QJsonObject& ARequest) -> QJsonValue {
            return QJsonObject{{"echo", ARequest["value"]}};
        });
        QCOMPARE(Ask({{"cmd", "report"}, {"name", "state"}, {"value", 7}})
                     .value("report")
                     .toObject()
                     .value("echo")
                     .toInt(),
                 7);
        // A name with no registered report fails.
        QVERIFY(!Ask({{"cmd", "report"}, {"name", "other"}})["ok"].toBool());

        const QString file = FDir.filePath("shot.png");
        QVERIFY(Ask({{"cmd", "screenshot"}, {"path", "frmProbe"}, {"file", file}})["ok"].toBool());
        const QImage shot(file);
        // The screenshot covers the window frame in device pixels: at a ratio of 2 the image is
        // twice the frame's width and height.
        QCOMPARE(shot.size(), FWindow->frameGeometry().size() * FWindow->devicePixelRatio());

        // A line that is not JSON gets an error, and the connection goes on.
        FSocket->write("{not json\n");
        QTRY_VERIFY(FSocket->canReadLine());
        QVERIFY(!QJsonDocument::fromJson(FSocket->readLine())["ok"].toBool());
        // An unknown command fails, and ping still answers with the process id afterwards.
        QVERIFY(!Ask({{"cmd", "fly"}})["ok"].toBool());
        QVERIFY(Ask({{"cmd", "ping"}})["pid"].toInteger() > 0);
    }

private:
    // Compact JSON keeps a request on one line, and the newline ends it. After five seconds
    // without an answer line, an empty object comes back whose ok reads as false, so a test fails
    // instead of hanging.
    QJsonObject Ask(const QJsonObject& ARequest)
    {
        FSocket->write(QJsonDocument(ARequest).toJson(QJsonDocument::Compact) + '\n');
        if (!QTest::qWaitFor([this] { return FSocket->canReadLine(); }, 5000))
            return {};
        return QJsonDocument::fromJson(FSocket->readLine()).object();
    }

    // One directory serves the whole run: every probe socket and screenshot of these tests is
    // created in it and removed with it.
    QTemporaryDir FDir;
    std::unique_ptr<TTestProbe> FProbe;
    std::unique_ptr<QLocalSocket> FSocket;
    std::unique_ptr<TProbeWindow> FWindow;
};

// QTEST_MAIN creates the application object the widgets need and runs each private slot as a test,
// with init and cleanup around it.
QTEST_MAIN(TestTestProbe)
#include "tst_testprobe.moc"
