// The main window: the application's single point of contact for the library view. Creating
// it creates the data module; a database that cannot be opened ends the program.
#pragma once

#include <QMainWindow>

class QLabel;
class TKvLang;

class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget* AParent = nullptr);
    ~TfrmMain() override;

    // False when the data module could not be created: the error was shown and the window must
    // not be shown; the program ends.
    bool IsCreated() const { return FCreated; }

    // Brings the window forward: restored when minimised, raised and activated.
    void BringToFront();

    TKvLang* Lang1;
    QWidget* rctNavBar;
    QLabel* imgLogo;
    QLabel* lblTitle;
    QLabel* lblBookCount;

signals:
    // The first time the window has been painted.
    void FirstPainted();

protected:
    void showEvent(QShowEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void FormCreate();
    void FormShow();
    void FormDestroy();
    void RefreshBookCount();

    bool FCreated = false;
    bool FShown = false;
    bool FPainted = false;
};
