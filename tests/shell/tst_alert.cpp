/*
 * Checks the alert dialog and the about box: answers, button texts, layout, growth with long text,
 * translation, lifetime and opening the web library. Each alert is answered one of two ways:
 * AnswerNext gives TfrmAlert's static hook the answer before the blocking call, or OnModalAlert
 * queues a zero-delay timer that acts on the dialog from inside its modal loop. Either way
 * TakeShownAlerts hands back one record per shown alert, which the tests check after the call
 * returns. init selects the built-in Czech tables, resets the hook and shows a fresh owner window;
 * cleanup deletes it and resets the configuration.
 */
#include "app/core/KvLang.h"
#include "app/shell/AboutForm.h"
#include "app/shell/AlertForm.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"
#include "ui/controls/KvButton2.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

// Picks which of the four alert helpers Ask calls; data rows store it as int and cast it back.
enum TKind
{
    Message,
    ContinueToWeb,
    YesNo,
    TwoButtons
};

// Shows one alert of the given kind with fixed Czech texts and blocks until it is answered.
// Message and ContinueToWeb return nothing, so they report false; the yes/no and two-button
// helpers pass their own result through, true for the yes button. AAutoFree is forwarded
// unchanged.
bool Ask(TKind AKind, QWidget* AOwner, bool AAutoFree = true)
{
    switch (AKind) {
    case Message:
        AlertMessage(AOwner, "Chyba", "Publikace se nedá stáhnout.", AAutoFree);
        return false;
    case ContinueToWeb:
        AlertContinueToWeb(AOwner, "Oprávnění k publikaci",
                           "Pro přístup k této publikaci nyní nemáte oprávnění.", AAutoFree);
        return false;
    case YesNo:
        return AlertYesNo(AOwner, "Dotaz", "Opravdu si přejete ukončit aplikaci?", AAutoFree);
    case TwoButtons:
        return AlertTwoButtons(AOwner, "Dotaz", "Skutečně stáhnout Fyzika?", "Stáhnout", "Zrušit",
                               AAutoFree);
    }
    // Reached only for a value outside the enum, since every case returns.
    return false;
}

// Runs AAction on the alert once it is shown modally.
void OnModalAlert(QObject* AContext, std::function<void(TfrmAlert*)> AAction)
{
    // With a zero delay the timer fires on the next pass of the event loop, which is the alert's
    // own modal loop because the alert call blocks the test. Tying it to AContext drops the
    // callback if that object is gone first.
    QTimer::singleShot(0, AContext, [AAction] {
        // QPointer turns null if AAction destroys the alert, as when autoFree deletes its owner,
        // so the close below is skipped for a dead widget.
        QPointer<TfrmAlert> Alert = qobject_cast<TfrmAlert*>(QApplication::activeModalWidget());
        // A failed check here leaves only this lambda; QTest still marks the running test as
        // failed.
        QVERIFY(Alert);
        AAction(Alert);
        // A failed check inside AAction must not leave the test waiting on the alert.
        if (Alert && Alert->isVisible())
            Alert->close();
    });
}

// Returns an empty list when the file cannot be opened, which is also the case before the stub has
// written anything. Empty lines are dropped, so a trailing newline adds no entry.
QStringList ReadLines(const QString& AFile)
{
    QFile File(AFile);
    if (!File.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(File.readAll()).split('\n', Qt::SkipEmptyParts);
}

void SaveShot(QWidget* AWidget, const QString& AName)
{
    // EKV_BUILD_DIR is spliced in as a string literal; the folder is created on each call so the
    // first screenshot of a run finds it.
    QDir().mkpath(EKV_BUILD_DIR "/screenshots");
    AWidget->grab().save(QString(EKV_BUILD_DIR "/screenshots/%1.png").arg(AName));
}

} // namespace

class TestAlert : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void answeredInAdvance_data();
    void answeredInAdvance();
    void realClick_data();
    void realClick();
    void layout();
    void continueToWeb();
    void autoFree();
    void longTextGrows();
    void translated();
    void aboutBox();
    void aboutBoxWithPartnerLogo();

private:
    // Owner of every alert, rebuilt by init before each test and deleted by cleanup, which also
    // deletes any widget still parented to it.
    QWidget* FOwner = nullptr;
};

