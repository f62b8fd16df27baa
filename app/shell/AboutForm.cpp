/*
 * Builds the about dialog from fixed pixel positions: a bold maker line, a version line, a close
 * button and an optional partner logo. The logo is read from a file named in the settings,
 * resolved against the executable's folder. Whether that logo loads decides the dialog's height,
 * because without it the window is cut at the logo's top edge. Both labels use plain text, so
 * nothing from the settings or translations is taken as markup.
 */
#include "app/shell/AboutForm.h"

#include "BuildConfig.h"
#include "app/core/KvLang.h"
#include "app/core/PlatformExtensions.h"
#include "store/AppConfig.h"
#include "ui/controls/KvButton2.h"

#include <QCoreApplication>
#include <QDir>
#include <QImageReader>
#include <QLabel>

namespace {

// The client size when the logo is shown. Without the logo the height is PartnerRect's top, 176.
constexpr int ClientWidth = 387;
constexpr int ClientHeight = 258;
// The logo's box below the close button, 214 by 53 pixels, with its top edge at 176.
const QRect PartnerRect(84, 176, 214, 53);

QImage PartnerLogo()
{
    const QString File = TAppConfig::PartnerLogo();
    if (File.isEmpty())
        return {};
    // absoluteFilePath keeps an absolute name as it is and resolves a relative one against the
    // executable's folder. setAutoTransform applies the image's stored orientation before scaling.
    QImageReader Reader(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(File));
    Reader.setAutoTransform(true);
    return Reader.read();
}

} // namespace

TfrmAbout::TfrmAbout(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName("frmAbout");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(TranslateText("O aplikaci"));

    lblMaker = new QLabel(TranslateText(TAppConfig::MakerLine()), this);
    lblMaker->setObjectName("lblMaker");
    lblMaker->setGeometry(2, 54, 383, 17);
    lblMaker->setAlignment(Qt::AlignCenter);
    lblMaker->setTextFormat(Qt::PlainText);
    QFont Bold = lblMaker->font();
    Bold.setBold(true);
    lblMaker->setFont(Bold);

    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    lblVersion->setGeometry(2, 75, 383, 17);
    lblVersion->setAlignment(Qt::AlignCenter);
    lblVersion->setTextFormat(Qt::PlainText);
    // Without platform services the same build constants are formatted directly, so the line still
    // shows the version with its build.
    const QString Version =
        PlatformExt
            ? PlatformExt->GetAppVersionStr(true)
            : TPlatformExtensions::FormatVersion(EKORVINA_VERSION_MAJOR, EKORVINA_VERSION_MINOR,
                                                 EKORVINA_VERSION_BUILD, true);
    lblVersion->setText(TranslateText("Verze aplikace") + " " + Version);

    kvbClose = new TKvButton2(this);
    kvbClose->setObjectName("kvbClose");
    kvbClose->setGeometry(56, 120, 273, 33);
    kvbClose->SetText("Zavřít");
    kvbClose->SetRadius(6);
    kvbClose->SetIconPosition(TKvB2IconPosition::kvb2ipLeft);
    kvbClose->SetUpColors(GreenButtonColors);
    connect(kvbClose, &TKvButton2::Clicked, this, &TfrmAbout::kvbCloseClick);

    imgPartner = new QLabel(this);
    imgPartner->setObjectName("imgPartner");
    imgPartner->setGeometry(PartnerRect);
    imgPartner->setAlignment(Qt::AlignCenter);
    const QImage Logo = PartnerLogo();
    if (!Logo.isNull()) {
        // The logo is fitted inside 214x53 with its proportions kept and is centred by the label's
        // alignment. For example, a 428x53 image becomes 214x26, leaving a margin above and below.
        imgPartner->setPixmap(QPixmap::fromImage(
            Logo.scaled(PartnerRect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        setFixedSize(ClientWidth, ClientHeight);
    } else {
        // Without a partner the window ends where the logo would start.
        imgPartner->hide();
        setFixedSize(ClientWidth, PartnerRect.top());
    }
    // Focus starts on the close button.
    kvbClose->setFocus();
}

void TfrmAbout::kvbCloseClick()
{
    close();
}
