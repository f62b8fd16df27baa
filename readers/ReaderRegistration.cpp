// The readers' registration, built with the readers into the web module.
#include "readers/HTML5NewReaderWinForm.h"
#include "readers/PDFReaderForm.h"
#include "readers/ReaderFactory.h"

void TReaderFactory::RegisterReaders()
{
    Register(TKind::Pdf, [](QWidget* AMainWindow) -> TCustomReaderForm* {
        auto* reader = new TPDFReaderForm;
        // Owned, not parented: a child window would stay above the main window.
        if (AMainWindow)
            QObject::connect(AMainWindow, &QObject::destroyed, reader, [reader] { delete reader; });
        return reader;
    });
    Register(TKind::Html5, &CreateHTML5Reader);
}
