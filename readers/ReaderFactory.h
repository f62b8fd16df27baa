// Creates the reader window that matches a publication's format. The publication commands use
// it: an open reader of the same publication is looked up first (the main window's FindReader);
// otherwise CreateReaderFor, then ShowBook(id) on the result, then the main window's AddReader.
#pragma once

#include <functional>

class QWidget;
class TCustomReaderForm;

class TReaderFactory
{
public:
    enum class TKind
    {
        None,
        Pdf,  // format codes 4 to 6
        Html5 // format codes 10 to 12
    };
    static TKind KindOf(int AFormat);

    // Makes a reader; AMainWindow is the main window (the HTML5 reader lives no longer than it).
    using TCreator = std::function<TCustomReaderForm*(QWidget* AMainWindow)>;
    // Replaces the creator of a kind (a reader area wires itself in here).
    static void Register(TKind AKind, TCreator ACreator);
    // Registers the program's readers: the PDF reader and the HTML5 reader. Defined with the
    // readers, in the web module, which calls it when loaded.
    static void RegisterReaders();

    // A new, hidden reader for a publication whose full version has AFormat (a demo opens in the
    // reader of its full version's format); nullptr when no reader reads that format. Loads the
    // web module when no reader of the kind is registered yet.
    static TCustomReaderForm* CreateReaderFor(int AFormat, QWidget* AMainWindow);
    // Whether a reader of AKind can be made, loading the web module when needed; false for
    // TKind::None and when the module cannot be loaded (TWebModule::LastError says why).
    static bool CanCreate(TKind AKind);
};
