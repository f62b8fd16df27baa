/*
 * Finds and loads the optional web module, a shared library, and keeps the hooks it registers.
 * Load tries each candidate path in turn, resolving all symbols up front and calling the library's
 * exported register function, which is expected to pass its hooks to Register. After that,
 * IsPresent is true, Hooks returns them and later Load calls return at once.
 */
#include "app/shell/WebModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcWebModule, "ekv.webmodule")

namespace {
TWebModule::THooks gHooks;
bool gPresent = false;
QString gLastError;
} // namespace

QString TWebModule::LastError()
{
    // An error is reported only while the module is absent.
    return gPresent ? QString() : gLastError;
}

QString TWebModule::ModuleName()
{
    return QStringLiteral(EKV_WEB_MODULE_NAME);
}

void TWebModule::Register(const THooks& AHooks)
{
    gHooks = AHooks;
    gPresent = true;
}

bool TWebModule::IsPresent()
{
    return gPresent;
}

const TWebModule::THooks& TWebModule::Hooks()
{
    return gHooks;
}

// The executable's folder first, then the install subfolder below it, with the second path cleaned
// of any "..".
QStringList TWebModule::Candidates()
{
    const QDir dir(QCoreApplication::applicationDirPath());
    return {dir.filePath(QStringLiteral(EKV_WEB_MODULE_NAME)),
            QDir::cleanPath(
                dir.filePath(QStringLiteral(EKV_WEB_MODULE_INSTALL_DIR "/" EKV_WEB_MODULE_NAME)))};
}

void TWebModule::LogLocation()
{
    for (const QString& path : Candidates()) {
        if (QFileInfo::exists(path)) {
            qCInfo(lcWebModule, "web module at %s", qPrintable(path));
            return;
        }
    }
    qCWarning(lcWebModule, "no web module in %s", qPrintable(Candidates().join(", ")));
}

bool TWebModule::Load()
{
    if (gPresent)
        return true;
    gLastError.clear();
    for (const QString& path : Candidates()) {
        if (!QFileInfo::exists(path))
            continue;
        QLibrary library(path);
        // Every symbol now: one the program lacks fails here, not in the middle of a call.
        library.setLoadHints(QLibrary::ResolveAllSymbolsHint);
        if (!library.load()) {
            gLastError = library.errorString();
            qCWarning(lcWebModule, "%s", qPrintable(gLastError));
            continue;
        }
        // Left loaded for the rest of the process: its windows and the engine live in it.
        using TEntry = void (*)();
        auto entry = reinterpret_cast<TEntry>(library.resolve("ekorvina_web_module_register"));
        if (!entry) {
            gLastError = path + QStringLiteral(": no entry point");
            qCWarning(lcWebModule, "%s", qPrintable(gLastError));
            continue;
        }
        entry();
        qCInfo(lcWebModule, "loaded %s", qPrintable(path));
        // The result is whatever the entry's call to Register left, so an entry that registers
        // nothing gives false without trying later candidates.
        return gPresent;
    }
    // An error from a candidate that failed is kept; only when no candidate file existed does the
    // list of searched places become the error.
    if (gLastError.isEmpty())
        gLastError = QStringLiteral("not found: ") + Candidates().join(QStringLiteral(", "));
    qCWarning(lcWebModule, "no web module: %s", qPrintable(gLastError));
    return false;
}
