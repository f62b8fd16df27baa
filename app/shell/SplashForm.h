// The splash window shown while the main window is being built: the logo on white, centred on
// the screen, above other windows, without a frame.
#pragma once

#include <QPointer>
#include <QWidget>

class QLabel;

class TfrmSplash : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmSplash(QWidget* AParent = nullptr);

    // Creates, shows and paints the splash window, and remembers it in frmSplash.
    static void ShowSplash();
    // Closes and destroys the splash window if it exists; frmSplash becomes none.
    static void Remove();

    QLabel* imgLogo;

protected:
    void resizeEvent(QResizeEvent* AEvent) override;
};

extern QPointer<TfrmSplash> frmSplash;
