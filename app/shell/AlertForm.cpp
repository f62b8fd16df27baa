/*
 * Provides modal message boxes built from five preset buttons, each carrying its modal result and
 * design position as dynamic properties. A caller chooses the visible set through the Show* calls,
 * then ShowAlert fits text and buttons, picks the default button and runs the dialog. The free
 * functions wrap this sequence: they create, prepare, show and, unless the alert frees itself,
 * delete one alert. A test hook shares file-level state. A queue of scripted answers clicks
 * buttons by name instead of running the dialog, each shown alert is recorded with its visible
 * buttons and answer, and an unanswered alert can be made fatal.
 */
#include "app/shell/AlertForm.h"

#include "app/core/KvLang.h"
#include "app/core/PlatformExtensions.h"
#include "app/shell/WebUrl.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QtGlobal>

#include <functional>

namespace {

constexpr int ClientWidth = 401;
constexpr int ClientHeight = 145;
constexpr int TextTop = 24;
constexpr int TextHeight = 73;
constexpr int ButtonTop = 112;
constexpr int ButtonHeight = 22;
constexpr int ButtonGap = 7;
constexpr int ButtonMinLeft = 12;
// With these properties, FitButtons and ShowAlert can recover each button's result and design
// geometry from the button itself.
const char* const ResultProperty = "kvModalResult";
const char* const DesignLeftProperty = "kvDesignLeft";
const char* const DesignWidthProperty = "kvDesignWidth";

// Scripted answers are taken one per alert, in order. An empty entry dismisses that alert without
// pressing a button.
QStringList gAnswers;
// Every alert shown, with its answer, kept until TakeShownAlerts or ResetTestHook empties the
// list.
QList<TAlertRecord> gShown;
// When set, an alert with no scripted answer aborts the process instead of waiting for a user.
bool gFailUnanswered = false;

} // namespace

TfrmAlert::TfrmAlert(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName("frmAlert");
    lblText = new QLabel(this);
    lblText->setObjectName("lblText");
    lblText->setGeometry(72, TextTop, 313, TextHeight);
    lblText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblText->setWordWrap(true);
    // Messages may carry text from the service: never interpret it as markup.
    lblText->setTextFormat(Qt::PlainText);
    lblText->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // Created left to right, which is also the tab order.
    btnButton = AddButton("btnButton", QString(), 72, 100, TModalResult::Ok);
    btnContinueOnWeb = AddButton("btnContinueOnWeb", TranslateText("Pokračovat ve webové knihovně"),
                                 88, 193, TModalResult::Cancel);
    // OK and No share the position at 288. ShowYesNo hides OK before showing No, so the two are
    // never visible together.
    btnYes = AddButton("btnYes", TranslateText("Ano"), 180, 100, TModalResult::Yes);
    btnOK = AddButton("btnOK", TranslateText("OK"), 288, 100, TModalResult::Ok);
    btnNo = AddButton("btnNo", TranslateText("Ne"), 288, 100, TModalResult::No);
    btnButton->hide();
    btnContinueOnWeb->hide();
    btnYes->hide();
    btnNo->hide();
    connect(btnContinueOnWeb, &QPushButton::clicked, this, &TfrmAlert::btnContinueOnWebClick);

    setFixedSize(ClientWidth, ClientHeight);
}

QPushButton* TfrmAlert::AddButton(const char* AName, const QString& AText, int ALeft, int AWidth,
                                  TModalResult AResult)
{
    auto* Button = new QPushButton(AText, this);
    Button->setObjectName(AName);
    Button->setGeometry(ALeft, ButtonTop, AWidth, ButtonHeight);
    Button->setProperty(ResultProperty, int(AResult));
    Button->setProperty(DesignLeftProperty, ALeft);
    Button->setProperty(DesignWidthProperty, AWidth);
    // The button's name is recorded before anything else, so even the Cancel button is known as
    // the answer. That button does not end the dialog here: its own slot, connected after this
    // one, opens the web library and closes the dialog.
    connect(Button, &QPushButton::clicked, this, [this, Button, AResult] {
        FAnsweredBy = Button->objectName();
        if (AResult != TModalResult::Cancel)
            done(int(AResult));
    });
    return Button;
}

void TfrmAlert::SetAutoFree(bool AValue)
{
    FAutoFree = AValue;
    // The attribute follows the flag, so an auto-freed alert deletes itself on closing and
    // RunAlert must not delete it again.
    setAttribute(Qt::WA_DeleteOnClose, AValue);
}

void TfrmAlert::ShowContinueToWeb()
{
    btnContinueOnWeb->show();
}

