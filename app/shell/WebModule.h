// The code that needs the browser engine or the PDF engine (the two readers, the single sign-on
// browser, the browser profile) is built as a module of its own and loaded on the first use of
// any of it: linking those engines into the program made every start pay for loading them,
// about a third of the time to the first paint. The module finds the program's own code in the
// program (which exports it), and wires itself in through Register when loaded.
//
// A program that links that code itself (the tests) calls RegisterWebModule (declared in
// app/web/WebModuleEntry.h) instead, and Load then loads nothing.
#pragma once

#include <QString>

#include <functional>

class QWidget;

class TWebModule
{
public:
    struct THooks
    {
        // The single sign-on browser (a TSsoBrowser) as a child of AParent.
        std::function<QWidget*(QWidget* AParent)> CreateSsoBrowser;
        // Frees the browser profiles; the engine stops next.
        std::function<void()> ReleaseProfiles;
        // At sign-out: drops the single sign-on browser's session (cookies, storage).
        std::function<void()> ForgetSignOn;
        // Asks the web page in AWidget for its text: false when it holds none; otherwise AUrl is
        // its address and AText gets the text later.
        std::function<bool(QWidget* AWidget, QString* AUrl,
                           std::function<void(const QString& AText)> AText)>
            ReadPageText;
    };

    static void Register(const THooks& AHooks);
    // Whether the module's code is there (registered), without loading it.
    static bool IsPresent();
    // Loads the module once (UI thread); true when its code is there. A failure is logged and
    // tried again on the next call.
    static bool Load();
    static const THooks& Hooks();
    // Why the last Load found no code (empty after a success): the module's file and the
    // system's reason.
    static QString LastError();
    // The module's file name, as a message names it.
    static QString ModuleName();

    // The module's file, where Load looks: beside the program (a build tree), then in the
    // program's library folder (an installation).
    static QStringList Candidates();
    // Logs where the module is (or that it is missing) without loading it: a broken installation
    // shows in the program's log at start, not only when a book is opened.
    static void LogLocation();
};