void TestAlert::init()
{
    // Reset before each test because translated and aboutBox switch the language to English.
    TKvLang::Active()->SetTables(TKvLang::BuiltInTable());
    TKvLang::Active()->SetLang("cs");
    // Puts the alert hook back to its starting state, so answers or records left by a test that
    // stopped midway do not reach the next one.
    TfrmAlert::ResetTestHook();
    FOwner = new QWidget;
    // Alerts are centred on this 800 x 600 window, which layout checks.
    FOwner->setGeometry(200, 200, 800, 600);
    FOwner->show();
}

void TestAlert::cleanup()
{
    delete FOwner;
    // Runs after every test, so values put with TAppConfig::Set in one test are not seen by the
    // next.
    TAppConfig::Reset();
}

// An empty Answer stands for closing the window by its close box, which every kind reports as
// false. Texts are the button captions in order, in Czech because init selects it.
void TestAlert::answeredInAdvance_data()
{
    QTest::addColumn<int>("Kind");
    QTest::addColumn<QString>("Answer");
    QTest::addColumn<bool>("Result");
    QTest::addColumn<QStringList>("Texts");

    const QStringList Ok{"OK"};
    const QStringList Web{"Pokračovat ve webové knihovně", "OK"};
    const QStringList AnoNe{"Ano", "Ne"};
    const QStringList Download{"Stáhnout", "Zrušit"};
    QTest::newRow("message ok") << int(Message) << "btnOK" << false << Ok;
    QTest::newRow("message close box") << int(Message) << "" << false << Ok;
    QTest::newRow("web ok") << int(ContinueToWeb) << "btnOK" << false << Web;
    QTest::newRow("yes") << int(YesNo) << "btnYes" << true << AnoNe;
    QTest::newRow("no") << int(YesNo) << "btnNo" << false << AnoNe;
    QTest::newRow("yes-no close box") << int(YesNo) << "" << false << AnoNe;
    QTest::newRow("download") << int(TwoButtons) << "btnYes" << true << Download;
    QTest::newRow("cancel") << int(TwoButtons) << "btnNo" << false << Download;
    QTest::newRow("two close box") << int(TwoButtons) << "" << false << Download;
}

void TestAlert::answeredInAdvance()
{
    QFETCH(int, Kind);
    QFETCH(QString, Answer);
    QFETCH(bool, Result);
    QFETCH(QStringList, Texts);
    // Turned on in each pre-answered test; autoFree turns it off only for the alert that is ended
    // by deleting its owner.
    TfrmAlert::SetFailUnanswered(true);
    TfrmAlert::AnswerNext(Answer);
    QCOMPARE(Ask(TKind(Kind), FOwner), Result);
    const QList<TAlertRecord> Shown = TfrmAlert::TakeShownAlerts();
    QCOMPARE(Shown.size(), 1);
    QCOMPARE(Shown[0].ButtonTexts, Texts);
    QCOMPARE(Shown[0].Answer, Answer);
    QVERIFY(!Shown[0].Caption.isEmpty());
    QVERIFY(!Shown[0].Text.isEmpty());
    // TakeShownAlerts empties the record, so a second call finds nothing.
    QVERIFY(TfrmAlert::TakeShownAlerts().isEmpty());
}

// Same rows as answeredInAdvance, but the button is found by object name and clicked with the
// mouse inside the modal loop.
void TestAlert::realClick_data()
{
    QTest::addColumn<int>("Kind");
    QTest::addColumn<QString>("Button");
    QTest::addColumn<bool>("Result");
    QTest::newRow("message ok") << int(Message) << "btnOK" << false;
    QTest::newRow("message close box") << int(Message) << "" << false;
    QTest::newRow("web ok") << int(ContinueToWeb) << "btnOK" << false;
    QTest::newRow("yes") << int(YesNo) << "btnYes" << true;
    QTest::newRow("no") << int(YesNo) << "btnNo" << false;
    QTest::newRow("yes-no close box") << int(YesNo) << "" << false;
    QTest::newRow("download") << int(TwoButtons) << "btnYes" << true;
    QTest::newRow("cancel") << int(TwoButtons) << "btnNo" << false;
    QTest::newRow("two close box") << int(TwoButtons) << "" << false;
}