void TfrmAlert::ShowYesNo()
{
    btnOK->hide();
    btnNo->show();
    btnYes->show();
}

void TfrmAlert::ShowTwoButtons(const QString& AYesText, const QString& ANoText)
{
    ShowYesNo();
    btnNo->setText(TranslateText(ANoText));
    btnYes->setText(TranslateText(AYesText));
}

// btnButton sits at the far left (72), beside Yes (180) and No (288).
void TfrmAlert::ShowThreeButtons(const QString& AButtonText, const QString& AYesText,
                                 const QString& ANoText)
{
    ShowTwoButtons(AYesText, ANoText);
    btnButton->setText(TranslateText(AButtonText));
    btnButton->show();
}

void TfrmAlert::FitButtons()
{
    // A text wider than its button (a caller's text, a longer translation, a wider font) widens
    // the button to the left, and pushes the buttons left of it along.
    QList<QPushButton*> Visible;
    // Buttons are placed from the rightmost design position leftwards. Each right edge is its
    // design right edge, but never closer than ButtonGap to the button already placed on its
    // right. For example, OK designed at 288+100 with a 130-pixel hint ends at min(388, 394)=388
    // and starts at 258. Yes at 180+100 then ends at min(280, 251)=251 and starts at 151.
    for (QPushButton* Button : {btnOK, btnNo, btnYes, btnContinueOnWeb, btnButton})
        if (!Button->isHidden())
            Visible.append(Button);
    std::stable_sort(Visible.begin(), Visible.end(), [](QPushButton* A, QPushButton* B) {
        return A->property(DesignLeftProperty).toInt() > B->property(DesignLeftProperty).toInt();
    });
    int Limit = ClientWidth;
    for (QPushButton* Button : Visible) {
        const int DesignLeft = Button->property(DesignLeftProperty).toInt();
        const int DesignWidth = Button->property(DesignWidthProperty).toInt();
        const int Width = qMax(DesignWidth, Button->sizeHint().width());
        const int Right = qMin(DesignLeft + DesignWidth, Limit - ButtonGap);
        Button->setGeometry(Right - Width, Button->y(), Width, ButtonHeight);
        Limit = Right - Width;
    }
    // Still no room: the window grows to the right.
    const int Shift = qMax(0, ButtonMinLeft - Limit);
    if (Shift > 0) {
        for (QPushButton* Button : Visible)
            Button->move(Button->x() + Shift, Button->y());
        setFixedSize(ClientWidth + Shift, height());
    }
}

void TfrmAlert::FitText()
{
    // A message longer than the label's four lines grows the window instead of being cut off.
    const int Needed = lblText->heightForWidth(lblText->width());
    const int Extra = qMax(0, Needed - TextHeight);
    lblText->resize(lblText->width(), TextHeight + Extra);
    for (QPushButton* Button : {btnOK, btnContinueOnWeb, btnNo, btnYes, btnButton})
        Button->move(Button->x(), ButtonTop + Extra);
    setFixedSize(ClientWidth, ClientHeight + Extra);
}

TAlertRecord TfrmAlert::Describe(const QString& ACaption, const QString& AText) const
{
    // Visible buttons are listed in their on-screen order from left to right, using positions
    // after fitting. The answer is filled in by ShowAlert.
    TAlertRecord Record{ACaption, AText, {}, {}, {}};
    QList<QPushButton*> Visible;
    for (QPushButton* Button : {btnButton, btnContinueOnWeb, btnYes, btnOK, btnNo})
        if (!Button->isHidden())
            Visible.append(Button);
    std::stable_sort(Visible.begin(), Visible.end(),
                     [](QPushButton* A, QPushButton* B) { return A->x() < B->x(); });
    for (QPushButton* Button : Visible) {
        Record.Buttons.append(Button->objectName());
        Record.ButtonTexts.append(Button->text());
    }
    return Record;
}

