#include "net/LibraryHost.h"

#include <QCoreApplication>
#include <QThread>

namespace {
// Touched only on the UI thread, so jobs look it up inside their UI steps.
TLibraryHost* gHost = nullptr;

void AssertUiThread()
{
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
}
} // namespace

TLibraryHost::~TLibraryHost()
{
    if (gHost == this)
        gHost = nullptr;
}

void TLibraryHost::Register(TLibraryHost* AHost)
{
    AssertUiThread();
    gHost = AHost;
}

void TLibraryHost::Unregister(TLibraryHost* AHost)
{
    AssertUiThread();
    if (gHost == AHost)
        gHost = nullptr;
}

TLibraryHost* TLibraryHost::Current()
{
    AssertUiThread();
    return gHost;
}
