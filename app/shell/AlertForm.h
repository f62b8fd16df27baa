// The modal alert used for every error, notice and question, and the four functions through
// which the program asks. Every alert passes through TfrmAlert::ShowAlert, where a test can
// answer it in advance (AnswerNext) instead of a window blocking it.
#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;

enum class TModalResult
{
    Cancel = 0,
    Ok = 1,
    Yes = 2,
    No = 3
};

// What an alert showed and how it was answered, for tests.
struct TAlertRecord
{
    QString Caption;
    QString Text;
    QStringList Buttons;     // object names of the visible buttons, left to right
    QStringList ButtonTexts; // their texts, same order
    QString Answer;          // the object name of the button that answered, empty: close box
};

class TfrmAlert : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAlert(QWidget* AOwner = nullptr);

    // Destroyed on closing when true, otherwise only hidden.
    bool AutoFree() const { return FAutoFree; }
    void SetAutoFree(bool AValue);

    // Shows the alert modally; the result of the button that closed it, Cancel for the close
    // box and Escape. ACaption and AText are shown as given (callers translate them).
    TModalResult ShowAlert(const QString& ACaption, const QString& AText);
    void ShowContinueToWeb();
    void ShowYesNo();
    void ShowTwoButtons(const QString& AYesText, const QString& ANoText);
    void ShowThreeButtons(const QString& AButtonText, const QString& AYesText,
                          const QString& ANoText);

    // Test hook. Each queued answer answers the next alert without showing it: the object name
    // of the button to press ("btnOK", "btnYes", ...), or an empty string for the close box.
    static void AnswerNext(const QString& AButtonName);
    // With this on, an alert that finds no queued answer ends the process with its text instead
    // of waiting for a user who is not there.
    static void SetFailUnanswered(bool AValue);
    static QList<TAlertRecord> TakeShownAlerts();
    static void ResetTestHook();

    QLabel* lblText;
    QPushButton* btnOK;
    QPushButton* btnContinueOnWeb;
    QPushButton* btnNo;
    QPushButton* btnYes;
    QPushButton* btnButton;

private slots:
    void btnContinueOnWebClick();

private:
    QPushButton* AddButton(const char* AName, const QString& AText, int ALeft, int AWidth,
                           TModalResult AResult);
    void FitText();
    void FitButtons();
    TAlertRecord Describe(const QString& ACaption, const QString& AText) const;

    bool FAutoFree = false;
    QString FAnsweredBy;
};

void AlertMessage(QWidget* AOwner, const QString& ACaption, const QString& AText,
                  bool AAutoFree = true);
// With a second button that opens the web library.
void AlertContinueToWeb(QWidget* AOwner, const QString& ACaption, const QString& AText,
                        bool AAutoFree = true);
// True exactly when "Ano" closed the alert.
bool AlertYesNo(QWidget* AOwner, const QString& ACaption, const QString& AText,
                bool AAutoFree = true);
// True exactly when the button with AYesText (in the place of "Ano") closed the alert.
bool AlertTwoButtons(QWidget* AOwner, const QString& ACaption, const QString& AText,
                     const QString& AYesText, const QString& ANoText, bool AAutoFree = true);