TModalResult TfrmAlert::ShowAlert(const QString& ACaption, const QString& AText)
{
    setWindowTitle(ACaption);
    lblText->setText(AText);
    // FitText must run first: it resets the width to ClientWidth, while FitButtons keeps the
    // current height and may widen the window.
    FitText();
    FitButtons();
    // Enter answers with the right-hand button: OK, or "Ne" for a question.
    QPushButton* Default = btnOK->isHidden() ? btnNo : btnOK;
    Default->setDefault(true);
    Default->setFocus();

    TAlertRecord Record = Describe(ACaption, AText);
    // A scripted answer replaces exec. The record is stored before the answer is checked, and the
    // named button is clicked so its handlers run. The result comes from the button's property,
    // not from the dialog.
    if (!gAnswers.isEmpty()) {
        const QString Answer = gAnswers.takeFirst();
        Record.Answer = Answer;
        gShown.append(Record);
        // An empty answer closes the alert as if dismissed and reports Cancel.
        if (Answer.isEmpty()) {
            close();
            return TModalResult::Cancel;
        }
        if (!Record.Buttons.contains(Answer)) {
            qFatal("Alert \"%s\" has no button %s to answer with", qUtf8Printable(AText),
                   qUtf8Printable(Answer));
        }
        // The check above guarantees a visible button with this object name exists.
        auto* Button = findChild<QPushButton*>(Answer);
        const auto Result = TModalResult(Button->property(ResultProperty).toInt());
        Button->click();
        return Result;
    }
    if (gFailUnanswered)
        qFatal("Unexpected alert \"%s\": %s", qUtf8Printable(ACaption), qUtf8Printable(AText));

    FAnsweredBy.clear();
    // An auto-freed alert is gone when exec returns: note the answer while it closes.
    connect(this, &QDialog::finished, this, [this, &Record] { Record.Answer = FAnsweredBy; });
    // exec returns the value passed to done. Closing through the title bar, or through the web
    // button's close, rejects the dialog and gives 0.
    const int Result = exec();
    gShown.append(Record);
    return TModalResult(Result);
}

void TfrmAlert::btnContinueOnWebClick()
{
    // Without a data module the build's default library address is used. The address is opened
    // only when IsWebUrl accepts it.
    const QString Default = TAppConfig::DefaultLibraryUrl();
    const QString Url =
        dmMain ? dmMain->GetValueFromUserDefaults(QStringLiteral("libraryUrl"), Default) : Default;
    if (!Url.isEmpty() && IsWebUrl(Url) && PlatformExt)
        PlatformExt->OSExecute(Url);
    close();
}

void TfrmAlert::AnswerNext(const QString& AButtonName)
{
    gAnswers.append(AButtonName);
}

void TfrmAlert::SetFailUnanswered(bool AValue)
{
    gFailUnanswered = AValue;
}

QList<TAlertRecord> TfrmAlert::TakeShownAlerts()
{
    // The recorded list is returned and left empty, so each call returns only the alerts shown
    // since the previous call.
    return std::exchange(gShown, {});
}

void TfrmAlert::ResetTestHook()
{
    gAnswers.clear();
    gShown.clear();
    gFailUnanswered = false;
}

namespace {

TModalResult RunAlert(QWidget* AOwner, const QString& ACaption, const QString& AText,
                      bool AAutoFree, const std::function<void(TfrmAlert&)>& APrepare)
{
    // The QPointer turns null if the alert is deleted during exec, for instance along with its
    // owner.
    QPointer<TfrmAlert> Alert = new TfrmAlert(AOwner);
    Alert->SetAutoFree(AAutoFree);
    if (APrepare)
        APrepare(*Alert);
    const TModalResult Result = Alert->ShowAlert(ACaption, AText);
    // An auto-freed alert went on closing; an owner that died meanwhile took it along.
    if (!AAutoFree && Alert)
        delete Alert;
    return Result;
}

} // namespace

void AlertMessage(QWidget* AOwner, const QString& ACaption, const QString& AText, bool AAutoFree)
{
    RunAlert(AOwner, ACaption, AText, AAutoFree, {});
}

void AlertContinueToWeb(QWidget* AOwner, const QString& ACaption, const QString& AText,
                        bool AAutoFree)
{
    RunAlert(AOwner, ACaption, AText, AAutoFree,
             [](TfrmAlert& AAlert) { AAlert.ShowContinueToWeb(); });
}

bool AlertYesNo(QWidget* AOwner, const QString& ACaption, const QString& AText, bool AAutoFree)
{
    // Only Yes counts as true. No, Cancel or closing the window all give false.
    return RunAlert(AOwner, ACaption, AText, AAutoFree,
                    [](TfrmAlert& AAlert) { AAlert.ShowYesNo(); }) == TModalResult::Yes;
}

bool AlertTwoButtons(QWidget* AOwner, const QString& ACaption, const QString& AText,
                     const QString& AYesText, const QString& ANoText, bool AAutoFree)
{
    // The texts are captured by reference, and the lambda only runs inside RunAlert while they
    // still exist.
    return RunAlert(AOwner, ACaption, AText, AAutoFree, [&](TfrmAlert& AAlert) {
               AAlert.ShowTwoButtons(AYesText, ANoText);
           }) == TModalResult::Yes;
}
