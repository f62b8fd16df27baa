// What a cover tile needs of its publication detail dialog: the dialog shows the tile's record
// modally, and while it is open the tile keeps its command buttons and download progress up to
// date. The dialog class implements this and registers its factory once.
#pragma once

#include <functional>

class QWidget;
class TfrmCover;

class TCoverDetail
{
public:
    virtual ~TCoverDetail() = default;

    // The dialog window itself.
    virtual QWidget* Window() = 0;
    // Shows the tile's record modally; 1 read, 2 read the demo, -1 otherwise.
    virtual int ShowBookDetail(int ABookId, TfrmCover* ABookCover) = 0;
    virtual void PrepareButtons(bool AEnabled) = 0;
    virtual void ProgressShow(int AType) = 0;
    virtual void ProgressRefresh(double AValue) = 0;
    virtual void ProgressHide() = 0;

    // Creates the dialog of a tile, owned by the main window. Null factory: no dialog can open.
    using TFactory = std::function<TCoverDetail*(TfrmCover* ABookCover)>;
    static void SetFactory(TFactory AFactory);
    static TCoverDetail* Create(TfrmCover* ABookCover);
};
