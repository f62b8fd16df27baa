#include "ui/MainForm.h"

#include "app/core/KvLang.h"
#include "app/core/KvTranslator.h"
#include "app/core/PlatformExtensions.h"
#include "app/shell/AppLogo.h"
#include "app/shell/FormState.h"
#include "app/shell/SplashForm.h"
#include "app/shell/StartupMessage.h"
#include "store/AppConfig.h"
#include "store/DmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcStartup, "ekv.startup")

TfrmMain::TfrmMain(QWidget* AParent)
    : QMainWindow(AParent), Lang1(TKvLang::Active()), rctNavBar(new QWidget(this)),
      imgLogo(new QLabel(rctNavBar)), lblTitle(new QLabel(rctNavBar)),
      lblBookCount(new QLabel(this))
{
    setObjectName(QStringLiteral("frmMain"));
    rctNavBar->setObjectName(QStringLiteral("rctNavBar"));
    imgLogo->setObjectName(QStringLiteral("imgLogo"));
    lblTitle->setObjectName(QStringLiteral("lblTitle"));
    lblBookCount->setObjectName(QStringLiteral("lblBookCount"));
    // Its text is always set in code.
    lblBookCount->setProperty("kvNoTranslate", true);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("rctBackground"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    rctNavBar->setAutoFillBackground(true);
    QPalette nav = rctNavBar->palette();
    nav.setColor(QPalette::Window, QColor(0xF4, 0xF4, 0xF4));
    rctNavBar->setPalette(nav);
    rctNavBar->setFixedHeight(64);
    auto* navLayout = new QHBoxLayout(rctNavBar);
    navLayout->setContentsMargins(12, 8, 12, 8);
    navLayout->addWidget(imgLogo);
    navLayout->addWidget(lblTitle);
    navLayout->addStretch(1);
    layout->addWidget(rctNavBar);
    lblBookCount->setContentsMargins(20, 16, 20, 0);
    lblBookCount->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(lblBookCount, 1);
    setCentralWidget(central);
    setMinimumSize(600, 400);
    resize(1024, 720);

    installEventFilter(this);
    central->installEventFilter(this);

    // The language of the user's locale, chosen once as the window is loaded.
    Lang1->Start();
    FormCreate();
}

TfrmMain::~TfrmMain()
{
    FormDestroy();
}

void TfrmMain::FormCreate()
{
    setWindowTitle(TAppConfig::AppName());
    setWindowIcon(TAppLogo::Icon());
    imgLogo->setFixedSize(48, 48);
    imgLogo->setPixmap(TAppLogo::Pixmap(imgLogo->size(), devicePixelRatioF()));
    lblTitle->setText(TAppConfig::AppName());
    lblTitle->setProperty("kvNoTranslate", true);
    QFont title = lblTitle->font();
    title.setPointSizeF(title.pointSizeF() * 1.5);
    title.setBold(true);
    lblTitle->setFont(title);

    QElapsedTimer timer;
    timer.start();
    QString error;
    std::unique_ptr<TdmMain> module = TdmMain::TryCreate(error, PlatformExt->GetDataAppPath());
    if (!module) {
        TfrmSplash::Remove();
        QCoreApplication::processEvents();
        TStartupMessage::Show(TdmMain::DatabaseErrorMessage(error));
        return;
    }
    dmMain = module.release();
    qCInfo(lcStartup, "data module created in %lld ms", timer.restart());
    dmMain->SetLang(Lang1);

    TKvTranslator::RegisterTree(this);
    RefreshBookCount();
    qCInfo(lcStartup, "library listed in %lld ms", timer.restart());
    TFormState::ReadForm(this);
    FCreated = true;
}

void TfrmMain::FormDestroy()
{
    if (dmMain != nullptr) {
        delete dmMain;
        dmMain = nullptr;
    }
}

void TfrmMain::RefreshBookCount()
{
    const int rows = int(dmMain->QueryBookIds(0, QString(), -1).size());
    QString text;
    if (rows == 0)
        text = TranslateText(QStringLiteral("Nebyla nalezena žádná publikace"));
    else if (rows < 5)
        text = TranslateText(QStringLiteral("Celkem je k dispozici %d publikace"));
    else
        text = TranslateText(QStringLiteral("Celkem je k dispozici %d publikací"));
    lblBookCount->setText(text.replace(QStringLiteral("%d"), QString::number(rows)));
}

void TfrmMain::BringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void TfrmMain::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    if (!FShown) {
        FShown = true;
        FormShow();
    }
}

void TfrmMain::FormShow()
{
    TfrmSplash::Remove();
}

void TfrmMain::closeEvent(QCloseEvent* AEvent)
{
    if (FCreated)
        TFormState::SaveForm(this);
    QMainWindow::closeEvent(AEvent);
}

bool TfrmMain::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (!FPainted && AEvent->type() == QEvent::Paint) {
        FPainted = true;
        // After this paint has finished.
        QMetaObject::invokeMethod(this, &TfrmMain::FirstPainted, Qt::QueuedConnection);
    }
    return QMainWindow::eventFilter(AWatched, AEvent);
}