void TestAlert::realClick()
{
    QFETCH(int, Kind);
    QFETCH(QString, Button);
    QFETCH(bool, Result);
    bool Clicked = false;
    // Clicked is captured by reference; it proves the timer ran inside the modal loop rather than
    // the call returning on its own.
    OnModalAlert(FOwner, [&](TfrmAlert* AAlert) {
        // Only Kind is in the file name, so rows of one kind overwrite the same screenshot.
        SaveShot(AAlert, QString("alert-%1").arg(Kind));
        if (Button.isEmpty()) {
            AAlert->close(); // the close box
        } else {
            auto* Target = AAlert->findChild<QPushButton*>(Button);
            // A missing or hidden button means the wrong set was shown for this kind.
            QVERIFY(Target && Target->isVisible());
            QTest::mouseClick(Target, Qt::LeftButton);
        }
        Clicked = true;
    });
    QCOMPARE(Ask(TKind(Kind), FOwner), Result);
    QVERIFY(Clicked);
    // value(0) gives an empty record if nothing was recorded, so the comparison fails rather than
    // crashing; a close-box answer is recorded as an empty name.
    QCOMPARE(TfrmAlert::TakeShownAlerts().value(0).Answer, Button);
}

void TestAlert::layout()
{
    // Built on the stack and never auto-freed; the fixed geometry is checked before any button set
    // is chosen.
    TfrmAlert Alert(FOwner);
    QCOMPARE(Alert.size(), QSize(401, 145));
    QCOMPARE(Alert.lblText->geometry(), QRect(72, 24, 313, 73));
    // No and OK share the right-hand slot; Yes and the caller's button sit further left.
    QCOMPARE(Alert.btnOK->geometry(), QRect(288, 112, 100, 22));
    QCOMPARE(Alert.btnContinueOnWeb->geometry(), QRect(88, 112, 193, 22));
    QCOMPARE(Alert.btnNo->geometry(), QRect(288, 112, 100, 22));
    QCOMPARE(Alert.btnYes->geometry(), QRect(180, 112, 100, 22));
    QCOMPARE(Alert.btnButton->geometry(), QRect(72, 112, 100, 22));
    // The frame has no minimise or maximise buttons.
    QVERIFY(!(Alert.windowFlags() & Qt::WindowMinMaxButtonsHint));

    // Three buttons: the caller's button on the left, yes and no where "Ano" and "Ne" go.
    Alert.ShowThreeButtons("Otevřít publikaci", "Smazat publikaci i s poznámkami", "Zrušit");
    // Answering with the left-hand button makes ShowAlert return Ok.
    TfrmAlert::AnswerNext("btnButton");
    QCOMPARE(Alert.ShowAlert("Dotaz", "Text"), TModalResult::Ok);
    const TAlertRecord Shown = TfrmAlert::TakeShownAlerts().value(0);
    QCOMPARE(Shown.Buttons, QStringList({"btnButton", "btnYes", "btnNo"}));
    QCOMPARE(Shown.ButtonTexts,
             QStringList({"Otevřít publikaci", "Smazat publikaci i s poznámkami", "Zrušit"}));
    // A text wider than its button widens it to the left; nothing overlaps or is cut off.
    QCOMPARE(Alert.btnNo->width(), 100);
    // The long middle text forces btnYes wider than 100 and at least as wide as its size hint.
    QVERIFY(Alert.btnYes->width() >= Alert.btnYes->sizeHint().width());
    QVERIFY(Alert.btnYes->width() > 100);
    // right() is inclusive, so a right edge at btnNo.x - 9 keeps the fixed layout's gap: 180 + 100
    // - 1 = 279 = 288 - 9.
    QCOMPARE(Alert.btnYes->geometry().right(), Alert.btnNo->x() - 9);
    QVERIFY(Alert.btnButton->geometry().right() < Alert.btnYes->x());
    QVERIFY(Alert.btnButton->x() >= 12);
    // The right margin stays 401 - 387 = 14, where 387 is the fixed btnNo's right edge, 288 + 100
    // - 1.
    QCOMPARE(Alert.width() - Alert.btnNo->geometry().right(), 401 - 387);
    SaveShot(&Alert, "alert-three");
    // Not auto-freed: only hidden.
    QVERIFY(!Alert.isVisible());

    // The alert is centred on its owner.
    OnModalAlert(FOwner, [this](TfrmAlert* AAlert) {
        // Without a window manager Qt allows for a title bar it can only guess.
        const QPoint Centre = AAlert->geometry().center();
        // The centres must lie within 60 pixels of each other, counted as Manhattan distance.
        QVERIFY((Centre - FOwner->geometry().center()).manhattanLength() <= 60);
        QCOMPARE(AAlert->windowTitle(), QString("Upozornění"));
        // Markup in the text is shown as written, since the label uses plain text.
        QCOMPARE(AAlert->lblText->text(), QString("Text <b>bez</b> značek"));
        QCOMPARE(AAlert->lblText->textFormat(), Qt::PlainText);
        // Enter answers with the right-hand button.
        QTest::keyClick(AAlert, Qt::Key_Return);
    });
    // A message has only OK, so Return records btnOK.
    AlertMessage(FOwner, "Upozornění", "Text <b>bez</b> značek");
    QCOMPARE(TfrmAlert::TakeShownAlerts().value(0).Answer, QString("btnOK"));
    OnModalAlert(FOwner, [](TfrmAlert* AAlert) { QTest::keyClick(AAlert, Qt::Key_Return); });
    // The right-hand button of yes/no is No, so Return yields false.
    QVERIFY(!AlertYesNo(FOwner, "Dotaz", "Smazat?"));
    OnModalAlert(FOwner, [](TfrmAlert* AAlert) { QTest::keyClick(AAlert, Qt::Key_Escape); });
    // Escape also yields false.
    QVERIFY(!AlertYesNo(FOwner, "Dotaz", "Smazat?"));
}

