/*
 * TranslateText returns its text unchanged; OSExecute hands the address to QDesktopServices.
 */
#include "ReaderServices.h"

#include <QDesktopServices>

QString TReaderServices::TranslateText(const QString& AText)
{
    return AText;
}

void TReaderServices::OSExecute(const QUrl& AUrl)
{
    QDesktopServices::openUrl(AUrl);
}
