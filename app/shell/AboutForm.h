// The about box: who made the application, its version with build, a close button and, when
// the build names one, a partner logo. Shown modally and destroyed on closing:
//   (new TfrmAbout(this))->exec();
#pragma once

#include <QDialog>

class QLabel;
class TKvButton2;

class TfrmAbout : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmAbout(QWidget* AOwner = nullptr);

    QLabel* lblMaker;
    QLabel* lblVersion;
    TKvButton2* kvbClose;
    QLabel* imgPartner;

private:
    void kvbCloseClick();
};