void TestAlert::continueToWeb()
{
    // A stub xdg-open records what the system was asked to open.
    QTemporaryDir Dir;
    const QString Log = Dir.filePath("opened.txt");
    QFile Stub(Dir.filePath("xdg-open"));
    QVERIFY(Stub.open(QIODevice::WriteOnly));
    // The script appends each argument on its own line to the log, so every opened address becomes
    // one line.
    Stub.write(QString("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(Log).toUtf8());
    Stub.close();
    // The owner-only execute bit lets the shell run the script.
    Stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray Path = qgetenv("PATH");
    // Putting the temporary folder first in PATH makes this script the one found by name.
    qputenv("PATH", Dir.path().toUtf8() + ":" + Path);

    // The data module lives in the temporary folder and is published through the global dmMain,
    // into which SetValueToUserDefaults writes the stored address.
    auto Dm = std::make_unique<TdmMain>(Dir.filePath("data"));
    dmMain = Dm.get();

    // Nothing is opened for an empty address or one that is not a web address; the alert
    // closes all the same.
    for (const QString& Url : {QString(), QString("file:///etc/passwd"), QString("/usr/bin/xterm"),
                               QString("javascript:alert(1)")}) {
        dmMain->SetValueToUserDefaults("libraryUrl", Url);
        TfrmAlert::AnswerNext("btnContinueOnWeb");
        // Each of these four records an alert but writes nothing to the log; the single line after
        // the click below proves it.
        AlertContinueToWeb(FOwner, "Chyba", "Nepodporovaný formát.");
    }
    // The address the service gave, by a real click.
    dmMain->SetValueToUserDefaults("libraryUrl", "https://library.example.org/web?x=1");
    OnModalAlert(FOwner, [](TfrmAlert* AAlert) {
        QTest::mouseClick(AAlert->btnContinueOnWeb, Qt::LeftButton);
    });
    AlertContinueToWeb(FOwner, "Chyba", "Nepodporovaný formát.");
    // Polled because the opener runs as a separate process and writes the log later.
    QTRY_COMPARE(ReadLines(Log).size(), 1);

    // Without a stored address, the built-in default.
    Dm.reset();
    // Destroying the data module clears the global pointer, which sends the next alert to the
    // configured default.
    QVERIFY(!dmMain);
    TAppConfig::Set("EKORVINA_DEFAULT_LIBRARY_URL", "https://default.example.org/library");
    TfrmAlert::AnswerNext("btnContinueOnWeb");
    AlertContinueToWeb(FOwner, "Chyba", "Nepodporovaný formát.");
    // The second line comes from the default address, reached through the hook's answer rather
    // than a click.
    QTRY_COMPARE(ReadLines(Log).size(), 2);
    // PATH is put back once both launches are logged.
    qputenv("PATH", Path);
    QCOMPARE(ReadLines(Log), QStringList({"https://library.example.org/web?x=1",
                                          "https://default.example.org/library"}));
    const QList<TAlertRecord> Shown = TfrmAlert::TakeShownAlerts();
    // Six alerts: four rejected addresses, the clicked one and the default.
    QCOMPARE(Shown.size(), 6);
    for (const TAlertRecord& Record : Shown)
        QCOMPARE(Record.Answer, QString("btnContinueOnWeb"));
}

void TestAlert::autoFree()
{
    TfrmAlert::SetFailUnanswered(true);
    TfrmAlert::AnswerNext("btnOK");
    // With AAutoFree false the helper deletes the alert itself before returning.
    AlertMessage(FOwner, "Chyba", "a", false);
    // Destroyed by the function before it returned.
    QVERIFY(FOwner->findChildren<TfrmAlert*>().isEmpty());

    TfrmAlert::AnswerNext("btnYes");
    // With AAutoFree true the alert deletes itself once closed, which may come after the call
    // returns, hence the polling below.
    QVERIFY(AlertYesNo(FOwner, "Dotaz", "b", true));
    // Destroyed by itself on closing.
    QTRY_VERIFY(FOwner->findChildren<TfrmAlert*>().isEmpty());

    // An owner that goes away while its alert is open takes the alert along.
    TfrmAlert::SetFailUnanswered(false);
    // A separate top-level child of FOwner serves as the owner to be deleted; FOwner would still
    // clean it up if the test stopped early.
    auto* Owner = new QWidget(FOwner, Qt::Window);
    Owner->show();
    // deleteLater runs on the modal loop's next pass and takes the open alert along with its
    // owner.
    OnModalAlert(Owner, [Owner](TfrmAlert*) { Owner->deleteLater(); });
    // The alert ends without any button, and the helper reports false.
    QVERIFY(!AlertYesNo(Owner, "Dotaz", "c", false));
}

void TestAlert::longTextGrows()
{
    QString Long;
    // Twelve repeats make the text wrap well past the label's fixed 73-pixel height.
    for (int i = 0; i < 12; ++i)
        Long += "Skutečně si přejete publikaci smazat? ";
    // Queued before the blocking ShowAlert below so that call returns at once.
    TfrmAlert::AnswerNext("btnNo");
    TfrmAlert Alert(FOwner);
    Alert.ShowYesNo();
    Alert.ShowAlert("Dotaz", Long);
    const int Extra = Alert.lblText->height() - 73;
    QVERIFY(Extra > 0);
    // The label grows to exactly the height its text needs at the fixed width 313.
    QCOMPARE(Alert.lblText->height(), Alert.lblText->heightForWidth(313));
    // Everything below the label, the buttons and the window's bottom, moves down by the same
    // extra height.
    QCOMPARE(Alert.btnNo->y(), 112 + Extra);
    QCOMPARE(Alert.btnYes->y(), 112 + Extra);
    QCOMPARE(Alert.height(), 145 + Extra);
    SaveShot(&Alert, "alert-long");
}

void TestAlert::translated()
{
    TKvLang::Active()->SetLang("en");
    TfrmAlert::AnswerNext("btnYes");
    // Caller-supplied Czech button texts pass through the active language too, becoming English
    // here.
    QVERIFY(AlertTwoButtons(FOwner, "Question", "Download?", "Stáhnout", "Zrušit"));
    TfrmAlert::AnswerNext("btnOK");
    AlertContinueToWeb(FOwner, "Error", "x");
    TfrmAlert::AnswerNext("btnNo");
    AlertYesNo(FOwner, "Question", "y");
    const QList<TAlertRecord> Shown = TfrmAlert::TakeShownAlerts();
    // Records come back in the order the alerts were shown.
    QCOMPARE(Shown[0].ButtonTexts, QStringList({"Download", "Cancel"}));
    QCOMPARE(Shown[1].ButtonTexts.value(1), QString("OK"));
    // The English caption of the continue button is only required to differ from the Czech one.
    QVERIFY(Shown[1].ButtonTexts.value(0) != "Pokračovat ve webové knihovně");
    QCOMPARE(Shown[2].ButtonTexts, QStringList({"Yes", "No"}));
}

void TestAlert::aboutBox()
{
    // QPointer turns null once the box is destroyed, which the closing checks rely on.
    QPointer<TfrmAbout> About = new TfrmAbout(FOwner);
    QCOMPARE(About->windowTitle(), QString("O aplikaci"));
    QCOMPARE(About->lblVersion->text(), QString("Verze aplikace 2.2 (36)"));
    QCOMPARE(About->lblVersion->geometry(), QRect(2, 75, 383, 17));
    QCOMPARE(About->lblMaker->text(), TAppConfig::MakerLine());
    QCOMPARE(About->lblMaker->geometry(), QRect(2, 54, 383, 17));
    QVERIFY(About->lblMaker->font().bold());
    QCOMPARE(About->kvbClose->geometry(), QRect(56, 120, 273, 33));
    QCOMPARE(About->kvbClose->ColorSettings().Colors(), GreenButtonColors);
    QCOMPARE(About->kvbClose->DisplayText(), QString("Zavřít"));
    // The frame offers no close button; kvbClose is the only way out.
    QVERIFY(!(About->windowFlags() & Qt::WindowCloseButtonHint));
    // No partner logo in this build: the window ends where it would start.
    QCOMPARE(About->size(), QSize(387, 176));

    bool Shown = false;
    // Fires inside exec's modal loop: checks that the box is the active modal widget, saves it,
    // then closes it with a real click.
    QTimer::singleShot(0, FOwner, [&] {
        QCOMPARE(QApplication::activeModalWidget(), About.data());
        SaveShot(About, "about");
        Shown = true;
        QTest::mouseClick(About->kvbClose, Qt::LeftButton);
    });
    About->exec();
    QVERIFY(Shown);
    // Polled, as the deletion on closing may come after exec returns.
    QTRY_VERIFY(About.isNull()); // destroyed on closing

    TKvLang::Active()->SetLang("en");
    // A fresh box picks up English; the first one was built while Czech was active.
    About = new TfrmAbout(FOwner);
    QCOMPARE(About->lblVersion->text(), QString("Application version 2.2 (36)"));
    QCOMPARE(About->lblMaker->text(), TAppConfig::MakerLineEn());
    QCOMPARE(About->kvbClose->DisplayText(), QString("Close"));
    SaveShot(About, "about-en");
    About->close();
    QTRY_VERIFY(About.isNull());
}

void TestAlert::aboutBoxWithPartnerLogo()
{
    QTemporaryDir Dir;
    // A 428 x 106 logo appears at half that size, 214 x 53, and the window grows from 176 to 258
    // high to fit it.
    QImage Logo(428, 106, QImage::Format_ARGB32);
    // A solid fill gives every pixel of the logo one known colour.
    Logo.fill(QColor(0x12, 0x62, 0xB3));
    const QString File = Dir.filePath("partner.png");
    QVERIFY(Logo.save(File));
    TAppConfig::Set("EKORVINA_PARTNER_LOGO", File);
    auto* About = new TfrmAbout(FOwner);
    QCOMPARE(About->size(), QSize(387, 258));
    QVERIFY(!About->imgPartner->isHidden());
    QCOMPARE(About->imgPartner->geometry(), QRect(84, 176, 214, 53));
    const QImage Shot = About->grab().toImage();
    // The logo's middle, in the picture's pixels (as many per point as the screen has).
    const QPoint Middle = (QPointF(191, 202) * Shot.devicePixelRatio()).toPoint();
    // An opaque pixel of the fill colour proves the logo was painted in place at its scaled size.
    QCOMPARE(Shot.pixel(Middle), 0xFF1262B3u);
    SaveShot(About, "about-partner");
    // Deleted directly, since this box was never shown or closed.
    delete About;
}

QTEST_MAIN(TestAlert)
#include "tst_alert.moc"
